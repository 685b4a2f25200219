// The compound-file side of workbook files.
#include "UExcelAdapter.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

#include "CompoundFile.h"
#include "LEReader.h"
#include "UTbrMessages.h"

namespace {

using platform::TCompoundFile;
using platform::TCompoundWriter;

// The first bytes of a file, of a stream (left at 0) or of a compound
// file's stream (left at 0): enough for a signature or a BOF record.
constexpr std::size_t HeadSize = 8;
std::vector<std::uint8_t> HeadOf(const std::string& FileName) {
  std::vector<std::uint8_t> Head(HeadSize);
  FILE* F = std::fopen(FileName.c_str(), "rb");
  const std::size_t Got = F ? std::fread(Head.data(), 1, Head.size(), F) : 0;
  if (F) std::fclose(F);
  Head.resize(Got);
  return Head;
}
std::vector<std::uint8_t> HeadOf(TStream& Stream) {
  std::vector<std::uint8_t> Head(HeadSize);
  Stream.SetPosition(0);
  std::size_t Got = 0;
  while (Got < Head.size()) {
    const std::int64_t N = Stream.Read(Head.data() + Got, static_cast<std::int64_t>(Head.size() - Got));
    if (N <= 0) break;
    Got += static_cast<std::size_t>(N);
  }
  Stream.SetPosition(0);
  Head.resize(Got);
  return Head;
}

// Whether the file begins with the compound-file signature.
bool IsStorageFile(const std::string& FileName) { return TCompoundFile::HasSignature(HeadOf(FileName)); }

// The BOF record's id in the formats before Excel 5.0; from Excel 5.0 on it
// is xlr::BOF, whose version word tells the formats apart.
constexpr std::uint16_t BofBiff2 = 0x0009, BofBiff3 = 0x0209, BofBiff4 = 0x0409;
// The BIFF5 version word (Excel 5.0/95), and the one some writers put in
// its place.
constexpr std::uint16_t BiffVersion5 = 0x0500, BiffVersion5Variant = 0x0580;
// The substream type of an Excel 3.0 workspace or an Excel 4.0 workbook.
constexpr std::uint16_t BofWorkspace = 0x0100;

// Whether a BOF record of this id may have this version word and substream
// type. Before Excel 5.0 the version word was not used: writers put what
// they liked there (0, the format's number in either byte, 7, ...), so only
// the substream type tells a BOF from other bytes that begin with its id and
// length. From Excel 5.0 on the version word is 0x0500 or 0x0600; some
// writers put 0x0580 or 0 there.
bool IsBofOfItsFormat(std::uint16_t Id, std::uint16_t Version, std::uint16_t Type) {
  auto OneOf = [](std::uint16_t V, std::initializer_list<std::uint16_t> Values) {
    return std::find(Values.begin(), Values.end(), V) != Values.end();
  };
  switch (Id) {
    case BofBiff2: return OneOf(Type, {BofWorksheet, BofChart, BofMacroSheet});
    case BofBiff3:
    case BofBiff4: return OneOf(Type, {BofWorksheet, BofChart, BofMacroSheet, BofWorkspace});
    case xlr::BOF:
      return OneOf(Version, {BiffVersion5, BiffVersion5Variant, BiffVersion8, 0}) &&
             OneOf(Type, {BofGlobals, BofModule, BofWorksheet, BofChart, BofMacroSheet, BofWorkspace});
    default: return false;
  }
}

// The first record of Head when it is a BOF record (4 to 16 data bytes)
// whose version and substream type its format has: its id and its version
// word; nullopt for anything else.
struct THeadBof {
  std::uint16_t Id = 0;
  std::uint16_t Version = 0;
};
std::optional<THeadBof> HeadBofOf(std::span<const std::uint8_t> Head) {
  const TLEReader R(Head);
  if (!R.Has(0, 8)) return std::nullopt;
  const std::uint16_t Id = R.U16(0), Size = R.U16(2), Version = R.U16(4), Type = R.U16(6);
  if (Size < 4 || Size > 16 || !IsBofOfItsFormat(Id, Version, Type)) return std::nullopt;
  return THeadBof{Id, Version};
}

// The name of the older format whose first BOF record the bytes begin
// with; empty for anything else. Excel 2.x to 4.0 wrote a plain record
// stream, Excel 5.0/95 a compound file whose BOF has version 0x0500 (some
// writers put 0x0580 there); its records may also come without the
// compound file.
std::string OlderFormatOf(std::span<const std::uint8_t> Head) {
  const std::optional<THeadBof> Bof = HeadBofOf(Head);
  if (!Bof) return {};
  switch (Bof->Id) {
    case BofBiff2: return "Excel 2.x";
    case BofBiff3: return "Excel 3.0";
    case BofBiff4: return "Excel 4.0";
    default: return Bof->Version == BiffVersion5 || Bof->Version == BiffVersion5Variant ? "Excel 5.0/95" : "";
  }
}

void RefuseOlderFormat(std::span<const std::uint8_t> Head) {
  if (const std::string Format = OlderFormatOf(Head); !Format.empty())
    throw ETbrOlderFormat(TbrFormat(ErrOlderExcelFormat, {Format}));
}

// A file that is no compound file but begins with a BOF record: a workbook
// of a format before Excel 5.0 (which kept no compound file), or the
// records of a later one without the compound file that holds them. Either
// is named (a BIFF8 stream as such, any other version as of Excel 5.0 or
// later); anything else is left to the compound-file layer to refuse.
void RefuseRecordStream(std::span<const std::uint8_t> Head) {
  RefuseOlderFormat(Head);
  if (const std::optional<THeadBof> Bof = HeadBofOf(Head); Bof && Bof->Id == xlr::BOF)
    throw ETbrOlderFormat(
        TbrFormat(ErrBareWorkbookRecords, {Bof->Version == BiffVersion8 ? "Excel 97-2003" : "Excel 5.0 or later"}));
}

bool SameName(std::u16string_view A, std::u16string_view B) {
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i) {
    char16_t X = A[i], Y = B[i];
    if (X >= u'a' && X <= u'z') X = static_cast<char16_t>(X - 32);
    if (Y >= u'a' && Y <= u'z') Y = static_cast<char16_t>(Y - 32);
    if (X != Y) return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- TOle2Storage

TOle2Storage::TOle2Storage(const std::string& FileName, TStream* Stream, TMode Mode)
    : FMode(Mode), FFileName(FileName), FTargetStream(Mode == omCreate ? Stream : nullptr) {
  if (Mode == omRead) {
    if (auto* Memory = dynamic_cast<TMemoryStream*>(Stream)) {
      // Read where they are: the one copy of the file is the caller's.
      FFile = TCompoundFile::OpenBorrowed(Memory->Bytes());
    } else if (Stream) {
      const std::int64_t Size = Stream->Size();
      if (Size < 0) throw ETbrError(ErrExcelInvalid);
      FCopy.resize(static_cast<std::size_t>(Size));
      Stream->SetPosition(0);
      Stream->ReadBuffer(FCopy.data(), Size);
      FFile = TCompoundFile::OpenBorrowed(FCopy);
    } else {
      if (!IsStorageFile(FileName)) TbrRaise(ErrInvalidFile, FileName);
      FFile = TCompoundFile::OpenFile(FileName);
    }
  } else {
    FWriter = Stream ? TCompoundWriter::CreateMemory() : TCompoundWriter::CreateFile(FileName);
  }
}

TOle2Storage::~TOle2Storage() = default;

const platform::TCompoundStorage& TOle2Storage::Current() const {
  if (FMode != omRead) throw ETbrError(ErrInternal);
  if (!FParentStorages.empty()) return *FParentStorages.back();
  return *FFile;
}

platform::TCompoundWriter& TOle2Storage::Writer() {
  if (FMode != omCreate) throw ETbrError(ErrInternal);
  return *FWriter;
}

void TOle2Storage::OpenSubStorage(const std::u16string& Name) {
  if (FMode == omCreate) {
    FWriter->CreateStorage(WideToUtf8(Name));
    FParentStorages.push_back(nullptr);
    return;
  }
  auto Sub = Current().OpenStorage(WideToUtf8(Name));
  if (!Sub) TbrRaise(ErrCantReadFile, Name);
  FParentStorages.push_back(std::move(Sub));
}

void TOle2Storage::CloseSubStorage() {
  if (FParentStorages.empty()) throw ETbrError(ErrInternal);
  FParentStorages.pop_back();
  if (FMode == omCreate) FWriter->CloseStorage();
}

std::vector<TOle2Storage::TElement> TOle2Storage::Elements() const {
  std::vector<TElement> Result;
  for (const auto& E : Current().Elements())
    Result.push_back({Utf8ToWide(E.Name), E.IsStorage ? etStorage : etStream});
  return Result;
}

void TOle2Storage::Commit() {
  if (FMode != omCreate) return;
  while (!FParentStorages.empty()) CloseSubStorage();
  FWriter->Commit();
  if (FTargetStream) {
    const std::vector<std::uint8_t> Bytes = FWriter->TakeBytes();
    WriteRecordBytes(*FTargetStream, Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
  }
}

// ---------------------------------------------------------------- TOle2Stream

TOle2Stream::TOle2Stream(TOle2Storage& Storage, const std::u16string& Name) {
  if (Storage.Mode() == TOle2Storage::omCreate) {
    FStream = Storage.Writer().CreateStream(WideToUtf8(Name));
  } else {
    FStream = Storage.Current().OpenStream(WideToUtf8(Name));
    if (!FStream) throw ETbrError(ErrExcelInvalid);
  }
}

TOle2Stream::~TOle2Stream() = default;

std::int64_t TOle2Stream::Read(void* Buffer, std::int64_t Count) { return FStream->Read(Buffer, Count); }
std::int64_t TOle2Stream::Write(const void* Buffer, std::int64_t Count) { return FStream->Write(Buffer, Count); }
std::int64_t TOle2Stream::Seek(std::int64_t Offset, TSeekOrigin Origin) { return FStream->Seek(Offset, Origin); }
std::int64_t TOle2Stream::GetSize() { return FStream->GetSize(); }

// ---------------------------------------------------------------- other elements

namespace {

void ReadElements(TOle2Storage& Storage, TXlsStorageList& Into, bool Root) {
  for (const auto& E : Storage.Elements()) {
    auto Item = std::make_unique<TXlsStorage>();
    Item->Name = E.Name;
    if (E.Type == TOle2Storage::etStorage) {
      Item->IsStorage = true;
      Storage.OpenSubStorage(E.Name);
      ReadElements(Storage, Item->Children, false);
      Storage.CloseSubStorage();
    } else {
      if (Root && SameName(E.Name, Utf8ToWide(WorkbookStrS))) continue;
      TOle2Stream Stream(Storage, E.Name);
      const std::int64_t Size = Stream.Size();
      Item->Data.resize(static_cast<std::size_t>(Size));
      Stream.ReadBuffer(Item->Data.data(), Size);
    }
    Into.push_back(std::move(Item));
  }
}

}  // namespace

TXlsStorageList ReadOtherElements(TOle2Storage& Storage) {
  TXlsStorageList List;
  ReadElements(Storage, List, true);
  return List;
}

void WriteOtherElements(TOle2Storage& Storage, const TXlsStorageList& Elements) {
  for (const auto& E : Elements) {
    if (E->IsStorage) {
      Storage.OpenSubStorage(E->Name);
      WriteOtherElements(Storage, E->Children);
      Storage.CloseSubStorage();
    } else {
      TOle2Stream Stream(Storage, E->Name);
      Stream.WriteBuffer(E->Data.data(), static_cast<std::int64_t>(E->Data.size()));
    }
  }
}

// ---------------------------------------------------------------- files

void OpenWorkbook(const std::string& FileName, TStream* Stream, TWorkbook& Workbook, TXlsStorageList& Others) {
  Others.clear();
  // Excel 2.x to 4.0 files are not compound files; the records of a later
  // one may come without theirs.
  if (const std::vector<std::uint8_t> Head = Stream ? HeadOf(*Stream) : HeadOf(FileName);
      !TCompoundFile::HasSignature(Head))
    RefuseRecordStream(Head);
  TOle2Storage Storage(FileName, Stream, TOle2Storage::omRead);
  std::string Found;
  std::unique_ptr<platform::TCompoundStream> Book = Storage.Current().OpenWorkbookStream(&Found);
  if (!Book) throw ETbrError(ErrExcelInvalid);
  // The first BOF's version decides the format, whatever the stream is
  // called ("Book" is the older formats' name, but some writers give it to
  // a BIFF8 workbook).
  RefuseOlderFormat(HeadOf(*Book));
  Others = ReadOtherElements(Storage);
  if (!SameName(Utf8ToWide(Found), Utf8ToWide(WorkbookStrS)))
    std::erase_if(Others, [&](const auto& E) { return !E->IsStorage && SameName(E->Name, Utf8ToWide(Found)); });
  Workbook.LoadFromStream(*Book);
}

void SaveWorkbook(const std::string& FileName, TStream* Stream, TWorkbook& Workbook, const TXlsStorageList& Others) {
  TOle2Storage Storage(FileName, Stream, TOle2Storage::omCreate);
  WriteOtherElements(Storage, Others);
  {
    TOle2Stream Book(Storage, Utf8ToWide(WorkbookStrS));
    Workbook.SaveToStream(Book);
  }
  Storage.Commit();
}
