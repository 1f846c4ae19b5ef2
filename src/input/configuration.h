// ReadConfiguration: the first stage, reading KESTREL.CFG into Settings.
//
// The file holds four whole lines (operator name, an unused line, system
// directory, bulletin name) and three weight items. A missing file and a
// bulletin name with a period are fatal stops; data that ends too early is
// the error stop "Input past end of file".
#ifndef KESTREL_INPUT_CONFIGURATION_H_
#define KESTREL_INPUT_CONFIGURATION_H_

#include <string>

#include "common/extended.h"

namespace kestrel {

// The configuration file's name in the current directory.
extern const char kConfigurationFile[];

// Fills Settings from KESTREL.CFG; on return every field obeys its rules.
// Throws FatalStop or ErrorStop (and BreakStop or TerminationStop between reads).
void ReadConfiguration();

// A weight as the configuration keeps it: its text and that text's value.
struct KeptWeight {
  std::string text;
  Extended value;
};

// What weight k (1 to 3) keeps of the item read, whose text is read once:
// its own text and value when the value is neither 0 nor above 10, " 10"
// and 10 when above 10, and for 0 the default " .5" and 0.5 (weights 1
// and 3) or "-.1" and -0.1 (weight 2).
KeptWeight CheckedWeight(const std::string& text, int k);

}  // namespace kestrel

#endif  // KESTREL_INPUT_CONFIGURATION_H_
