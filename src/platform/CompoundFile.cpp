// The compound-file reader over libgsf. GLib's headers stay in this file:
// nothing that includes Qt may see them.
#include "CompoundFile.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-output.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-impl.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

#include "LEReader.h"

namespace platform {

namespace {

// Drops every message routed to it.
void DiscardLog(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// Runs gsf_init and installs the log handlers once per process, even when several threads open
// files at once; each open and create entry point calls it first.
void InitGsf() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    gsf_init();
    // The reader's complaints about damaged files would go to stderr; a
    // damaged file shows as a failure to open or read instead.
    const auto Levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO |
                                                    G_LOG_LEVEL_DEBUG);
    // Its msole reader checks a damaged file's block numbers with
    // assertions that report a critical message and then fail the read.
    const auto ReaderLevels = static_cast<GLogLevelFlags>(Levels | G_LOG_LEVEL_CRITICAL);
    for (const char* Domain : {"libgsf", "libgsf:msole"}) g_log_set_handler(Domain, ReaderLevels, DiscardLog, nullptr);
    // The default domain gets the same handler, but its critical messages still go through.
    g_log_set_handler(nullptr, Levels, DiscardLog, nullptr);
  });
}

// One reference to a GObject, dropped with the holder.
template <typename T>
class TRef {
public:
  TRef() = default;
  // Adopts the reference it is given without adding one.
  explicit TRef(T* Object) : FObject(Object) {}
  // Copying adds a reference, so each holder drops its own.
  TRef(const TRef& Other) : FObject(Other.FObject) {
    if (FObject) g_object_ref(FObject);
  }
  // Takes its argument by value and swaps, so the old object is released when Other ends, and
  // self-assignment leaves the count as it was.
  TRef& operator=(TRef Other) {
    std::swap(FObject, Other.FObject);
    return *this;
  }
  ~TRef() {
    if (FObject) g_object_unref(FObject);
  }
  T* Get() const { return FObject; }
  explicit operator bool() const { return FObject != nullptr; }

private:
  T* FObject = nullptr;
};

// Frees Error in every case, so the caller hands the GError over; Fallback is used when there is
// no error or no message.
std::string TakeMessage(GError* Error, const char* Fallback) {
  std::string Text = Error && Error->message ? Error->message : Fallback;
  if (Error) g_error_free(Error);
  return Text;
}

// Names compared as the directory compares them: case folded.
bool SameName(const char* A, const std::string& B) {
  if (!A) return false;
  // An exact match skips case folding; otherwise both names are folded by GLib, and a failed fold
  // compares unequal.
  if (B == A) return true;
  gchar* FA = g_utf8_casefold(A, -1);
  gchar* FB = g_utf8_casefold(B.c_str(), static_cast<gssize>(B.size()));
  const bool Same = FA && FB && std::strcmp(FA, FB) == 0;
  g_free(FA);
  g_free(FB);
  return Same;
}

}  // namespace

// ---------------------------------------------------------------- stream

struct TCompoundStream::TImpl {
  TRef<GsfInfile> Owner;  // keeps the compound file open
  TRef<GsfInput> Input;
};

TCompoundStream::TCompoundStream(std::unique_ptr<TImpl> Impl, std::string Name)
    : FImpl(std::move(Impl)), FName(std::move(Name)) {}

TCompoundStream::~TCompoundStream() = default;

std::int64_t TCompoundStream::Read(void* Buffer, std::int64_t Count) {
  GsfInput* In = FImpl->Input.Get();
  const std::int64_t Left = gsf_input_remaining(In);
  // Count is clamped to the bytes remaining, so a read at the end or a negative Count returns 0
  // without calling the library, and a read past the end returns fewer bytes; only a library
  // failure raises EReadError.
  const std::int64_t N = std::clamp<std::int64_t>(Count, 0, Left);
  if (N == 0) return 0;
  if (!gsf_input_read(In, static_cast<size_t>(N), static_cast<guint8*>(Buffer)))
    throw EReadError("Stream read error");
  return N;
}

std::int64_t TCompoundStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  GsfInput* In = FImpl->Input.Get();
  std::int64_t Base = 0;
  if (Origin == TSeekOrigin::soCurrent) Base = gsf_input_tell(In);
  if (Origin == TSeekOrigin::soEnd) Base = gsf_input_size(In);
  // Rejects a sum that would overflow.
  if ((Offset > 0 && Base > INT64_MAX - Offset)) return -1;
  const std::int64_t Target = Base + Offset;
  // Only positions from 0 to the size are allowed, so a seek exactly to the end succeeds; -1 marks
  // every refused seek.
  if (Target < 0 || Target > gsf_input_size(In)) return -1;
  // gsf_input_seek answers TRUE when it failed.
  if (gsf_input_seek(In, Target, G_SEEK_SET)) return -1;
  return Target;
}

std::int64_t TCompoundStream::GetSize() { return gsf_input_size(FImpl->Input.Get()); }

// ---------------------------------------------------------------- storages

