/*
 * Turns message numbers into the English texts of the PNG class's errors and zlib result codes
 * into short descriptions. Both functions return an empty string for a number they do not know, so
 * a caller can append the result without checking it first.
 */
#include "pnglang.h"

namespace pnglang {

const char* PngText(int Id) {
  switch (Id) {
    case EPngInvalidSizeText:
      return "The \"Portable Network Graphics\" image can not be resize by changing width and height properties. "
             "Try assigning the image from a bitmap.";
    case EPNGOutMemoryText:
      return "Some operation could not be performed because the system is out of resources. Close some windows "
             "and try again.";
    case EPNGHeaderNotPresentText:
      return "This operation is not valid because the current image contains no valid header.";
    case EPngInvalidCRCText:
      return "This \"Portable Network Graphics\" image is not valid because it contains invalid pieces of data "
             "(crc error)";
    case EPngInvalidIHDRText:
      return "The \"Portable Network Graphics\" image could not be loaded because one of its main piece of data "
             "(ihdr) might be corrupted";
    case EPNGMissingMultipleIDATText:
      return "This \"Portable Network Graphics\" image is invalid because it has missing image parts.";
    case EPNGZLIBErrorText:
      // The text ends in "Description: " so that the zlib description can be appended to it, as
      // RaiseZLib does.
      return "Could not decompress the image because it contains invalid compressed data.\r\n Description: ";
    case EPNGInvalidPaletteText:
      return "The \"Portable Network Graphics\" image contains an invalid palette.";
    case EPNGInvalidFileHeaderText:
      return "The file being readed is not a valid \"Portable Network Graphics\" image because it contains an "
             "invalid header. This file may be corruped, try obtaining it again.";
    case EPNGIHDRNotFirstText:
      return "This \"Portable Network Graphics\" image is not supported or it might be invalid.\r\n(IHDR chunk is "
             "not the first)";
    case EPNGSizeExceedsText:
      return "This \"Portable Network Graphics\" image is not supported because either it's width or height "
             "exceeds the maximum size, which is 65535 pixels length.";
    case EPngInvalidPaletteIndexText:
      return "There is no such palette entry.";
    case EPNGUnknownCriticalChunkText:
      return "This \"Portable Network Graphics\" image contains an unknown critical part which could not be "
             "decoded.";
    case EPNGUnknownCompressionText:
      return "This \"Portable Network Graphics\" image is encoded with an unknown compression scheme which could "
             "not be decoded.";
    case EPNGUnknownInterlaceText:
      return "This \"Portable Network Graphics\" image uses an unknown interlace scheme which could not be "
             "decoded.";
    case EPngCannotAssignChunkText:
      return "The chunks must be compatible to be assigned.";
    case EPngUnexpectedEndText:
      return "This \"Portable Network Graphics\" image is invalid because the decoder found an unexpected end of "
             "the file.";
    case EPNGNoImageDataText:
      return "This \"Portable Network Graphics\" image contains no data.";
    // An unknown number gives an empty string rather than null, so callers can build a std::string
    // from it.
    default:
      return "";
  }
}

// Texts are in code order from -6 up, so code + 6 indexes them: -3 is index 3, "data error (-3)",
// and 2 is index 8.
const char* ZLibErrorText(int Code) {
  static const char* const Texts[] = {"incompatible version (-6)", "buffer error (-5)", "insufficient memory (-4)",
                                      "data error (-3)",           "stream error (-2)", "file error (-1)",
                                      "(0)",                       "stream end (1)",    "need dictionary (2)"};
  // Codes outside -6 to 2 would index outside the nine entries, so they give "".
  if (Code < -6 || Code > 2) return "";
  return Texts[Code + 6];
}

}  // namespace pnglang
