#include "input/settings.h"

namespace kestrel {

SettingsRecord Settings;

void ResetSettings() { Settings = SettingsRecord(); }

}  // namespace kestrel
