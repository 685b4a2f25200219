/*
 * Keeps a sheet's cells and rows in memory and writes them out as records. Column formats live in
 * TColInfoList, row records in TRowRecordList indexed by row number, and each row's cells in a
 * TCellRecordList kept in column order; TCellList and TCells tie these together. Setting a value
 * builds the new cell first, then removes the old one, widens the row record's column span, places
 * the new cell and trims empty trailing rows. Saving first calls FixRows so every row with cells
 * has a row record, then writes DIMENSIONS and, in blocks of 32 rows, the row records followed by
 * their cells. Each size query runs the same save code with a null stream, so sizes and output
 * stay in step.
 */
#include "UXlsRowColEntries.h"

#include <algorithm>

#include "UTbrMessages.h"
#include "UTbrValueText.h"

namespace {

// The most cells a new row's list makes room for before they come.
constexpr int MaxReservedCells = 64;

// The row is checked first, so a call with both values out of range reports only the row.
void CheckRowCol(int Row, int Col) {
  if (Row < 0 || Row > MaxRowIndex) TbrRaise(ErrInvalidRow, Row);
  if (Col < 0 || Col > MaxColIndex) TbrRaise(ErrInvalidColumn, Col);
}

// Columns and rows from 0 up to their maxima; the whole-sheet save and size calls use it as their
// range.
TXlsCellRange WholeSheet() { return {0, 0, MaxColIndex, MaxRowIndex}; }

// A vector of unique_ptr cannot be copy-inserted, so Count null slots are built apart and moved in
// at Pos, shifting later slots back by Count.
template <class T>
void InsertEmpty(std::vector<std::unique_ptr<T>>& Slots, int Pos, int Count) {
  std::vector<std::unique_ptr<T>> Empty(static_cast<std::size_t>(Count));
  Slots.insert(Slots.begin() + Pos, std::make_move_iterator(Empty.begin()), std::make_move_iterator(Empty.end()));
}

}  // namespace

// ---------------------------------------------------------------- TColInfoList

void TColInfoList::Sort() {
  // Sorting is lazy: Find and Save call it, and ArrangeInsertCols clears FSorted. stable_sort
  // keeps entries for equal columns in their current order.
  if (FSorted) return;
  std::stable_sort(FList.begin(), FList.end(), [](const TColInfo& A, const TColInfo& B) { return A.Column < B.Column; });
  FSorted = true;
}

// When the column is absent, Index receives the insertion point: with columns 2 and 5 stored,
// Column 4 gives Index 1 and false.
bool TColInfoList::Find(int Column, std::size_t& Index) {
  Sort();
  auto It = std::lower_bound(FList.begin(), FList.end(), Column,
                             [](const TColInfo& C, int Col) { return C.Column < Col; });
  Index = static_cast<std::size_t>(It - FList.begin());
  return It != FList.end() && It->Column == Column;
}

// An entry for a column already present is overwritten, so Add keeps one entry per column; the
// insert at Index keeps the list sorted.
void TColInfoList::Add(const TColInfo& Info) {
  std::size_t Index;
  if (Find(Info.Column, Index)) {
    FList[Index] = Info;
    return;
  }
  FList.insert(FList.begin() + static_cast<std::ptrdiff_t>(Index), Info);
}

// The record's column span is expanded to one entry per column, with the last column clamped to
// MaxColIndex; when First is past Last nothing is added.
void TColInfoList::LoadFromRecord(const TBaseRecord& Record) {
  Record.RequireData(0, 10);
  int First = Record.GetWord(0);
  int Last = std::min<int>(Record.GetWord(2), MaxColIndex);
  for (int Col = First; Col <= Last; ++Col)
    Add({static_cast<std::uint16_t>(Col), Record.GetWord(4), Record.GetWord(6), Record.GetWord(8)});
}

// Merges rather than replaces: Other's entries overwrite columns they share, and columns only this
// list has stay.
void TColInfoList::CopyFrom(const TColInfoList& Other) {
  if (&Other == this) return;
  for (const TColInfo& C : Other.FList) Add(C);
}

// Consecutive columns with the same format as the run's first are joined into one COLINFO, then
// clipped to FirstCol..LastCol. Each record counts 16 bytes (4 header, 12 data; the last two data
// bytes stay zero). Example: columns 3, 4, 5 alike and 7 different give 3-5 and 7-7; with FirstCol
// 4 the first becomes 4-5.
std::int64_t TColInfoList::Save(TStream* Stream, int FirstCol, int LastCol) {
  Sort();
  std::int64_t Size = 0;
  std::size_t i = 0;
  while (i < FList.size()) {
    const TColInfo& Start = FList[i];
    std::size_t j = i + 1;
    while (j < FList.size() && FList[j].Column == FList[j - 1].Column + 1 && FList[j].SameFormat(Start)) ++j;
    int First = std::max<int>(Start.Column, FirstCol);
    int Last = std::min<int>(FList[j - 1].Column, LastCol);
    if (First <= Last) {
      Size += 16;
      if (Stream) {
        std::uint8_t D[12] = {};
        TMutableBytes B(D, 12);
        SetWord(B, 0, static_cast<std::uint16_t>(First));
        SetWord(B, 2, static_cast<std::uint16_t>(Last));
        SetWord(B, 4, Start.Width);
        SetWord(B, 6, Start.XF);
        SetWord(B, 8, Start.Options);
        WriteRecordData(*Stream, xlr::COLINFO, D);
      }
    }
    i = j;
  }
  return Size;
}

