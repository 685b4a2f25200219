/*
 * Writes and reads file images: a 20-byte header followed by entries, each made of an 8-byte pair
 * of lengths, a 1,078-byte packed record and the file's data. TFileImageEntry::Pack and Unpack map
 * the record fields to fixed offsets, and RecordToImageEntry and ImageEntryToRecord convert
 * between scan records and packed ones. A write image appends entries with AddFile and rewrites
 * its header on Close or on destruction. A read image checks its header when opened. After that,
 * WalkEntries reads the entries in order for LoadList, the extract calls and OpenEntryStream, and
 * records in FPlaces where each entry began so that later look-ups can resume partway through the
 * file.
 */
#include "FileImageUnit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <thread>

#include "LEReader.h"

namespace {

// Where each field stands in the packed record.
enum : std::size_t {
  // Each string field takes 256 bytes, a length byte and up to 255 bytes, so FileName spans 4 to
  // 259 and FileExt begins at 260. The last field, one byte at 1,077, ends the record at 1,078
  // bytes.
  offId = 0,
  offFileName = 4,
  offFileExt = 260,
  offFirstCluster = 516,
  offFileSize = 520,
  offModified = 524,
  offDeleted = 532,
  offFolderPath = 533,
  offAttributes = 789,
  offIsDirectory = 790,
  offFolderLevel = 791,
  offLongName = 795,
  offCondition = 1051,
  offMftRecordNo = 1052,
  offParentRef = 1060,
  offResident = 1068,
  offMftSector = 1069,
  offCompressed = 1077,
};

constexpr std::size_t EntryLengthsSize = 8;  // record length, data length
constexpr std::uint8_t HeaderMarker = 0xE5;
const char HeaderMagic[] = "XKVZF";

// The cut keeps the length within one byte. Bytes after the string are left untouched, and in Pack
// they are zero because the record starts zero-filled.
void PutString(std::span<std::uint8_t> Target, std::size_t Offset, const std::string& S) {
  std::string Cut = CutAtCharBoundary(S);
  PutLE(Target, Offset, Cut.size(), 1);
  std::copy(Cut.begin(), Cut.end(), Target.begin() + static_cast<std::ptrdiff_t>(Offset + 1));
}

// The length byte is at most 255, so the read never leaves the 256-byte field.
std::string GetString(const TLEReader& R, std::size_t Offset) { return R.String(Offset + 1, R.U8(Offset)); }

// The value saturates instead of wrapping: a size above 32 bits becomes 0xFFFFFFFF, not its low 32
// bits.
std::uint32_t Low32OrMax(std::uint64_t Value) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(Value, std::numeric_limits<std::uint32_t>::max()));
}

// Length of the UTF-8 sequence a lead byte starts; 0 for a continuation or invalid byte.
std::size_t Utf8SequenceLength(std::uint8_t Lead) {
  if (Lead < 0x80) return 1;
  if ((Lead & 0xE0) == 0xC0) return 2;
  if ((Lead & 0xF0) == 0xE0) return 3;
  if ((Lead & 0xF8) == 0xF0) return 4;
  return 0;
}

bool IsContinuation(char C) { return (static_cast<std::uint8_t>(C) & 0xC0) == 0x80; }

// The data of one entry: a window on the image's file.
class TEntryDataStream : public TStream {
public:
  TEntryDataStream(TStream& File, std::int64_t Start, std::int64_t Length)
      : FFile(File), FStart(Start), FLength(Length) {}

  // The image's file is sought before every read because the image's own calls move its position.
  // A read stops at the window's end and advances only by what the file delivered.
  std::int64_t Read(void* Buffer, std::int64_t Count) override {
    if (Count <= 0 || FPos < 0 || FPos >= FLength) return 0;
    const std::int64_t N = std::min(Count, FLength - FPos);
    if (FFile.Seek(FStart + FPos, TSeekOrigin::soBeginning) < 0) return 0;
    const std::int64_t Done = FFile.Read(Buffer, N);
    if (Done > 0) FPos += Done;
    return Done;
  }
  std::int64_t Write(const void*, std::int64_t) override { return 0; }
  // A position past the window is allowed; Read then returns 0.
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
    const std::int64_t Base = Origin == TSeekOrigin::soBeginning ? 0 : Origin == TSeekOrigin::soCurrent ? FPos : FLength;
    if (Base + Offset < 0) return -1;
    FPos = Base + Offset;
    return FPos;
  }
  std::int64_t GetSize() override { return FLength; }

private:
  TStream& FFile;
  std::int64_t FStart;
  std::int64_t FLength;
  std::int64_t FPos = 0;
};

}  // namespace

