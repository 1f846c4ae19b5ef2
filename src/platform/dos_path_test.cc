#include "platform/dos_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrel {
namespace {

TEST(SplitDosPathTest, SeparatorsRootAndDrives) {
  const struct {
    std::string path;
    bool absolute;
    bool has_drive;
    std::vector<std::string> components;
  } cases[] = {
      {"", false, false, {}},
      {"KESTREL.CFG", false, false, {"KESTREL.CFG"}},
      {"MWORK\\USERS.DAT", false, false, {"MWORK", "USERS.DAT"}},
      {"mwork/users.dat", false, false, {"mwork", "users.dat"}},
      {"\\BBS\\", true, false, {"BBS"}},
      {"/", true, false, {}},
      {"\\\\bbs//mwork\\/users.dat", true, false, {"bbs", "mwork", "users.dat"}},
      {"..\\.\\x", false, false, {"..", ".", "x"}},
      {"C:\\BBS\\", false, true, {"C:", "BBS"}},
      {"c:users.dat", false, true, {"c:users.dat"}},
      {"bbs\\d:x", false, true, {"bbs", "d:x"}},
      {"bbs\\ab:c", false, false, {"bbs", "ab:c"}},
      {":x", false, false, {":x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    DosPath path = SplitDosPath(c.path);
    EXPECT_EQ(path.absolute, c.absolute);
    EXPECT_EQ(path.has_drive, c.has_drive);
    EXPECT_EQ(path.components, c.components);
  }
}

TEST(EqualsIgnoringCaseTest, FoldsAsciiLettersOnly) {
  const struct {
    std::string a;
    std::string b;
    bool equal;
  } cases[] = {
      {"KESTREL.CFG", "kestrel.cfg", true},
      {"Users.Dat", "uSERS.dAT", true},
      {"AZ", "az", true},
      {"users.dat", "users.da", false},
      {"[", "{", false},  // differ by 0x20 like a letter pair, but are not letters
      {"@", "`", false},
      {"\xC4", "\xE4", false},  // Latin-1 capital and small A-umlaut stay distinct
      {"\xC4", "\xC4", true},
      {"", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EqualsIgnoringCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
}

TEST(WildcardMatchesTest, StarAndQuestionMarkWithoutRegardToCase) {
  const struct {
    std::string pattern;
    std::string name;
    bool matches;
  } cases[] = {
      {"*", "kestrel.cfg", true},
      {"*.CFG", "kestrel.cfg", true},
      {"K?STREL.CFG", "kestrel.cfg", true},
      {"k*g", "KESTREL.CFG", true},
      {"*.cfg", "kestrel.cfg.bak", false},
      {"*.*", "README", false},
      {"?", "", false},
      {"?", "ab", false},
      {"??", "ab", true},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},
      {"*ab", "aab", true},  // the star must give back a byte it first took
      {"*a", "ba", true},
      {"a", "ab", false},
      {"ab", "a", false},
      {"**?", "x", true},
      {"*?", "", false},
      {"\xC4*", "\xE4x", false},
      {"*a*a*a*a*a*a*a*b", std::string(60, 'a'), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WildcardMatches(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
  }
  EXPECT_TRUE(HasWildcard("*.BBS"));
  EXPECT_TRUE(HasWildcard("TOPTEN.?NS"));
  EXPECT_FALSE(HasWildcard("TOPTEN.BBS"));
}

TEST(NativePathTest, JoinKeepsTheRoot) {
  EXPECT_EQ(JoinPath("", "a"), "a");
  EXPECT_EQ(JoinPath("/", "a"), "/a");
  EXPECT_EQ(JoinPath("x/y", "a"), "x/y/a");
}

}  // namespace
}  // namespace kestrel
