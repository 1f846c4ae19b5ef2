// Fuzz target: the input bytes are KESTREL.CFG, read by the real
// ReadConfiguration from an in-memory file.
//
// A run must end in one of three ways: it returns with Settings obeying
// their rules, it stops with "Input past end of file" while reading the
// file, or it makes the fatal stop of a bulletin name with a period.
// What it stored must agree with a ConfigurationReader reading the same
// bytes directly, and both with a model of the file's line and item rules
// written out here; the bytes after a 1A, every 00 byte and a UTF-8 byte
// order mark at the start must make no difference.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "common/number_parse.h"
#include "console/console.h"
#include "console/run_context.h"
#include "console/stop.h"
#include "fuzz/fuzz_check.h"
#include "input/buffered_reader.h"
#include "input/config_reader.h"
#include "input/configuration.h"
#include "input/settings.h"
#include "testing/fake_keyboard.h"
#include "testing/fake_terminal.h"
#include "testing/memory_file_system.h"

namespace kestrel {
namespace {

const char kInvalidFormat[] = " is an invalid format!";

enum class Ending { kReturned, kPastEnd, kFatalStop };

const char* EndingName(Ending ending) {
  switch (ending) {
    case Ending::kReturned:
      return "returned";
    case Ending::kPastEnd:
      return "Input past end of file";
    case Ending::kFatalStop:
      return "fatal stop";
  }
  return "?";
}

struct Outcome {
  Ending ending;
  SettingsRecord settings;
};

// Runs ReadConfiguration on the bytes, served in reads of at most chunk
// bytes, and returns how it ended and what Settings then held. An ending
// other than the three allowed ones is a finding.
Outcome RunReadConfiguration(std::string_view bytes, size_t chunk) {
  ResetSettings();
  MemoryFileSystem files(chunk);
  files.Add(kConfigurationFile, std::string(bytes));
  FakeTerminal terminal(/*smart=*/false);
  FakeKeyboard keyboard;
  Console console(&terminal);
  ScopedRunContext context(RunContext{&console, &files, &keyboard});

  Outcome outcome{Ending::kReturned, {}};
  try {
    ReadConfiguration();
  } catch (const ErrorStop& stop) {
    if (stop.error != "Input past end of file" || stop.where != "while reading KESTREL.CFG") {
      Fail("error stop %s %s", Quoted(stop.error).c_str(), Quoted(stop.where).c_str());
    }
    outcome.ending = Ending::kPastEnd;
  } catch (const FatalStop&) {
    outcome.ending = Ending::kFatalStop;
    // A message shorter than a row stands on row 1, the cursor below it.
    std::string message = Settings.BulletinName + kInvalidFormat;
    if (message.size() < static_cast<size_t>(console.columns()) &&
        (console.RowText(1) != message || console.cursor_row() != 2 ||
         console.cursor_column() != 1)) {
      Fail("fatal stop shows %s, cursor %d,%d; expected %s", Quoted(console.RowText(1)).c_str(),
           console.cursor_row(), console.cursor_column(), Quoted(message).c_str());
    }
  } catch (...) {
    Fail("ReadConfiguration ended with an unexpected exception");
  }
  console.Finish();
  outcome.settings = Settings;
  return outcome;
}

void ExpectEqual(const std::string& actual, const std::string& expected, const char* what) {
  if (actual != expected) {
    Fail("%s is %s, expected %s", what, Quoted(actual).c_str(), Quoted(expected).c_str());
  }
}

void ExpectSameOutcome(const Outcome& a, const Outcome& b, const char* what) {
  if (a.ending != b.ending) {
    Fail("%s: ended %s, expected %s", what, EndingName(a.ending), EndingName(b.ending));
  }
  ExpectEqual(a.settings.OperatorName, b.settings.OperatorName, what);
  ExpectEqual(a.settings.SystemDirectory, b.settings.SystemDirectory, what);
  ExpectEqual(a.settings.BulletinName, b.settings.BulletinName, what);
  for (int k = 0; k < 3; ++k) ExpectEqual(a.settings.Weights[k], b.settings.Weights[k], what);
}

// Every weight ReadConfiguration leaves counts as a number that is not 0
// and not above 10, and its value kept is its text's.
void CheckWeights(const SettingsRecord& settings) {
  for (int k = 0; k < 3; ++k) {
    double value = TextToNumber(settings.Weights[k]);
    if (std::isnan(value) || value == 0 || value > 10) {
      Fail("weight %d %s counts as %.17g", k + 1, Quoted(settings.Weights[k]).c_str(), value);
    }
    const double kept = settings.WeightValues[k].ToDouble();
    if (std::memcmp(&kept, &value, sizeof value) != 0) {
      Fail("weight %d %s is kept as %.17g", k + 1, Quoted(settings.Weights[k]).c_str(), kept);
    }
  }
}

// The same bytes split by a ConfigurationReader directly: four lines, then
// three items; complete is false when the data ended before all seven.
struct DirectRead {
  bool complete = false;
  std::string lines[4];
  std::string items[3];
};

// The model: the rules applied to the bytes as the reader sees them
// (LogicalBytes), one position moving through them.
class ModelReader {
 public:
  explicit ModelReader(std::string_view bytes) : bytes_(bytes) {}

