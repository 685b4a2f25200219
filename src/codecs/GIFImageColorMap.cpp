// Colour maps of GIF pictures: the global map of the header and the local
// maps of frames.
#include <algorithm>

#include "GIFImage.h"

// Gives the smallest bit count whose power of two holds Colors, with no colours needing 0 bits and
// one or two needing 1; for example 5 colours: 1<<2 is 4, which is below 5, so the loop stops at 3
// bits.
int BitsForColors(int Colors) {
  if (Colors <= 0) return 0;
  if (Colors <= 2) return 1;
  int Bits = 1;
  while ((1 << Bits) < Colors) ++Bits;
  return Bits;
}

// Clear also releases the storage, and it does not call Changed.
void TGIFColorMap::Clear() {
  FEntries.clear();
  FEntries.shrink_to_fit();
  FCount = 0;
  FSortedByUse = false;
}

void TGIFColorMap::Assign(const TGIFColorMap& Source) {
  if (&Source == this) return;
  FEntries = Source.FEntries;
  FCount = Source.FCount;
  FSortedByUse = Source.FSortedByUse;
  Changed();
}

// Grows only when Count reaches the current capacity: 16 entries for counts up to 16, otherwise
// Count rounded up to a multiple of 32, and never above 256. For example 17 gives (17+31)/32*32 =
// 32, and 40 gives 64. Resizing keeps the existing entries.
void TGIFColorMap::Reserve(int Count) {
  if (Count < Capacity()) return;
  int NewCapacity = Count <= 16 ? 16 : (Count + 31) / 32 * 32;
  NewCapacity = std::min(NewCapacity, 256);
  FEntries.resize(static_cast<std::size_t>(NewCapacity));
}

// Appends without looking for duplicates and returns the new index. A 257th colour raises an
// error, and any append ends the sorted-by-use state.
int TGIFColorMap::AddColor(TColor Color) {
  if (FCount >= 256) RaiseGIFError(gifmsg::ColorTableOverflow);
  if (FCount >= Capacity()) Reserve(FCount + 1);
  FEntries[static_cast<std::size_t>(FCount)] = {GetRValue(Color), GetGValue(Color), GetBValue(Color)};
  ++FCount;
  FSortedByUse = false;
  Changed();
  return FCount - 1;
}

// After SortByUse the search runs front to back, so the most used of several equal entries wins.
// Otherwise it runs back to front and finds the latest added match. No match gives -1.
int TGIFColorMap::FindColor(TColor Color) const {
  const TGIFColor Wanted{GetRValue(Color), GetGValue(Color), GetBValue(Color)};
  if (FSortedByUse) {
    for (int i = 0; i < FCount; ++i)
      if (FEntries[static_cast<std::size_t>(i)] == Wanted) return i;
  } else {
    for (int i = FCount - 1; i >= 0; --i)
      if (FEntries[static_cast<std::size_t>(i)] == Wanted) return i;
  }
  return -1;
}

int TGIFColorMap::AddColorOnce(TColor Color) {
  int Index = FindColor(Color);
  return Index >= 0 ? Index : AddColor(Color);
}

// The erase shifts later entries down by one, and the push_back keeps the vector's size, which is
// the reserved capacity, unchanged. Pixels are not renumbered here.
void TGIFColorMap::DeleteColor(int Index) {
  if (Index < 0 || Index >= FCount) RaiseGIFError(gifmsg::InvalidColorIndex);
  FEntries.erase(FEntries.begin() + Index);
  FEntries.push_back({});
  --FCount;
  FSortedByUse = false;
  Changed();
}

// An out-of-range index only warns and falls back to entry 0. Only an empty map raises.
TColor TGIFColorMap::ColorAt(int Index) {
  if (Index < 0 || Index >= FCount) {
    Warning(gsWarning, gifmsg::InvalidColorIndex);
    if (FCount == 0) RaiseGIFError(gifmsg::EmptyColorMap);
    Index = 0;
  }
  const TGIFColor& C = FEntries[static_cast<std::size_t>(Index)];
  return RGB(C.Red, C.Green, C.Blue);
}

