#include "UXlsPictures.h"

#include <array>

#include "GraphicsJPEG.h"

bool LoadSheetPicture(TStream& Stream, TXlsImgTypes Kind, TPicture& Picture) {
  std::unique_ptr<TGraphic> Graphic;
  switch (Kind) {
    case xli_Jpeg: Graphic = std::make_unique<TJPEGImage>(); break;
    case xli_Bmp: Graphic = std::make_unique<TBitmap>(); break;
    default: return false;
  }
  Graphic->LoadFromStream(Stream);
  Picture.SetGraphic(std::move(Graphic));
  return true;
}

namespace {

// The patterns 4 to 18 as 4 x 4 tiles, rows top to bottom, each row left
// to right; 'F' is the foreground colour, anything else the background.
constexpr std::array<const char*, 15> Tiles = {
    "BFFF" "FFBF" "BFFF" "FFBF",  // 4: 75 %
    "FBBB" "BBFB" "FBBB" "BBFB",  // 5: 25 %
    "FFFF" "FFFF" "BBBB" "BBBB",  // 6: horizontal stripe
    "FFBB" "FFBB" "FFBB" "FFBB",  // 7: vertical stripe
    "FFBB" "BFFB" "BBFF" "FBBF",  // 8: reverse diagonal stripe
    "BBFF" "BFFB" "FFBB" "FBBF",  // 9: diagonal stripe
    "FFBB" "FFBB" "BBFF" "BBFF",  // 10: diagonal crosshatch
    "FFBB" "FFFF" "BBFF" "FFFF",  // 11: thick diagonal crosshatch
    "FFFF" "BBBB" "BBBB" "BBBB",  // 12: thin horizontal stripe
    "FBBB" "FBBB" "FBBB" "FBBB",  // 13: thin vertical stripe
    "FBBB" "BFBB" "BBFB" "BBBF",  // 14: thin reverse diagonal
    "BBBF" "BBFB" "BFBB" "FBBB",  // 15: thin diagonal
    "FFFF" "FBBB" "FBBB" "FBBB",  // 16: thin horizontal crosshatch
    "FBFB" "BFBB" "FBFB" "BBBF",  // 17: thin diagonal crosshatch
    "FBBB" "BBBB" "BBFB" "BBBB",  // 18: 12.5 %
};

bool IsForeground(int Pattern, int X, int Y) {
  switch (Pattern) {
    case 2: return true;
    case 3: return X % 2 == Y % 2;  // 50 %: a checkerboard
    case 19:                        // 6.25 %
      return (X == 0 && (Y == 0 || Y == 4)) || (X == 4 && (Y == 2 || Y == 6));
    default:
      if (Pattern >= 4 && Pattern <= 18) return Tiles[Pattern - 4][(Y % 4) * 4 + X % 4] == 'F';
      return false;
  }
}

}  // namespace

std::unique_ptr<TBitmap> CreateFillPatternBitmap(int Pattern, TColor Fg, TColor Bg) {
  auto Bitmap = std::make_unique<TBitmap>(8, 8, pf24bit);
  TCanvas& Canvas = Bitmap->Canvas();
  const bool Known = Pattern >= 1 && Pattern <= 19;
  for (int Y = 0; Y < 8; ++Y)
    for (int X = 0; X < 8; ++X)
      Canvas.SetPixel(X, Y, !Known ? clWhite : IsForeground(Pattern, X, Y) ? Fg : Bg);
  return Bitmap;
}
