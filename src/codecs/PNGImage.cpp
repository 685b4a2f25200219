// The PNG picture: chunk framing, the chunk classes' registry, the list of
// chunks, and the load and save roads.
#include "PNGImage.h"

#include <cstring>
#include <limits>
#include <mutex>
#include <typeinfo>

#include "pngzlib.h"

using namespace pnglang;

namespace {

// The eight bytes that a loaded stream must begin with; SaveToStream writes them before the first
// chunk.
constexpr std::uint8_t Signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// Chunk lengths are limited to 2^31 - 1 by the file format.
constexpr std::uint32_t MaxChunkLength = 0x7FFFFFFF;

// Create builds an empty chunk of one class for a given owner. NewChunkForName looks up Name
// case-sensitively.
struct TChunkClassEntry {
  std::string Name;
  std::function<std::unique_ptr<TChunk>(TPNGObject&)> Create;
};

// Lock guards Classes, because AddChunkClass may append while NewChunkForName searches the list.
struct TChunkRegistry {
  std::mutex Lock;
  std::vector<TChunkClassEntry> Classes;
};

// The bytes a text chunk, or a chunk of a type without a class, holds; 0
// for the others.
std::size_t AncillaryBytes(const TChunk& Chunk) {
  // zTXt derives from tEXt, so both count the raw data plus the decoded keyword and text. For
  // example, 10 data bytes, a 7-byte keyword and 100 bytes of text add 117.
  if (const auto* Text = dynamic_cast<const TChunktEXt*>(&Chunk))
    return std::size_t{Text->DataSize()} + Text->Keyword.size() + Text->Text.size();
  // The typeid test is exact, so only chunks that fell back to the plain class count; IDAT and the
  // other classed chunks add 0.
  return typeid(Chunk) == typeid(TChunk) ? Chunk.DataSize() : 0;
}

template <class T>
TChunkClassEntry EntryOf() {
  return {T::ClassChunkName, [](TPNGObject& Owner) { return std::unique_ptr<TChunk>(std::make_unique<T>(Owner)); }};
}

// Made on first use, with the standard classes in their order.
TChunkRegistry& Registry() {
  // The function-local static is built once, on first call. NewChunkForName takes the first entry
  // whose name matches, so a class added later with a standard name is never chosen.
  static TChunkRegistry R{{},
                          {EntryOf<TChunkIEND>(), EntryOf<TChunkIHDR>(), EntryOf<TChunkIDAT>(), EntryOf<TChunkPLTE>(),
                           EntryOf<TChunkgAMA>(), EntryOf<TChunktRNS>(), EntryOf<TChunktIME>(), EntryOf<TChunktEXt>(),
                           EntryOf<TChunkzTXt>()}};
  return R;
}

std::uint32_t ChunkCrc(const std::string& Name, const std::uint8_t* Bytes, std::size_t Count) {
  // Name must hold at least four characters. The CRC covers those four name bytes, then the data.
  // It starts at all ones and is inverted at the end.
  std::uint32_t Crc = pngzlib::Crc32Update(0xFFFFFFFF, reinterpret_cast<const std::uint8_t*>(Name.data()), 4);
  return ~pngzlib::Crc32Update(Crc, Bytes, Count);
}

// Writes V most significant byte first. For example, 13 becomes 00 00 00 0D.
void PutBE32(std::uint8_t* P, std::uint32_t V) {
  P[0] = std::uint8_t(V >> 24);
  P[1] = std::uint8_t(V >> 16);
  P[2] = std::uint8_t(V >> 8);
  P[3] = std::uint8_t(V);
}

}  // namespace

// ---------------------------------------------------------------- registry

void AddChunkClass(const std::string& Name, std::function<std::unique_ptr<TChunk>(TPNGObject&)> Create) {
  auto& R = Registry();
  std::lock_guard<std::mutex> Guard(R.Lock);
  R.Classes.push_back({Name, std::move(Create)});
}

std::unique_ptr<TChunk> NewChunkForName(TPNGObject& Owner, const std::string& Name) {
  // The factory is copied out under the lock and called after it is released, so a factory that
  // itself calls AddChunkClass cannot deadlock.
  std::function<std::unique_ptr<TChunk>(TPNGObject&)> Create;
  {
    auto& R = Registry();
    std::lock_guard<std::mutex> Guard(R.Lock);
    for (const auto& C : R.Classes)
      if (C.Name == Name) {
        Create = C.Create;
        break;
      }
  }
  // The plain class keeps the raw bytes and has no name of its own. SetChunkName is therefore
  // needed to give every chunk the type it was read under.
  std::unique_ptr<TChunk> Chunk = Create ? Create(Owner) : std::make_unique<TChunk>(Owner);
  Chunk->SetChunkName(Name);
  return Chunk;
}

// ---------------------------------------------------------------- list

TChunk* TPNGList::Item(int Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return FItems[static_cast<std::size_t>(Index)].get();
}