std::string CutAtCharBoundary(const std::string& S, std::size_t Max) {
  if (S.size() <= Max) return S;
  std::size_t Cut = Max;
  // Example with Max 255: if bytes 253 to 255 form a three-byte character, S[255] is a
  // continuation byte. The walk skips byte 254, finds the lead at 253, whose length 3 exceeds 2,
  // and cuts to 253 bytes. If no lead is found within three bytes, the cut stays at Max.
  if (IsContinuation(S[Cut])) {
    // Back to the lead byte of the character that the cut would split, if
    // it is one; bytes that are not UTF-8 are cut where they stand.
    for (std::size_t Back = 1; Back <= 3 && Back <= Cut; ++Back) {
      std::uint8_t B = static_cast<std::uint8_t>(S[Cut - Back]);
      if (IsContinuation(static_cast<char>(B))) continue;
      if (Utf8SequenceLength(B) > Back) Cut -= Back;
      break;
    }
  }
  return S.substr(0, Cut);
}

TFileImageEntry::TBytes TFileImageEntry::Pack() const {
  TBytes B{};
  std::span<std::uint8_t> T(B);
  std::uint64_t ModifiedBits;
  static_assert(sizeof ModifiedBits == sizeof Modified);
  // The double's bytes are copied whole into an integer, so PutLE can store them as an 8-byte
  // value.
  std::memcpy(&ModifiedBits, &Modified, sizeof ModifiedBits);
  PutLE(T, offId, Id, 4);
  PutString(T, offFileName, FileName);
  PutString(T, offFileExt, FileExt);
  PutLE(T, offFirstCluster, FirstCluster, 4);
  PutLE(T, offFileSize, FileSize, 4);
  PutLE(T, offModified, ModifiedBits, 8);
  PutLE(T, offDeleted, Deleted, 1);
  PutString(T, offFolderPath, FolderPath);
  PutLE(T, offAttributes, Attributes, 1);
  PutLE(T, offIsDirectory, IsDirectory, 1);
  PutLE(T, offFolderLevel, FolderLevel, 4);
  PutString(T, offLongName, LongName);
  PutLE(T, offCondition, Condition, 1);
  PutLE(T, offMftRecordNo, static_cast<std::uint64_t>(MftRecordNo), 8);
  PutLE(T, offParentRef, static_cast<std::uint64_t>(ParentRef), 8);
  PutLE(T, offResident, Resident, 1);
  PutLE(T, offMftSector, static_cast<std::uint64_t>(MftSector), 8);
  PutLE(T, offCompressed, Compressed, 1);
  return B;
}

TFileImageEntry TFileImageEntry::Unpack(std::span<const std::uint8_t> Bytes) {
  // Checking the span's length first keeps every fixed-offset read below inside the record.
  if (Bytes.size() != FileImageEntrySize)
    throw EFileImageError(Format("A file image record is %zu bytes long instead of %zu", Bytes.size(), FileImageEntrySize));
  TLEReader R(Bytes);
  TFileImageEntry E;
  E.Id = R.U32(offId);
  E.FileName = GetString(R, offFileName);
  E.FileExt = GetString(R, offFileExt);
  E.FirstCluster = R.U32(offFirstCluster);
  E.FileSize = R.U32(offFileSize);
  E.Modified = R.F64(offModified);
  E.Deleted = R.U8(offDeleted) != 0;
  E.FolderPath = GetString(R, offFolderPath);
  E.Attributes = R.U8(offAttributes);
  E.IsDirectory = R.U8(offIsDirectory) != 0;
  E.FolderLevel = R.U32(offFolderLevel);
  E.LongName = GetString(R, offLongName);
  E.Condition = R.U8(offCondition);
  E.MftRecordNo = R.I64(offMftRecordNo);
  E.ParentRef = R.I64(offParentRef);
  E.Resident = R.U8(offResident) != 0;
  E.MftSector = R.I64(offMftSector);
  E.Compressed = R.U8(offCompressed) != 0;
  return E;
}