struct TCompoundStorage::TDir {
  TRef<GsfInput> Source;  // the file's bytes (the root keeps them)
  TRef<GsfInfile> Dir;
  // The original source's size, the limit OpenStream checks each stream against.
  std::int64_t FileSize = 0;
};

TCompoundStorage::TCompoundStorage(std::unique_ptr<TDir> Dir, std::string Name)
    : FDir(std::move(Dir)), FName(std::move(Name)) {}
TCompoundStorage::~TCompoundStorage() = default;

TCompoundFile::TCompoundFile(std::unique_ptr<TDir> Dir, std::string Name)
    : TCompoundStorage(std::move(Dir), std::move(Name)) {}
TCompoundFile::~TCompoundFile() = default;

namespace {

TRef<GsfInfile> OpenRoot(GsfInput* Source) {
  GError* Error = nullptr;
  GsfInfile* Root = gsf_infile_msole_new(Source, &Error);
  if (!Root) throw EOleError(TakeMessage(Error, "not a compound file"));
  // An error can come back together with a root; it is freed and the root kept.
  if (Error) g_error_free(Error);
  return TRef<GsfInfile>(Root);
}

std::string RootName(GsfInfile* Root) {
  const char* Name = gsf_input_name(GSF_INPUT(Root));
  return Name ? Name : "Root Entry";
}

bool IsStorage(GsfInput* Child) {
  // A child counts as a storage only when it is an infile whose child count the library reports as
  // zero or more.
  return GSF_IS_INFILE(Child) && gsf_infile_num_children(GSF_INFILE(Child)) >= 0;
}

// The index of the child named Name (case folded), or -1.
int FindChild(GsfInfile* Dir, const std::string& Name) {
  const int Count = gsf_infile_num_children(Dir);
  // When folded names collide, the first in index order wins.
  for (int i = 0; i < Count; ++i)
    if (SameName(gsf_infile_name_by_index(Dir, i), Name)) return i;
  return -1;
}

}  // namespace

// ---------------------------------------------------------------- header counts

namespace {

constexpr std::size_t HeaderSize = 512;
using THeader = std::array<std::uint8_t, HeaderSize>;

constexpr std::uint32_t LastRealSector = 0xFFFFFFF9;  // above: free, end of chain and markers
constexpr std::uint32_t EndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t FreeSector = 0xFFFFFFFF;
constexpr std::size_t HeaderFatCount = 0x2C, HeaderMiniFatStart = 0x3C, HeaderMiniFatCount = 0x40,
                      HeaderDifatStart = 0x44, HeaderDifatCount = 0x48, HeaderDifat = 0x4C, HeaderDifatEntries = 109;

// Bytes [Offset, Offset + Count) of Source, or none when they are not all there.
std::optional<std::vector<std::uint8_t>> ReadAt(GsfInput* Source, std::int64_t Offset, std::size_t Count) {
  // The offset is checked against the size before the subtraction, and the length before the
  // vector is made, so a huge Count on a small input returns none without allocating.
  if (Offset < 0 || Offset > gsf_input_size(Source) ||
      static_cast<std::uint64_t>(gsf_input_size(Source) - Offset) < Count)
    return std::nullopt;
  std::vector<std::uint8_t> Bytes(Count);
  if (gsf_input_seek(Source, Offset, G_SEEK_SET) || !gsf_input_read(Source, Count, Bytes.data())) return std::nullopt;
  return Bytes;
}

// The sector counts a compound file's header should give, found by
// following its chains: the FAT sectors the DIFAT lists, the DIFAT's own
// sectors, the length of the mini-FAT's chain.
class TChainCounter {
public:
  TChainCounter(GsfInput* Source, const TLEReader& Header) : FSource(Source), FHeader(Header) {}

