/*
 * Builds fixed palettes and image-derived palettes, and reduces a bitmap to 8-bit palette indices
 * against one of them. The octree quantizer adds every pixel of a 24-bit reader into leaf sums and
 * merges the deepest nodes whenever the leaf count passes its limit. The averages of its leaves
 * become the optimised palette. ReduceColors picks a target palette by method, builds a lookup
 * that maps a colour to a palette index, and runs the chosen ditherer row by row into a writer
 * over the result bitmap.
 */
#include "ColorLookup.h"

#include "DIBAccess.h"
#include "Dithering.h"

// ---------------------------------------------------------------- fixed palettes

namespace {

TPalette Greys(std::initializer_list<int> Levels) {
  std::vector<TPaletteEntry> E;
  for (int Y : Levels) E.push_back({std::uint8_t(Y), std::uint8_t(Y), std::uint8_t(Y), PC_NOCOLLAPSE});
  return TPalette(std::move(E));
}

}  // namespace

// Each channel has 6 levels, 0 to 255 in steps of 51, for 216 entries with blue changing fastest.
// The index is R*36 + G*6 + B, so (51, 102, 255) is 1*36 + 2*6 + 5 = 53.
TPalette WebCubePalette() {
  std::vector<TPaletteEntry> E;
  for (int R = 0; R < 6; ++R)
    for (int G = 0; G < 6; ++G)
      for (int B = 0; B < 6; ++B) E.push_back({std::uint8_t(R * 51), std::uint8_t(G * 51), std::uint8_t(B * 51), 0});
  return TPalette(std::move(E));
}

TPalette GreyPalette256() {
  std::vector<TPaletteEntry> E;
  for (int Y = 0; Y < 256; ++Y) E.push_back({std::uint8_t(Y), std::uint8_t(Y), std::uint8_t(Y), PC_NOCOLLAPSE});
  return TPalette(std::move(E));
}

TPalette GreyPalette4() { return Greys({0, 128, 192, 255}); }
TPalette MonochromePalette() { return Greys({0, 255}); }
TPalette HalftonePalette() { return TPalette::Halftone(); }

// ---------------------------------------------------------------- fast lookup

TFastColorLookup::TFastColorLookup(const TPalette& Palette) : TColorLookup(Palette), FCache(32768, 0xFFFF) {
  // Only the first 256 palette entries are used. The cache has one slot per 15-bit colour key, and
  // 0xFFFF marks an empty slot.
  Colors = std::min(Palette.Count(), 256);
  for (int i = 0; i < Colors; ++i) {
    const TPaletteEntry& E = Palette[i];
    FEntries[std::size_t(i)] = E;
    // The key is the top 5 bits of each channel: (255, 128, 0) gives 31 | 16 << 5 | 0 = 543. When
    // two entries share a key, the lower index keeps the slot.
    const unsigned Key = unsigned(E.peRed >> 3) | unsigned(E.peGreen >> 3) << 5 | unsigned(E.peBlue >> 3) << 10;
    if (FCache[Key] == 0xFFFF) FCache[Key] = static_cast<std::uint16_t>(i);
  }
}

std::uint16_t TFastColorLookup::Search(int Red, int Green, int Blue) const {
  int Best = 0;
  // 0x30000 is above the largest possible distance, 3 * 255 = 765, so the first entry compared
  // always becomes the best so far. With no colours the result is 0.
  int Distance = 0x30000;
  for (int i = 0; i < Colors; ++i) {
    const TPaletteEntry& E = FEntries[std::size_t(i)];
    // Distance is the sum of the absolute channel differences. The strict < keeps the lowest index
    // among equal distances.
    const int D = std::abs(E.peRed - Red) + std::abs(E.peGreen - Green) + std::abs(E.peBlue - Blue);
    if (D < Distance) {
      Distance = D;
      Best = i;
    }
  }
  return static_cast<std::uint16_t>(Best);
}

// ---------------------------------------------------------------- octree quantizer

TColorQuantizer::TColorQuantizer(int MaxColors, int ColorBits)
    : FMaxColors(MaxColors), FColorBits(ColorBits), FRecent(4096) {
  // More than 8 bits raises an error; a negative count is raised to 0.
  if (ColorBits > 8) RaiseGIFError("ColorBits must be 8 or less");
  if (FColorBits < 0) FColorBits = 0;
}

