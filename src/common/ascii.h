// ASCII letter case, byte by byte, for names that must compare the same on
// every machine: only the 26 letters are folded; every other byte, those
// above 127 included, stays as it is whatever the locale says.
#ifndef KESTREL_COMMON_ASCII_H_
#define KESTREL_COMMON_ASCII_H_

namespace kestrel {

// The byte with an ASCII small letter turned into its capital letter; any
// other byte unchanged. Two bytes are equal without regard to case exactly
// when their AsciiUpperCase are equal.
constexpr char AsciiUpperCase(char byte) {
  return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : byte;
}

}  // namespace kestrel

#endif  // KESTREL_COMMON_ASCII_H_
