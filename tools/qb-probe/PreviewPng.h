// The PNG part of the probe's picture preview.
#pragma once

#include <ostream>
#include <string>

class TStream;

namespace probe {

struct TPreviewPngOptions {
  std::string Source;    // the file the bytes come from: never written over
  std::string PamPath;   // --pam OUT: the decoded pixels with their alpha, as PAM RGB_ALPHA
  bool NoGamma = false;  // --no-gamma: pixels as stored, without the gAMA mapping
  std::string SavePath;  // --save OUT: the picture saved again by the PNG class
  bool Interlace = false;  // --interlace: save with Adam7
};

// Loads a PNG file from Stream, prints what it holds to Out and writes what
// the options ask for. Raises on a file that cannot be read or written.
int PreviewPng(TStream& Stream, const TPreviewPngOptions& Options, std::ostream& Out);

}  // namespace probe
