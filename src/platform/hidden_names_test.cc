#include "platform/hidden_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kestrel {
namespace {

TEST(HiddenNamesTest, FreshNamesAreHiddenOfTheirKindAndNeverRepeat) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string temporary = HiddenNameFor("TOPTEN.BBS", HiddenKind::kTemporary);
    const std::string backup = HiddenNameFor("TOPTEN.BBS", HiddenKind::kBackup);
    ASSERT_EQ(temporary.rfind(".TOPTEN.BBS.kestrel-new-", 0), 0u) << temporary;
    ASSERT_EQ(backup.rfind(".TOPTEN.BBS.kestrel-old-", 0), 0u) << backup;
    ASSERT_EQ(HiddenKindOf("TOPTEN.BBS", temporary), HiddenKind::kTemporary) << temporary;
    ASSERT_EQ(HiddenKindOf("TOPTEN.BBS", backup), HiddenKind::kBackup) << backup;
    seen.insert(temporary.substr(temporary.size() - 8));
    seen.insert(backup.substr(backup.size() - 8));
  }
  EXPECT_EQ(seen.size(), 2000u);
  const std::wstring wide = HiddenNameFor(std::wstring(L"Top\u00e9n.bbs"), HiddenKind::kBackup);
  EXPECT_EQ(wide.rfind(L".Top\u00e9n.bbs.kestrel-old-", 0), 0u);
  EXPECT_EQ(HiddenKindOfIgnoringCase(L"TOP\u00e9N.BBS", wide), HiddenKind::kBackup);
}

TEST(HiddenNamesTest, KindsAreReadByteForByteOrWithoutRegardToCase) {
  const struct {
    const char* entry;
    HiddenKind exact;
    HiddenKind ignoring_case;
  } cases[] = {
      {".TOPTEN.BBS.kestrel-new-abcd1234", HiddenKind::kTemporary, HiddenKind::kTemporary},
      {".TOPTEN.BBS.kestrel-old-zz99zz99", HiddenKind::kBackup, HiddenKind::kBackup},
      {".TOPTEN.BBS.kestrel-abcd1234", HiddenKind::kOldStyle, HiddenKind::kOldStyle},
      {".topten.bbs.KESTREL-OLD-ABCD1234", HiddenKind::kNone, HiddenKind::kBackup},
      {".TOPTEN.BBS.kestrel-new-ABCD1234", HiddenKind::kNone, HiddenKind::kTemporary},
      {".TOPTEN.BBS.kestrel-old-abcd12345", HiddenKind::kNone, HiddenKind::kNone},
      {".TOPTEN.BBS.kestrel-old-abcd123", HiddenKind::kNone, HiddenKind::kNone},
      {".TOPTEN.BBS.kestrel-old-abcd-234", HiddenKind::kNone, HiddenKind::kNone},
      {"TOPTEN.BBS.kestrel-old-abcd1234", HiddenKind::kNone, HiddenKind::kNone},
      {".OTHER.BBS.kestrel-new-abcd1234", HiddenKind::kNone, HiddenKind::kNone},
      {"TOPTEN.BBS.kestrel-kept", HiddenKind::kNone, HiddenKind::kNone},
      {".TOPTEN.BBS.kestrel-kept-2", HiddenKind::kNone, HiddenKind::kNone},
  };
  for (const auto& c : cases) {
    const std::string entry = c.entry;
    EXPECT_EQ(HiddenKindOf("TOPTEN.BBS", entry), c.exact) << entry;
    EXPECT_EQ(HiddenKindOfIgnoringCase(L"TOPTEN.BBS", std::wstring(entry.begin(), entry.end())),
              c.ignoring_case)
        << entry;
  }
}

// The first free of name.kestrel-kept, name.kestrel-kept-2, -3, ... -999;
// with all of them taken, the last.
TEST(HiddenNamesTest, KeptNameIsTheFirstFreeOne) {
  const struct {
    std::set<std::string> taken;
    std::string kept;
  } cases[] = {
      {{}, "TOPTEN.BBS.kestrel-kept"},
      {{"TOPTEN.BBS.kestrel-kept"}, "TOPTEN.BBS.kestrel-kept-2"},
      {{"TOPTEN.BBS.kestrel-kept", "TOPTEN.BBS.kestrel-kept-2"}, "TOPTEN.BBS.kestrel-kept-3"},
      {{"TOPTEN.BBS.kestrel-kept-2"}, "TOPTEN.BBS.kestrel-kept"},
      {{"TOPTEN.BBS.kestrel-kept", "TOPTEN.BBS.kestrel-kept-3"}, "TOPTEN.BBS.kestrel-kept-2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KeptNameFor(std::string("TOPTEN.BBS"),
                          [&](const std::string& name) { return c.taken.count(name) != 0; }),
              c.kept);
  }
  int asked = 0;
  EXPECT_EQ(KeptNameFor(std::string("A"),
                        [&](const std::string&) {
                          ++asked;
                          return true;
                        }),
            "A.kestrel-kept-999");
  EXPECT_EQ(asked, 999);
  EXPECT_EQ(
      KeptNameFor(std::wstring(L"Top\u00e9n.bbs"),
                  [](const std::wstring& name) { return name == L"Top\u00e9n.bbs.kestrel-kept"; }),
      L"Top\u00e9n.bbs.kestrel-kept-2");
}

}  // namespace
}  // namespace kestrel
