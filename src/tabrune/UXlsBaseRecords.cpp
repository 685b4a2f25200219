#include "UXlsBaseRecords.h"

#include <typeinfo>

#include "LEReader.h"

#include "UTbrMessages.h"
#include "UXlsBaseRecordLists.h"
#include "UXlsRecordLoader.h"

void WriteRecordBytes(TStream& Stream, const void* Buffer, std::int64_t Count) {
  if (Count > 0 && Stream.Write(Buffer, Count) != Count) throw ETbrError(ErrCantWrite);
}

// ---------------------------------------------------------------- TBaseRecord

TBaseRecord::TBaseRecord(std::uint16_t Id, TRecordData Data, std::size_t MinDataSize)
    : FId(Id) {
  if (Data.size() < MinDataSize || Data.size() > MaxRecordDataSize) RaiseInvalid();
  FData.Assign(Data.data(), Data.size());
}

TBaseRecord::TBaseRecord(const TBaseRecord& Other) : FId(Other.FId), FData(Other.FData) {}

TBaseRecord::~TBaseRecord() {
  // Unhook the chain link by link, so that freeing a long chain never recurses.
  std::unique_ptr<TContinueRecord> Link = std::move(FContinue);
  while (Link) {
    std::unique_ptr<TContinueRecord> Next = Link->ExtractContinue();
    Link = std::move(Next);
  }
}

void TBaseRecord::RaiseInvalid() const { TbrRaise(ErrInvalidRecordId, FId); }

void TBaseRecord::SetData(TRecordData NewData) {
  if (NewData.size() > MaxRecordDataSize) RaiseInvalid();
  FData.Assign(NewData.data(), NewData.size());
}

void TBaseRecord::AddContinue(std::unique_ptr<TContinueRecord> Record) {
  if (FContinue) throw ETbrError(ErrInvalidContinue);
  FContinue = std::move(Record);
}

std::unique_ptr<TBaseRecord> TBaseRecord::CloneSelf() const {
  return std::unique_ptr<TBaseRecord>(new TBaseRecord(*this));
}

std::unique_ptr<TBaseRecord> TBaseRecord::Clone() const {
  std::unique_ptr<TBaseRecord> Result = CloneSelf();
  // A class that forgot to declare its copy would come back as its base.
  if (typeid(*Result) != typeid(*this)) throw ETbrError(ErrInternal);
  TBaseRecord* Last = Result.get();
  for (const TContinueRecord* Link = FContinue.get(); Link; Link = Link->FContinue.get()) {
    Last->FContinue = std::make_unique<TContinueRecord>(*Link);
    Last = Last->FContinue.get();
  }
  return Result;
}

void TBaseRecord::WriteOwn(TStream& Stream) const {
  std::uint8_t Header[4];
  PutLE(Header, 0, FId, 2);
  PutLE(Header, 2, FData.size(), 2);
  WriteRecordBytes(Stream, Header, 4);
  WriteRecordBytes(Stream, FData.data(), static_cast<std::int64_t>(FData.size()));
}

void TBaseRecord::SaveToStream(TStream& Stream) const {
  WriteOwn(Stream);
  for (const TContinueRecord* Link = FContinue.get(); Link; Link = Link->FContinue.get()) Link->WriteOwn(Stream);
}

std::int64_t TBaseRecord::TotalSize() const {
  std::int64_t Size = 4 + static_cast<std::int64_t>(FData.size());
  for (const TContinueRecord* Link = FContinue.get(); Link; Link = Link->FContinue.get())
    Size += 4 + static_cast<std::int64_t>(Link->FData.size());
  return Size;
}

std::int64_t TBaseRecord::TotalSizeNoHeaders() const {
  std::int64_t Size = static_cast<std::int64_t>(FData.size());
  for (const TContinueRecord* Link = FContinue.get(); Link; Link = Link->FContinue.get())
    Size += static_cast<std::int64_t>(Link->FData.size());
  return Size;
}

void TBaseRecord::AttachFollower(std::unique_ptr<TBaseRecord> Follower) { throw ETbrError(ErrExcelInvalid); }

void TBaseRecord::SetByte(std::size_t Offset, std::uint8_t Value) {
  RequireData(Offset, 1);
  ::SetByte(MutableData(), Offset, Value);
}
void TBaseRecord::SetWord(std::size_t Offset, std::uint16_t Value) {
  RequireData(Offset, 2);
  ::SetWord(MutableData(), Offset, Value);
}
void TBaseRecord::SetLongWord(std::size_t Offset, std::uint32_t Value) {
  RequireData(Offset, 4);
  ::SetLongWord(MutableData(), Offset, Value);
}
void TBaseRecord::SetDouble(std::size_t Offset, double Value) {
  RequireData(Offset, 8);
  ::SetDouble(MutableData(), Offset, Value);
}

// ---------------------------------------------------------------- special records

std::u16string TStringRecord::Value() const {
  const TBaseRecord* Record = this;
  std::size_t Offset = 0;
  return ReadBiffStringAcross(Record, Offset, true);
}

void TSubListRecord::SaveToStream(TStream& Stream) const {
  if (FList) FList->SaveToStream(Stream);
}

// ---------------------------------------------------------------- rows and columns

void TBaseRowColRecord::SetRow(int Value) {
  if (Value < 0 || Value > 0xFFFF) TbrRaise(ErrInvalidRow, Value);
  SetWord(0, static_cast<std::uint16_t>(Value));
}

void TBaseRowColRecord::SetColumn(int Value) {
  if (Value < 0 || Value > 0xFFFF) TbrRaise(ErrInvalidColumn, Value);
  SetWord(2, static_cast<std::uint16_t>(Value));
}

void TBaseRowColRecord::ArrangeInsert(int Pos, int Count, const TSheetInfo& SheetInfo) {
  RequireData(0, 4);
  if (SheetInfo.InsSheet < 0 || SheetInfo.InsSheet != SheetInfo.FormulaSheet) return;
  if (Pos <= Row()) IncWord(MutableData(), 0, Count, 0xFFFF);
}

void TBaseRowColRecord::ArrangeCopy(int RowOffset, int ColOffset) {
  RequireData(0, 4);
  // Check both before changing either.
  std::uint16_t NewRow = static_cast<std::uint16_t>(Row());
  std::uint16_t NewCol = static_cast<std::uint16_t>(Column());
  IncWordVar(NewRow, RowOffset, 0xFFFF);
  IncWordVar(NewCol, ColOffset, 0xFFFF);
  SetWord(0, NewRow);
  SetWord(2, NewCol);
}

void TCellRecord::SetXF(int Value) {
  if (Value < 0 || Value > 0xFFFF) TbrRaise(ErrTooManyEntries, Value, 0xFFFF);
  SetWord(4, static_cast<std::uint16_t>(Value));
}

// ---------------------------------------------------------------- registration

namespace {
std::unique_ptr<TBaseRecord> RefusePasswordProtected(std::uint16_t, TRecordData) {
  throw ETbrError(ErrFileIsPasswordProtected);
}
}  // namespace

void RegisterXlsBaseRecordClasses(TRecordClassTable& Table) {
  Table.Register<TContinueRecord>(xlr::CONTINUE);
  Table.Register<TStringRecord>(xlr::STRING);
  Table.Register(xlr::FILEPASS, &RefusePasswordProtected);
  for (std::uint16_t Id : {xlr::XCT, xlr::CRN, xlr::DBCELL, xlr::MSODRAWINGSELECTION, xlr::EXTSST, xlr::RECALCID,
                           xlr::INDEX})
    Table.Register<TIgnoreRecord>(Id);
}
