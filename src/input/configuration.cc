#include "input/configuration.h"

#include <memory>
#include <utility>

#include "common/extended.h"
#include "common/number_format.h"
#include "common/number_parse.h"
#include "console/run_context.h"
#include "console/stop.h"
#include "input/buffered_reader.h"
#include "input/config_reader.h"
#include "input/file_exists.h"
#include "input/settings.h"
#include "platform/file_system.h"

namespace kestrel {

const char kConfigurationFile[] = "KESTREL.CFG";

namespace {

const char kPastEnd[] = "Input past end of file";

std::string Where(const char* action) {
  return std::string("while ") + action + " " + kConfigurationFile;
}

// The configuration is read through a buffer of this many bytes.
constexpr size_t kBufferSize = 4096;

}  // namespace

KeptWeight CheckedWeight(const std::string& text, int k) {
  // Compared in the exact extended type, never in the hardware's floating
  // point, which a build may set to flush subnormal weights to zero.
  const Extended value = Extended::FromDouble(TextToNumber(text));
  const Extended ten = Extended::FromInt32(10);
  if (value > ten) return {IntegerText(10), ten};
  // The defaults' texts are singles written out; their values are those of
  // the texts, the binary64 numbers nearest to -0.1 and 0.5.
  if (value.IsZero()) {
    return k == 2 ? KeptWeight{SingleText(-0.1f), Extended::FromDouble(-0.1)}
                  : KeptWeight{SingleText(0.5f), Extended::FromDouble(0.5)};
  }
  return {text, value};
}

void ReadConfiguration() {
  if (!FileExists(kConfigurationFile)) ThrowFatalStop("KESTREL.CFG not found!");

  std::unique_ptr<ReadableFile> file;
  Status status = Run().files->OpenForReading(kConfigurationFile, &file);
  if (!status.ok()) ThrowFailedCallStop(status, Where("opening"));

  char buffer[kBufferSize];
  BufferedReader bytes(file.get(), buffer, Where("reading"));
  ConfigurationReader reader(&bytes);
  std::string unused;
  std::string* lines[] = {&Settings.OperatorName, &unused, &Settings.SystemDirectory,
                          &Settings.BulletinName};
  for (std::string* line : lines) {
    PollForStop();
    if (!reader.ReadLine(line)) ThrowErrorStop(kPastEnd, Where("reading"));
  }
  for (int k = 1; k <= 3; ++k) {
    PollForStop();
    std::string item;
    if (!reader.ReadItem(&item)) ThrowErrorStop(kPastEnd, Where("reading"));
    KeptWeight weight = CheckedWeight(item, k);
    Settings.Weights[k - 1] = std::move(weight.text);
    Settings.WeightValues[k - 1] = weight.value;
  }
  status = file->Close();
  if (!status.ok()) ThrowFailedCallStop(status, Where("closing"));

  if (Settings.SystemDirectory.empty() || Settings.SystemDirectory.back() != '\\') {
    Settings.SystemDirectory.push_back('\\');
  }
  if (Settings.BulletinName.find('.') != std::string::npos) {
    ThrowFatalStop(Settings.BulletinName + " is an invalid format!");
  }
}

}  // namespace kestrel