void TColInfoList::SaveToStream(TStream& Stream) { Save(&Stream, 0, MaxColIndex); }
void TColInfoList::SaveRangeToStream(TStream& Stream, const TXlsCellRange& Range) { Save(&Stream, Range.Left, Range.Right); }
std::int64_t TColInfoList::TotalSize() { return Save(nullptr, 0, MaxColIndex); }
std::int64_t TColInfoList::TotalRangeSize(const TXlsCellRange& Range) { return Save(nullptr, Range.Left, Range.Right); }

// The deepest outline level, bits 8-10 of Options: Options 0x0300 gives level 3.
int TColInfoList::CalcGuts() const {
  int Level = 0;
  for (const TColInfo& C : FList) Level = std::max(Level, (C.Options >> 8) & 7);
  return Level;
}

// Count < 0 deletes -Count columns from Pos: entries inside the band are dropped and later ones
// move left; with Pos 2 and Count -3, columns 2-4 go and column 6 becomes 3. Entries pushed past
// MaxColIndex are dropped.
void TColInfoList::ArrangeInsertCols(int Pos, int Count) {
  std::vector<TColInfo> Kept;
  for (TColInfo C : FList) {
    if (C.Column >= Pos) {
      if (Count < 0 && C.Column < Pos - Count) continue;
      int Col = C.Column + Count;
      if (Col > MaxColIndex) continue;
      C.Column = static_cast<std::uint16_t>(Col);
    }
    Kept.push_back(C);
  }
  FList = std::move(Kept);
  FSorted = false;
}

// ---------------------------------------------------------------- TRowRecordList

bool TRowRecordList::HasRow(int Row) const {
  // False for a negative row, a row past the vector, or an empty slot.
  return Row >= 0 && static_cast<std::size_t>(Row) < FRows.size() && FRows[static_cast<std::size_t>(Row)];
}

TRowRecord& TRowRecordList::Row(int Row) const {
  if (!HasRow(Row)) TbrRaise(ErrMissingRow, Row);
  return *FRows[static_cast<std::size_t>(Row)];
}

// The vector grows to reach the row; a second record for a row that already has one raises
// ErrDupRow instead of replacing it.
void TRowRecordList::AddRecord(std::unique_ptr<TRowRecord> Record) {
  const std::size_t R = static_cast<std::size_t>(Record->Row());
  if (R >= FRows.size()) FRows.resize(R + 1);
  if (FRows[R]) throw ETbrError(ErrDupRow);
  FRows[R] = std::move(Record);
}

// A missing row gets a standard record with the list's default height.
TRowRecord& TRowRecordList::Ensure(int Row) {
  if (!HasRow(Row)) AddRecord(TRowRecord::CreateStandard(Row, FDefaultHeight));
  return *FRows[static_cast<std::size_t>(Row)];
}

// Only the slot is emptied; the vector keeps its length.
void TRowRecordList::Delete(int Row) {
  if (HasRow(Row)) FRows[static_cast<std::size_t>(Row)].reset();
}

void TRowRecordList::Resize(std::size_t Count) { FRows.resize(Count); }

// Nothing moves when Pos is at or past the end. Records after the gap are told their new number: a
// row at 5 with Pos 2 and Count 3 lands in slot 8 and gets SetRow(8).
void TRowRecordList::InsertSlots(int Pos, int Count) {
  if (static_cast<std::size_t>(Pos) >= FRows.size()) return;
  InsertEmpty(FRows, Pos, Count);
  for (std::size_t r = static_cast<std::size_t>(Pos + Count); r < FRows.size(); ++r)
    if (FRows[r]) FRows[r]->SetRow(static_cast<int>(r));
}

// The erased band is clamped to the vector's end, and every record from Pos on is renumbered to
// its new slot.
void TRowRecordList::DeleteSlots(int Pos, int Count) {
  if (static_cast<std::size_t>(Pos) >= FRows.size()) return;
  std::size_t End = std::min(FRows.size(), static_cast<std::size_t>(Pos) + static_cast<std::size_t>(Count));
  FRows.erase(FRows.begin() + Pos, FRows.begin() + static_cast<std::ptrdiff_t>(End));
  for (std::size_t r = static_cast<std::size_t>(Pos); r < FRows.size(); ++r)
    if (FRows[r]) FRows[r]->SetRow(static_cast<int>(r));
}