// Nodes live in FNodes and are named by index, and freed slots are reused before the vector grows.
// A node made at depth FColorBits is a leaf and counts in FLeafCount. A shallower node is pushed
// onto its level's reducible list, chained through Next.
std::int32_t TColorQuantizer::NewNode(int Level) {
  std::int32_t N;
  if (!FFree.empty()) {
    N = FFree.back();
    FFree.pop_back();
    // A reused slot is reset, so no old sums or children remain.
    FNodes[std::size_t(N)] = TOctreeNode();
  } else {
    N = static_cast<std::int32_t>(FNodes.size());
    FNodes.emplace_back();
  }
  TOctreeNode& Node = FNodes[std::size_t(N)];
  if (Level == FColorBits) {
    Node.IsLeaf = true;
    ++FLeafCount;
  } else {
    Node.Next = FReducibleNodes[std::size_t(Level)];
    FReducibleNodes[std::size_t(Level)] = N;
  }
  return N;
}

void TColorQuantizer::FreeNode(std::int32_t Node) { FFree.push_back(Node); }

void TColorQuantizer::AddColor(int Red, int Green, int Blue) {
  const std::uint32_t Color = std::uint32_t(Red) << 16 | std::uint32_t(Green) << 8 | std::uint32_t(Blue);
  // A 4096-slot cache of recently added colours. The multiply spreads the colours, and the top 12
  // of the 32 bits pick the slot. A hit is used only while its generation matches, because
  // ReduceTree may have freed that leaf.
  TRecent& Recent = FRecent[(Color * 2654435761u) >> 20];
  std::int32_t Leaf = -1;
  if (Recent.Color == Color && Recent.Generation == FGeneration) {
    Leaf = Recent.Leaf;
  } else {
    // Nodes refer to each other by index: making one may move the pool.
    std::int32_t Parent = -1, Node = FTree;
    int Child = 0;
    for (int Level = 0;; ++Level) {
      // Missing nodes are created on the way down and linked to their parent, or become the root.
      if (Node < 0) {
        Node = NewNode(Level);
        if (Parent < 0)
          FTree = Node;
        else
          FNodes[std::size_t(Parent)].Children[std::size_t(Child)] = Node;
      }
      // N is taken after NewNode, so it refers into the vector as it is after any growth.
      const TOctreeNode& N = FNodes[std::size_t(Node)];
      if (N.IsLeaf) {
        Leaf = Node;
        break;
      }
      const int Shift = 7 - Level;
      const int Mask = 0x80 >> Level;
      // The child index puts bit 7 - Level of red, green and blue into bits 2, 1 and 0. For (200,
      // 100, 50): at level 0 only red has bit 7 set, giving child 4; at level 1 red and green have
      // bit 6 set, giving child 6.
      Child = ((Red & Mask) >> Shift) << 2 | ((Green & Mask) >> Shift) << 1 | ((Blue & Mask) >> Shift);
      Parent = Node;
      Node = N.Children[std::size_t(Child)];
    }
    Recent = {Color, Leaf, FGeneration};
  }
  TOctreeNode& L = FNodes[std::size_t(Leaf)];
  ++L.PixelCount;
  L.RedSum += std::uint64_t(Red);
  L.GreenSum += std::uint64_t(Green);
  L.BlueSum += std::uint64_t(Blue);
  // After each pixel the tree is reduced until the leaf count is within FMaxColors again or
  // nothing is left to reduce.
  while (FLeafCount > FMaxColors)
    if (!ReduceTree()) break;
}

bool TColorQuantizer::ReduceTree() {
  // The deepest level that holds a reducible node is reduced first, so the merged children are
  // leaves and the finest detail goes first.
  int Level = FColorBits - 1;
  while (Level > 0 && FReducibleNodes[std::size_t(Level)] < 0) --Level;
  // No reducible node is left at any level, so the tree cannot shrink further.
  if (Level < 0 || FReducibleNodes[std::size_t(Level)] < 0) return false;
  const std::int32_t N = FReducibleNodes[std::size_t(Level)];
  TOctreeNode& Node = FNodes[std::size_t(N)];
  FReducibleNodes[std::size_t(Level)] = Node.Next;
  int Children = 0;
  // Every child's count and sums move into the node, which becomes a leaf; the children's slots go
  // to the free list.
  for (std::int32_t& C : Node.Children) {
    if (C < 0) continue;
    const TOctreeNode& Child = FNodes[std::size_t(C)];
    Node.PixelCount += Child.PixelCount;
    Node.RedSum += Child.RedSum;
    Node.GreenSum += Child.GreenSum;
    Node.BlueSum += Child.BlueSum;
    FreeNode(C);
    C = -1;
    ++Children;
  }
  Node.IsLeaf = true;
  // Replacing k children with one leaf lowers the count by k - 1. For example, merging 3 leaves
  // takes FLeafCount down by 2.
  FLeafCount -= Children - 1;
  ++FGeneration;  // leaves met before may be gone
  return true;
}

