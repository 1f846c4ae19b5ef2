#include "input/configuration.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "common/number_parse.h"
#include "console/stop.h"
#include "input/settings.h"
#include "testing/stop_text.h"
#include "testing/test_board.h"

namespace kestrel {
namespace {

using namespace std::string_literals;

struct ReadCase {
  const char* label;
  std::string file;
  std::string operator_name;
  std::string system_directory;
  std::string bulletin_name;
  std::vector<std::string> weights;
};

const std::string kHead = "Sysop\r\nunused\r\nC:\\BBS\r\nTOPTEN\r\n";

TEST(ReadConfigurationTest, ReadsLinesItemsAndWeightRules) {
  const ReadCase cases[] = {
      {"plain", kHead + "1\r\n-0.5\r\n2\r\n", "Sysop", "C:\\BBS\\", "TOPTEN", {"1", "-0.5", "2"}},
      {"zero weights take defaults",
       kHead + "\r\nabc\r\n0\r\n",
       "Sysop",
       "C:\\BBS\\",
       "TOPTEN",
       {" .5", "-.1", " .5"}},
      {"10 stays, above 10 is 10",
       kHead + "10\r\n10.5\r\n1e3\r\n",
       "Sysop",
       "C:\\BBS\\",
       "TOPTEN",
       {"10", " 10", " 10"}},
      {"11 and -50",
       kHead + "11\r\n-50\r\n5 0\r\n",
       "Sysop",
       "C:\\BBS\\",
       "TOPTEN",
       {" 10", "-50", " 10"}},
      {"one line with commas",
       kHead + "2.5, 3 ,4\r\n",
       "Sysop",
       "C:\\BBS\\",
       "TOPTEN",
       {"2.5", "3", "4"}},
      {"quoted weight keeps blanks and commas",
       kHead + "\" 2 ,5 \"  ,\"3\"\r\n4",
       "Sysop",
       "C:\\BBS\\",
       "TOPTEN",
       {" 2 ,5 ", "3", "4"}},
      {"line of blanks is an empty weight",
       kHead + "   \r\n1\r\n1\r\n",
       "Sysop",
       "C:\\BBS\\",
       "TOPTEN",
       {" .5", "1", "1"}},
      {"later weights and lines ignored",
       kHead + "1\r\n2\r\n3\r\n4\r\nmore\r\n",
       "Sysop",
       "C:\\BBS\\",
       "TOPTEN",
       {"1", "2", "3"}},
      {"the smallest subnormal weight is not zero",
       kHead + "4.9E-324\r\n-4.9D-324\r\n1\r\n",
       "Sysop",
       "C:\\BBS\\",
       "TOPTEN",
       {"4.9E-324", "-4.9D-324", "1"}},
      {"hexadecimal and octal weights",
       kHead + "&H9\r\n&O17\r\n&H19\r\n",
       "Sysop",
       "C:\\BBS\\",
       "TOPTEN",
       {"&H9", " 10", " 10"}},
      {"text after the number stays",
       kHead + "2.5x\r\n1\r\n1\r\n",
       "Sysop",
       "C:\\BBS\\",
       "TOPTEN",
       {"2.5x", "1", "1"}},
      {"directory keeps its backslash",
       "Sysop\r\n\r\nC:\\BBS\\\r\nTOPTEN\r\n1\r\n1\r\n1\r\n",
       "Sysop",
       "C:\\BBS\\",
       "TOPTEN",
       {"1", "1", "1"}},
      {"empty directory and bulletin name",
       "Sysop\r\n\r\n\r\n\r\n1\r\n1\r\n1\r\n",
       "Sysop",
       "\\",
       "",
       {"1", "1", "1"}},
      {"blanks in lines stay",
       " Big Al \r\n\r\nC:\\BBS \r\nTOP TEN\r\n1\r\n1\r\n1\r\n",
       " Big Al ",
       "C:\\BBS \\",
       "TOP TEN",
       {"1", "1", "1"}},
      {"LF then CR stays inside a line",
       "A\n\rB\r\nx\r\nD\r\nN\r\n1\r\n1\r\n1\r\n",
       "A\n\rB",
       "D\\",
       "N",
       {"1", "1", "1"}},
      {"lone CR ends lines and items", "A\rx\rD\rN\r1\r2\r3\r", "A", "D\\", "N", {"1", "2", "3"}},
      {"zero bytes are dropped",
       "Sy\0sop\r\n\0\r\nD\r\nN\0\r\n1\0\r\n2\r\n3\r\n"s,
       "Sysop",
       "D\\",
       "N",
       {"1", "2", "3"}},
      {"LF inside an item is dropped",
       kHead + "\n\r1\n.5\r\n3\r\n4\r\n",
       "Sysop",
       "C:\\BBS\\",
       "TOPTEN",
       {"1.5", "3", "4"}},
      {"end of data ends the last item",
       kHead + "1,2,3",
       "Sysop",
       "C:\\BBS\\",
       "TOPTEN",
       {"1", "2", "3"}},
      {"bytes after 1A are never read",
       kHead + "1,2,3\x1a\r\n\0junk"s,
       "Sysop",
       "C:\\BBS\\",
       "TOPTEN",
       {"1", "2", "3"}},
      {"tab before a quote",
       kHead + "\t\"7\",1,1\r\n",
       "Sysop",
       "C:\\BBS\\",
       "TOPTEN",
       {"7", "1", "1"}},
      {"CR after a quote leaves the next byte but LF",
       kHead + "\"7\"\r\"6\" \r9\r\n",
       "Sysop",
       "C:\\BBS\\",
       "TOPTEN",
       {"7", "6", "9"}},
      {"a UTF-8 byte order mark before the data is dropped",
       "\xEF\xBB\xBF" + kHead + "1\r\n2\r\n3\r\n",
       "Sysop",
       "C:\\BBS\\",
       "TOPTEN",
       {"1", "2", "3"}},
      {"a byte order mark before Unix text",
       "\xEF\xBB\xBFSysop\nx\nD\nN\n1\n2\n3\n",
       "Sysop",
       "D\\",
       "N",
       {"1", "2", "3"}},
      {"a byte order mark with zero bytes in it",
       "\0\xEF\0\xBB\xBF\0Sysop\r\nx\r\nD\r\nN\r\n1\r\n2\r\n3\r\n"s,
       "Sysop",
       "D\\",
       "N",
       {"1", "2", "3"}},
      {"only the first byte order mark is dropped",
       "\xEF\xBB\xBF\xEF\xBB\xBFSysop\r\nx\r\nD\r\nN\r\n1\r\n2\r\n3\r\n",
       "\xEF\xBB\xBFSysop",
       "D\\",
       "N",
       {"1", "2", "3"}},
      {"the start of a byte order mark stays, also in Unix text",
       "\xEF\xBB\nx\nD\nN\n1\n2\n3\n",
       "\xEF\xBB",
       "D\\",
       "N",
       {"1", "2", "3"}},
      {"a byte order mark later in the data stays",
       "Sysop\r\nx\r\n\xEF\xBB\xBF\r\nN\r\n1\r\n2\r\n3\r\n",
       "Sysop",
       "\xEF\xBB\xBF\\",
       "N",
       {"1", "2", "3"}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.label);
    TestBoard board;
    board.Write("KESTREL.CFG", c.file);
    board.StartRun();
    ReadConfiguration();
    EXPECT_EQ(Settings.OperatorName, c.operator_name);
    EXPECT_EQ(Settings.SystemDirectory, c.system_directory);
    EXPECT_EQ(Settings.BulletinName, c.bulletin_name);
    EXPECT_EQ(std::vector<std::string>(Settings.Weights.begin(), Settings.Weights.end()),
              c.weights);
    // The values kept are the kept texts', to the bit, defaults included.
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(std::bit_cast<uint64_t>(Settings.WeightValues[k].ToDouble()),
                std::bit_cast<uint64_t>(TextToNumber(Settings.Weights[k])))
          << "weight " << k + 1;
    }
    EXPECT_EQ(board.console().RowText(1), "");
  }
}

TEST(ReadConfigurationTest, DataThatEndsEarlyIsInputPastEnd) {
  const std::string files[] = {
      "",
      "Sysop\r\nx\r\nD\r\n",
      kHead + "1\r\n2\r\n",
      "Sysop\nx\nD\nN\n1\n2\n3\r\n",  // one 0D: DOS rules, and it follows a 0A
      "Sysop\r\nx\r\nD\x1a\r\nN\r\n1\r\n2\r\n3\r\n",
      kHead + "1\r\n2\r\n   ",
      "\xEF\xBB\xBF",
  };
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    TestBoard board;
    board.Write("KESTREL.CFG", file);
    board.StartRun();
    EXPECT_EQ(ErrorStopText(ReadConfiguration), "Input past end of file while reading KESTREL.CFG");
  }
}