std::int64_t TRowRecordList::TotalSize() const { return TotalRangeSize(WholeSheet()); }

// Whole row records are counted for rows Top..Bottom; the range's columns do not reduce this size.
std::int64_t TRowRecordList::TotalRangeSize(const TXlsCellRange& Range) const {
  std::int64_t Size = 0;
  for (int r = std::max(0, Range.Top); r <= Range.Bottom && static_cast<std::size_t>(r) < FRows.size(); ++r)
    if (FRows[static_cast<std::size_t>(r)]) Size += FRows[static_cast<std::size_t>(r)]->TotalSize();
  return Size;
}

void TRowRecordList::SaveRangeToStream(TStream& Stream, const TXlsCellRange& Range) const {
  for (int r = std::max(0, Range.Top); r <= Range.Bottom && static_cast<std::size_t>(r) < FRows.size(); ++r)
    if (FRows[static_cast<std::size_t>(r)]) FRows[static_cast<std::size_t>(r)]->SaveRangeToStream(Stream, Range.Left, Range.Right);
}

// ---------------------------------------------------------------- TCellRecordList

std::int64_t TCellRecordList::SaveRange(TStream* Stream, const TXlsCellRange& Range) const {
  const std::size_t N = Count();
  if (N == 0) return 0;
  const int Row = Items(0)->Row();
  if (Row < Range.Top || Row > Range.Bottom) return 0;
  std::int64_t Size = 0;
  std::size_t i = 0;
  while (i < N) {
    const TCellRecord* Cell = Items(i);
    if (Cell->Column() < Range.Left || Cell->Column() > Range.Right) {
      ++i;
      continue;
    }
    // Returns nullptr after the last cell, which is what CanJoinNext gets for the row's final
    // cell.
    auto NextOf = [&](std::size_t k) { return k + 1 < N ? Items(k + 1) : nullptr; };
    if (!Cell->CanJoinNext(NextOf(i), Range.Right)) {
      Size += Cell->TotalSize();
      if (Stream) Cell->SaveToStream(*Stream);
      ++i;
      continue;
    }
    // A run: the first cell, the middle ones, and the one that ends it.
    std::size_t Last = i + 1;
    std::int64_t RunSize = Cell->TotalSizeFirst();
    // Last moves on while each cell joins the one after it; the run ends at the first cell that
    // does not.
    while (Items(Last)->CanJoinNext(NextOf(Last), Range.Right)) {
      RunSize += Items(Last)->TotalSizeMid();
      ++Last;
    }
    RunSize += Items(Last)->TotalSizeLast();
    if (Stream) {
      Cell->SaveFirstMul(*Stream, static_cast<int>(RunSize));
      for (std::size_t k = i + 1; k < Last; ++k) Items(k)->SaveMidMul(*Stream);
      Items(Last)->SaveLastMul(*Stream);
    }
    Size += RunSize;
    i = Last + 1;
  }
  return Size;
}

// -1 when the row has no cell in that column.
int TCellRecordList::IndexOfColumn(int Column) {
  std::size_t Index;
  return Find(static_cast<std::uint32_t>(Column), Index) ? static_cast<int>(Index) : -1;
}

// ---------------------------------------------------------------- TCellList

TCellRecordList* TCellList::RowCells(int Row) const {
  if (Row < 0 || static_cast<std::size_t>(Row) >= FCells.size()) return nullptr;
  return FCells[static_cast<std::size_t>(Row)].get();
}

TCellRecord* TCellList::Find(int Row, int Col) const {
  TCellRecordList* Cells = RowCells(Row);
  if (!Cells) return nullptr;
  int i = Cells->IndexOfColumn(Col);
  return i < 0 ? nullptr : Cells->Items(static_cast<std::size_t>(i));
}

// The reserve hint is the row record's column span clamped to 0..64: MinCol 2 and MaxCol 300
// reserve 64. Place does not replace a cell already in the column; SetValue, SetFormula and
// CopyRows remove it first.
void TCellList::Place(std::unique_ptr<TCellRecord> Record) {
  const std::size_t R = static_cast<std::size_t>(Record->Row());
  if (R >= FCells.size()) FCells.resize(R + 1);
  if (!FCells[R]) {
    FCells[R] = std::make_unique<TCellRecordList>();
    // Room for the cells of the columns the row's record names (a hint
    // from the file, so bounded).
    if (const TRowRecord* Row = FRows.Find(static_cast<int>(R)))
      FCells[R]->Reserve(static_cast<std::size_t>(std::clamp(Row->MaxCol() - Row->MinCol(), 0, MaxReservedCells)));
  }
  TCellRecordList& Cells = *FCells[R];
  // Kept in column order: the usual case, a cell after the last, is an append.
  std::size_t Index = Cells.Count();
  // A cell at or before the last column falls back to a binary search for its place.
  if (Index > 0 && Cells.Items(Index - 1)->Column() >= Record->Column()) Cells.Find(CellColumnKey(*Record), Index);
  Cells.Insert(Index, std::move(Record));
}