// Palettes longer than 256 entries are cut to 256. Changed is signalled only when something was
// loaded.
void TGIFColorMap::LoadFromPalette(const TPalette& Palette) {
  Clear();
  const int Count = std::min(Palette.Count(), 256);
  Reserve(Count);
  for (int i = 0; i < Count; ++i)
    FEntries[static_cast<std::size_t>(i)] = {Palette[i].peRed, Palette[i].peGreen, Palette[i].peBlue};
  FCount = Count;
  if (Count > 0) Changed();
}

// Each entry takes four bytes in blue, green, red order, and the fourth byte is ignored. Count is
// clamped to 0..256 and to the number of whole quads, so 10 bytes give at most 2 entries.
void TGIFColorMap::LoadFromColorTable(std::span<const std::uint8_t> Quads, int Count) {
  Clear();
  Count = std::clamp(Count, 0, std::min(256, static_cast<int>(Quads.size() / 4)));
  Reserve(Count);
  for (int i = 0; i < Count; ++i) {
    const std::size_t At = static_cast<std::size_t>(i) * 4;
    FEntries[static_cast<std::size_t>(i)] = {Quads[At + 2], Quads[At + 1], Quads[At]};
  }
  FCount = Count;
  Changed();
}

TPalette TGIFColorMap::MakePalette() const {
  std::vector<TPaletteEntry> Entries;
  Entries.reserve(static_cast<std::size_t>(FCount));
  for (const TGIFColor& C : Colors()) Entries.push_back({C.Red, C.Green, C.Blue, PC_NOCOLLAPSE});
  return TPalette(std::move(Entries));
}

// Reads Count entries of three bytes each in red, green, blue order. Unlike the other loaders it
// does not signal Changed.
void TGIFColorMap::LoadFromReader(TGIFReader& Reader, int Count) {
  Clear();
  Count = std::clamp(Count, 0, 256);
  auto Bytes = Reader.ReadExact(static_cast<std::size_t>(Count) * 3);
  Reserve(Count);
  for (int i = 0; i < Count; ++i) {
    const std::size_t At = static_cast<std::size_t>(i) * 3;
    FEntries[static_cast<std::size_t>(i)] = {Bytes[At], Bytes[At + 1], Bytes[At + 2]};
  }
  FCount = Count;
}

// The table is padded with zero entries to the power of two given by BitsPerPixel. For example 5
// colours at 3 bits write 8 entries, which is 24 bytes with the last 9 zero.
void TGIFColorMap::SaveToStream(TStream& Stream) const {
  if (FCount == 0) return;
  const std::size_t Padded = std::size_t{1} << BitsPerPixel();
  std::vector<std::uint8_t> Bytes(Padded * 3, 0);
  for (std::size_t i = 0; i < static_cast<std::size_t>(FCount); ++i) {
    Bytes[i * 3] = FEntries[i].Red;
    Bytes[i * 3 + 1] = FEntries[i].Green;
    Bytes[i * 3 + 2] = FEntries[i].Blue;
  }
  Stream.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
}