TFileImageEntry RecordToImageEntry(const TFileRecord& Rec) {
  TFileImageEntry E;
  E.Id = Rec.Id;
  E.FileName = CutAtCharBoundary(Rec.FileName);
  E.FileExt = CutAtCharBoundary(Rec.FileExt);
  E.FirstCluster = Low32OrMax(Rec.FirstCluster);
  E.FileSize = Low32OrMax(Rec.FileSize);
  E.Modified = Rec.Modified;
  E.Deleted = Rec.Deleted;
  // The folder path is built with a 255-byte limit and then cut again, so that a multi-byte
  // character is not split.
  E.FolderPath = CutAtCharBoundary(FolderPathText(Rec.Folder.get(), FileImageMaxString));
  E.Attributes = Rec.Attributes;
  E.IsDirectory = Rec.IsDirectory;
  E.FolderLevel = Rec.FolderLevel;
  E.LongName = CutAtCharBoundary(Rec.LongName);
  E.Condition = Rec.Condition;
  E.MftRecordNo = Rec.MftRecordNo;
  E.ParentRef = Rec.ParentRef;
  E.Resident = Rec.Resident;
  E.MftSector = Rec.MftSector;
  E.Compressed = Rec.Compressed;
  return E;
}

TFileRecord ImageEntryToRecord(const TFileImageEntry& E, TFolderPaths* Folders) {
  TFileRecord Rec;
  Rec.Id = E.Id;
  Rec.FileName = E.FileName;
  Rec.FileExt = E.FileExt;
  Rec.FirstCluster = E.FirstCluster;
  Rec.FileSize = E.FileSize;
  Rec.Modified = E.Modified;
  Rec.Deleted = E.Deleted;
  Rec.Folder = Folders ? Folders->Get(E.FolderPath) : FolderFromPath(E.FolderPath);
  Rec.Attributes = E.Attributes;
  Rec.IsDirectory = E.IsDirectory;
  Rec.FolderLevel = E.FolderLevel;
  Rec.LongName = E.LongName;
  Rec.Condition = E.Condition;
  Rec.MftRecordNo = E.MftRecordNo;
  Rec.ParentRef = E.ParentRef;
  Rec.Resident = E.Resident;
  Rec.MftSector = E.MftSector;
  Rec.Compressed = E.Compressed;
  Rec.TreeIndex = 0;
  return Rec;
}

bool IsFileDateTime(TDateTime Value) {
  // 1601-01-01 and 10000-01-01 as date-times.
  return std::isfinite(Value) && Value >= -109205.0 && Value < 2958466.0;
}

// ---------------------------------------------------------------- TFileImage

TFileImage::TFileImage(const std::string& FileName, bool ForWrite) : FFileName(FileName), FForWrite(ForWrite) {
  if (ForWrite) {
    // Writing the header at once leaves the stream at offset 20, where AddFile's first entry
    // begins. The header claims no entries until a later rewrite.
    FStream = std::make_unique<TFileStream>(FileName, fmCreate);
    WriteHeader();
  } else {
    FStream = std::make_unique<TFileStream>(FileName, fmOpenRead);
    ReadHeader();
  }
}

TFileImage::~TFileImage() {
  if (FForWrite && FStream) {
    try {
      // Errors cannot leave a destructor, so a failed final header is dropped here; Close reports
      // such a failure instead.
      WriteHeader();
    } catch (...) {
      // Nothing more can be done for the image here.
    }
  }
}

void TFileImage::Close() {
  if (!FStream) return;
  // The header is rewritten before closing, so its EntryCount covers every entry that AddFile
  // finished.
  if (FForWrite) {
    try {
      WriteHeader();
      FStream->Close();
    } catch (...) {
      FStream.reset();  // the destructor tries nothing more
      throw;
    }
  }
  FStream.reset();
}

void TFileImage::WriteHeader() {
  std::array<std::uint8_t, FileImageHeaderSize> H{};
  std::span<std::uint8_t> T(H);
  // Header bytes: 0 holds the magic's length, 1 to 5 the magic, 6 the version, 10 the entry count,
  // 14 the first entry's offset, 18 a zero byte and 19 the marker.
  PutLE(T, 0, std::strlen(HeaderMagic), 1);
  std::memcpy(H.data() + 1, HeaderMagic, std::strlen(HeaderMagic));
  PutLE(T, 6, FileImageVersion, 4);
  PutLE(T, 10, FEntryCount, 4);
  PutLE(T, 14, FFirstEntryOffset, 4);
  PutLE(T, 18, 0, 1);
  PutLE(T, 19, HeaderMarker, 1);
  std::int64_t Pos = FStream->Position();
  FStream->Seek(0, TSeekOrigin::soBeginning);
  FStream->WriteBuffer(H.data(), static_cast<std::int64_t>(H.size()));
  // The position is restored only when it lay past the header. From the constructor it was 0, so
  // the stream is left at 20.
  if (Pos > static_cast<std::int64_t>(H.size())) FStream->Seek(Pos, TSeekOrigin::soBeginning);
}