// A null record raises ErrInternal, and bounds are checked before the cell is placed.
void TCellList::AddRecord(std::unique_ptr<TCellRecord> Record) {
  if (!Record) throw ETbrError(ErrInternal);
  CheckRowCol(Record->Row(), Record->Column());
  Place(std::move(Record));
}

// A formatted row's XF wins over the column's; with neither, XF 15 is used.
int TCellList::DefaultXF(int Row, int Col) const {
  if (const TRowRecord* R = FRows.Find(Row); R && R->IsFormatted()) return R->XF();
  std::size_t Index;
  if (FColInfo && FColInfo->Find(Col, Index)) return (*FColInfo)[Index].XF;
  return 15;
}

// Runs is cleared first, so a caller never sees runs left from an earlier cell. With no cell the
// default TXlsCellValue is returned; SST labels give their rich text and runs.
TXlsCellValue TCellList::GetValue(int Row, int Col, TRTFRunList* Runs) const {
  CheckRowCol(Row, Col);
  TXlsCellValue V;
  if (Runs) Runs->clear();
  const TCellRecord* Cell = Find(Row, Col);
  if (!Cell) return V;
  if (const auto* Label = dynamic_cast<const TLabelSSTRecord*>(Cell)) {
    std::u16string Text;
    TRTFRunList R;
    Label->GetRichValue(Text, R);
    V.Value = TVariant(std::move(Text));
    if (Runs) *Runs = std::move(R);
  } else {
    V.Value = Cell->GetValue();
  }
  V.XF = Cell->XF();
  V.IsFormula = dynamic_cast<const TFormulaRecord*>(Cell) != nullptr;
  return V;
}

// MaxCol is one past the last cell: cells at columns 2 and 7 give MinCol 2 and MaxCol 8. A row
// without cells gets 0 and 0.
void TCellList::FitRowColumns(int Row) {
  TRowRecord* R = FRows.Find(Row);
  if (!R) return;
  TCellRecordList* Cells = RowCells(Row);
  if (Cells && Cells->Count() > 0) {
    R->SetMinCol(Cells->Items(0)->Column());
    R->SetMaxCol(Cells->Items(Cells->Count() - 1)->Column() + 1);
  } else {
    R->SetMinCol(0);
    R->SetMaxCol(0);
  }
}

// A MaxCol of 0 marks a row with no cells yet, so MinCol becomes Col rather than the minimum with
// 0. The row record is made when missing.
void TCellList::WidenRow(int Row, int Col) {
  TRowRecord& R = FRows.Ensure(Row);
  R.SetMinCol(R.MaxCol() == 0 ? Col : std::min(R.MinCol(), Col));
  R.SetMaxCol(std::max(R.MaxCol(), Col + 1));
}

// When the row's last cell goes, a plain row record is deleted, while a formatted one stays with
// its span set to 0..0.
bool TCellList::RemoveCell(int Row, int Col) {
  TCellRecordList* Cells = RowCells(Row);
  int Index = Cells ? Cells->IndexOfColumn(Col) : -1;
  if (Index < 0) return false;
  Cells->Delete(static_cast<std::size_t>(Index));
  if (Cells->Count() > 0) {
    FitRowColumns(Row);
  } else if (TRowRecord* R = FRows.Find(Row)) {
    if (R->IsPlain())
      FRows.Delete(Row);
    else
      FitRowColumns(Row);
  }
  return true;
}

// FCells and the row list may differ in length, so only the ones of length N lose their last
// entry. StoringRow keeps rows at or before it; -1 trims without limit. A row stays when it has
// cells or a non-plain record.
void TCellList::TrimTrailingRows(int StoringRow) {
  while (true) {
    const std::size_t N = std::max(FCells.size(), FRows.Count());
    if (N == 0) return;
    const int Last = static_cast<int>(N - 1);
    if (StoringRow >= 0 && Last <= StoringRow) return;
    const TCellRecordList* Cells = RowCells(Last);
    const TRowRecord* R = FRows.Find(Last);
    if ((Cells && Cells->Count() > 0) || (R && !R->IsPlain())) return;
    if (FCells.size() == N) FCells.pop_back();
    if (FRows.Count() == N) FRows.Resize(N - 1);
  }
}