// The settings ReadConfiguration takes from a file, as one text.
std::string SettingsRead(const std::string& file) {
  TestBoard board;
  board.Write("KESTREL.CFG", file);
  board.StartRun();
  const std::string stop = ErrorStopText(ReadConfiguration);
  return stop + "|" + Settings.OperatorName + "|" + Settings.SystemDirectory + "|" +
         Settings.BulletinName + "|" + Settings.Weights[0] + "|" + Settings.Weights[1] + "|" +
         Settings.Weights[2];
}

// A file written with line feeds only reads as its twin with CR LF.
TEST(ReadConfigurationTest, UnixTextReadsAsItsDosTwin) {
  const std::string dos_files[] = {
      "Sysop\r\nunused\r\nbbs\r\nTOPTEN\r\n1\r\n-0.5\r\n2\r\n",
      "Big Al\r\n\r\n\r\nTOP TEN\r\n\r\n0\r\n 3 \r\n",
      "S\0ysop\r\n\r\nD\r\nN\r\n\"1,5\" , 2\r\n\r\n3,4\r\nignored\r\n"s,
      "Sysop\r\nx\r\nD\r\nN\r\n1,2,3\x1a\r\nafter the end\r\n",
      "Sysop\r\nx\r\nD\r\nTOP.TEN\r\n1\r\n1\r\n1\r\n",
      "Sysop\r\nx\r\nD\r\nN\r\n1\r\n",
      "\r\nunused\r\nD\r\nN\r\n1\r\n2\r\n3\r\n",  // the first line empty
  };
  for (const std::string& dos : dos_files) {
    SCOPED_TRACE(dos);
    std::string unix_text;
    for (size_t i = 0; i < dos.size(); ++i) {
      // Before the 1A only: what follows it is never read, 0D included.
      const bool in_data = dos.find('\x1a') == std::string::npos || i < dos.find('\x1a');
      if (!(in_data && dos[i] == '\r' && i + 1 < dos.size() && dos[i + 1] == '\n')) {
        unix_text += dos[i];
      }
    }
    ASSERT_EQ(unix_text.substr(0, unix_text.find('\x1a')).find('\r'), std::string::npos);
    EXPECT_EQ(SettingsRead(unix_text), SettingsRead(dos));
  }
  EXPECT_EQ(SettingsRead(dos_files[0]), "<no stop>|Sysop|bbs\\|TOPTEN|1|-0.5|2");
}