  // What cannot be followed ("" when all can).
  std::string Count() {
    // The sector size is 1 shifted by the header's 16-bit value at 0x1E; MendedHeader lets only 9
    // and 12 through, giving 512 or 4,096 bytes.
    const unsigned Shift = FHeader.U16(0x1E);
    FSectorSize = std::size_t{1} << Shift;
    const std::int64_t Size = gsf_input_size(FSource);
    // Sectors after the first sector-sized slot, a partial last one rounded up: with 512-byte
    // sectors, 2,048 bytes give 2,047 / 512 = 3 and 2,049 bytes give 4; a file no longer than one
    // sector has none.
    FSectors = Size <= static_cast<std::int64_t>(FSectorSize)
                   ? 0
                   : static_cast<std::uint64_t>(Size - 1) / FSectorSize;  // whole or part sectors after the header
    // The FAT sectors: the header's DIFAT entries, then those of the DIFAT
    // sectors, up to the first that names no sector.
    bool Ended = false;
    // The first header entry that is no valid sector ends the list, and then the DIFAT sectors are
    // not read at all.
    for (std::size_t i = 0; i < HeaderDifatEntries && !Ended; ++i) Ended = !AddFatSector(FHeader.U32(HeaderDifat + 4 * i));
    std::uint32_t Difat = FHeader.U32(HeaderDifatStart);
    while (!Ended && IsSector(Difat)) {
      // More DIFAT sectors than the file has sectors can only come from a loop in the chain, so
      // this count also bounds the loop.
      if (++DifatSectors > FSectors) return "the chain of its FAT sector list";  // a cycle
      const auto Bytes = ReadSector(Difat);
      if (!Bytes) return "the chain of its FAT sector list";
      const TLEReader Sector(*Bytes);
      // The last four bytes of a DIFAT sector link to the next one: a 512-byte sector holds 127
      // FAT sector numbers and its link at offset 508.
      const std::size_t Entries = FSectorSize / 4 - 1;
      for (std::size_t i = 0; i < Entries && !Ended; ++i) Ended = !AddFatSector(Sector.U32(4 * i));
      Difat = Sector.U32(4 * Entries);
    }
    // The mini-FAT: its chain through the FAT (a free sector as its start:
    // there is none).
    const std::uint32_t MiniFat = FHeader.U32(HeaderMiniFatStart);
    // MiniFatSectors counts each link followed; as many links as the file has sectors, with no end
    // reached, is taken as a cycle.
    for (std::uint32_t S = MiniFat == FreeSector ? EndOfChain : MiniFat; S != EndOfChain; ++MiniFatSectors) {
      if (!IsSector(S) || MiniFatSectors >= FSectors) return "the chain of its small-sector table";
      const auto Next = FatEntry(S);
      if (!Next) return "the chain of its small-sector table";
      S = *Next;
    }
    return "";
  }

  std::uint32_t DifatSectors = 0;
  std::uint32_t MiniFatSectors = 0;
  std::vector<std::uint32_t> FatSectors;

private:
  // A number above LastRealSector is a marker, and one at or past FSectors lies beyond the file.
  bool IsSector(std::uint32_t S) const { return S <= LastRealSector && S < FSectors; }
  bool AddFatSector(std::uint32_t S) {
    if (!IsSector(S)) return false;
    FatSectors.push_back(S);
    return true;
  }
  std::optional<std::vector<std::uint8_t>> ReadSector(std::uint32_t S) const {
    // Sector S starts (S + 1) sector sizes in, the first slot holding the header: with 512-byte
    // sectors, sector 0 is at byte 512.
    return ReadAt(FSource, static_cast<std::int64_t>((std::uint64_t{S} + 1) * FSectorSize), FSectorSize);
  }
  std::optional<std::uint32_t> FatEntry(std::uint32_t S) const {
    const std::size_t PerSector = FSectorSize / 4;
    // The entry for S lies in FAT sector S / PerSector at byte 4 × (S % PerSector): with 512-byte
    // sectors, S = 300 is in the third listed FAT sector at byte 176. None when the list has no
    // such FAT sector.
    if (S / PerSector >= FatSectors.size()) return std::nullopt;
    const std::int64_t At = static_cast<std::int64_t>((std::uint64_t{FatSectors[S / PerSector]} + 1) * FSectorSize +
                                                      4 * (S % PerSector));
    const auto Bytes = ReadAt(FSource, At, 4);
    if (!Bytes) return std::nullopt;
    return TLEReader(*Bytes).U32(0);
  }

  GsfInput* FSource;
  TLEReader FHeader;
  std::size_t FSectorSize = 512;
  std::uint64_t FSectors = 0;
};

// The header of Source with its sector counts as the chains give them;
// none when they agree already (the header is not what is wrong). Raises
// EOleError when a chain cannot be followed.
std::optional<THeader> MendedHeader(GsfInput* Source) {
  const auto Bytes = ReadAt(Source, 0, HeaderSize);
  // A short input or one without the signature gives none, so Open rethrows the library's error.
  if (!Bytes || !TCompoundFile::HasSignature(*Bytes)) return std::nullopt;
  THeader Header;
  std::copy(Bytes->begin(), Bytes->end(), Header.begin());
  const TLEReader Reader(Header);
  // Other values give no sector size to follow chains by, so nothing is mended.
  if (Reader.U16(0x1E) != 9 && Reader.U16(0x1E) != 12) return std::nullopt;  // no sector size to follow chains by
  TChainCounter Chains(Source, Reader);
  std::string Broken;
  try {
    Broken = Chains.Count();
  } catch (const EBoundsError&) {
    Broken = "its sector tables";
  }
  // A broken chain replaces the library's error with this message.
  if (!Broken.empty()) throw EOleError("the compound file is damaged: " + Broken + " cannot be followed");
  // The FAT, DIFAT and mini-FAT counts the chains give, paired with their header offsets; only
  // those that differ are written, little-endian, into the copy.
  const std::pair<std::size_t, std::uint32_t> Counts[] = {
      {HeaderFatCount, static_cast<std::uint32_t>(Chains.FatSectors.size())},
      {HeaderDifatCount, Chains.DifatSectors},
      {HeaderMiniFatCount, Chains.MiniFatSectors}};
  bool Changed = false;
  for (const auto& [At, Count] : Counts) {
    if (Reader.U32(At) == Count) continue;
    PutLE(Header, At, Count, 4);
    Changed = true;
  }
  // When all three agree the header is not the problem, and Open rethrows the original error.
  if (!Changed) return std::nullopt;
  return Header;
}

}  // namespace