// The XF is the value's when it is 0 or more, else the existing cell's, else the default. Booleans
// become BOOLERR, numbers RK when they fit or NUMBER, dates and non-empty text SST labels. Empty,
// null or empty-text values make a blank only when the XF differs from the default; otherwise no
// cell is made and the old one is just removed.
void TCellList::SetValue(int Row, int Col, const TXlsCellValue& Value, const TRTFRunList& Runs) {
  CheckRowCol(Row, Col);
  const int Default = DefaultXF(Row, Col);
  const TCellRecord* Existing = Find(Row, Col);
  int XF = Existing ? Existing->XF() : Default;
  if (Value.XF >= 0) XF = Value.XF;

  std::unique_ptr<TCellRecord> New;
  bool IsLabel = false;
  const TVariant& V = Value.Value;
  if (V.IsBoolean()) {
    New = std::make_unique<TBoolErrRecord>(Row, Col, XF);
  } else if (V.IsNumber()) {
    std::uint32_t RK;
    if (DoubleToRK(V.AsDouble(), RK))
      New = std::make_unique<TRKRecord>(Row, Col, XF, RK);
    else
      New = std::make_unique<TNumberRecord>(Row, Col, XF, V.AsDouble());
  } else if (V.Type() == TVarType::Date || (V.IsText() && !V.AsText().empty())) {
    // Labels need the shared string table from the context.
    if (!FContext.SST) throw ETbrError(ErrInternal);
    New = std::make_unique<TLabelSSTRecord>(Row, Col, XF, FContext.SST);
    IsLabel = true;
  } else if ((V.IsText() || V.IsEmpty() || V.IsNull()) && XF != Default) {
    New = std::make_unique<TBlankRecord>(Row, Col, XF);
  }
  // The new cell takes its value before anything is removed, so that a
  // value it refuses leaves the sheet as it was.
  if (IsLabel) {
    auto* Label = static_cast<TLabelSSTRecord*>(New.get());
    if (V.IsText())
      Label->SetRichValue(V.AsText(), Runs);
    else
      Label->SetValue(V);
  } else if (New && !dynamic_cast<TBlankRecord*>(New.get())) {
    New->SetValue(V);
  }

  // With no new cell, trailing rows are trimmed only when something was actually removed.
  const bool Removed = RemoveCell(Row, Col);
  if (!New) {
    if (Removed) TrimTrailingRows(-1);
    return;
  }
  // WidenRow also makes the row record when missing; TrimTrailingRows(Row) keeps the row just set
  // while dropping empty rows after it.
  WidenRow(Row, Col);
  Place(std::move(New));
  TrimTrailingRows(Row);
}

// An existing cell is changed in place. Otherwise SetValue gets an empty value with this XF, which
// makes a blank unless the XF equals the default.
void TCellList::SetXF(int Row, int Col, int XF) {
  CheckRowCol(Row, Col);
  if (TCellRecord* Cell = Find(Row, Col)) {
    Cell->SetXF(XF);
    return;
  }
  TXlsCellValue V;
  V.XF = XF;
  SetValue(Row, Col, V);
}

// Empty when the cell holds no formula or no TokensToText hook is set; the hook gets the record
// data and the offset 22.
std::u16string TCellList::GetFormula(int Row, int Col) const {
  CheckRowCol(Row, Col);
  const auto* F = dynamic_cast<const TFormulaRecord*>(Find(Row, Col));
  const TFormulaTextHooks& H = FormulaTextHooks();
  if (!F || !H.TokensToText) return {};
  return H.TokensToText(F->Data(), 22, FContext.Names, this);
}

// Empty text removes the cell. The record's data is 20 bytes plus the tokens, which are copied in
// at offset 20. Unlike SetValue, trailing rows are not trimmed here.
void TCellList::SetFormula(int Row, int Col, const TXlsCellValue& Value, std::u16string_view Text) {
  CheckRowCol(Row, Col);
  if (Text.empty()) {
    if (RemoveCell(Row, Col)) TrimTrailingRows(-1);
    return;
  }
  const TFormulaTextHooks& H = FormulaTextHooks();
  if (!H.TextToTokens) TbrRaise(ErrFormulaInvalid, Text);
  std::vector<std::uint8_t> Tokens = H.TextToTokens(Text, FContext.Names, this);
  const TCellRecord* Existing = Find(Row, Col);
  int XF = Value.XF >= 0 ? Value.XF : (Existing ? Existing->XF() : DefaultXF(Row, Col));
  auto F = TFormulaRecord::CreateFromValue(Row, Col, XF, 20 + Tokens.size(), Value.Value);
  std::copy(Tokens.begin(), Tokens.end(), F->MutableData().begin() + 20);
  RemoveCell(Row, Col);
  WidenRow(Row, Col);
  Place(std::move(F));
}

// A cell without a formula raises ErrShrFmlaNotFound.
const TFormulaRecord& TCellList::FormulaAt(int Row, int Col) const {
  CheckRowCol(Row, Col);
  const auto* F = dynamic_cast<const TFormulaRecord*>(Find(Row, Col));
  if (!F) throw ETbrError(ErrShrFmlaNotFound);
  return *F;
}