TChunk* TPNGList::Add(std::unique_ptr<TChunk> Chunk) {
  FItems.push_back(std::move(Chunk));
  return FItems.back().get();
}

std::unique_ptr<TChunk> TPNGList::Remove(TChunk* Chunk) {
  // The search runs backwards, so the last occurrence is taken. Ownership passes to the caller,
  // and dropping the result destroys the chunk.
  for (std::size_t i = FItems.size(); i-- > 0;)
    if (FItems[i].get() == Chunk) {
      std::unique_ptr<TChunk> Taken = std::move(FItems[i]);
      FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
      return Taken;
    }
  return nullptr;
}

// ---------------------------------------------------------------- chunk

void TChunk::ResizeData(std::uint32_t Size) { FData.resize(Size); }

void TChunk::Assign(const TChunk& Source) {
  FName = Source.FName;
  FData = Source.FData;
}

TChunkIHDR& TChunk::Header() const { return FOwner->HeaderChunk(); }

bool TChunk::ReadData(TLECursor& Stream, const std::string& Name, std::uint32_t Size) {
  auto Bytes = Stream.Bytes(Size);
  FData.assign(Bytes.begin(), Bytes.end());
  std::uint32_t Stored = BigEndian32(Stream.U32());
  // The CRC is computed over the Name argument, not FName, together with the bytes just read.
  if (ChunkCrc(Name, FData.data(), FData.size()) != Stored) RaisePngError<EPngInvalidCRC>(EPngInvalidCRCText);
  return true;
}

bool TChunk::LoadFromStream(TLECursor& Stream, const std::string& Name, std::uint32_t Size) {
  return ReadData(Stream, Name, Size);
}

void TChunk::WriteChunk(TStream& Stream, const std::string& Name, const std::uint8_t* Bytes, std::uint32_t Size) {
  std::uint8_t Head[8];
  // The length field counts only the data. A chunk therefore takes Size + 12 bytes: 4 for the
  // length, 4 for the name, the data and 4 for the CRC.
  PutBE32(Head, Size);
  std::memcpy(Head + 4, Name.data(), 4);
  Stream.WriteBuffer(Head, 8);
  if (Size > 0) Stream.WriteBuffer(Bytes, Size);
  std::uint8_t Crc[4];
  PutBE32(Crc, ChunkCrc(Name, Bytes, Size));
  Stream.WriteBuffer(Crc, 4);
}

bool TChunk::SaveToStream(TStream& Stream) {
  WriteChunk(Stream, FName, FData.data(), DataSize());
  return true;
}

// ---------------------------------------------------------------- object

TPNGObject::TPNGObject() : FChunks(*this) {
  // Identity tables leave samples unchanged until a gAMA chunk replaces them.
  for (int i = 0; i < 256; ++i) GammaLookup[i] = InverseGammaLookup[i] = static_cast<std::uint8_t>(i);
}

TPNGObject::~TPNGObject() = default;

void TPNGObject::ClearChunks() {
  // The reset keeps a load that follows a gamma-corrected picture from inheriting its tables.
  for (int i = 0; i < 256; ++i) GammaLookup[i] = InverseGammaLookup[i] = static_cast<std::uint8_t>(i);
  FChunks.Clear();
}

// Only a header at index 0 counts; an IHDR chunk anywhere else does not.
bool TPNGObject::HeaderPresent() const { return dynamic_cast<TChunkIHDR*>(FChunks.Item(0)) != nullptr; }

TChunkIHDR& TPNGObject::HeaderChunk() const {
  auto* H = dynamic_cast<TChunkIHDR*>(FChunks.Item(0));
  if (!H) RaisePngError<EPNGHeaderNotPresent>(EPNGHeaderNotPresentText);
  return *H;
}

// Without a header these report 0 rather than raising, unlike HeaderChunk.
int TPNGObject::Width() const { return HeaderPresent() ? static_cast<int>(HeaderChunk().Width) : 0; }
int TPNGObject::Height() const { return HeaderPresent() ? static_cast<int>(HeaderChunk().Height) : 0; }

void TPNGObject::SetWidth(int) { RaisePngError<EPngError>(EPngInvalidSizeText); }
void TPNGObject::SetHeight(int) { RaisePngError<EPngError>(EPngInvalidSizeText); }