// An input that reads another one with its first bytes replaced: a compound
// file with a mended header, read without copying the file.
struct QbHeaderOverlay {
  GsfInput Base;
  GsfInput* Source;
  std::uint8_t Header[HeaderSize];
  guint8* Buffer;  // for reads that bring no buffer of their own
  std::size_t BufferSize;
};
struct QbHeaderOverlayClass {
  GsfInputClass Base;
};

// Defines qb_header_overlay_get_type and qb_header_overlay_parent_class, and requires the _init
// and _class_init functions below.
G_DEFINE_TYPE(QbHeaderOverlay, qb_header_overlay, GSF_INPUT_TYPE)

namespace {

QbHeaderOverlay* AsOverlay(GsfInput* Input) {
  return G_TYPE_CHECK_INSTANCE_CAST(Input, qb_header_overlay_get_type(), QbHeaderOverlay);
}

// Takes a reference to Source.
GsfInput* NewOverlay(GsfInput* Source, std::span<const std::uint8_t, HeaderSize> Header) {
  // g_object_new returns one reference, owned by the caller; the overlay takes the source's size
  // and name, so the msole reader sees the file's own length.
  auto* Overlay = static_cast<QbHeaderOverlay*>(g_object_new(qb_header_overlay_get_type(), nullptr));
  g_object_ref(Source);
  Overlay->Source = Source;
  std::copy(Header.begin(), Header.end(), Overlay->Header);
  GsfInput* Input = GSF_INPUT(Overlay);
  gsf_input_set_size(Input, gsf_input_size(Source));
  if (const char* Name = gsf_input_name(Source)) gsf_input_set_name(Input, Name);
  return Input;
}

TRef<GsfInput> HeaderOverlay(const TRef<GsfInput>& Source, const THeader& Header) {
  // TRef adopts the reference NewOverlay returns.
  return TRef<GsfInput>(NewOverlay(Source.Get(), Header));
}

}  // namespace

static void qb_header_overlay_init(QbHeaderOverlay* Overlay) {
  Overlay->Source = nullptr;
  Overlay->Buffer = nullptr;
  Overlay->BufferSize = 0;
}

static void qb_header_overlay_finalize(GObject* Object) {
  QbHeaderOverlay* Overlay = AsOverlay(GSF_INPUT(Object));
  if (Overlay->Source) g_object_unref(Overlay->Source);
  g_free(Overlay->Buffer);
  G_OBJECT_CLASS(qb_header_overlay_parent_class)->finalize(Object);
}

static GsfInput* qb_header_overlay_dup(GsfInput* Input, GError** Error) {
  QbHeaderOverlay* Overlay = AsOverlay(Input);
  // The copy reads a duplicate of the source with the same header; NewOverlay takes its own
  // reference, so the one from gsf_input_dup is dropped.
  GsfInput* Source = gsf_input_dup(Overlay->Source, Error);
  if (!Source) return nullptr;
  GsfInput* Copy = NewOverlay(Source, std::span<const std::uint8_t, HeaderSize>(Overlay->Header, HeaderSize));
  g_object_unref(Source);
  return Copy;
}

static const guint8* qb_header_overlay_read(GsfInput* Input, size_t Count, guint8* Buffer) {
  QbHeaderOverlay* Overlay = AsOverlay(Input);
  // With no buffer from the caller, an internal one grows to the largest Count so far and is
  // reused; a pointer returned from it is valid only until the next such read.
  if (!Buffer) {
    if (Overlay->BufferSize < Count) {
      g_free(Overlay->Buffer);
      // At least one byte, so a read of zero bytes still gets a buffer.
      Overlay->Buffer = static_cast<guint8*>(g_malloc(std::max<std::size_t>(Count, 1)));
      Overlay->BufferSize = Count;
    }
    Buffer = Overlay->Buffer;
  }
  // The base class has checked that [position, position + Count) is inside.
  const std::span<guint8> Out(Buffer, Count);
  const gsf_off_t At = gsf_input_tell(Input);
  std::size_t Done = 0;
  // Bytes below the header size come from the mended header and the rest from the source: 20 bytes
  // at 500 take 12 from the header and 8 from the source at 512.
  if (At < static_cast<gsf_off_t>(HeaderSize)) {
    Done = std::min(Count, HeaderSize - static_cast<std::size_t>(At));
    std::copy_n(Overlay->Header + At, Done, Out.begin());
  }
  if (Done < Count) {
    // The source keeps its own position, so it is moved to the overlay's position before each
    // read.
    if (gsf_input_seek(Overlay->Source, At + static_cast<gsf_off_t>(Done), G_SEEK_SET)) return nullptr;
    if (!gsf_input_read(Overlay->Source, Count - Done, Out.subspan(Done).data())) return nullptr;
  }
  return Buffer;
}