// Returns false only for maps of zero or one entry. Otherwise it reorders entries by pixel use and
// drops trailing unused ones, renumbering pixels through the virtual Renumber.
bool TGIFColorMap::SortByUse() {
  if (FCount <= 1) return false;
  FSortedByUse = true;
  TGIFUsageTable Usage;
  // All 256 slots are set, so pixel values beyond FCount still have a count to land in.
  for (int i = 0; i < 256; ++i) Usage[static_cast<std::size_t>(i)] = {0, i};
  CountUse(Usage);
  // Most used first; entries of equal use keep their order.
  std::stable_sort(Usage.begin(), Usage.begin() + FCount,
                   [](const TGIFUsage& A, const TGIFUsage& B) { return A.Count > B.Count; });
  // Moved records whether sorting changed any position; if none changed, no pixels need
  // renumbering.
  bool Moved = false;
  for (int i = 0; i < FCount; ++i)
    if (Usage[static_cast<std::size_t>(i)].Index != i) Moved = true;
  if (!Moved) {
    // Already in order: only the entries no pixel uses go.
    for (int i = 0; i < FCount; ++i)
      if (Usage[static_cast<std::size_t>(i)].Count == 0) {
        // The counts are already descending, so every entry from the first unused one onward is
        // unused and can be cut.
        FCount = i;
        Changed();
        break;
      }
    return true;
  }

  // Old index -> new position; pixels beyond the map keep their value.
  TGIFRenumbering Map;
  // Starts as the identity map, so values at or above FCount map to themselves.
  for (int i = 0; i < 256; ++i) Map[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  for (int i = 0; i < FCount; ++i)
    Map[static_cast<std::size_t>(Usage[static_cast<std::size_t>(i)].Index)] = static_cast<std::uint8_t>(i);
  Renumber(Map);
  // Sized like FEntries so the reserved capacity is kept; entries past FCount are
  // value-initialized.
  std::vector<TGIFColor> Sorted(FEntries.size());
  for (int i = 0; i < FCount; ++i)
    Sorted[static_cast<std::size_t>(i)] = FEntries[static_cast<std::size_t>(Usage[static_cast<std::size_t>(i)].Index)];
  FEntries = std::move(Sorted);
  // Example: counts [0,5,2] sort to indices [1,2,0], so the map sends 1→0, 2→1 and 0→2, and FCount
  // becomes 2 because the third entry is unused.
  for (int i = 0; i < FCount; ++i)
    if (Usage[static_cast<std::size_t>(i)].Count == 0) {
      FCount = i;
      break;
    }
  Changed();
  return true;
}

// ---------------------------------------------------------------- global map

namespace {

// Counts, or renumbers, the pixels of every frame whose active map is Map.
template <class F>
void ForFramesUsing(TGIFImage& Image, const TGIFColorMap& Map, F Action) {
  // A frame is matched by the address of its active map, not by comparing colours.
  for (const auto& Frame : Image.Images())
    if (&Frame->ActiveColorMap() == &Map) Action(*Frame);
}

// Tallies into a local table first and then adds the totals to Usage.
void CountFrame(const TGIFSubImage& Frame, TGIFUsageTable& Usage) {
  std::array<std::int64_t, 256> Counts{};
  for (std::uint8_t P : Frame.Data()) ++Counts[P];
  for (std::size_t i = 0; i < 256; ++i) Usage[i].Count += Counts[i];
}

void RenumberFrame(TGIFSubImage& Frame, const TGIFRenumbering& Map) {
  // The transparent index is remapped along with the pixels. The cached bitmap and mask are freed
  // so they are built again from the new indices.
  for (std::uint8_t& P : Frame.Data()) P = Map[P];
  if (Frame.Transparent && Frame.GraphicControlExtension) {
    auto& Record = Frame.GraphicControlExtension->Record;
    Record.TransparentColorIndex = Map[Record.TransparentColorIndex];
  }
  Frame.FreeBitmap();
  Frame.FreeMask();
}

}  // namespace

bool TGIFGlobalColorMap::SortByUse() {
  // With no frames there is nothing to count, so the global map is left unsorted.
  if (FHeader.Image().Images().Count() == 0) return false;
  return TGIFColorMap::SortByUse();
}

void TGIFGlobalColorMap::Warning(TGIFSeverity Severity, const std::string& Message) {
  FHeader.Image().Warning(*this, Severity, Message);
}

void TGIFGlobalColorMap::CountUse(TGIFUsageTable& Usage) {
  ForFramesUsing(FHeader.Image(), *this, [&](TGIFSubImage& Frame) { CountFrame(Frame, Usage); });
  // The background colour is in use even where no pixel shows it: a
  // disposal restores to it.
  ++Usage[FHeader.BackgroundIndex].Count;
}

void TGIFGlobalColorMap::Renumber(const TGIFRenumbering& Map) {
  ForFramesUsing(FHeader.Image(), *this, [&](TGIFSubImage& Frame) { RenumberFrame(Frame, Map); });
  // The header's background index follows the renumbering as well.
  FHeader.BackgroundIndex = Map[FHeader.BackgroundIndex];
}

// Discards the image's palette by setting an empty one.
void TGIFGlobalColorMap::Changed() { FHeader.Image().SetPalette(TPalette()); }

// ---------------------------------------------------------------- local map

void TGIFLocalColorMap::Warning(TGIFSeverity Severity, const std::string& Message) {
  FSubImage.Image().Warning(*this, Severity, Message);
}

void TGIFLocalColorMap::CountUse(TGIFUsageTable& Usage) { CountFrame(FSubImage, Usage); }

void TGIFLocalColorMap::Renumber(const TGIFRenumbering& Map) { RenumberFrame(FSubImage, Map); }

// Discards the frame's palette by setting an empty one.
void TGIFLocalColorMap::Changed() { FSubImage.SetPalette(TPalette()); }
