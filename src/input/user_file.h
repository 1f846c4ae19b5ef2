// ReadUserFile: the second stage, reading the host system's user file
// MWORK\USERS.DAT below the system directory into UserTable.
//
// The file is a run of 256-byte records; of each only the first 231 bytes
// are read: the 31-byte name at offset 0 and three little-endian signed
// 32-bit numbers at 173 (kilobytes uploaded), 177 (downloaded) and 181
// (messages). Records of the operator are passed over. The file is opened
// read-only and never changed.
#ifndef KESTREL_INPUT_USER_FILE_H_
#define KESTREL_INPUT_USER_FILE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "input/user_record.h"

namespace kestrel {

// The user count for a file of the given length: its length over 256,
// rounded to nearest with a half going to the even count. Returns false
// when that count is above 32,767.
bool UserCountForLength(uint64_t length, int16_t* count);

// True when the 31-byte name field holds the operator's name, letters
// a-z compared without regard to case, followed by nothing but zero bytes.
// REQUIRES: name_field holds 31 bytes.
bool IsOperatorRecord(std::string_view name_field, const std::string& operator_name);

// Fills UserTable from the user file in file order, the operator left out.
// A missing file is a fatal stop; a file that cannot be read, or holds
// more than 32,767 records, is an error stop.
void ReadUserFile();

}  // namespace kestrel

#endif  // KESTREL_INPUT_USER_FILE_H_
