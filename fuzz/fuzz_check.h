// Reporting for the fuzz targets: a violated property prints what was
// expected and what came, with the bytes involved made readable, and
// aborts, which libFuzzer records as a finding with the input that caused it.
#ifndef KESTREL_FUZZ_FUZZ_CHECK_H_
#define KESTREL_FUZZ_FUZZ_CHECK_H_

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace kestrel {

// Prints "property violated: " and the formatted message to stderr, then aborts.
[[noreturn]] inline void Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

inline void Fail(const char* format, ...) {
  std::fputs("property violated: ", stderr);
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

// The bytes between double quotes, printable ASCII as itself (quote and
// backslash escaped) and every other byte as \xHH, for messages.
inline std::string Quoted(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text = "\"";
  for (char c : bytes) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\') {
      text += '\\';
      text += c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      text += c;
    } else {
      text += "\\x";
      text += kHex[byte >> 4];
      text += kHex[byte & 0xF];
    }
  }
  text += '"';
  return text;
}

}  // namespace kestrel

#endif  // KESTREL_FUZZ_FUZZ_CHECK_H_
