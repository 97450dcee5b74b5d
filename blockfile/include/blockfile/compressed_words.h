// DecodeWord: the codec of the compressed dictionary word stream, a format of
// its own that blockfile reads through a block. blockfile.h includes it.
#pragma once

#include "blockfile/export.h"
#include "blockfile/file_block.h"
#include "blockfile/short_string.h"

namespace blockfile {

// DecodeWord reads the next record of a compressed word stream and rebuilds the
// word in string, which holds the previous word on entry. Each record is read
// byte by byte through GetByte and the word is rebuilt in place: the characters
// shared with the previous word are not copied. Returns StatusOk for a word; the
// read's status at the end of the file (StatusEnd) or on an error, with the
// string untouched when the record had not begun and with its length set to the
// record's prefix count when it had; or StatusBadRecord for a record outside the
// format's limits, which is consumed whole: a prefix count larger than the
// previous word (the string keeps the previous word), a word longer than the
// string's capacity (the string holds the characters that fit), an add-s record
// on a full string (the string is unchanged), or any record for a string of
// capacity 0. Nothing is ever written past the string's capacity: a length byte
// that claims more than the capacity is taken as the capacity, and set so, once
// a record has begun.
[[nodiscard]] BLOCKFILE_API Status DecodeWord(FileBlock* block, ShortStringRef string);

}  // namespace blockfile