// A formula without an attached array record raises ErrBadFormula.
TConstBytes TCellList::GetArrayData(int Row, int Col) const {
  const TFormulaRecord& F = FormulaAt(Row, Col);
  if (!F.ArrayRecord()) TbrRaise(ErrBadFormula, Row, Col, 1);
  return F.ArrayRecord()->Data();
}

TConstBytes TCellList::GetTableData(int Row, int Col) const {
  const TFormulaRecord& F = FormulaAt(Row, Col);
  if (!F.TableRecord()) TbrRaise(ErrBadFormula, Row, Col, 1);
  return F.TableRecord()->Data();
}

// Each formula whose IsExp key is found in List is merged with that shared formula's data. The
// size change goes to AdjustTotalSize so the row list's total follows it.
void TCellList::MixSharedFormulas(TShrFmlaRecordList& List) {
  if (List.Count() == 0) return;
  for (auto& Cells : FCells) {
    if (!Cells) continue;
    for (std::size_t i = 0; i < Cells->Count(); ++i) {
      auto* F = dynamic_cast<TFormulaRecord*>(Cells->Items(i));
      std::uint32_t Key;
      std::size_t Index;
      if (!F || !F->IsExp(Key) || !List.Find(Key, Index)) continue;
      std::int64_t Before = F->TotalSize();
      F->MixShared(List[Index]->Data());
      Cells->AdjustTotalSize(F->TotalSize() - Before);
    }
  }
}

// ---------------------------------------------------------------- TCells

void TCells::Clear() {
  FCellList.FCells.clear();
  FRowList.Clear();
}

// Cells are extracted one at a time until the record is done, each added as a single cell.
void TCells::AddMultiple(TMultipleValueRecord& Record) {
  while (!Record.IsDone()) AddCell(Record.ExtractOne());
}

// Example: cells in rows 0-5 with row records only for 0-2 give rows 3-5 records fitted to their
// cells.
void TCells::FixRows() {
  auto& Cells = FCellList.FCells;
  // Every row with cells gets a record whose columns take them in (a file
  // may give only some rows their own), and so does the last row when the
  // cells reach beyond the rows.
  const bool Beyond = Cells.size() > FRowList.Count();
  for (std::size_t r = 0; r < Cells.size(); ++r) {
    const int Row = static_cast<int>(r);
    if (FRowList.HasRow(Row)) continue;
    if ((Cells[r] && Cells[r]->Count() > 0) || (Beyond && r + 1 == Cells.size())) {
      FRowList.Ensure(Row);
      FCellList.FitRowColumns(Row);
    }
  }
}

// DIMENSIONS holds the first row with a record, one past the last such row, and the column span
// clamped to Left..Right+1; FirstCol stays -1 until a row is seen and is written as 0 then.
std::int64_t TCells::Save(TStream* Stream, const TXlsCellRange& Range) {
  FixRows();
  // DIMENSIONS: first row with a record, the row count, the widest columns.
  std::uint32_t FirstRow = 0;
  std::uint32_t RowEnd = 0;
  int FirstCol = -1, ColEnd = 0;
  bool Any = false;
  for (int r = std::max(0, Range.Top); r <= Range.Bottom && static_cast<std::size_t>(r) < FRowList.Count(); ++r) {
    const TRowRecord* R = FRowList.Find(r);
    if (!R) continue;
    if (!Any) FirstRow = static_cast<std::uint32_t>(r);
    Any = true;
    RowEnd = static_cast<std::uint32_t>(r) + 1;
    const int Min = std::clamp(R->MinCol(), Range.Left, Range.Right + 1);
    const int Max = std::clamp(R->MaxCol(), Range.Left, Range.Right + 1);
    FirstCol = FirstCol < 0 ? Min : std::min(FirstCol, Min);
    ColEnd = std::max(ColEnd, Max);
  }
  // A part of the sheet (a copied range) is as large as the range, so that
  // its empty first rows and columns keep their place when it is pasted.
  if (Range != WholeSheet() && Range.Left <= Range.Right && Range.Top <= Range.Bottom) {
    FirstRow = static_cast<std::uint32_t>(std::max(0, Range.Top));
    RowEnd = static_cast<std::uint32_t>(std::min(Range.Bottom, MaxRowIndex)) + 1;
    FirstCol = std::max(0, Range.Left);
    ColEnd = std::min(Range.Right, MaxColIndex) + 1;
  }
  if (Stream) {
    std::uint8_t D[14] = {};
    TMutableBytes B(D, 14);
    SetLongWord(B, 0, FirstRow);
    SetLongWord(B, 4, RowEnd);
    SetWord(B, 8, static_cast<std::uint16_t>(std::max(FirstCol, 0)));
    SetWord(B, 10, static_cast<std::uint16_t>(ColEnd));
    WriteRecordData(*Stream, xlr::DIMENSIONS, D);
  }
  // 18 bytes: a 4-byte header and 14 bytes of data. Rows are counted over the longer of the row
  // and cell lists.
  std::int64_t Size = 18;
  const int Rows = static_cast<int>(std::max(FRowList.Count(), FCellList.FCells.size()));
  const int Top = std::max(0, Range.Top);
  const int Bottom = std::min(Range.Bottom, Rows - 1);
  // Each block of up to 32 rows writes its row records before the cells of those rows.
  for (int Block = Top; Block <= Bottom; Block += 32) {
    TXlsCellRange B = Range;
    B.Top = Block;
    B.Bottom = std::min(Bottom, Block + 31);
    Size += FRowList.TotalRangeSize(B);
    if (Stream) FRowList.SaveRangeToStream(*Stream, B);
    for (int r = B.Top; r <= B.Bottom; ++r)
      if (TCellRecordList* Cells = FCellList.RowCells(r)) Size += Cells->SaveRange(Stream, Range);
  }
  return Size;
}

