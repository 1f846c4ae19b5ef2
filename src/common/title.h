// The program's title and credit text, shown in the banner and at the top
// of both bulletins.
#ifndef KESTREL_COMMON_TITLE_H_
#define KESTREL_COMMON_TITLE_H_

namespace kestrel {

// "Kestrel v1.5": the banner's first words and the bulletins' title line,
// byte for byte; common/version.h holds it to the project's version.
inline constexpr char kTitle[] = "Kestrel v1.5";
// Follows the title in the banner (so at most 67 bytes, to keep the banner
// on one row) and is the bulletins' credit line.
inline constexpr char kCreditText[] = "Top-ten caller bulletins for your board";

}  // namespace kestrel

#endif  // KESTREL_COMMON_TITLE_H_
