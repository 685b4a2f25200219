/*
 * Manages cell ranges tied to a sheet, namely merged cells and conditional formats: it reads and
 * writes them as records and moves them when rows or columns are inserted, deleted or copied.
 * TRangeValuesList holds the ranges and writes them in records of at most PerRecord ranges, each
 * with FExtra head bytes before the count. TMergedCells and TCondFmt build on that list.
 * TRangeList owns the entries and forwards each save, size and arrange call to every entry in
 * order. MoveLimits, MoveRange and RangeDeleted do the row and column arithmetic shared by the
 * ranges and by CONDFMT's bounds. TCFRecord exposes the two formulas at the end of a CF record,
 * which TCondFmt rewrites in place.
 */
#include "UXlsRangeRecords.h"

#include <algorithm>

#include "UTbrMessages.h"
#include "UXlsFormula.h"

// Bounds are inclusive, so a range equal to Outer counts as inside. A range that only partly
// overlaps is left out of partial saves and copies.
bool RangeInside(const TXlsCellRange& Inner, const TXlsCellRange& Outer) {
  return Inner.Top >= Outer.Top && Inner.Bottom <= Outer.Bottom && Inner.Left >= Outer.Left &&
         Inner.Right <= Outer.Right;
}

// A negative InsSheet means no sheet, so nothing is arranged.
bool InsertsHere(const TSheetInfo& SheetInfo) {
  return SheetInfo.InsSheet >= 0 && SheetInfo.InsSheet == SheetInfo.FormulaSheet;
}

// Insert case: limits at or after Pos move down by Count, clamped to Max. E.g. Pos 10, Count 5,
// Max 0xFF turns 8..252 into 8..255.
void MoveLimits(int& First, int& Last, int Pos, int Count, int Max) {
  if (Count > 0) {
    if (First >= Pos) First = std::min(First + Count, Max);
    if (Last >= Pos) Last = std::min(Last + Count, Max);
    return;
  }
  const int End = Pos - Count;  // the first row after the band
  // Delete case, band Pos to End - 1: a First in the band snaps to Pos and a Last in it to Pos -
  // 1, never below the already updated First; limits past the band move back. E.g. Pos 5, Count -3
  // turns 6..10 into 5..7, 3..6 into 3..4 and 6..7 into 5..5.
  if (First >= End)
    First += Count;
  else if (First >= Pos)
    First = Pos;
  if (Last >= End)
    Last += Count;
  else if (Last >= Pos)
    Last = std::max(Pos - 1, First);
}

// A zero count leaves that axis alone. Rows clamp to 0xFFFF and columns to 0xFF.
void MoveRange(TXlsCellRange& R, int RowPos, int RowCount, int ColPos, int ColCount) {
  if (RowCount != 0) MoveLimits(R.Top, R.Bottom, RowPos, RowCount, 0xFFFF);
  if (ColCount != 0) MoveLimits(R.Left, R.Right, ColPos, ColCount, 0xFF);
}

// Only a range lying wholly inside the deleted band on one axis counts. A partial overlap is
// shrunk by MoveRange instead.
bool RangeDeleted(const TXlsCellRange& R, int RowPos, int RowCount, int ColPos, int ColCount) {
  return (RowCount < 0 && R.Top >= RowPos && R.Bottom < RowPos - RowCount) ||
         (ColCount < 0 && R.Left >= ColPos && R.Right < ColPos - ColCount);
}

namespace {

void PutRange(std::vector<std::uint8_t>& Out, std::size_t At, const TXlsCellRange& R) {
  SetWord(Out, At, static_cast<std::uint16_t>(R.Top));
  SetWord(Out, At + 2, static_cast<std::uint16_t>(R.Bottom));
  SetWord(Out, At + 4, static_cast<std::uint16_t>(R.Left));
  SetWord(Out, At + 6, static_cast<std::uint16_t>(R.Right));
}

// Reads the layout PutRange writes: first row, last row, first column, last column. The brace list
// takes the column bound before the row bound, as MergeCells does.
TXlsCellRange GetRange(TConstBytes Data, std::size_t At) {
  return {GetWord(Data, At + 4), GetWord(Data, At), GetWord(Data, At + 6), GetWord(Data, At + 2)};
}

}  // namespace

// ---------------------------------------------------------------- CF

