// The PNG part of the probe's picture preview.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace probe {

struct TPreviewPngOptions {
  std::string Source;    // the file the bytes come from: never written over
  std::string PamPath;   // --pam OUT: the decoded pixels with their alpha, as PAM RGB_ALPHA
  bool NoGamma = false;  // --no-gamma: pixels as stored, without the gAMA mapping
  std::string SavePath;  // --save OUT: the picture saved again by the PNG class
  bool Interlace = false;  // --interlace: save with Adam7
};

// Loads PNG file bytes, prints what they hold to Out and writes what the
// options ask for. Raises on a file that cannot be read or written.
int PreviewPng(std::span<const std::uint8_t> Bytes, const TPreviewPngOptions& Options, std::ostream& Out);

}  // namespace probe