void TFileImage::ReadHeader() {
  auto Bad = [this](const std::string& What) {
    return EFileImageError("\"" + FFileName + "\" is not a valid file image: " + What + ".");
  };
  FFileSize = FStream->Size();
  if (FFileSize < static_cast<std::int64_t>(FileImageHeaderSize))
    throw Bad(Format("it is %lld bytes long, shorter than the %zu-byte header", static_cast<long long>(FFileSize),
                     FileImageHeaderSize));
  std::array<std::uint8_t, FileImageHeaderSize> H{};
  FStream->Seek(0, TSeekOrigin::soBeginning);
  FStream->ReadBuffer(H.data(), static_cast<std::int64_t>(H.size()));
  // The magic, version, reserved byte and marker are not checked: the
  // lengths below decide whether the image can be read.
  TLEReader R(H.data(), H.size());
  FEntryCount = R.U32(10);
  FFirstEntryOffset = R.U32(14);
  if (FFirstEntryOffset < FileImageHeaderSize || FFirstEntryOffset > FFileSize)
    throw Bad(Format("its first entry offset %u lies outside the file", FFirstEntryOffset));
  // Each entry needs at least 1,086 bytes. A 2,192-byte file whose entries start at 20 has room
  // for 2, so a claim of 3 is refused.
  const std::int64_t Room = (FFileSize - FFirstEntryOffset) / static_cast<std::int64_t>(EntryLengthsSize + FileImageEntrySize);
  if (FEntryCount > Room)
    throw Bad(Format("it claims %u entries, more than its %lld bytes can hold", FEntryCount,
                     static_cast<long long>(FFileSize)));
}

template <typename TVisit>
bool TFileImage::WalkEntries(TVisit Visit, std::uint32_t From) {
  auto Bad = [this](std::uint32_t Index, const std::string& What) {
    return EFileImageError(Format("\"%s\" is not a valid file image: entry %u ", FFileName.c_str(), Index) + What + ".");
  };
  if (!FStream) throw EFileImageError("The file image \"" + FFileName + "\" is closed.");
  const std::int64_t FileSize = FStream->Size();
  std::uint32_t First = 0;
  // If no entry has been reached yet, the walk starts at the first entry whatever From is.
  // Otherwise From is clamped to the last reached entry, whose offset is known.
  std::int64_t Pos = FFirstEntryOffset;
  if (!FPlaces.empty()) {
    First = static_cast<std::uint32_t>(std::min<std::size_t>(From, FPlaces.size() - 1));
    Pos = FPlaces[First].Offset;
  }
  for (std::uint32_t i = First; i < FEntryCount; ++i) {
    const std::int64_t EntryStart = Pos;
    // The lengths and the record must both fit in the file before anything is read.
    if (FileSize - Pos < static_cast<std::int64_t>(EntryLengthsSize + FileImageEntrySize))
      throw Bad(i, "is cut short by the end of the file");
    std::array<std::uint8_t, EntryLengthsSize + FileImageEntrySize> Head;
    FStream->Seek(Pos, TSeekOrigin::soBeginning);
    FStream->ReadBuffer(Head.data(), static_cast<std::int64_t>(Head.size()));
    TLEReader R(Head.data(), Head.size());
    std::uint32_t RecordLength = R.U32(0);
    if (RecordLength != FileImageEntrySize)
      throw Bad(i, Format("has a record length of %u instead of %zu", RecordLength, FileImageEntrySize));
    TEntryInfo Info;
    Info.Index = i;
    Info.DataLength = R.U32(4);
    // After the head, the stream and Pos both stand at the entry's data, which a stopping Visit
    // relies on.
    Pos += static_cast<std::int64_t>(Head.size());
    if (Info.DataLength > FileSize - Pos)
      throw Bad(i, Format("claims %u bytes of data, past the end of the file", Info.DataLength));
    Info.Record = TFileImageEntry::Unpack(R.Bytes(EntryLengthsSize, FileImageEntrySize));
    // Places are appended only in order, so FPlaces holds a run of entries starting at 0, each
    // recorded once.
    if (i == FPlaces.size()) FPlaces.push_back({EntryStart, Info.Record.Id});
    if (Visit(Info)) return true;
    // The data is skipped by offset alone; a walk never reads it.
    Pos += Info.DataLength;
  }
  return false;
}

void TFileImage::LoadList() {
  FList.Clear();
  // The header check bounds EntryCount by the file's size.
  FList.Reserve(FEntryCount);
  WalkEntries([this](TEntryInfo& Info) {
    FList.Add(std::move(Info.Record));
    return false;
  });
  std::this_thread::yield();
}