TCFRecord::TCFRecord(std::uint16_t Id, TRecordData Data) : TBaseRecord(Id, std::move(Data), 6) {
  // The two formula lengths at offsets 2 and 4, plus the 6-byte head, must fit in the data;
  // otherwise the record is rejected.
  if (std::size_t{GetWord(2)} + GetWord(4) + 6 > DataSize()) RaiseInvalid();
}

TMutableBytes TCFRecord::Formula1() {
  // The formulas are the last bytes of the data, Formula1 then Formula2. E.g. 30 bytes with
  // lengths 7 and 5 put Formula1 at 18 and Formula2 at 25. The spans are writable, so token
  // arranging edits them in place.
  return MutableData().subspan(DataSize() - GetWord(2) - GetWord(4), GetWord(2));
}

TMutableBytes TCFRecord::Formula2() { return MutableData().subspan(DataSize() - GetWord(4), GetWord(4)); }

// ---------------------------------------------------------------- range values

const TXlsCellRange& TRangeValuesList::Items(std::size_t Index) const {
  if (Index >= FRanges.size()) throw ETbrError(ErrInternal);
  return FRanges[Index];
}

// Offset points at the count, past any head bytes (12 for CONDFMT). Ranges are appended to what
// the list already holds.
void TRangeValuesList::Load(const TBaseRecord& Record, std::size_t Offset) {
  const TBaseRecord* R = &Record;
  std::uint8_t Bytes[8];
  ReadMem(R, Offset, 2, {Bytes, 2});
  const std::size_t Count = GetWord(Bytes, 0);
  for (std::size_t i = 0; i < Count; ++i) {
    ReadMem(R, Offset, 8, Bytes);
    TXlsCellRange Range = GetRange(Bytes, 0);
    // Reversed bounds, or a column past 0xFF, reject the record.
    if (Range.Bottom < Range.Top || Range.Right < Range.Left || Range.Right > 0xFF)
      TbrRaise(ErrInvalidRecordId, Record.Id());
    FRanges.push_back(Range);
  }
}

std::size_t TRangeValuesList::RecordCount(const TXlsCellRange* Part) const {
  std::size_t N = Part ? static_cast<std::size_t>(std::count_if(FRanges.begin(), FRanges.end(),
                                                                [&](const auto& R) { return RangeInside(R, *Part); }))
                       : FRanges.size();
  // Ceiling division: no ranges need no record, and 7 ranges at 3 per record would need 3 records.
  return (N + PerRecord() - 1) / PerRecord();
}

std::int64_t TRangeValuesList::TotalSize(const TXlsCellRange* Part) const {
  std::size_t Records = RecordCount(Part);
  std::size_t N = 0;
  for (const auto& R : FRanges)
    if (!Part || RangeInside(R, *Part)) ++N;
  // Each record costs FExtra + 6 bytes (4 header, the head bytes, 2 count) plus 8 per range, which
  // is exactly what Save writes.
  return static_cast<std::int64_t>((FExtra + 6) * Records + 8 * N);
}

void TRangeValuesList::Save(TStream& Stream, std::uint16_t Id, TConstBytes Extra, const TXlsCellRange* Part) const {
  // The head must be exactly FExtra bytes, because the count offset and the sizes from TotalSize
  // depend on it.
  if (Extra.size() != FExtra) throw ETbrError(ErrInternal);
  std::vector<const TXlsCellRange*> Ranges;
  for (const auto& R : FRanges)
    if (!Part || RangeInside(R, *Part)) Ranges.push_back(&R);
  // Selected ranges go out in chunks of PerRecord, one record each. When none are selected,
  // nothing is written.
  for (std::size_t From = 0; From < Ranges.size(); From += PerRecord()) {
    const std::size_t N = std::min(PerRecord(), Ranges.size() - From);
    std::vector<std::uint8_t> Out(4 + FExtra + 2 + 8 * N);
    SetWord(Out, 0, Id);
    // The length field leaves out the 4-byte id and length.
    SetWord(Out, 2, static_cast<std::uint16_t>(Out.size() - 4));
    std::copy(Extra.begin(), Extra.end(), Out.begin() + 4);
    SetWord(Out, 4 + FExtra, static_cast<std::uint16_t>(N));
    for (std::size_t i = 0; i < N; ++i) PutRange(Out, 4 + FExtra + 2 + 8 * i, *Ranges[From + i]);
    WriteRecordBytes(Stream, Out.data(), static_cast<std::int64_t>(Out.size()));
  }
}

