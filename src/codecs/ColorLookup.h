// Colour reduction: the fixed palettes, the colour lookups that map a
// colour to a palette index, the octree quantizer that makes an optimised
// palette, and ReduceColors, which turns any bitmap into an 8-bit palette
// bitmap (with the ditherers of Dithering.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "GIFBase.h"
#include "Graphics.h"

class TDIBReader;

// ---------------------------------------------------------------- fixed palettes

// 216 entries: entry r * 36 + g * 6 + b is (r * 51, g * 51, b * 51), flags 0.
TPalette WebCubePalette();
// Grey levels 0..255, 0, 128, 192, 255, and 0, 255; every entry PC_NOCOLLAPSE.
TPalette GreyPalette256();
TPalette GreyPalette4();
TPalette MonochromePalette();
// The halftone palette of 256 colours (TPalette::Halftone).
TPalette HalftonePalette();

// ---------------------------------------------------------------- colour lookups

// Maps a colour to a palette index and gives that entry's colour. The
// virtual Lookup serves any caller; code that knows the concrete class calls
// its inline Find.
class TColorLookup {
public:
  explicit TColorLookup(const TPalette& Palette) {}
  virtual ~TColorLookup() = default;
  virtual std::uint8_t Lookup(int Red, int Green, int Blue, int& R, int& G, int& B) = 0;
  std::uint8_t Find(int Red, int Green, int Blue, int& R, int& G, int& B) { return Lookup(Red, Green, Blue, R, G, B); }
  // How many palette entries the lookup can give.
  int Colors = 0;
};

// The nearest entry by the sum of absolute differences of red, green and
// blue. A cache of one cell per 5-5-5 colour key keeps the first answer for
// its key, so the search over the palette runs once per key.
class TFastColorLookup final : public TColorLookup {
public:
  explicit TFastColorLookup(const TPalette& Palette);
  std::uint8_t Lookup(int Red, int Green, int Blue, int& R, int& G, int& B) override {
    return Find(Red, Green, Blue, R, G, B);
  }
  std::uint8_t Find(int Red, int Green, int Blue, int& R, int& G, int& B) {
    const unsigned Key = unsigned(Red >> 3) | unsigned(Green >> 3) << 5 | unsigned(Blue >> 3) << 10;
    std::uint16_t Index = FCache[Key];
    if (Index == 0xFFFF) Index = FCache[Key] = Search(Red, Green, Blue);
    const TPaletteEntry& E = FEntries[Index];
    R = E.peRed;
    G = E.peGreen;
    B = E.peBlue;
    return static_cast<std::uint8_t>(Index);
  }

private:
  std::uint16_t Search(int Red, int Green, int Blue) const;
  std::array<TPaletteEntry, 256> FEntries{};
  std::vector<std::uint16_t> FCache;
};

// The 6 x 6 x 6 cube of WebCubePalette: level (c + 3) / 51 per channel.
class TNetscapeColorLookup final : public TColorLookup {
public:
  explicit TNetscapeColorLookup(const TPalette& Palette) : TColorLookup(Palette) { Colors = 216; }
  std::uint8_t Lookup(int Red, int Green, int Blue, int& R, int& G, int& B) override {
    return Find(Red, Green, Blue, R, G, B);
  }
  std::uint8_t Find(int Red, int Green, int Blue, int& R, int& G, int& B) {
    const int Rl = (Red + 3) / 51, Gl = (Green + 3) / 51, Bl = (Blue + 3) / 51;
    R = Rl * 51;
    G = Gl * 51;
    B = Bl * 51;
    return static_cast<std::uint8_t>(Rl * 36 + Gl * 6 + Bl);
  }
};

// 256 greys: y = (77 red + 150 green + 29 blue) >> 8.
class TGrayScaleLookup final : public TColorLookup {
public:
  explicit TGrayScaleLookup(const TPalette& Palette) : TColorLookup(Palette) { Colors = 256; }
  std::uint8_t Lookup(int Red, int Green, int Blue, int& R, int& G, int& B) override {
    return Find(Red, Green, Blue, R, G, B);
  }
  std::uint8_t Find(int Red, int Green, int Blue, int& R, int& G, int& B) {
    const int Y = (Red * 77 + Green * 150 + Blue * 29) >> 8;
    R = G = B = Y;
    return static_cast<std::uint8_t>(Y);
  }
};

