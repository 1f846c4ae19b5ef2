// ErrorStopText: for tests, the error stop a stage makes as one text, so
// that a test compares the message and the place it names in one check.
#ifndef KESTREL_TESTING_STOP_TEXT_H_
#define KESTREL_TESTING_STOP_TEXT_H_

#include <functional>
#include <string>

#include "console/stop.h"

namespace kestrel {

// Runs the stage and returns the error and where of the ErrorStop it
// throws, joined by a blank ("Overflow while reading X"). A stage that
// returns gives "<no stop>", one that makes another stop "<fatal stop>",
// "<break stop>" or "<termination stop>"; any other exception passes on.
inline std::string ErrorStopText(const std::function<void()>& stage) {
  try {
    stage();
  } catch (const ErrorStop& stop) {
    return stop.error + " " + stop.where;
  } catch (const FatalStop&) {
    return "<fatal stop>";
  } catch (const BreakStop&) {
    return "<break stop>";
  } catch (const TerminationStop&) {
    return "<termination stop>";
  }
  return "<no stop>";
}

}  // namespace kestrel

#endif  // KESTREL_TESTING_STOP_TEXT_H_