void TCells::SaveToStream(TStream& Stream) { Save(&Stream, WholeSheet()); }
void TCells::SaveRangeToStream(TStream& Stream, const TXlsCellRange& Range) { Save(&Stream, Range); }
std::int64_t TCells::TotalSize() { return Save(nullptr, WholeSheet()); }
std::int64_t TCells::TotalRangeSize(const TXlsCellRange& Range) { return Save(nullptr, Range); }

void TCells::CopyFrom(const TCells& Other) {
  // Copying from itself would empty the source at Clear, so it raises ErrInternal. Row records and
  // cells are cloned one by one.
  if (&Other == this) throw ETbrError(ErrInternal);
  Clear();
  for (std::size_t r = 0; r < Other.FRowList.Count(); ++r)
    if (const TRowRecord* R = Other.FRowList.Find(static_cast<int>(r)))
      FRowList.AddRecord(std::unique_ptr<TRowRecord>(static_cast<TRowRecord*>(R->Clone().release())));
  for (const auto& Cells : Other.FCellList.FCells)
    if (Cells)
      for (std::size_t i = 0; i < Cells->Count(); ++i)
        FCellList.Place(std::unique_ptr<TCellRecord>(static_cast<TCellRecord*>(Cells->Items(i)->Clone().release())));
}

void TCells::ArrangeFormulas(const TTokenArrange& Arrange) {
  for (auto& Cells : FCellList.FCells) {
    if (!Cells) continue;
    for (std::size_t i = 0; i < Cells->Count(); ++i)
      if (auto* F = dynamic_cast<TFormulaRecord*>(Cells->Items(i))) F->ArrangeTokens(Arrange);
  }
}

// After slots move, each cell's own row number is set to its slot from Row on.
void TCells::RenumberFrom(int Row) {
  auto& Cells = FCellList.FCells;
  for (std::size_t r = static_cast<std::size_t>(std::max(Row, 0)); r < Cells.size(); ++r)
    if (Cells[r])
      for (std::size_t i = 0; i < Cells[r]->Count(); ++i) Cells[r]->Items(i)->SetRow(static_cast<int>(r));
}

// Shifting is refused when Pos lies within the used rows and the last used row would pass
// MaxRowIndex: 100 used rows and Count 5 put the last at 104. Cell lists move only when Pos is
// within them, but formulas are always rearranged.
void TCells::InsertRows(int Pos, int Count, const TSheetInfo& SheetInfo) {
  if (Count <= 0) return;
  CheckRowCol(Pos, 0);
  auto& Cells = FCellList.FCells;
  const std::size_t Used = std::max(Cells.size(), FRowList.Count());
  if (static_cast<std::size_t>(Pos) < Used && static_cast<std::int64_t>(Used) - 1 + Count > MaxRowIndex)
    TbrRaise(ErrTooManyEntries, static_cast<int>(Used) - 1 + Count, MaxRowIndex);
  FRowList.InsertSlots(Pos, Count);
  if (static_cast<std::size_t>(Pos) < Cells.size()) {
    InsertEmpty(Cells, Pos, Count);
    RenumberFrom(Pos + Count);
  }
  ArrangeFormulas(InsertArrange(Pos, Count, 0, 0, SheetInfo));
}