  // A line ends at a 0D that does not follow a 0A of the line; a 0A after
  // the ending 0D goes with it.
  bool ReadLine(std::string* line) {
    line->clear();
    if (AtEnd()) return false;
    while (!AtEnd()) {
      char c = Take();
      if (c == '\r' && (line->empty() || line->back() != '\n')) {
        if (Next() == '\n') Take();
        break;
      }
      line->push_back(c);
    }
    return true;
  }

  bool ReadItem(std::string* item) {
    while (Next() == ' ') Take();
    if (AtEnd()) return false;
    std::string gathered;
    if (Next() == '"') {
      gathered.push_back(Take());
      while (!AtEnd()) {
        char c = Take();
        if (c == '"') break;
        gathered.push_back(c);
      }
      while (Next() == ' ') Take();
      if (Next() == ',') {
        Take();
      } else if (Next() == '\r') {
        Take();
        if (Next() == '\n') Take();
      }
    } else {
      char previous = 0;  // the byte before, dropped ones included
      while (!AtEnd()) {
        char c = Take();
        if (c == ',') break;
        if (c == '\r' && previous != '\n') {
          if (Next() == '\n') Take();
          break;
        }
        if (c != '\n' && c != '\r') gathered.push_back(c);
        previous = c;
      }
    }
    size_t start = 0;
    while (start < gathered.size() &&
           (gathered[start] == ' ' || gathered[start] == '\t' || gathered[start] == '\n')) {
      ++start;
    }
    std::string text = gathered.substr(start);
    if (!text.empty() && text[0] == '"') {
      *item = text.substr(1, text.find('"', 1) - 1);
    } else {
      *item = text.substr(0, text.find_last_not_of(' ') + 1);
    }
    return true;
  }

 private:
  bool AtEnd() const { return at_ == bytes_.size(); }
  char Next() const { return AtEnd() ? '\0' : bytes_[at_]; }
  char Take() { return bytes_[at_++]; }

