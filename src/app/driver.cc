#include "app/driver.h"

namespace kestrel {
const char kTitle[] = "Kestrel v1.5";
const char kCreditText[] = "Top-ten caller bulletins for your board";
int RunKestrel(Terminal*, FileSystem*, Keyboard*) { return 0; }
}  // namespace kestrel
