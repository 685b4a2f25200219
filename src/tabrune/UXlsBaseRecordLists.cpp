/*
 * Keeps each list's running byte total in step with every insertion and removal, and lets
 * subclasses check a record before insertion and react after it through CheckRecord and Inserted.
 * A bad index, a null record or copying a list into itself raises the logical error. The
 * row-column list admits records by dynamic type and saves or sizes only those inside an inclusive
 * range.
 */
#include "UXlsBaseRecordLists.h"

TBaseRecord* TBaseRecordList::Items(std::size_t Index) const {
  if (Index >= FList.size()) throw ETbrError(ErrInternal);
  return FList[Index].get();
}

int TBaseRecordList::IndexOf(const TBaseRecord* Record) const {
  for (std::size_t i = 0; i < FList.size(); ++i)
    if (FList[i].get() == Record) return static_cast<int>(i);
  return -1;
}

std::size_t TBaseRecordList::Add(std::unique_ptr<TBaseRecord> Record) {
  std::size_t Index = FList.size();
  Insert(Index, std::move(Record));
  return Index;
}

void TBaseRecordList::DoInsert(std::size_t Index, std::unique_ptr<TBaseRecord> Record, bool Check) {
  if (!Record || Index > FList.size()) throw ETbrError(ErrInternal);
  if (Check) CheckRecord(*Record);
  // The size is read before the move, since Record is empty afterwards.
  std::int64_t Size = Record->TotalSize();
  FList.insert(FList.begin() + static_cast<std::ptrdiff_t>(Index), std::move(Record));
  FTotalSize += Size;
  // Called only once the record is in place and counted, so an override such as the sorted list's
  // sees its new neighbours.
  Inserted(Index);
}

void TBaseRecordList::Delete(std::size_t Index) { Extract(Index); }

std::unique_ptr<TBaseRecord> TBaseRecordList::Extract(std::size_t Index) {
  if (Index >= FList.size()) throw ETbrError(ErrInternal);
  std::unique_ptr<TBaseRecord> Record = std::move(FList[Index]);
  FList.erase(FList.begin() + static_cast<std::ptrdiff_t>(Index));
  // Record owns the entry after the move, so its size is read from it once it is out of the
  // vector.
  FTotalSize -= Record->TotalSize();
  return Record;
}

void TBaseRecordList::Clear() {
  FList.clear();
  FTotalSize = 0;
}

void TBaseRecordList::SaveToStream(TStream& Stream) const {
  for (const auto& Record : FList) Record->SaveToStream(Stream);
}

void TBaseRecordList::CopyFrom(const TBaseRecordList& List) {
  // Adding clones to the list being walked could move its storage under the loop.
  if (&List == this) throw ETbrError(ErrInternal);
  for (const auto& Record : List.FList) Add(Record->Clone());
}

void TBaseRecordList::ArrangeInsert(int Pos, int Count, const TSheetInfo& SheetInfo) {
  for (const auto& Record : FList) Record->ArrangeInsert(Pos, Count, SheetInfo);
}

void TBaseRecordList::ArrangeCopy(int RowOffset, int ColOffset) {
  for (const auto& Record : FList) Record->ArrangeCopy(RowOffset, ColOffset);
}

namespace {
bool InRange(const TBaseRowColRecord& R, const TXlsCellRange& Range) {
  return R.Row() >= Range.Top && R.Row() <= Range.Bottom && R.Column() >= Range.Left && R.Column() <= Range.Right;
}
}  // namespace

void TBaseRowColRecordList::CheckRecord(const TBaseRecord& Record) const {
  if (!dynamic_cast<const TBaseRowColRecord*>(&Record)) throw ETbrError(ErrInternal);
}

void TBaseRowColRecordList::SaveRangeToStream(TStream& Stream, const TXlsCellRange& Range) const {
  for (const auto& Record : FList) {
    // The static cast relies on every record being a row-column one, which CheckRecord enforces
    // for checked insertions.
    const auto& R = static_cast<const TBaseRowColRecord&>(*Record);
    if (InRange(R, Range)) R.SaveToStream(Stream);
  }
}

std::int64_t TBaseRowColRecordList::TotalRangeSize(const TXlsCellRange& Range) const {
  std::int64_t Size = 0;
  for (const auto& Record : FList) {
    const auto& R = static_cast<const TBaseRowColRecord&>(*Record);
    if (InRange(R, Range)) Size += R.TotalSize();
  }
  return Size;
}