// The deleted band is clamped to the end; formulas are rearranged with -Count.
void TCells::DeleteRows(int Pos, int Count, const TSheetInfo& SheetInfo) {
  if (Count <= 0) return;
  CheckRowCol(Pos, 0);
  auto& Cells = FCellList.FCells;
  FRowList.DeleteSlots(Pos, Count);
  if (static_cast<std::size_t>(Pos) < Cells.size()) {
    std::size_t End = std::min(Cells.size(), static_cast<std::size_t>(Pos) + static_cast<std::size_t>(Count));
    Cells.erase(Cells.begin() + Pos, Cells.begin() + static_cast<std::ptrdiff_t>(End));
    RenumberFrom(Pos);
  }
  ArrangeFormulas(InsertArrange(Pos, -Count, 0, 0, SheetInfo));
}

// Every row is checked before any cell moves, so an overflow leaves the sheet unchanged. Only the
// last cell is checked because cells are in column order.
void TCells::InsertCols(int Pos, int Count, const TSheetInfo& SheetInfo) {
  if (Count <= 0) return;
  CheckRowCol(0, Pos);
  auto& Cells = FCellList.FCells;
  for (auto& Row : Cells)
    if (Row && Row->Count() > 0) {
      int Last = Row->Items(Row->Count() - 1)->Column();
      if (Last >= Pos && Last + Count > MaxColIndex) TbrRaise(ErrTooManyEntries, Last + Count, MaxColIndex);
    }
  for (std::size_t r = 0; r < Cells.size(); ++r) {
    if (!Cells[r]) continue;
    for (std::size_t i = 0; i < Cells[r]->Count(); ++i) {
      TCellRecord* C = Cells[r]->Items(i);
      if (C->Column() >= Pos) C->SetColumn(C->Column() + Count);
    }
    FCellList.FitRowColumns(static_cast<int>(r));
  }
  ArrangeFormulas(InsertArrange(0, 0, Pos, Count, SheetInfo));
}

// Cells are visited from the end so that deleting one does not move those not yet visited.
void TCells::DeleteCols(int Pos, int Count, const TSheetInfo& SheetInfo) {
  if (Count <= 0) return;
  CheckRowCol(0, Pos);
  auto& Cells = FCellList.FCells;
  for (std::size_t r = 0; r < Cells.size(); ++r) {
    if (!Cells[r]) continue;
    for (std::size_t i = Cells[r]->Count(); i-- > 0;) {
      TCellRecord* C = Cells[r]->Items(i);
      if (C->Column() < Pos) continue;
      if (C->Column() < Pos + Count)
        Cells[r]->Delete(i);
      else
        C->SetColumn(C->Column() - Count);
    }
    FCellList.FitRowColumns(static_cast<int>(r));
  }
  ArrangeFormulas(InsertArrange(0, 0, Pos, -Count, SheetInfo));
}

// The span must fit below MaxRowIndex at Dest: First 2, Last 4 and Dest 3 give Offset 1 and rows
// 3-5. OnlyFormulas copies only formula cells and no row records. Copied row records and cells
// replace those at their destination.
void TCells::CopyRows(int First, int Last, int Dest, bool OnlyFormulas) {
  CheckRowCol(First, 0);
  CheckRowCol(Last, 0);
  CheckRowCol(Dest, 0);
  if (Last < First) return;
  if (Dest + (Last - First) > MaxRowIndex) TbrRaise(ErrTooManyEntries, Dest + (Last - First), MaxRowIndex);
  // Copies first: the source and the destination may overlap.
  std::vector<std::unique_ptr<TCellRecord>> NewCells;
  std::vector<std::unique_ptr<TRowRecord>> NewRows;
  const int Offset = Dest - First;
  for (int r = First; r <= Last; ++r) {
    if (!OnlyFormulas)
      if (const TRowRecord* R = FRowList.Find(r)) {
        NewRows.emplace_back(static_cast<TRowRecord*>(R->Clone().release()));
        NewRows.back()->SetRow(r + Offset);
      }
    if (const TCellRecordList* Cells = FCellList.RowCells(r))
      for (std::size_t i = 0; i < Cells->Count(); ++i) {
        const TCellRecord* C = Cells->Items(i);
        if (OnlyFormulas && !dynamic_cast<const TFormulaRecord*>(C)) continue;
        NewCells.emplace_back(static_cast<TCellRecord*>(C->Clone().release()));
        NewCells.back()->ArrangeCopy(Offset, 0);
      }
  }
  for (auto& R : NewRows) {
    FRowList.Delete(R->Row());
    FRowList.AddRecord(std::move(R));
  }
  for (auto& C : NewCells) {
    const int Row = C->Row(), Col = C->Column();
    FCellList.RemoveCell(Row, Col);
    FCellList.WidenRow(Row, Col);
    FCellList.Place(std::move(C));
  }
}

// Only formula tokens are rearranged; no row or cell record moves.
void TCells::ArrangeInsertRowsAndCols(int InsRow, int RowCount, int InsCol, int ColCount, const TSheetInfo& SheetInfo) {
  ArrangeFormulas(InsertArrange(InsRow, RowCount, InsCol, ColCount, SheetInfo));
}
