// The DOS code page 437, as the console shows it on a modern terminal.
//
// Every byte has a glyph: control bytes (0-31, 127) are shown as their
// CP437 pictures so that no text can act on the terminal.
#ifndef KESTREL_COMMON_CP437_H_
#define KESTREL_COMMON_CP437_H_

#include <cstdint>
#include <string>

namespace kestrel {

// The Unicode code point that shows the byte; byte 0 shows as a blank.
char32_t Cp437ToUnicode(uint8_t byte);

// Appends the UTF-8 encoding of the byte's glyph to *out.
void AppendCp437AsUtf8(uint8_t byte, std::string* out);

}  // namespace kestrel

#endif  // KESTREL_COMMON_CP437_H_
