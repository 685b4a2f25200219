/*
 * Gives row access to bitmaps in 8 or 24 bits. The reader converts a copy of the bitmap, so the
 * caller's bitmap keeps its own format. The writer checks the format and size when it is made,
 * then builds one BMP file in memory on the first ScanLine. That file holds the file header, the
 * info header, an optional colour table and the rows. HandOver moves the file into a stream and
 * loads it into the bitmap; the destructor does the same but drops any failure.
 */
#include "DIBAccess.h"

#include <cstdlib>

#include "LEReader.h"

TDIBReader::TDIBReader(TBitmap& Bitmap, TPixelFormat PixelFormat) : TDIB(Bitmap, PixelFormat), FCopy(Bitmap) {
  FCopy.SetPixelFormat(PixelFormat);
}

TDIBWriter::TDIBWriter(TBitmap& Bitmap, const TPalette& Palette, int Height, int Width, TPixelFormat PixelFormat)
    : TDIB(Bitmap, PixelFormat), FPalette(Palette), FHeight(Height), FWidth(Width) {
  if (PixelFormat != pf8bit && PixelFormat != pf24bit) RaiseGIFError("Unsupported PixelFormat");
  if (Width == 0 || Height == 0) RaiseGIFError("Invalid image dimensions");
  const int Bits = PixelFormat == pf8bit ? 8 : 24;
  // The 40-byte info header, followed for 8 bits by a colour table of 256 four-byte entries.
  FInfoSize = PixelFormat == pf8bit ? 40 + 256 * 4 : 40;
  // The absolute values allow a negative width or height, and the 64-bit sizes keep a large
  // picture from overflowing before Build checks it.
  FRowBytes = static_cast<std::uint64_t>(RowBytesAligned(std::abs(std::int64_t(Width)), Bits, 32));
  FPixelsSize = FRowBytes * static_cast<std::uint64_t>(std::abs(std::int64_t(Height)));
}

TDIBWriter::~TDIBWriter() {
  try {
    HandOver();
  } catch (...) {
    // A destructor cannot report; callers that care call HandOver first.
  }
}

void TDIBWriter::Build() {
  // A BMP file states its size in 32 bits; the bitmap would refuse more anyway.
  if (FPixelsSize > 0xFFFFFFFFu - 14 - FInfoSize) throw EOutOfMemory("Failed to allocate memory for GIF DIB");
  // The file header, the info header and the pixels in one block, so that
  // handing over copies nothing.
  try {
    FFile.assign(static_cast<std::size_t>(14 + FInfoSize + FPixelsSize), 0);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory("Failed to allocate memory for GIF DIB");
  }
  FFile[0] = 'B';
  FFile[1] = 'M';
  // The file size goes at offset 2 and the pixel offset at 10, which is just past both headers.
  PutLE(FFile, 2, 14 + FInfoSize + FPixelsSize, 4);
  PutLE(FFile, 10, 14 + FInfoSize, 4);
  std::span<std::uint8_t> Info(FFile.data() + 14, FInfoSize);
  PutLE(Info, 0, 40, 4);
  PutLE(Info, 4, std::uint32_t(FWidth), 4);
  // The height is stored as given, so its sign picks the row order that ScanLine maps to.
  PutLE(Info, 8, std::uint32_t(FHeight), 4);
  PutLE(Info, 12, 1, 2);
  if (FPixelFormat == pf8bit) {
    PutLE(Info, 14, 8, 2);
    // The colour table always has 256 entries and the palette's count is the number of important
    // ones. Entries past the palette stay zero because assign zero-filled the block.
    PutLE(Info, 32, 256, 4);
    PutLE(Info, 36, std::uint32_t(FPalette.Count()), 4);
    for (int i = 0; i < FPalette.Count(); ++i) {
      const TPaletteEntry& E = FPalette[i];
      // BMP colour entries are blue, green, red, then a reserved byte that stays zero.
      Info[40 + 4 * std::size_t(i)] = E.peBlue;
      Info[41 + 4 * std::size_t(i)] = E.peGreen;
      Info[42 + 4 * std::size_t(i)] = E.peRed;
    }
  } else {
    PutLE(Info, 14, 24, 2);
  }
}

std::uint8_t* TDIBWriter::ScanLine(int Row) {
  // After HandOver the block is never rebuilt, so the next check raises.
  if (FFile.empty() && !FHandedOver) Build();
  if (FFile.empty()) RaiseGIFError("Image has no DIB");
  const std::int64_t Rows = std::abs(std::int64_t(FHeight));
  if (Row < 0 || Row >= Rows) throw EInvalidGraphicOperation("Scan line index out of range");
  // A positive height means the rows are stored bottom-up: with height 4, row 0 is stored row 3.
  const std::int64_t DIBRow = FHeight > 0 ? FHeight - 1 - Row : Row;
  return FFile.data() + 14 + FInfoSize + std::uint64_t(DIBRow) * FRowBytes;
}

void TDIBWriter::HandOver() {
  if (FFile.empty()) return;
  TMemoryStream Stream;
  Stream.Bytes() = std::move(FFile);
  // The vector is emptied after the move so that a second HandOver, or the destructor, returns
  // early.
  FFile = {};
  FHandedOver = true;
  FBitmap.LoadFromStream(Stream);
}