  std::string_view bytes_;
  size_t at_ = 0;
};

// The weight rules: above 10 becomes " 10", 0 the default " .5" (weights
// 1 and 3) or "-.1" (weight 2); anything else stays as read.
std::string ModelWeight(const std::string& item, int k) {
  double value = TextToNumber(item);
  if (value > 10) return " 10";
  if (value == 0) return k == 2 ? "-.1" : " .5";
  return item;
}

template <typename Reader>
DirectRead ReadSeven(Reader& reader) {
  DirectRead read;
  for (std::string& line : read.lines) {
    if (!reader.ReadLine(&line)) return read;
  }
  for (std::string& item : read.items) {
    if (!reader.ReadItem(&item)) return read;
  }
  read.complete = true;
  return read;
}

void ExpectSameRead(const DirectRead& a, const DirectRead& b) {
  if (a.complete != b.complete) {
    Fail("the reader %s, the model %s", a.complete ? "read all" : "ran past the end",
         b.complete ? "reads all" : "runs past the end");
  }
  if (!a.complete) return;
  for (int i = 0; i < 4; ++i) ExpectEqual(a.lines[i], b.lines[i], "a line (reader, model)");
  for (int k = 0; k < 3; ++k) {
    ExpectEqual(a.items[k], b.items[k], "an item (reader, model)");
    ExpectEqual(CheckedWeight(a.items[k], k + 1).text, ModelWeight(a.items[k], k + 1),
                "CheckedWeight (kept, model)");
  }
}

DirectRead ReadDirectly(std::string_view bytes) {
  MemoryFileSystem files;
  files.Add(kConfigurationFile, std::string(bytes));
  std::unique_ptr<ReadableFile> file;
  if (!files.OpenForReading(kConfigurationFile, &file).ok()) Fail("the file cannot be opened");
  char buffer[4096];
  BufferedReader file_bytes(file.get(), buffer, "while reading KESTREL.CFG");
  ConfigurationReader reader(&file_bytes);
  return ReadSeven(reader);
}

// What ReadConfiguration stored, against the direct read of the same bytes.
void CheckAgainstDirectRead(const Outcome& outcome, const DirectRead& direct) {
  if (outcome.ending == Ending::kPastEnd) {
    if (direct.complete) Fail("past end of file, but the reader found four lines and three items");
    return;
  }
  if (!direct.complete) Fail("%s, but the reader ran past the end", EndingName(outcome.ending));
  const SettingsRecord& settings = outcome.settings;
  ExpectEqual(settings.OperatorName, direct.lines[0], "OperatorName");
  std::string directory = direct.lines[2];
  if (directory.empty() || directory.back() != '\\') directory += '\\';
  ExpectEqual(settings.SystemDirectory, directory, "SystemDirectory");
  ExpectEqual(settings.BulletinName, direct.lines[3], "BulletinName");
  for (int k = 0; k < 3; ++k) {
    ExpectEqual(settings.Weights[k], CheckedWeight(direct.items[k], k + 1).text, "a weight");
  }
}

// The data: the bytes cut at the first 1A, 00 bytes dropped.
std::string DataBytes(std::string_view bytes) {
  std::string data;
  for (char c : bytes.substr(0, bytes.find('\x1a'))) {
    if (c != '\0') data += c;
  }
  return data;
}

// The bytes as the reader sees them: the data without a UTF-8 byte order
// mark at its start, and in data without a 0D (Unix text) every 0A as 0D 0A.
std::string LogicalBytes(std::string_view bytes) {
  std::string logical = DataBytes(bytes);
  if (logical.starts_with("\xEF\xBB\xBF")) logical.erase(0, 3);
  if (logical.find('\r') != std::string::npos) return logical;
  std::string unix_text;
  for (char c : logical) {
    if (c == '\n') unix_text += '\r';
    unix_text += c;
  }
  return unix_text;
}

}  // namespace
}  // namespace kestrel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrel;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // Small reads put the reader's buffer boundaries all over the file.
  const size_t chunk = 1 + size % 61;
  const Outcome outcome = RunReadConfiguration(bytes, chunk);
  const SettingsRecord& settings = outcome.settings;
  if (outcome.ending != Ending::kPastEnd) {
    if (settings.SystemDirectory.empty() || settings.SystemDirectory.back() != '\\') {
      Fail("SystemDirectory %s does not end in a backslash",
           Quoted(settings.SystemDirectory).c_str());
    }
    bool has_period = settings.BulletinName.find('.') != std::string::npos;
    if (has_period != (outcome.ending == Ending::kFatalStop)) {
      Fail("%s with BulletinName %s", EndingName(outcome.ending),
           Quoted(settings.BulletinName).c_str());
    }
    CheckWeights(settings);
  }
  const DirectRead direct = ReadDirectly(bytes);
  CheckAgainstDirectRead(outcome, direct);
  const std::string logical = LogicalBytes(bytes);
  ModelReader model(logical);
  ExpectSameRead(direct, ReadSeven(model));

  const std::string cut = DataBytes(bytes);
  if (cut != bytes) {
    ExpectSameOutcome(RunReadConfiguration(cut, 4096), outcome,
                      "after cutting at 1A and dropping 00");
  }
  // The model's bytes read the same, unless they begin with a second mark,
  // which a second read would drop.
  if (logical != cut && !logical.starts_with("\xEF\xBB\xBF")) {
    ExpectSameOutcome(RunReadConfiguration(logical, 4096), outcome, "as the model sees the bytes");
  }
  return 0;
}