// Reads go to the position the base class keeps.
static gboolean qb_header_overlay_seek(GsfInput*, gsf_off_t, GSeekType) { return FALSE; }

static void qb_header_overlay_class_init(QbHeaderOverlayClass* Class) {
  // Finalize releases the overlay's fields, then chains to the parent's finalize.
  G_OBJECT_CLASS(Class)->finalize = qb_header_overlay_finalize;
  GsfInputClass* Input = &Class->Base;
  Input->Dup = qb_header_overlay_dup;
  Input->Read = qb_header_overlay_read;
  Input->Seek = qb_header_overlay_seek;
}

std::unique_ptr<TCompoundFile> TCompoundFile::OpenFile(const std::string& FileName) {
  InitGsf();
  GError* Error = nullptr;
  GsfInput* Source = gsf_input_stdio_new(FileName.c_str(), &Error);
  if (!Source) throw EOleError(TakeMessage(Error, "cannot open the file"));
  if (Error) g_error_free(Error);
  auto Dir = std::make_unique<TDir>();
  Dir->Source = TRef<GsfInput>(Source);
  return Open(std::move(Dir));
}

std::unique_ptr<TCompoundFile> TCompoundFile::OpenMemory(std::span<const std::uint8_t> Data) {
  InitGsf();
  // The input owns its copy of the bytes: streams may outlive this object.
  auto* Copy = static_cast<guint8*>(g_malloc(std::max<std::size_t>(Data.size(), 1)));
  if (!Data.empty()) std::memcpy(Copy, Data.data(), Data.size());
  GsfInput* Source = gsf_input_memory_new(Copy, static_cast<gsf_off_t>(Data.size()), TRUE);
  if (!Source) {
    g_free(Copy);
    throw EOleError("not a compound file");
  }
  auto Dir = std::make_unique<TDir>();
  Dir->Source = TRef<GsfInput>(Source);
  return Open(std::move(Dir));
}

std::unique_ptr<TCompoundFile> TCompoundFile::OpenBorrowed(std::span<const std::uint8_t> Data) {
  InitGsf();
  // The input reads Data in place and never frees it (FALSE), so Data must stay valid as long as
  // the file and any storage or stream opened from it; empty data gets a one-byte static as its
  // pointer.
  static const guint8 None = 0;
  const guint8* Bytes = Data.empty() ? &None : Data.data();
  GsfInput* Source = gsf_input_memory_new(Bytes, static_cast<gsf_off_t>(Data.size()), FALSE);
  if (!Source) throw EOleError("not a compound file");
  auto Dir = std::make_unique<TDir>();
  Dir->Source = TRef<GsfInput>(Source);
  return Open(std::move(Dir));
}

std::unique_ptr<TCompoundFile> TCompoundFile::Open(std::unique_ptr<TDir> Dir) {
  // Taken before any overlay; an overlay has the same size.
  Dir->FileSize = gsf_input_size(Dir->Source.Get());
  try {
    Dir->Dir = OpenRoot(Dir->Source.Get());
  } catch (const EOleError&) {
    // The header's sector counts are only hints; when one of them is what
    // the library stumbled on, the file is read again with the counts its
    // chains give.
    const std::optional<THeader> Mended = MendedHeader(Dir->Source.Get());
    // Without a mended header the library's original error is rethrown; MendedHeader may raise its
    // own error instead, and a second failure to open propagates as it is.
    if (!Mended) throw;
    // The overlay holds its own reference to the old source, so replacing Dir->Source keeps the
    // file readable.
    Dir->Source = HeaderOverlay(Dir->Source, *Mended);
    Dir->Dir = OpenRoot(Dir->Source.Get());
  }
  std::string Name = RootName(Dir->Dir.Get());
  return std::unique_ptr<TCompoundFile>(new TCompoundFile(std::move(Dir), std::move(Name)));
}

bool TCompoundFile::HasSignature(std::span<const std::uint8_t> Data) {
  static constexpr std::uint8_t Signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  // Data shorter than the signature never matches.
  return Data.size() >= sizeof Signature && std::equal(Signature, Signature + sizeof Signature, Data.begin());
}

std::int64_t TCompoundFile::FileSize() const { return FDir->FileSize; }

// One entry per child in index order; a child that cannot be opened is still listed, a missing
// name becomes empty, and a size is filled in only for streams. Each child's reference is dropped
// at the end of its turn.
std::vector<TCompoundElement> TCompoundStorage::Elements() const {
  std::vector<TCompoundElement> Result;
  GsfInfile* Dir = FDir->Dir.Get();
  const int Count = gsf_infile_num_children(Dir);
  for (int i = 0; i < Count; ++i) {
    TCompoundElement E;
    const char* Name = gsf_infile_name_by_index(Dir, i);
    E.Name = Name ? Name : "";
    TRef<GsfInput> Child(gsf_infile_child_by_index(Dir, i));
    if (Child) {
      E.IsStorage = IsStorage(Child.Get());
      if (!E.IsStorage) E.Size = gsf_input_size(Child.Get());
    }
    Result.push_back(std::move(E));
  }
  return Result;
}

