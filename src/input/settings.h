// Settings: the values of KESTREL.CFG, filled once by ReadConfiguration and
// only read afterwards by the later stages.
#ifndef KESTREL_INPUT_SETTINGS_H_
#define KESTREL_INPUT_SETTINGS_H_

#include <array>
#include <string>

#include "common/extended.h"

namespace kestrel {

struct SettingsRecord {
  // The user left out of the ranking, exactly as read.
  std::string OperatorName;
  // The host system's directory; ends with a backslash once read.
  std::string SystemDirectory;
  // Base name of both bulletins; holds no period once read.
  std::string BulletinName;
  // Weight texts as kept: [0] uploaded kilobytes, [1] downloaded
  // kilobytes, [2] messages.
  std::array<std::string, 3> Weights;
  // The value of each kept weight text, read once as binary64 and widened
  // exactly: what the scoring multiplies by, in the same order.
  std::array<Extended, 3> WeightValues;
};

// The process-wide settings of the run.
extern SettingsRecord Settings;

// Empties Settings, for a new run in the same process.
void ResetSettings();

}  // namespace kestrel

#endif  // KESTREL_INPUT_SETTINGS_H_