void TRangeValuesList::ArrangeInsert(int RowPos, int RowCount, int ColPos, int ColCount) {
  // Deleting first drops ranges wholly inside a deleted band before MoveRange would squeeze them
  // to one row or column.
  std::erase_if(FRanges, [&](const TXlsCellRange& R) { return RangeDeleted(R, RowPos, RowCount, ColPos, ColCount); });
  for (TXlsCellRange& R : FRanges) MoveRange(R, RowPos, RowCount, ColPos, ColCount);
}

// Each range wholly inside Source gets RowCopies copies shifted down from DestRow by whole Source
// heights, and ColCopies copies shifted across from DestCol; all copies come from the original.
// E.g. Source rows 10..12, DestRow 20, RowCopies 2: a range on row 11 lands on rows 21 and 24.
void TRangeValuesList::Copy(const TXlsCellRange& Source, int DestRow, int DestCol, int RowCopies, int ColCopies) {
  const int Rows = Source.Bottom - Source.Top + 1;
  const int Cols = Source.Right - Source.Left + 1;
  std::vector<TXlsCellRange> Added;
  for (const TXlsCellRange& R : FRanges) {
    if (!RangeInside(R, Source)) continue;
    for (int k = 0; k < RowCopies; ++k) {
      TXlsCellRange C;
      OffsetRange(R, DestRow - Source.Top + k * Rows, 0, C);
      Added.push_back(C);
    }
    for (int k = 0; k < ColCopies; ++k) {
      TXlsCellRange C;
      OffsetRange(R, 0, DestCol - Source.Left + k * Cols, C);
      Added.push_back(C);
    }
  }
  // Every copy is checked before any is added, so one that falls off the sheet raises and leaves
  // the list unchanged.
  for (const TXlsCellRange& C : Added) {
    if (C.Top < 0 || C.Bottom > 0xFFFF) TbrRaise(ErrTooManyEntries, C.Top < 0 ? C.Top : C.Bottom, 0xFFFF);
    if (C.Left < 0 || C.Right > 0xFF) TbrRaise(ErrTooManyEntries, C.Left < 0 ? C.Left : C.Right, 0xFF);
  }
  FRanges.insert(FRanges.end(), Added.begin(), Added.end());
}

// ---------------------------------------------------------------- entries

void TRangeEntry::ArrangeInsertRowsAndCols(int InsRowPos, int InsRowCount, int InsColPos, int InsColCount,
                                           const TSheetInfo& SheetInfo) {
  // The plain entry moves only its ranges; there are no formulas to arrange.
  if (InsertsHere(SheetInfo)) FRanges.ArrangeInsert(InsRowPos, InsRowCount, InsColPos, InsColCount);
}

void TRangeEntry::CopyRowsAndCols(const TXlsCellRange& Source, int DestRow, int DestCol, int RowCopies,
                                  int ColCopies) {
  FRanges.Copy(Source, DestRow, DestCol, RowCopies, ColCopies);
}

std::unique_ptr<TRangeEntry> TMergedCells::Clone() const {
  auto Copy = std::make_unique<TMergedCells>();
  Copy->FRanges.Ranges() = FRanges.Ranges();
  return Copy;
}

// Only the first record is read, and its range count sits at offset 0.
void TMergedCells::LoadFromStream(TStream& Stream, const TBaseRecord& First) { FRanges.Load(First, 0); }

void TMergedCells::SaveToStream(TStream& Stream) const { FRanges.Save(Stream, xlr::MERGEDCELLS, {}); }

void TMergedCells::SaveRangeToStream(TStream& Stream, const TXlsCellRange& Range) const {
  FRanges.Save(Stream, xlr::MERGEDCELLS, {}, &Range);
}

// The first range holding the cell wins. Bounds is left unchanged when no range holds the cell.
bool TMergedCells::CheckCell(int Row, int Col, TXlsCellRange& Bounds) const {
  for (const TXlsCellRange& R : FRanges.Ranges())
    if (Row >= R.Top && Row <= R.Bottom && Col >= R.Left && Col <= R.Right) {
      Bounds = R;
      return true;
    }
  return false;
}