void TPNGObject::LoadFromStream(TStream& Stream) {
  ClearChunks();
  // Start lets the stream be left just past the last chunk read, not at the end of everything
  // buffered.
  const std::int64_t Start = Stream.Position();
  std::vector<std::uint8_t> Copy;
  std::span<const std::uint8_t> Bytes;
  ReadStreamRest(Stream, std::numeric_limits<std::int64_t>::max(), Copy, Bytes);
  TLECursor In(Bytes);
  if (Bytes.size() < 8 || std::memcmp(Bytes.data(), Signature, 8) != 0)
    RaisePngError<EPNGInvalidFileHeader>(EPNGInvalidFileHeaderText);
  In.Skip(8);
  bool HaveImageData = false;
  std::size_t Ancillary = 0;
  try {
    // Skipped chunks also advance Count, so Count == 0 always means the first chunk in the file.
    for (int Count = 0;; ++Count) {
      if (In.Remaining() < 8) RaisePngError<EPngUnexpectedEnd>(EPngUnexpectedEndText);
      const std::uint32_t Length = BigEndian32(In.U32());
      const std::string Name = In.String(4);
      // The data and its CRC must be in the stream.
      if (Length > MaxChunkLength || std::uint64_t{Length} + 4 > In.Remaining())
        RaisePngError<EPngUnexpectedEnd>(EPngUnexpectedEndText);
      // Checked before any chunk is added, so a file whose first chunk is not IHDR adds nothing to
      // the list.
      if (Count == 0 && Name != "IHDR") RaisePngError<EPNGIHDRNotFirst>(EPNGIHDRNotFirstText);
      // Chromaticities are not used; later IDAT chunks were read with the
      // first one, or belong to a second, stray run.
      if (Name == "cHRM" || (Name == "IDAT" && HaveImageData)) {
        In.Skip(std::size_t{Length} + 4);
        continue;
      }
      TChunk* Chunk = FChunks.Add(NewChunkForName(*this, Name));
      if (Name == "IDAT") HaveImageData = true;
      // Bit 0x20 of the first letter marks a lowercase, ancillary type. An unknown "abCD" is kept
      // as raw bytes, while an unknown "ABCD" is critical and raises.
      if (typeid(*Chunk) == typeid(TChunk) && !(static_cast<std::uint8_t>(Name[0]) & 0x20))
        RaisePngError<EPNGUnknownCriticalChunk>(EPNGUnknownCriticalChunkText);
      // A chunk class can stop the read early by returning false.
      const bool Go = Chunk->LoadFromStream(In, Name, Length);
      Ancillary += AncillaryBytes(*Chunk);
      // The total is taken after loading, so a zTXt's inflated text counts toward the limit.
      if (Ancillary > MaxAncillaryBytes) RaisePngError<EPNGOutMemory>(EPNGOutMemoryText);
      if (!Go) break;
      if (Name == "IEND") break;
    }
  } catch (const EBoundsError&) {
    // Any bounds error the cursor raises while reading chunks is reported as an unexpected end.
    RaisePngError<EPngUnexpectedEnd>(EPngUnexpectedEndText);
  }
  if (!HaveImageData) RaisePngError<EPNGNoImageData>(EPNGNoImageDataText);
  // In.Position() counts from Start, because the cursor covers only the bytes read from Start
  // onward.
  Stream.Seek(Start + static_cast<std::int64_t>(In.Position()), TSeekOrigin::soBeginning);
  Changed();
}

void TPNGObject::SaveToStream(TStream& Stream) {
  // Chunks are written in list order, so the list itself must keep IHDR first and IEND last.
  Stream.WriteBuffer(Signature, 8);
  for (int i = 0; i < FChunks.Count(); ++i) FChunks.Item(i)->SaveToStream(Stream);
}

void TPNGObject::CopyFrom(const TPNGObject& Source) {
  // Without this guard, ClearChunks would destroy the source's own chunks before they were copied.
  if (&Source == this) return;
  Interlacing = Source.Interlacing;
  SetImageChunkLimit(Source.ImageChunkLimit());
  DeflateLevel = Source.DeflateLevel;
  SaveFilters = Source.SaveFilters;
  ApplyGamma = Source.ApplyGamma;
  // ClearChunks resets the gamma tables, so copying them has to come after it.
  ClearChunks();
  // The pixels are copied as shown, so the copy saves them back through the
  // same gamma tables.
  GammaLookup = Source.GammaLookup;
  InverseGammaLookup = Source.InverseGammaLookup;
  for (int i = 0; i < Source.FChunks.Count(); ++i) {
    const TChunk* From = Source.FChunks.Item(i);
    // NewInstance yields the same class, and its Assign override then copies the class's own
    // fields along with the name and data.
    FChunks.Add(From->NewInstance(*this))->Assign(*From);
  }
}

void TPNGObject::Assign(const TGraphic& Source) {
  if (auto* P = dynamic_cast<const TPNGObject*>(&Source)) {
    CopyFrom(*P);
    Changed();
  } else if (auto* B = dynamic_cast<const TBitmap*>(&Source)) {
    BuildFromBitmap(*B, B->Transparent(), B->TransparentColor());
    Changed();
  } else {
    // Graphics other than PNG pictures and bitmaps go to the base class.
    TGraphic::Assign(Source);
  }
}

std::unique_ptr<TGraphic> TPNGObject::Clone() const {
  auto Copy = std::make_unique<TPNGObject>();
  Copy->CopyFrom(*this);
  return Copy;
}

void RegisterPNGFormat() {
  // The format is registered under the "png" extension with the TPNGObject class.
  TPicture::RegisterFileFormat("png", "Portable Network Graphics", GraphicClassOf<TPNGObject>("TPNGObject"));
}
