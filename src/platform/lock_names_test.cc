#include "platform/lock_names.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrel {
namespace {

TEST(LockNamesTest, APairSharesTheLockOfItsNameUpToTheLastPeriod) {
  const struct {
    const char* name;
    const char* lock_file;
  } cases[] = {
      {"TOPTEN.BBS", ".TOPTEN.kestrel-lock"},
      {"TOPTEN.ANS", ".TOPTEN.kestrel-lock"},
      {"topten.bbs", ".topten.kestrel-lock"},
      {"WEEKLY.TOP.BBS", ".WEEKLY.TOP.kestrel-lock"},
      {"BULLETIN", ".BULLETIN.kestrel-lock"},
      {".BBS", "..BBS.kestrel-lock"},  // no period past the first character
      {"TOPTEN.", ".TOPTEN.kestrel-lock"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LockFileNameFor(LockBaseFor(std::string(c.name))), c.lock_file);
    // The same for a wide name, as Windows gives it.
    const std::string narrow = c.name;
    const std::wstring wide(narrow.begin(), narrow.end());
    const std::string expected = c.lock_file;
    EXPECT_EQ(LockFileNameFor(LockBaseFor(wide)), std::wstring(expected.begin(), expected.end()));
  }
}

}  // namespace
}  // namespace kestrel