template <typename TMatch>
bool TFileImage::ExtractWhere(TMatch Match, TStream& Dest, std::uint32_t From) {
  return WalkEntries(
      [&](const TEntryInfo& Info) {
        if (!Match(Info)) return false;
        // The image stream stands at the entry's data when Visit runs, so CopyFrom takes
        // DataLength bytes from there. Empty data copies nothing.
        if (Info.DataLength != 0) Dest.CopyFrom(*FStream, Info.DataLength);
        return true;
      },
      From);
}

// When Id is not among the reached entries, the result equals FPlaces.size(). WalkEntries clamps
// that to the last reached entry, so the search resumes there.
std::uint32_t TFileImage::FirstPlaceOf(std::uint32_t Id) const {
  std::size_t i = 0;
  while (i < FPlaces.size() && FPlaces[i].Id != Id) ++i;
  return static_cast<std::uint32_t>(i);
}

bool TFileImage::ExtractToStream(const TFileImageEntry& Entry, TStream& Dest) {
  return ExtractWhere([&](const TEntryInfo& Info) { return Info.Record.Id == Entry.Id; }, Dest,
                      FirstPlaceOf(Entry.Id));
}

bool TFileImage::ExtractIndexToStream(std::uint32_t Index, TStream& Dest) {
  // An index past the reached entries starts the walk at the last reached entry and continues in
  // order.
  return ExtractWhere([&](const TEntryInfo& Info) { return Info.Index == Index; }, Dest, Index);
}

std::unique_ptr<TStream> TFileImage::OpenEntryStream(const TFileImageEntry& Entry) {
  std::unique_ptr<TStream> Result;
  WalkEntries(
      [&](const TEntryInfo& Info) {
        if (Info.Record.Id != Entry.Id) return false;
        // The window starts at the stream's current position, which is the entry's data;
        // TEntryDataStream seeks there itself on each read.
        Result = std::make_unique<TEntryDataStream>(*FStream, FStream->Position(), Info.DataLength);
        return true;
      },
      FirstPlaceOf(Entry.Id));
  return Result;
}

void TFileImage::ExtractToFile(const TFileImageEntry& Entry, const std::string& FileName) {
  {
    // The block closes the new file before its times are set.
    TFileStream F(FileName, fmCreate);
    ExtractToStream(Entry, F);
  }
  if (IsFileDateTime(Entry.Modified)) {
    std::time_t T = DateTimeToTimeT(Entry.Modified);
    // Both the access time and the modification time are set to Modified, in whole seconds.
    struct timespec Times[2] = {{T, 0}, {T, 0}};
    ::utimensat(AT_FDCWD, FileName.c_str(), Times, 0);
  }
}

void TFileImage::AddFile(const TFileImageEntry& Entry, TStream& Source) {
  if (!FForWrite) throw EFileImageError("The file image \"" + FFileName + "\" is open for reading only.");
  if (!FStream) throw EFileImageError("The file image \"" + FFileName + "\" is closed.");
  const std::int64_t Size = Source.Size();
  if (Size < 0)
    throw EFileImageError("The size of \"" + GetDisplayName(ImageEntryToRecord(Entry)) + "\" cannot be determined.");
  // The data length field is 32 bits wide, so larger sources are refused before anything is
  // written.
  if (Size > std::numeric_limits<std::uint32_t>::max())
    throw EFileImageError("\"" + GetDisplayName(ImageEntryToRecord(Entry)) +
                          "\" is 4 GiB or larger and cannot be stored in a file image.");
  std::array<std::uint8_t, EntryLengthsSize + FileImageEntrySize> Head;
  std::span<std::uint8_t> T(Head);
  PutLE(T, 0, FileImageEntrySize, 4);
  PutLE(T, 4, static_cast<std::uint64_t>(Size), 4);
  TFileImageEntry::TBytes Packed = Entry.Pack();
  std::copy(Packed.begin(), Packed.end(), Head.begin() + EntryLengthsSize);

  // Start is the old end of the file, where the new entry begins and to which a failed write cuts
  // the file back.
  const std::int64_t Start = FStream->Seek(0, TSeekOrigin::soEnd);
  try {
    // Source is rewound so that every byte from its start is stored, matching the length written
    // in the head.
    Source.SetPosition(0);
    FStream->WriteBuffer(Head.data(), static_cast<std::int64_t>(Head.size()));
    if (Size != 0) FStream->CopyFrom(Source, Size);
  } catch (...) {
    // Take the partial entry back off, so that later entries follow the last whole one.
    try {
      FStream->SetSize(Start);
      FStream->Seek(Start, TSeekOrigin::soBeginning);
    } catch (...) {
    }
    throw;
  }
  // The count grows only after a whole entry is written; the header on disk shows it after the
  // next WriteHeader.
  ++FEntryCount;
}