void TColorQuantizer::ProcessImage(const TDIBReader& Reader) {
  const int W = Reader.Width();
  for (int Y = 0; Y < Reader.Height(); ++Y) {
    const std::uint8_t* P = Reader.ScanLine(Y);
    // Pixels are 3 bytes each, in blue, green, red order, so P[2] is red.
    for (int X = 0; X < W; ++X, P += 3) AddColor(P[2], P[1], P[0]);
  }
}

void TColorQuantizer::Walk(std::int32_t N, std::vector<TRGBQuad>& Out) const {
  const TOctreeNode& Node = FNodes[std::size_t(N)];
  if (Node.IsLeaf) {
    TRGBQuad Q;
    if (Node.PixelCount) {
      // A leaf's colour is the integer mean of its pixels; for example, a red sum of 300 over 4
      // pixels gives 75.
      Q.rgbBlue = static_cast<std::uint8_t>(Node.BlueSum / Node.PixelCount);
      Q.rgbGreen = static_cast<std::uint8_t>(Node.GreenSum / Node.PixelCount);
      Q.rgbRed = static_cast<std::uint8_t>(Node.RedSum / Node.PixelCount);
    }
    Out.push_back(Q);
    return;
  }
  // Leaves are listed depth first in child-index order, and that order becomes the palette order.
  for (std::int32_t C : Node.Children)
    if (C >= 0) Walk(C, Out);
}

std::vector<TRGBQuad> TColorQuantizer::GetColorTable() const {
  std::vector<TRGBQuad> Out;
  if (FTree >= 0) Walk(FTree, Out);
  return Out;
}

void TColorQuantizer::GetColorTable(TRGBQuad* Table, int& Count) const {
  const std::vector<TRGBQuad> All = GetColorTable();
  // Count is the table's capacity on entry and the number of colours written on return. A negative
  // capacity writes nothing and returns 0.
  const int N = std::min<int>(Count, static_cast<int>(All.size()));
  std::copy_n(All.begin(), std::max(N, 0), Table);
  Count = std::max(N, 0);
}

// ---------------------------------------------------------------- optimised palettes

TPalette OptimizedPalette(const TDIBReader& Reader, int Colors, int ColorBits, bool WithSystemColors) {
  std::vector<TPaletteEntry> Entries;
  int First = 0;
  // With system colours the palette has 256 entries. The first 10 system colours fill slots 0 to 9
  // and the last 10 fill slots 246 to 255. The quantizer gets the 236 slots in between, starting
  // at slot 10.
  if (WithSystemColors) {
    Entries.assign(256, TPaletteEntry{});
    const TPalette& System = TPalette::System();
    for (int i = 0; i < 10; ++i) {
      Entries[std::size_t(i)] = System[i];
      Entries[std::size_t(246 + i)] = System[10 + i];
    }
    Colors = 236;
    First = 10;
  } else {
    // Otherwise the entry count is Colors, limited to 0 to 256.
    Entries.assign(std::size_t(std::clamp(Colors, 0, 256)), TPaletteEntry{});
  }
  TColorQuantizer Quantizer(Colors, ColorBits);
  Quantizer.ProcessImage(Reader);
  const std::vector<TRGBQuad> Table = Quantizer.GetColorTable();
  // Slots stay zero when the quantizer returns fewer colours than there are slots.
  for (std::size_t i = 0; i < Table.size() && int(i) < Colors && First + i < Entries.size(); ++i)
    Entries[First + i] = {Table[i].rgbRed, Table[i].rgbGreen, Table[i].rgbBlue, 0};
  return TPalette(std::move(Entries));
}

TPalette OptimizedPaletteOf(TBitmap& Bitmap, int Colors, int ColorBits, bool WithSystemColors) {
  TDIBReader Reader(Bitmap, pf24bit);
  return OptimizedPalette(Reader, Colors, ColorBits, WithSystemColors);
}

// ---------------------------------------------------------------- reduction