// Grows the requested rectangle to cover each existing merge that overlaps it, and removes those
// merges. Walking backward keeps erase from shifting entries not yet visited. E.g. rows 5..6,
// column 2, against a merge of rows 4..5, columns 1..3, gives rows 4..6, columns 1..3.
void TMergedCells::PreMerge(int& FirstRow, int& FirstCol, int& LastCol, int& LastRow) {
  auto& Ranges = FRanges.Ranges();
  for (std::size_t i = Ranges.size(); i-- > 0;) {
    const TXlsCellRange R = Ranges[i];
    if (R.Top > LastRow || R.Bottom < FirstRow || R.Left > LastCol || R.Right < FirstCol) continue;
    FirstRow = std::min(FirstRow, R.Top);
    LastRow = std::max(LastRow, R.Bottom);
    FirstCol = std::min(FirstCol, R.Left);
    LastCol = std::max(LastCol, R.Right);
    Ranges.erase(Ranges.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void TMergedCells::MergeCells(int FirstRow, int FirstCol, int LastCol, int LastRow) {
  // Out-of-sheet or reversed rectangles and single cells are ignored without an error. Overlap
  // with existing merges is not checked here; PreMerge is what removes overlapping merges.
  if (FirstRow < 0 || FirstRow > LastRow || LastRow > 0xFFFF || FirstCol < 0 || FirstCol > LastCol || LastCol > 0xFF)
    return;
  if (FirstRow == LastRow && FirstCol == LastCol) return;
  FRanges.Ranges().push_back({FirstCol, FirstRow, LastCol, LastRow});
}

// Removes only merges equal to the rectangle; a partly overlapping merge stays.
void TMergedCells::UnMergeCells(int FirstRow, int FirstCol, int LastCol, int LastRow) {
  const TXlsCellRange Gone{FirstCol, FirstRow, LastCol, LastRow};
  std::erase(FRanges.Ranges(), Gone);
}

// ---------------------------------------------------------------- conditional formats

std::unique_ptr<TRangeEntry> TCondFmt::Clone() const {
  auto Copy = std::make_unique<TCondFmt>();
  Copy->FRanges.Ranges() = FRanges.Ranges();
  Copy->FOptions = FOptions;
  Copy->FBounds = FBounds;
  Copy->FConditions.CopyFrom(FConditions);
  return Copy;
}

// CONDFMT head: CF count at 0, options at 2, bounding range at 4 to 11, range list from 12.
// Exactly that many records must follow, each a CF record, or ErrInvalidCF is raised.
void TCondFmt::LoadFromStream(TStream& Stream, const TBaseRecord& First) {
  const std::size_t Count = First.GetWord(0);
  FOptions = First.GetWord(2);
  FBounds = GetRange(First.Data(), 4);
  FRanges.Load(First, 12);
  for (std::size_t i = 0; i < Count; ++i) {
    std::unique_ptr<TBaseRecord> R = LoadNextRecord(Stream);
    if (!dynamic_cast<TCFRecord*>(R.get())) throw ETbrError(ErrInvalidCF);
    FConditions.Add(std::move(R));
  }
}

// The head is rebuilt from the current state, so the CF count is FConditions.Count(). FBounds is
// written unchanged even when only Part is saved.
void TCondFmt::Save(TStream& Stream, const TXlsCellRange* Part) const {
  std::vector<std::uint8_t> Head(12);
  SetWord(Head, 0, static_cast<std::uint16_t>(FConditions.Count()));
  SetWord(Head, 2, FOptions);
  PutRange(Head, 4, FBounds);
  // Each CONDFMT record is followed by all the CF records.
  std::vector<const TXlsCellRange*> Ranges;
  for (const auto& R : FRanges.Ranges())
    if (!Part || RangeInside(R, *Part)) Ranges.push_back(&R);
  for (std::size_t From = 0; From < Ranges.size(); From += FRanges.PerRecord()) {
    // Each chunk gets its own list with a 12-byte head, so Piece.Save writes it as one CONDFMT
    // record.
    TRangeValuesList Piece(12);
    for (std::size_t i = From; i < std::min(Ranges.size(), From + FRanges.PerRecord()); ++i)
      Piece.Ranges().push_back(*Ranges[i]);
    Piece.Save(Stream, xlr::CONDFMT, Head);
    FConditions.SaveToStream(Stream);
  }
}

std::int64_t TCondFmt::Size(const TXlsCellRange* Part) const {
  // Range records plus one full copy of the CF records per CONDFMT record, matching the repetition
  // in Save.
  return FRanges.TotalSize(Part) + static_cast<std::int64_t>(FRanges.RecordCount(Part)) * FConditions.TotalSize();
}

void TCondFmt::SaveToStream(TStream& Stream) const { Save(Stream, nullptr); }
void TCondFmt::SaveRangeToStream(TStream& Stream, const TXlsCellRange& Range) const { Save(Stream, &Range); }
std::int64_t TCondFmt::TotalSize() const { return Size(nullptr); }
std::int64_t TCondFmt::TotalRangeSize(const TXlsCellRange& Range) const { return Size(&Range); }

void TCondFmt::ArrangeInsertRowsAndCols(int InsRowPos, int InsRowCount, int InsColPos, int InsColCount,
                                        const TSheetInfo& SheetInfo) {
  if (!InsertsHere(SheetInfo)) return;
  // Formula tokens are rewritten in place through the writable CF spans; then the ranges and the
  // bounds move. The bounds are only moved, never deleted.
  const TTokenArrange Arrange = InsertArrange(InsRowPos, InsRowCount, InsColPos, InsColCount, SheetInfo);
  for (std::size_t i = 0; i < FConditions.Count(); ++i) {
    ArrangeTokens(FConditions[i]->Formula1(), Arrange);
    ArrangeTokens(FConditions[i]->Formula2(), Arrange);
  }
  FRanges.ArrangeInsert(InsRowPos, InsRowCount, InsColPos, InsColCount);
  MoveRange(FBounds, InsRowPos, InsRowCount, InsColPos, InsColCount);
}

// ---------------------------------------------------------------- the sheet's list

TRangeEntry* TRangeList::Items(std::size_t Index) const {
  if (Index >= FEntries.size()) throw ETbrError(ErrInternal);
  return FEntries[Index].get();
}

// Appends clones after any entries already held.
void TRangeList::CopyFrom(const TRangeList& Source) {
  for (const auto& E : Source.FEntries) FEntries.push_back(E->Clone());
}

void TRangeList::SaveToStream(TStream& Stream) const {
  for (const auto& E : FEntries) E->SaveToStream(Stream);
}

void TRangeList::SaveRangeToStream(TStream& Stream, const TXlsCellRange& Range) const {
  for (const auto& E : FEntries) E->SaveRangeToStream(Stream, Range);
}

std::int64_t TRangeList::TotalSize() const {
  std::int64_t Size = 0;
  for (const auto& E : FEntries) Size += E->TotalSize();
  return Size;
}

std::int64_t TRangeList::TotalRangeSize(const TXlsCellRange& Range) const {
  std::int64_t Size = 0;
  for (const auto& E : FEntries) Size += E->TotalRangeSize(Range);
  return Size;
}

void TRangeList::ArrangeInsertRowsAndCols(int InsRowPos, int InsRowCount, int InsColPos, int InsColCount,
                                          const TSheetInfo& SheetInfo) {
  // Each entry decides for itself whether the insert concerns it.
  for (const auto& E : FEntries) E->ArrangeInsertRowsAndCols(InsRowPos, InsRowCount, InsColPos, InsColCount, SheetInfo);
}

void TRangeList::CopyRowsAndCols(const TXlsCellRange& Source, int DestRow, int DestCol, int RowCopies,
                                 int ColCopies) {
  for (const auto& E : FEntries) E->CopyRowsAndCols(Source, DestRow, DestCol, RowCopies, ColCopies);
}

void TRangeList::DeleteRowsAndCols(int Row, int RowCount, int Col, int ColCount, const TSheetInfo& SheetInfo) {
  for (const auto& E : FEntries) E->DeleteRowsAndCols(Row, RowCount, Col, ColCount, SheetInfo);
}

void RegisterXlsRangeRecordClasses(TRecordClassTable& Table) {
  Table.Register<TCellMergingRecord>(xlr::MERGEDCELLS);
  Table.Register<TCondFmtRecord>(xlr::CONDFMT);
  Table.Register<TCFRecord>(xlr::CF);
}
