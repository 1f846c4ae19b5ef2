#include "bulletin/bulletin_text.h"

#include "common/number_format.h"

namespace kestrel {

namespace {

// Appends the text and blanks up to the column width; none when it is full.
void AppendColumn(std::string* row, std::string_view text, size_t width) {
  row->append(text);
  if (text.size() < width) row->append(width - text.size(), ' ');
}

}  // namespace

std::string ColourSequence(int16_t colour) {
  std::string digits = IntegerText(colour);
  if (digits.front() == ' ') digits.erase(0, 1);
  return "\x1b[" + digits + "m";
}

std::string CentreText(std::string_view text, int16_t sequences) {
  const long width = 80L + 5L * sequences;
  const long room = width - static_cast<long>(text.size());
  // room / 2 rounded to nearest, a half going to the even neighbour.
  long fill = room / 2;
  if (room % 2 != 0 && fill % 2 != 0) fill += room > 0 ? 1 : -1;
  if (fill < 0) fill = 0;
  std::string centred(static_cast<size_t>(fill), ' ');
  centred.append(text);
  return centred;
}

std::string ColumnTitleRow() {
  std::string row;
  AppendColumn(&row, "    Name", kNameColumnWidth);
  AppendColumn(&row, "Points", kPointsColumnWidth);
  AppendColumn(&row, "KUploaded", kUploadedColumnWidth);
  AppendColumn(&row, "KDownloaded", kDownloadedColumnWidth);
  row.append("Messages");
  return row;
}

std::string FormatRankRow(std::string_view name, int32_t points, int32_t uploaded,
                          int32_t downloaded, int32_t messages) {
  std::string name_field(name.substr(0, name.empty() ? 0 : name.size() - 1));
  // A name is typed by a caller and read by every other: no control byte
  // of it may reach their terminals.
  for (char& c : name_field) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 1 && byte <= 31) || byte == 127) c = '?';
  }
  name_field.push_back(' ');
  std::string row;
  AppendColumn(&row, name_field, kNameColumnWidth);
  AppendColumn(&row, IntegerText(points), kPointsColumnWidth);
  AppendColumn(&row, IntegerText(uploaded), kUploadedColumnWidth);
  AppendColumn(&row, IntegerText(downloaded), kDownloadedColumnWidth);
  row.append(IntegerText(messages));
  row.push_back('\r');
  return row;
}

void WriteToBothBulletins(Bulletin& first, Bulletin& second, std::string_view text) {
  first.WriteLine(text);
  second.WriteLine(text);
}

}  // namespace kestrel
