// The compound-file side of workbook files.
#include "UExcelAdapter.h"

#include <cstdio>

#include "CompoundFile.h"
#include "UTbrMessages.h"

namespace {

using platform::TCompoundFile;
using platform::TCompoundWriter;

// Whether the file begins with the compound-file signature.
bool IsStorageFile(const std::string& FileName) {
  std::uint8_t Head[8] = {};
  FILE* F = std::fopen(FileName.c_str(), "rb");
  if (!F) return false;
  const std::size_t Got = std::fread(Head, 1, sizeof Head, F);
  std::fclose(F);
  return Got == sizeof Head && TCompoundFile::HasSignature(Head);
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
  TOle2Storage Storage(FileName, Stream, TOle2Storage::omRead);
  std::string Found;
  std::unique_ptr<platform::TCompoundStream> Book = Storage.Current().OpenWorkbookStream(&Found);
  // An older format keeps its workbook in "Book": not a workbook this reads.
  if (!Book || !SameName(Utf8ToWide(Found), Utf8ToWide(WorkbookStrS))) throw ETbrError(ErrExcelInvalid);
  Others = ReadOtherElements(Storage);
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