std::unique_ptr<TCompoundStream> TCompoundStorage::OpenStream(const std::string& Name) const {
  GsfInfile* Dir = FDir->Dir.Get();
  const int Found = FindChild(Dir, Name);
  // A missing name gives null, and so does a storage of that name; only a child the library cannot
  // open raises.
  if (Found < 0) return nullptr;
  GsfInput* Child = gsf_infile_child_by_index(Dir, Found);
  if (!Child) throw EOleError("cannot open the stream \"" + Name + "\"");
  // Adopts the reference gsf_infile_child_by_index returned.
  TRef<GsfInput> Held(Child);
  if (IsStorage(Child)) return nullptr;
  // A stream cannot hold more bytes than the whole file.
  if (gsf_input_size(Child) < 0 || gsf_input_size(Child) > FDir->FileSize)
    throw EOleError("the stream \"" + Name + "\" is larger than its file");
  auto Impl = std::make_unique<TCompoundStream::TImpl>();
  // The stream also holds the directory, so it stays readable after this storage and the file
  // object are gone.
  Impl->Owner = FDir->Dir;
  Impl->Input = Held;
  const char* Stored = gsf_infile_name_by_index(Dir, Found);
  // Named as stored, so its case may differ from the name asked for.
  return std::unique_ptr<TCompoundStream>(new TCompoundStream(std::move(Impl), Stored ? Stored : Name));
}

std::unique_ptr<TCompoundStorage> TCompoundStorage::OpenStorage(const std::string& Name) const {
  GsfInfile* Dir = FDir->Dir.Get();
  const int Found = FindChild(Dir, Name);
  if (Found < 0) return nullptr;
  GsfInput* Child = gsf_infile_child_by_index(Dir, Found);
  if (!Child) throw EOleError("cannot open the storage \"" + Name + "\"");
  TRef<GsfInput> Held(Child);
  if (!IsStorage(Child)) return nullptr;
  auto Sub = std::make_unique<TDir>();
  // The sub-storage shares the source and file size, so its streams pass the same size check.
  Sub->Source = FDir->Source;
  Sub->FileSize = FDir->FileSize;
  // Held drops its reference on return, so the sub-storage takes one of its own.
  g_object_ref(Child);
  Sub->Dir = TRef<GsfInfile>(GSF_INFILE(Child));
  const char* Stored = gsf_infile_name_by_index(Dir, Found);
  return std::unique_ptr<TCompoundStorage>(new TCompoundStorage(std::move(Sub), Stored ? Stored : Name));
}

std::unique_ptr<TCompoundStream> TCompoundStorage::OpenWorkbookStream(std::string* Found) const {
  // "Workbook" is tried before "Book"; Found gets the stored name of the stream returned, or is
  // cleared when neither exists.
  for (const char* Name : {"Workbook", "Book"}) {
    auto Stream = OpenStream(Name);
    if (!Stream) continue;
    if (Found) *Found = Stream->Name();
    return Stream;
  }
  if (Found) Found->clear();
  return nullptr;
}

// ---------------------------------------------------------------- writing

namespace {

// The message of an output's error, or Fallback.
std::string OutputError(GsfOutput* Output, const char* Fallback) {
  // A null output or an output without an error gives Fallback.
  const GError* Error = Output ? gsf_output_error(Output) : nullptr;
  return Error && Error->message ? Error->message : Fallback;
}

}  // namespace

struct TCompoundOutStream::TImpl {
  TRef<GsfOutput> Output;
  std::string Name;
};

TCompoundOutStream::TCompoundOutStream(std::unique_ptr<TImpl> Impl) : FImpl(std::move(Impl)) {}

TCompoundOutStream::~TCompoundOutStream() {
  // A stream ends when its object goes; a failure shows at Commit.
  if (!gsf_output_is_closed(FImpl->Output.Get())) gsf_output_close(FImpl->Output.Get());
}

std::int64_t TCompoundOutStream::Write(const void* Buffer, std::int64_t Count) {
  // Zero or negative counts write nothing; otherwise every byte is written or EWriteError is
  // raised, also for a write after Close.
  if (Count <= 0) return 0;
  GsfOutput* Out = FImpl->Output.Get();
  if (gsf_output_is_closed(Out) ||
      !gsf_output_write(Out, static_cast<std::size_t>(Count), static_cast<const guint8*>(Buffer)))
    throw EWriteError("cannot write the stream \"" + FImpl->Name + "\": " + OutputError(Out, "write error"));
  return Count;
}

