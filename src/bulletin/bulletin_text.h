// The bulletin text helpers: the colour sequence of the .ANS bulletin, a
// title centred on the 80-column screen, the row of column titles and one
// ranked row in the same fixed columns, and the writing of one line to both
// bulletins. Every text is exact to the byte: the board sends the
// bulletins to callers unchanged.
#ifndef KESTREL_BULLETIN_BULLETIN_TEXT_H_
#define KESTREL_BULLETIN_BULLETIN_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bulletin/bulletin.h"

namespace kestrel {

// ESC "[" digits "m": the select-graphic-rendition sequence for the colour.
std::string ColourSequence(int16_t colour);

// The text after (80 + 5 x sequences - its length) / 2 blanks, the half
// rounded to the even count; no blanks when the text is too long for that.
std::string CentreText(std::string_view text, int16_t sequences);

// The widths of the name, Points, KUploaded and KDownloaded columns of the
// ranked rows and their titles; the Messages column runs to the row's end.
inline constexpr size_t kNameColumnWidth = 28;
inline constexpr size_t kPointsColumnWidth = 10;
inline constexpr size_t kUploadedColumnWidth = 13;
inline constexpr size_t kDownloadedColumnWidth = 15;

// The row of column titles: "    Name", "Points", "KUploaded" and
// "KDownloaded" in the columns of the ranked rows, then "Messages".
std::string ColumnTitleRow();

// One ranked row: the name without its last (zero) byte, its control bytes
// (1-31 and 127) written as "?", and a blank in the name column, then Points, KUploaded,
// KDownloaded as integer texts in their columns, then Messages, then a carriage return. A value too
// long for its column gets no blanks and is not cut.
std::string FormatRankRow(std::string_view name, int32_t points, int32_t uploaded,
                          int32_t downloaded, int32_t messages);

// Writes the text and CR LF to the first bulletin, then to the second.
void WriteToBothBulletins(Bulletin& first, Bulletin& second, std::string_view text);

}  // namespace kestrel

#endif  // KESTREL_BULLETIN_BULLETIN_TEXT_H_