namespace {

// Every row through the ditherer in serpentine order; the concrete classes
// of both are known here, so nothing is called through a virtual table.
template <class D, class L>
void DitherRows(D& Ditherer, L& Lookup, const TDIBReader& Reader, TDIBWriter& Writer) {
  const int W = Reader.Width(), H = Reader.Height();
  int R, G, B;
  for (int Y = 0; Y < H; ++Y) {
    const std::uint8_t* Src = Reader.ScanLine(Y);
    std::uint8_t* Dst = Writer.ScanLine(Y);
    // The ditherer chooses each column, and the row ends when it returns a column outside 0 to
    // W-1.
    for (int X = Ditherer.Column(); X >= 0 && X < W; X = Ditherer.Column()) {
      const std::uint8_t* P = Src + std::size_t(X) * 3;
      // One palette-index byte is written per pixel, matching the 8-bit writer.
      Dst[X] = Ditherer.DitherWith(Lookup, P[2], P[1], P[0], R, G, B);
    }
    Ditherer.NextLine();
  }
}

template <class D, class L>
void Run(L& Lookup, const TDIBReader& Reader, TDIBWriter& Writer) {
  D Ditherer(Reader.Width(), Lookup);
  DitherRows(Ditherer, Lookup, Reader, Writer);
}

template <class L>
void DitherWithLookup(const TPalette& Palette, int Mode, const TDIBReader& Reader, TDIBWriter& Writer) {
  L Lookup(Palette);
  // A mode not listed in this switch writes no pixels; ReduceColors checks the range first.
  switch (Mode) {
    case dmNearest: return Run<TDitherEngine>(Lookup, Reader, Writer);
    case dmFloydSteinberg: return Run<TFloydSteinbergDitherer>(Lookup, Reader, Writer);
    case dmStucki: return Run<TStuckiDitherer>(Lookup, Reader, Writer);
    case dmSierra: return Run<TSierraDitherer>(Lookup, Reader, Writer);
    case dmJaJuNI: return Run<TJaJuNiDitherer>(Lookup, Reader, Writer);
    case dmSteveArche: return Run<TSteveArcheDitherer>(Lookup, Reader, Writer);
    case dmBurkes: return Run<TBurkesDitherer>(Lookup, Reader, Writer);
  }
}

}  // namespace

std::unique_ptr<TBitmap> ReduceColors(TBitmap& Bitmap, int Method, int DitherMode, int ReductionBits,
                                      const TPalette& Palette) {
  // An out-of-range method or mode raises an error before any bitmap is made. ReductionBits is
  // clamped to 1 to 8.
  if (Method < rmNone || Method > rmPalette) RaiseGIFError("Invalid reduction method");
  if (DitherMode < dmNearest || DitherMode > dmBurkes) RaiseGIFError("Invalid dither mode");
  ReductionBits = std::clamp(ReductionBits, 1, 8);

  auto Result = std::make_unique<TBitmap>();
  // rmNone returns a 24-bit copy with no palette work.
  if (Method == rmNone) {
    Result->Assign(Bitmap);
    Result->SetPixelFormat(pf24bit);
    return Result;
  }
  if (std::int64_t(Bitmap.Width()) * Bitmap.Height() > 500000) Result->SetPixelFormat(pf1bit);

  TDIBReader Reader(Bitmap, pf24bit);
  TPalette Target;
  switch (Method) {
    case rmWindows20: Target = TPalette::System(); break;
    case rmWindows256: Target = HalftonePalette(); break;
    case rmWindowsGray: Target = GreyPalette4(); break;
    case rmMonochrome: Target = MonochromePalette(); break;
    case rmGrayScale: Target = GreyPalette256(); break;
    case rmNetscape: Target = WebCubePalette(); break;
    // rmQuantize builds 1 << ReductionBits colours, from 2 for 1 bit up to 256 for 8.
    // rmQuantizeWindows builds 236 colours plus the 20 system colours.
    case rmQuantize: Target = OptimizedPalette(Reader, 1 << ReductionBits, 8, false); break;
    case rmQuantizeWindows: Target = OptimizedPalette(Reader, 256, 8, true); break;
    // Any other method, such as rmPalette, uses the caller's Palette.
    default: Target = Palette; break;
  }
  // An empty target, such as an empty caller palette, raises an error.
  if (Target.Empty()) RaiseGIFError("Color table is empty");

  TDIBWriter Writer(*Result, Target, Bitmap.Height(), Bitmap.Width(), pf8bit);
  // Grey, monochrome and web-cube targets get their own lookup classes; every other target uses
  // TFastColorLookup's nearest-colour search.
  switch (Method) {
    case rmMonochrome: DitherWithLookup<TMonochromeLookup>(Target, DitherMode, Reader, Writer); break;
    case rmGrayScale: DitherWithLookup<TGrayScaleLookup>(Target, DitherMode, Reader, Writer); break;
    case rmNetscape: DitherWithLookup<TNetscapeColorLookup>(Target, DitherMode, Reader, Writer); break;
    default: DitherWithLookup<TFastColorLookup>(Target, DitherMode, Reader, Writer); break;
  }
  Writer.HandOver();
  return Result;
}