std::int64_t TCompoundOutStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  GsfOutput* Out = FImpl->Output.Get();
  std::int64_t Base = 0;
  if (Origin == TSeekOrigin::soCurrent) Base = gsf_output_tell(Out);
  if (Origin == TSeekOrigin::soEnd) Base = gsf_output_size(Out);
  if (Offset > 0 && Base > INT64_MAX - Offset) return -1;
  const std::int64_t Target = Base + Offset;
  // Seeks only within what has been written; a seek to the current position returns at once, even
  // on a closed stream.
  if (Target < 0 || Target > gsf_output_size(Out)) return -1;
  if (Target == gsf_output_tell(Out)) return Target;
  if (gsf_output_is_closed(Out) || !gsf_output_seek(Out, Target, G_SEEK_SET)) return -1;
  return Target;
}

std::int64_t TCompoundOutStream::GetSize() { return gsf_output_size(FImpl->Output.Get()); }

void TCompoundOutStream::Close() {
  GsfOutput* Out = FImpl->Output.Get();
  // A second Close, or one after the writer closed the stream, does nothing.
  if (!gsf_output_is_closed(Out) && !gsf_output_close(Out))
    throw EWriteError("cannot write the stream \"" + FImpl->Name + "\": " + OutputError(Out, "write error"));
}

struct TCompoundWriter::TImpl {
  TRef<GsfOutput> Sink;
  // The root, then each sub-storage entered.
  std::vector<TRef<GsfOutfile>> Storages;
  // The stream written last (closed before the next one starts).
  TRef<GsfOutput> LastStream;
  std::string FileName;  // empty in memory
  bool Committed = false;
  // The memory writer's result, filled by Commit and handed out by TakeBytes.
  std::vector<std::uint8_t> Bytes;
};

TCompoundWriter::TCompoundWriter(std::unique_ptr<TImpl> Impl) : FImpl(std::move(Impl)) {}

namespace {

TRef<GsfOutfile> NewRoot(GsfOutput* Sink) {
  GsfOutfile* Root = gsf_outfile_msole_new(Sink);
  if (!Root) throw EOleError("cannot make a compound file");
  return TRef<GsfOutfile>(Root);
}

}  // namespace

std::unique_ptr<TCompoundWriter> TCompoundWriter::CreateFile(const std::string& FileName) {
  InitGsf();
  // O_EXCL refuses an existing file, so nothing is overwritten, and O_NOFOLLOW refuses a symbolic
  // link as the last part of the name; each later failure removes the file this call created.
  const int Fd = ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (Fd < 0) throw EOleError("cannot create \"" + FileName + "\": " + std::strerror(errno));
  FILE* File = ::fdopen(Fd, "wb");
  if (!File) {
    // errno is saved before close and unlink can change it.
    const int Saved = errno;
    ::close(Fd);
    ::unlink(FileName.c_str());
    throw EOleError("cannot create \"" + FileName + "\": " + std::strerror(Saved));
  }
  auto Impl = std::make_unique<TImpl>();
  Impl->FileName = FileName;
  // With FALSE for keep_open the sink takes over File and closes it when it is closed.
  GsfOutput* Sink = gsf_output_stdio_new_FILE(FileName.c_str(), File, FALSE);
  if (!Sink) {
    ::fclose(File);
    ::unlink(FileName.c_str());
    throw EOleError("cannot create \"" + FileName + "\"");
  }
  Impl->Sink = TRef<GsfOutput>(Sink);
  try {
    Impl->Storages.push_back(NewRoot(Sink));
  } catch (...) {
    // Closing the sink also closes the file before it is removed.
    gsf_output_close(Sink);
    ::unlink(FileName.c_str());
    throw;
  }
  return std::unique_ptr<TCompoundWriter>(new TCompoundWriter(std::move(Impl)));
}

std::unique_ptr<TCompoundWriter> TCompoundWriter::CreateMemory() {
  InitGsf();
  auto Impl = std::make_unique<TImpl>();
  Impl->Sink = TRef<GsfOutput>(gsf_output_memory_new());
  Impl->Storages.push_back(NewRoot(Impl->Sink.Get()));
  return std::unique_ptr<TCompoundWriter>(new TCompoundWriter(std::move(Impl)));
}

TCompoundWriter::~TCompoundWriter() {
  if (FImpl->Committed) return;
  // Abandoned: whatever was written goes with the file.
  FImpl->LastStream = TRef<GsfOutput>();
  FImpl->Storages.clear();
  if (!gsf_output_is_closed(FImpl->Sink.Get())) gsf_output_close(FImpl->Sink.Get());
  if (!FImpl->FileName.empty()) ::unlink(FImpl->FileName.c_str());
}

