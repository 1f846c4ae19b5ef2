#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/title.h"
#include "testing/faulty_file_system.h"
#include "testing/test_board.h"

namespace kestrel {
namespace {

void WriteBoard(TestBoard& board) {
  board.Write("KESTREL.CFG", "Sysop\r\n\r\nbbs\r\nTOPTEN\r\n1\r\n1\r\n1\r\n");
  std::string record(256, '\0');
  record.replace(0, 3, "Ann");
  board.Write("bbs/MWORK/USERS.DAT", record);
}

TEST(RunCommandLineTest, HelpAndVersionPrintTheirTextAndTouchNoFile) {
  const struct {
    std::vector<std::string> arguments;
    const char* text;
  } cases[] = {
      {{"--help"}, kUsageText},
      {{"-h", "ignored"}, kUsageText},
      {{"--version"}, kVersionText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    TestBoard board;
    WriteBoard(board);
    const auto before = board.Entries();
    EXPECT_EQ(RunCommandLine(c.arguments, &board.terminal(), &board.files(), &board.keyboard()), 0);
    EXPECT_EQ(board.terminal().sent(), c.text);
    EXPECT_EQ(board.files().CallCount(FileCall::kTakeRights), 0);
    EXPECT_EQ(board.files().CallCount(FileCall::kOpen), 0);
    EXPECT_EQ(board.files().CallCount(FileCall::kCreate), 0);
    EXPECT_EQ(board.Entries(), before);
  }
}

TEST(RunCommandLineTest, TheTextsSayWhatAnOperatorNeeds) {
  const std::string usage = kUsageText;
  EXPECT_EQ(usage.rfind("Usage: kestrel\n", 0), 0u);
  for (const char* needed : {"KESTREL.CFG", "USERS.DAT", ".BBS", ".ANS", "255", "kestrel(1)"}) {
    EXPECT_NE(usage.find(needed), std::string::npos) << needed;
  }
  int lines = 0;
  for (char c : usage) lines += c == '\n';
  EXPECT_LE(lines, 25);
  // --version names the version the banner's title does.
  const std::string title_version = std::string(kTitle).substr(std::string("Kestrel v").size());
  EXPECT_EQ(std::string(kVersionText).rfind("Kestrel " + title_version + "\n", 0), 0u);
  EXPECT_NE(std::string(kVersionText).find("MIT"), std::string::npos);
}

// Any other argument is ignored, as it always was: the job runs.
TEST(RunCommandLineTest, OtherArgumentsRunTheJob) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"nightly"}, {"--helpful"}, {"x", "--help"}}) {
    TestBoard board;
    WriteBoard(board);
    EXPECT_EQ(RunCommandLine(arguments, &board.terminal(), &board.files(), &board.keyboard()), 0);
    EXPECT_NE(board.Read("TOPTEN.BBS").find("Ann"), std::string::npos);
  }
}

}  // namespace
}  // namespace kestrel