// Black and white: white when 77 red + 150 green + 29 blue > 32512.
class TMonochromeLookup final : public TColorLookup {
public:
  explicit TMonochromeLookup(const TPalette& Palette) : TColorLookup(Palette) { Colors = 2; }
  std::uint8_t Lookup(int Red, int Green, int Blue, int& R, int& G, int& B) override {
    return Find(Red, Green, Blue, R, G, B);
  }
  std::uint8_t Find(int Red, int Green, int Blue, int& R, int& G, int& B) {
    const bool White = Red * 77 + Green * 150 + Blue * 29 > 32512;
    R = G = B = White ? 255 : 0;
    return White ? 1 : 0;
  }
};

// ---------------------------------------------------------------- octree quantizer

// Finds up to MaxColors representative colours of a picture: every colour
// goes down an octree of ColorBits levels (one bit of red, green and blue a
// level); whenever the tree has more leaves than MaxColors, the deepest
// node that is not a leaf takes its children's pixels and becomes one.
class TColorQuantizer {
public:
  // GIFException "ColorBits must be 8 or less" for ColorBits above 8.
  TColorQuantizer(int MaxColors, int ColorBits);
  void ProcessImage(const TDIBReader& Reader);
  void AddColor(int Red, int Green, int Blue);
  // The leaves in depth-first order, children 0 to 7, each the average of
  // its pixels (integer division). Count: in, the room in Table; out, the
  // entries written.
  void GetColorTable(TRGBQuad* Table, int& Count) const;
  std::vector<TRGBQuad> GetColorTable() const;
  int LeafCount() const { return FLeafCount; }

private:
  struct TOctreeNode {
    bool IsLeaf = false;
    std::uint32_t PixelCount = 0;
    // Sums in 64 bits: a picture's pixels of one colour can pass 2^32 / 255.
    std::uint64_t RedSum = 0, GreenSum = 0, BlueSum = 0;
    std::int32_t Next = -1;
    std::array<std::int32_t, 8> Children{-1, -1, -1, -1, -1, -1, -1, -1};
  };
  std::int32_t NewNode(int Level);
  void FreeNode(std::int32_t Node);
  bool ReduceTree();
  void Walk(std::int32_t Node, std::vector<TRGBQuad>& Out) const;

  std::vector<TOctreeNode> FNodes;  // a pool: nodes refer to each other by index
  std::vector<std::int32_t> FFree;
  std::int32_t FTree = -1;
  int FLeafCount = 0;
  std::array<std::int32_t, 9> FReducibleNodes{-1, -1, -1, -1, -1, -1, -1, -1, -1};
  int FMaxColors;
  int FColorBits;
  // Leaves of recently added colours, valid while the tree is not reduced.
  struct TRecent {
    std::uint32_t Color = 0xFFFFFFFF;
    std::int32_t Leaf = -1;
    std::uint32_t Generation = 0;
  };
  std::vector<TRecent> FRecent;
  std::uint32_t FGeneration = 1;
};

// A palette of Colors octree colours of the reader's 24-bit picture (the
// entries the tree does not fill are black). With system colours: 256
// entries, the first and last ten of the system palette around 236 octree
// colours.
TPalette OptimizedPalette(const TDIBReader& Reader, int Colors, int ColorBits, bool WithSystemColors);
TPalette OptimizedPaletteOf(TBitmap& Bitmap, int Colors, int ColorBits, bool WithSystemColors);

// ---------------------------------------------------------------- reduction

// Reduction methods.
enum : int {
  rmNone = 0,
  rmWindows20 = 1,
  rmWindows256 = 2,
  rmWindowsGray = 3,
  rmMonochrome = 4,
  rmGrayScale = 5,
  rmNetscape = 6,
  rmQuantize = 7,
  rmQuantizeWindows = 8,
  rmPalette = 9,
};
// Dither modes.
enum : int {
  dmNearest = 0,
  dmFloydSteinberg = 1,
  dmStucki = 2,
  dmSierra = 3,
  dmJaJuNI = 4,
  dmSteveArche = 5,
  dmBurkes = 6,
};

// A new 8-bit palette bitmap of Bitmap's picture (method 0: a 24-bit copy).
// Method 7 makes 2^ReductionBits colours (ReductionBits taken within 1..8);
// method 9 uses Palette. A method outside 0..9 raises GIFException "Invalid
// reduction method", a dither mode outside 0..6 "Invalid dither mode", an
// empty given palette "Color table is empty".
std::unique_ptr<TBitmap> ReduceColors(TBitmap& Bitmap, int Method, int DitherMode, int ReductionBits,
                                      const TPalette& Palette);
