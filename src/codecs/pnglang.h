// The texts of the PNG picture class's messages, by their table number.
#pragma once

namespace pnglang {

enum : int {
  EPngInvalidSizeText = 65072,
  EPNGOutMemoryText = 65073,
  EPNGHeaderNotPresentText = 65074,
  EPngInvalidCRCText = 65089,
  EPngInvalidIHDRText = 65090,
  EPNGMissingMultipleIDATText = 65091,
  EPNGZLIBErrorText = 65092,
  EPNGInvalidPaletteText = 65093,
  EPNGInvalidFileHeaderText = 65094,
  EPNGIHDRNotFirstText = 65095,
  EPNGSizeExceedsText = 65096,
  EPngInvalidPaletteIndexText = 65097,
  EPNGUnknownCriticalChunkText = 65098,
  EPNGUnknownCompressionText = 65099,
  EPNGUnknownInterlaceText = 65100,
  EPngCannotAssignChunkText = 65101,
  EPngUnexpectedEndText = 65102,
  EPNGNoImageDataText = 65103,
};

// The text of a message number ("" for a number that is not in the table).
const char* PngText(int Id);

// The text for a zlib result code (Z_VERSION_ERROR to Z_NEED_DICT), such as
// "data error (-3)"; "" for any other number.
const char* ZLibErrorText(int Code);

}  // namespace pnglang
