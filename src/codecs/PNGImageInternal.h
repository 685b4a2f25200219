// What the PNG decoder and encoder share inside the codec.
#pragma once

#include <cstdint>
#include <string>

#include "PNGImage.h"

namespace pngimage {

// An Adam7 pass: first row and column, and the steps between its rows and
// between its columns.
struct TPass {
  std::uint32_t Row, Col, RowStep, ColStep;
  // Pixels of the pass in a row of Width pixels (0 when it has none).
  std::uint32_t Width(std::uint32_t ImageWidth) const {
    return Col >= ImageWidth ? 0 : (ImageWidth - Col + ColStep - 1) / ColStep;
  }
};
inline constexpr TPass Adam7[7] = {{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                                   {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}};

// EPNGZLIBError with the text for a zlib result.
[[noreturn]] inline void RaiseZLib(int Result) {
  throw EPNGZLIBError(std::string(pnglang::PngText(pnglang::EPNGZLIBErrorText)) + pnglang::ZLibErrorText(Result));
}

}  // namespace pngimage