TEST(ReadConfigurationTest, FatalStopsPrintTheirMessage) {
  struct {
    const char* file;  // nullptr: no configuration file at all
    const char* message;
  } cases[] = {
      {nullptr, "KESTREL.CFG not found!"},
      {"S\r\n\r\nD\r\nTOP.TEN\r\n1\r\n1\r\n1\r\n", "TOP.TEN is an invalid format!"},
      {"S\r\n\r\nD\r\n.\r\n1\r\n1\r\n1\r\n", ". is an invalid format!"},
      {"S\r\n\r\nD\r\n..\\TOPTEN\r\n1\r\n1\r\n1\r\n", "..\\TOPTEN is an invalid format!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    TestBoard board;
    if (c.file) board.Write("KESTREL.CFG", c.file);
    board.StartRun();
    board.console().SetColours(kLightGreen, kBlue);
    EXPECT_THROW(ReadConfiguration(), FatalStop);
    EXPECT_EQ(board.console().RowText(1), c.message);
    EXPECT_EQ(board.console().At(1, 1).background, 1);
    EXPECT_EQ(board.console().cursor_row(), 2);
  }
}

TEST(ReadConfigurationTest, FindsTheFileInAnyLetterCase) {
  TestBoard board;
  board.Write("Kestrel.Cfg", kHead + "1\r\n2\r\n3\r\n");
  board.StartRun();
  ReadConfiguration();
  EXPECT_EQ(Settings.BulletinName, "TOPTEN");
}

TEST(ReadConfigurationTest, FailingReadIsAnErrorStopAndTheFileIsNotWritten) {
  TestBoard board;
  board.Write("KESTREL.CFG", kHead + "1\r\n2\r\n3\r\n");
  board.StartRun();
  board.files().FailCall(FileCall::kRead, 1, "Device I/O error");
  EXPECT_EQ(ErrorStopText(ReadConfiguration), "Device I/O error while reading KESTREL.CFG");
  EXPECT_EQ(board.Read("KESTREL.CFG"), kHead + "1\r\n2\r\n3\r\n");
  EXPECT_EQ(board.files().CallCount(FileCall::kCreate), 0);
}

TEST(ReadConfigurationTest, BreakBetweenReadsStops) {
  TestBoard board;
  board.Write("KESTREL.CFG", kHead + "1\r\n2\r\n3\r\n");
  board.StartRun();
  board.keyboard().BreakAtPoll(3);
  EXPECT_THROW(ReadConfiguration(), BreakStop);
}

}  // namespace
}  // namespace kestrel
