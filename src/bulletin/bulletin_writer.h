// WriteBulletins: the last stage. Ranks the callers, then writes the .BBS
// bulletin (plain) and the .ANS bulletin (the same lines with ANSI colour
// sequences) with the ten callers of most Points, showing the writing
// progress on console row 6.
//
// Both bulletins are written beside their final names and replace the old
// pair only when both are complete: a run that fails or is broken off
// leaves the old pair exactly as it was.
#ifndef KESTREL_BULLETIN_BULLETIN_WRITER_H_
#define KESTREL_BULLETIN_BULLETIN_WRITER_H_

namespace kestrel {

// The most ranked rows a bulletin shows.
constexpr int kMostRankedRows = 10;

// Sorts UserTable and writes both bulletins named by Settings.BulletinName.
// Throws ErrorStop on any file-system failure.
void WriteBulletins();

}  // namespace kestrel

#endif  // KESTREL_BULLETIN_BULLETIN_WRITER_H_
