// Row access to bitmaps in a known pixel format, for colour reduction and
// frame rendering: a reader that hands out the rows of a bitmap as 8 or 24
// bits per pixel, and a writer that builds an 8- or 24-bit picture in one
// block of memory and gives it to a bitmap as a whole.
#pragma once

#include <cstdint>
#include <vector>

#include "GIFBase.h"
#include "Graphics.h"

class TDIB {
public:
  TDIB(TBitmap& Bitmap, TPixelFormat PixelFormat) : FBitmap(Bitmap), FPixelFormat(PixelFormat) {}
  virtual ~TDIB() = default;
  TDIB(const TDIB&) = delete;
  TDIB& operator=(const TDIB&) = delete;

  TBitmap& Bitmap() const { return FBitmap; }
  TPixelFormat PixelFormat() const { return FPixelFormat; }

protected:
  TBitmap& FBitmap;
  TPixelFormat FPixelFormat;
};

// Reads a bitmap's rows in PixelFormat. It works on its own copy of the
// bitmap, converted when the format differs, so the caller's bitmap keeps
// its format and pixels.
class TDIBReader : public TDIB {
public:
  TDIBReader(TBitmap& Bitmap, TPixelFormat PixelFormat);
  // Row Row, top row 0, in the layout of TBitmap::ScanLine.
  virtual const std::uint8_t* ScanLine(int Row) const { return FCopy.ScanLine(Row); }
  int Width() const { return FCopy.Width(); }
  int Height() const { return FCopy.Height(); }

private:
  TBitmap FCopy;
};

// Builds an 8-bit (with Palette) or 24-bit picture of Width x Height that
// the caller fills row by row, and loads it into Bitmap as a BMP image by
// HandOver (or when destroyed, where a failure is dropped).
class TDIBWriter : public TDIB {
public:
  // GIFException "Unsupported PixelFormat" for a format other than 8 or 24
  // bits, "Invalid image dimensions" for a width or height of 0.
  TDIBWriter(TBitmap& Bitmap, const TPalette& Palette, int Height, int Width, TPixelFormat PixelFormat);
  ~TDIBWriter() override;

  // Row Row, 0 on top. The pixel memory is made on the first call
  // (EOutOfMemory "Failed to allocate memory for GIF DIB" when it cannot
  // be); a row outside 0..Height - 1 raises EInvalidGraphicOperation "Scan
  // line index out of range".
  virtual std::uint8_t* ScanLine(int Row);

  // The picture as a BMP file: file header, info header (and for 8 bits a
  // colour table of 256 entries, the palette's followed by black ones), rows
  // bottom-up. Empty before the first ScanLine and after HandOver.
  const std::vector<std::uint8_t>& BMPFile() const { return FFile; }
  // Loads the picture into the bitmap (nothing when ScanLine was never
  // called) and frees the memory; a later ScanLine raises "Image has no DIB".
  void HandOver();

  std::uint32_t InfoSize() const { return FInfoSize; }
  std::uint64_t PixelsSize() const { return FPixelsSize; }

private:
  void Build();
  std::vector<std::uint8_t> FFile;
  bool FHandedOver = false;
  std::uint32_t FInfoSize = 0;
  std::uint64_t FPixelsSize = 0;
  std::uint64_t FRowBytes = 0;
  TPalette FPalette;
  int FHeight = 0;
  int FWidth = 0;
};