// Only one stream is open at a time: the previous one is closed here, and a failure to close it
// raises instead of starting a new one. The new stream goes into the innermost storage, and the
// writer keeps a reference so Commit can close it.
std::unique_ptr<TCompoundOutStream> TCompoundWriter::CreateStream(const std::string& Name) {
  if (FImpl->Committed) throw EOleError("the compound file is written already");
  if (FImpl->LastStream && !gsf_output_is_closed(FImpl->LastStream.Get()) &&
      !gsf_output_close(FImpl->LastStream.Get()))
    throw EOleError(OutputError(FImpl->LastStream.Get(), "cannot write a stream"));
  GsfOutput* Child = gsf_outfile_new_child(FImpl->Storages.back().Get(), Name.c_str(), FALSE);
  if (!Child) throw EOleError("cannot make the stream \"" + Name + "\"");
  FImpl->LastStream = TRef<GsfOutput>(Child);
  auto Impl = std::make_unique<TCompoundOutStream::TImpl>();
  Impl->Output = FImpl->LastStream;
  Impl->Name = Name;
  return std::unique_ptr<TCompoundOutStream>(new TCompoundOutStream(std::move(Impl)));
}

void TCompoundWriter::CreateStorage(const std::string& Name) {
  if (FImpl->Committed) throw EOleError("the compound file is written already");
  // TRUE makes the child a storage; later streams and storages go inside it until CloseStorage.
  GsfOutput* Child = gsf_outfile_new_child(FImpl->Storages.back().Get(), Name.c_str(), TRUE);
  if (!Child) throw EOleError("cannot make the storage \"" + Name + "\"");
  FImpl->Storages.emplace_back(GSF_OUTFILE(Child));
}

void TCompoundWriter::CloseStorage() {
  // The root stays open for Commit, so it cannot be closed here.
  if (FImpl->Storages.size() <= 1) throw EOleError("no storage to close");
  GsfOutput* Dir = GSF_OUTPUT(FImpl->Storages.back().Get());
  if (FImpl->LastStream && !gsf_output_is_closed(FImpl->LastStream.Get())) gsf_output_close(FImpl->LastStream.Get());
  FImpl->LastStream = TRef<GsfOutput>();
  const bool Ok = gsf_output_close(Dir);
  // Popped even when the close failed, so the writer is back in the parent storage before the
  // error is raised.
  FImpl->Storages.pop_back();
  if (!Ok) throw EOleError(OutputError(Dir, "cannot write a storage"));
}

void TCompoundWriter::Commit() {
  // A second Commit does nothing, even after a failed one.
  if (FImpl->Committed) return;
  bool Ok = true;
  std::string Why;
  // Every close below is still attempted after a failure; Why keeps the message of the first.
  if (FImpl->LastStream && !gsf_output_is_closed(FImpl->LastStream.Get()) &&
      !gsf_output_close(FImpl->LastStream.Get())) {
    Ok = false;
    Why = OutputError(FImpl->LastStream.Get(), "cannot write a stream");
  }
  FImpl->LastStream = TRef<GsfOutput>();
  // Sub-storages first, then the root, which writes the directory.
  while (!FImpl->Storages.empty()) {
    GsfOutput* Dir = GSF_OUTPUT(FImpl->Storages.back().Get());
    if (!gsf_output_is_closed(Dir) && !gsf_output_close(Dir) && Ok) {
      Ok = false;
      Why = OutputError(Dir, "cannot write the compound file");
    }
    FImpl->Storages.pop_back();
  }
  GsfOutput* Sink = FImpl->Sink.Get();
  // Only a memory writer with no failure so far copies its bytes, and the copy is taken before the
  // sink is closed.
  if (FImpl->FileName.empty() && Ok) {
    const guint8* Data = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(Sink));
    const std::int64_t Size = gsf_output_size(Sink);
    if (Data && Size > 0) FImpl->Bytes.assign(Data, Data + Size);
  }
  if (!gsf_output_is_closed(Sink) && !gsf_output_close(Sink) && Ok) {
    Ok = false;
    Why = OutputError(Sink, "cannot write the compound file");
  }
  // On failure the bytes are dropped and a file removed before EOleError is raised.
  if (!Ok) {
    FImpl->Bytes.clear();
    if (!FImpl->FileName.empty()) ::unlink(FImpl->FileName.c_str());
    FImpl->Committed = true;  // nothing is left to remove
    throw EOleError(Why);
  }
  FImpl->Committed = true;
}

bool TCompoundWriter::Committed() const { return FImpl->Committed; }

std::vector<std::uint8_t> TCompoundWriter::TakeBytes() {
  // Allowed only after Commit; the bytes move out to the caller, and a file writer's Bytes are
  // never filled.
  if (!FImpl->Committed) throw EOleError("the compound file is not written yet");
  return std::move(FImpl->Bytes);
}

// Opens the file, reads the named stream whole into Dest and closes the file again; a missing
// stream or any std::exception gives false with Dest empty.
bool ReadCompoundStream(const std::string& FileName, const std::string& StreamName, std::vector<std::uint8_t>& Dest) {
  Dest.clear();
  try {
    auto File = TCompoundFile::OpenFile(FileName);
    auto Stream = File->OpenStream(StreamName);
    if (!Stream) return false;
    Dest.resize(static_cast<std::size_t>(Stream->Size()));
    Stream->ReadBuffer(Dest.data(), static_cast<std::int64_t>(Dest.size()));
    return true;
  } catch (const std::exception&) {
    Dest.clear();
    return false;
  }
}

}  // namespace platform
