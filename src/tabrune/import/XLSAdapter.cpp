/*
 * Maps a 1-based spreadsheet interface that works on one active sheet onto a 0-based workbook
 * model loaded from XLS data. TXLSAdapter creates TXLSFile objects and keeps a non-owning pointer
 * to each one and to an optional template store. It tells the files when it or the store goes
 * away, so no side keeps a pointer to a freed object. Each TXLSFile holds the workbook, a 1-based
 * active-sheet number and the storage list kept from opening. Nearly every accessor first resolves
 * the active sheet, shifts row, column and anchor numbers down by one for the model and back up
 * for the caller, and returns a neutral value when no worksheet is active. CreateWorkbook must run
 * before OpenFile, OpenStream or NewFile, because these load into the existing model through
 * Book(), and IndexImages must run before pictures are looked up by row.
 */
#include "XLSAdapter.h"

#include <algorithm>
#include <filesystem>

#include "UTbrMessages.h"
#include "UXlsOtherRecords.h"

// ---------------------------------------------------------------- adapter

TXLSAdapter::TXLSAdapter() = default;

// Unlinks from the store, then tells every file this adapter created that the adapter is gone, so
// neither the store nor the files keep a pointer to it.
TXLSAdapter::~TXLSAdapter() {
  if (FTemplateStore) FTemplateStore->Unlink(*this);
  for (TXLSFile* File : FFiles) File->AdapterGone();
}

// The new file registers itself with this adapter in its constructor and removes itself in its
// destructor; the caller owns the returned object.
std::unique_ptr<TExcelFile> TXLSAdapter::CreateFile() { return std::make_unique<TXLSFile>(this); }

// Setting the store that is already set does nothing. Otherwise the old store is unlinked before
// the new one is linked, so Link is never called twice in a row for the same store.
void TXLSAdapter::SetTemplateStore(TXlsBaseTemplateStore* Store) {
  if (Store == FTemplateStore) return;
  if (FTemplateStore) FTemplateStore->Unlink(*this);
  FTemplateStore = Store;
  if (FTemplateStore) FTemplateStore->Link(*this);
}

// Called when a store is destroyed. The adapter clears its own pointer only if it is that store,
// but every file is told in either case, because a file can still hold storages taken from a store
// the adapter has since replaced.
void TXLSAdapter::TemplateStoreRemoved(TXlsBaseTemplateStore& Store) {
  if (&Store == FTemplateStore) FTemplateStore = nullptr;
  for (TXLSFile* File : FFiles) File->StoreGone(Store);
}

// FFiles holds raw, non-owning pointers; FileFreed removes every entry equal to File.
void TXLSAdapter::FileCreated(TXLSFile& File) { FFiles.push_back(&File); }
void TXLSAdapter::FileFreed(TXLSFile& File) { std::erase(FFiles, &File); }

// ---------------------------------------------------------------- pictures by row

const std::vector<int>& TRowComments::Row(int Row) const {
  // FRows is kept sorted by Row, so a binary search finds the entry. A row with no entries gets a
  // reference to one shared empty vector that lives for the whole program.
  static const std::vector<int> None;
  const auto It = std::lower_bound(FRows.begin(), FRows.end(), Row,
                                   [](const TCommentRowPos& P, int R) { return P.Row < R; });
  return It != FRows.end() && It->Row == Row ? It->Items : None;
}

// A missing row entry is inserted at its sorted place, which keeps the binary search in Row valid;
// indexes within a row keep the order they were added in. E.g. adding (5,0), (3,1) and (5,2) gives
// rows 3:[1] and 5:[0,2].
void TRowComments::Add(int Row, int Index) {
  auto It = std::lower_bound(FRows.begin(), FRows.end(), Row,
                             [](const TCommentRowPos& P, int R) { return P.Row < R; });
  if (It == FRows.end() || It->Row != Row) It = FRows.insert(It, TCommentRowPos{Row, {}});
  It->Items.push_back(Index);
}

// ---------------------------------------------------------------- the file

namespace {

// A 1-based anchor as the model's 0-based one, and back.
TClientAnchor AnchorToModel(TClientAnchor A) {
  // Each coordinate must be at least 1. A 0 is reported through TbrRaise with ErrInvalidRow
  // instead of being decremented through zero in an unsigned field. E.g. Col1 1 and Row1 3 become
  // 0 and 2.
  auto Down = [](std::uint16_t& V) {
    if (V < 1) TbrRaise(ErrInvalidRow, 0);
    --V;
  };
  Down(A.Col1);
  Down(A.Row1);
  Down(A.Col2);
  Down(A.Row2);
  return A;
}

// Adds one to each corner with no check; it is applied to anchors read from the model, e.g. a
// model Row1 of 0 reads as row 1.
TClientAnchor AnchorFromModel(TClientAnchor A) {
  ++A.Col1;
  ++A.Row1;
  ++A.Col2;
  ++A.Row2;
  return A;
}

// Shift all four edges between the caller's 1-based numbering and the model's 0-based one, e.g.
// RangeDown of {1,1,3,2} is {0,0,2,1}.
TXlsCellRange RangeUp(TXlsCellRange R) { return {R.Left + 1, R.Top + 1, R.Right + 1, R.Bottom + 1}; }
TXlsCellRange RangeDown(TXlsCellRange R) { return {R.Left - 1, R.Top - 1, R.Right - 1, R.Bottom - 1}; }

// Valid indexes run from 0 to Count-1. An empty list (Count 0) rejects every index and reports the
// upper bound as -1.
void CheckIndex(int Index, int Count, const char* Property) {
  if (Index < 0 || Index >= Count) TbrRaise(ErrIndexOutOfBounds, Index, Property, 0, Count - 1);
}

// Runs with 0-based character positions as 1-based ones, and back.
void RunsUp(TRTFRunList& Runs) {
  // Shifts in place; it is used on run lists the model has just filled with 0-based positions.
  for (TRTFRun& R : Runs) ++R.FirstChar;
}
// Works on a copy so the caller's list is untouched. A FirstChar of 0 stays 0 instead of wrapping,
// so positions 0 and 1 both end up as 0.
TRTFRunList RunsDown(const TRTFRunList& Runs) {
  TRTFRunList Out = Runs;
  for (TRTFRun& R : Out) R.FirstChar = static_cast<std::uint16_t>(R.FirstChar > 0 ? R.FirstChar - 1 : 0);
  return Out;
}

}  // namespace

// FImagesByRow exists from construction, so FreeWorkbook and the open methods can clear it without
// a null check. A null adapter leaves the file unregistered.
TXLSFile::TXLSFile(TXLSAdapter* Adapter) : FAdapter(Adapter), FImagesByRow(std::make_unique<TRowComments>()) {
  if (FAdapter) FAdapter->FileCreated(*this);
}

// Unregisters from the adapter only while FAdapter is still set.
TXLSFile::~TXLSFile() {
  if (FAdapter) FAdapter->FileFreed(*this);
}

// Drops only the storage pointers that came from Store. Storages this file owns through
// FOwnStorages are not touched.
void TXLSFile::StoreGone(TXlsBaseTemplateStore& Store) {
  // The kept elements were the store's: a later save writes none.
  if (FStorageStore == &Store) {
    FStorages = nullptr;
    FStorageStore = nullptr;
  }
}

// Every workbook-level accessor goes through here. Without CreateWorkbook this throws ETbrError
// with ErrNoOpenFile instead of dereferencing null.
TWorkbook& TXLSFile::Book() const {
  if (!FWorkbook) throw ETbrError(ErrNoOpenFile);
  return *FWorkbook;
}

// FActiveSheet is 1-based, so FActiveSheet 2 selects Sheets(1). A value of 0 or one past the sheet
// count gives nullptr, which callers treat as no active sheet.
TSheet* TXLSFile::ActiveSheetObject() const {
  TWorkbook& B = Book();
  if (FActiveSheet < 1 || FActiveSheet > B.SheetCount()) return nullptr;
  return &B.Sheets(FActiveSheet - 1);
}

// Gives nullptr both when there is no active sheet and when the active sheet is not a TWorkSheet,
// so worksheet-only accessors fall back to their neutral results on other sheet types.
TWorkSheet* TXLSFile::ActiveWorkSheet() const {
  return dynamic_cast<TWorkSheet*>(ActiveSheetObject());
}

// ---------------------------------------------------------------- cells

TVariant TXLSFile::GetCellValue(int Row, int Col) { return GetCellValueX(Row, Col).Value; }

// Only Value is set; every other field keeps the default of TXlsCellValue.
void TXLSFile::SetCellValue(int Row, int Col, const TVariant& Value) {
  TXlsCellValue V;
  V.Value = Value;
  SetCellValueX(Row, Col, V);
}

// Row and Col are 1-based and reach the model minus one. An empty TXlsCellValue stands for no
// active worksheet.
TXlsCellValue TXLSFile::GetCellValueX(int Row, int Col) {
  TWorkSheet* W = ActiveWorkSheet();
  return W ? W->Cells().CellList().GetValue(Row - 1, Col - 1) : TXlsCellValue{};
}

void TXLSFile::SetCellValueX(int Row, int Col, const TXlsCellValue& Value) {
  if (TWorkSheet* W = ActiveWorkSheet()) W->Cells().CellList().SetValue(Row - 1, Col - 1, Value);
}

std::u16string TXLSFile::GetCellFormula(int Row, int Col) {
  TWorkSheet* W = ActiveWorkSheet();
  return W ? W->Cells().CellList().GetFormula(Row - 1, Col - 1) : std::u16string();
}

void TXLSFile::SetCellFormula(int Row, int Col, std::u16string_view Formula) {
  TWorkSheet* W = ActiveWorkSheet();
  if (!W) return;
  // The cell's present value stays as the formula's cached result.
  TXlsCellValue V = W->Cells().CellList().GetValue(Row - 1, Col - 1);
  V.XF = -1;
  W->Cells().CellList().SetFormula(Row - 1, Col - 1, V, Formula);
}

// ---------------------------------------------------------------- notes and pictures by row

namespace {
// The notes of a 1-based row in the order of their columns, or nullptr.
TNoteRecordList* RowNotes(TWorkSheet& W, int Row) {
  // Rows below 1 have no notes. The row's list is sorted in place before it is returned, so note
  // indexes count in column order; note that every read therefore reorders the model's list.
  TNoteRecordList* L = Row >= 1 ? W.Notes().Row(static_cast<std::size_t>(Row - 1)) : nullptr;
  if (L) L->Sort();
  return L;
}

// CheckIndex runs before the dereference, so a row without a note list counts as zero notes and
// every Index is rejected there.
TNoteRecord& NoteAt(TWorkSheet& W, int Row, int Index) {
  TNoteRecordList* L = RowNotes(W, Row);
  CheckIndex(Index, L ? static_cast<int>(L->Count()) : 0, "CommentIndex");
  return *L->Items(static_cast<std::size_t>(Index));
}
}  // namespace

// Also sorts the row's notes, as a side effect of RowNotes.
int TXLSFile::GetCommentsCount(int Row) {
  TWorkSheet* W = ActiveWorkSheet();
  const TNoteRecordList* L = W ? RowNotes(*W, Row) : nullptr;
  return L ? static_cast<int>(L->Count()) : 0;
}

std::u16string TXLSFile::GetCommentText(int Row, int Index) {
  TWorkSheet* W = ActiveWorkSheet();
  return W ? NoteAt(*W, Row, Index).GetText() : std::u16string();
}

int TXLSFile::GetCommentColumn(int Row, int Index) {
  TWorkSheet* W = ActiveWorkSheet();
  // Columns come back 1-based; with no worksheet the answer is column 1.
  return W ? NoteAt(*W, Row, Index).Column() + 1 : 1;
}

namespace {
// The sheet index of picture Index of Row (Row below 1: of the whole sheet).
int PictureIndex(const TWorkSheet& W, const TRowComments& ByRow, int Row, int Index) {
  // A Row below 1 indexes the sheet's drawing directly. Otherwise Index counts within the row's
  // list built by IndexImages and is translated to a sheet-wide picture index. E.g. if pictures 0
  // and 2 start in row 4, (4, 1) gives 2.
  if (Row < 1) {
    CheckIndex(Index, static_cast<int>(W.Drawing().PictureCount()), "ImageIndex");
    return Index;
  }
  const std::vector<int>& Items = ByRow.Row(Row);
  CheckIndex(Index, static_cast<int>(Items.size()), "ImageIndex");
  return Items[static_cast<std::size_t>(Index)];
}
}  // namespace

std::u16string TXLSFile::GetPictureName(int Row, int Index) {
  TWorkSheet* W = ActiveWorkSheet();
  if (!W) return {};
  return W->Drawing().ImageName(static_cast<std::size_t>(PictureIndex(*W, *FImagesByRow, Row, Index)));
}

// Per-row counts come from FImagesByRow, so they stay 0 until IndexImages has run for the current
// sheet.
int TXLSFile::GetImageCount(int Row) {
  TWorkSheet* W = ActiveWorkSheet();
  if (!W) return 0;
  if (Row < 1) return static_cast<int>(W->Drawing().PictureCount());
  return static_cast<int>(FImagesByRow->Row(Row).size());
}

// ---------------------------------------------------------------- defined names

namespace {
// Defined names use 1-based indexes, unlike comments, pictures and hyperlinks, which take 0-based
// ones.
TNameRecord& NameAt(TWorkbook& Book, int Index) {
  TNameRecordList& Names = Book.Globals().Names();
  const int Count = static_cast<int>(Names.Count());
  if (Index < 1 || Index > Count) TbrRaise(ErrIndexOutOfBounds, Index, "RangeIndex", 1, Count);
  return *Names.Items(static_cast<std::size_t>(Index - 1));
}

// Sets a limit of a name; the list hears when the record grows.
template <typename TSet>
void SetNameLimit(TWorkbook& Book, int Index, TSet Set) {
  // The record's total size is read before and after Set, and the difference goes to the list, so
  // the list's stored total stays in step when changing a limit makes the record larger or
  // smaller. E.g. a record growing from 20 to 24 adjusts the list by +4.
  TNameRecord& N = NameAt(Book, Index);
  const std::int64_t Before = N.TotalSize();
  Set(N);
  Book.Globals().Names().AdjustTotalSize(N.TotalSize() - Before);
}
}  // namespace

int TXLSFile::GetRangeCount() { return static_cast<int>(Book().Globals().Names().Count()); }
std::u16string TXLSFile::GetRangeName(int Index) { return NameAt(Book(), Index).Name(); }
// Limits come back 1-based; the setters below store Value minus one.
int TXLSFile::GetRangeR1(int Index) { return NameAt(Book(), Index).FirstRow() + 1; }
int TXLSFile::GetRangeC1(int Index) { return NameAt(Book(), Index).FirstCol() + 1; }
int TXLSFile::GetRangeR2(int Index) { return NameAt(Book(), Index).LastRow() + 1; }
int TXLSFile::GetRangeC2(int Index) { return NameAt(Book(), Index).LastCol() + 1; }
void TXLSFile::SetRangeR1(int Index, int Value) {
  SetNameLimit(Book(), Index, [&](TNameRecord& N) { N.SetFirstRow(Value - 1); });
}
void TXLSFile::SetRangeC1(int Index, int Value) {
  SetNameLimit(Book(), Index, [&](TNameRecord& N) { N.SetFirstCol(Value - 1); });
}
void TXLSFile::SetRangeR2(int Index, int Value) {
  SetNameLimit(Book(), Index, [&](TNameRecord& N) { N.SetLastRow(Value - 1); });
}
void TXLSFile::SetRangeC2(int Index, int Value) {
  SetNameLimit(Book(), Index, [&](TNameRecord& N) { N.SetLastCol(Value - 1); });
}
// The model's sheet index is shifted to 1-based, so a model value of -1 reads as 0.
int TXLSFile::GetRangeSheet(int Index) { return NameAt(Book(), Index).NameSheetIndex() + 1; }

// ---------------------------------------------------------------- the active sheet

int TXLSFile::GetActiveSheet() { return FActiveSheet; }
// No range check is done here. An out-of-range number makes ActiveSheetObject return nullptr, so
// sheet accessors fall back to neutral values, while the name and visibility accessors pass
// FActiveSheet - 1 straight to the globals.
void TXLSFile::SetActiveSheet(int Sheet) { FActiveSheet = Sheet; }
std::u16string TXLSFile::GetActiveSheetName() { return Book().Globals().SheetName(FActiveSheet - 1); }
void TXLSFile::SetActiveSheetName(std::u16string_view Name) {
  Book().Globals().SetSheetName(FActiveSheet - 1, Name);
}

std::u16string TXLSFile::GetActiveSheetCodeName() {
  TSheet* S = ActiveSheetObject();
  return S ? S->CodeName() : std::u16string();
}

// Code names must be unique among sheets, compared exactly. The active sheet itself is skipped, so
// setting its own name again passes, and an empty name is never treated as a duplicate.
void TXLSFile::SetActiveSheetCodeName(std::u16string_view Name) {
  TSheet* S = ActiveSheetObject();
  if (!S) return;
  TWorkbook& B = Book();
  for (int i = 0; i < B.SheetCount(); ++i)
    if (&B.Sheets(i) != S && !Name.empty() && B.Sheets(i).CodeName() == Name)
      TbrRaise(ErrDuplicatedSheetName, Name);
  S->SetCodeName(Name);
}

int TXLSFile::GetActiveSheetVisible() { return Book().Globals().SheetVisible(FActiveSheet - 1); }
void TXLSFile::SetActiveSheetVisible(int Value) { Book().Globals().SetSheetVisible(FActiveSheet - 1, Value); }

// ---------------------------------------------------------------- sizes

namespace {
// MaxColIndex is the largest 0-based column, so valid 1-based columns run from 1 to MaxColIndex +
// 1. Column getters and setters quietly ignore anything outside that range.
bool ColumnInSheet(int Col) { return Col >= 1 && Col <= MaxColIndex + 1; }
}  // namespace

int TXLSFile::GetColumnWidth(int Col) {
  TWorkSheet* W = ActiveWorkSheet();
  return W && ColumnInSheet(Col) ? W->GetColWidth(Col - 1) : 0;
}

// Rows get no range check here, unlike columns; the row number goes to the worksheet minus one.
int TXLSFile::GetRowHeight(int Row) {
  TWorkSheet* W = ActiveWorkSheet();
  return W ? W->GetRowHeight(Row - 1) : 0;
}

void TXLSFile::SetColumnWidth(int Col, int Width) {
  if (TWorkSheet* W = ActiveWorkSheet(); W && ColumnInSheet(Col)) W->SetColWidth(Col - 1, Width);
}

void TXLSFile::SetRowHeight(int Row, int Height) {
  if (TWorkSheet* W = ActiveWorkSheet()) W->SetRowHeight(Row - 1, Height);
}

bool TXLSFile::GetRowHidden(int Row) {
  TWorkSheet* W = ActiveWorkSheet();
  return W && W->GetRowHidden(Row - 1);
}

bool TXLSFile::GetColumnHidden(int Col) {
  TWorkSheet* W = ActiveWorkSheet();
  return W && ColumnInSheet(Col) && W->GetColHidden(Col - 1);
}

void TXLSFile::SetRowHidden(int Row, bool Value) {
  if (TWorkSheet* W = ActiveWorkSheet()) W->SetRowHidden(Row - 1, Value);
}

void TXLSFile::SetColumnHidden(int Col, bool Value) {
  if (TWorkSheet* W = ActiveWorkSheet(); W && ColumnInSheet(Col)) W->SetColHidden(Col - 1, Value);
}

// Neutral values when no worksheet is active: width 10 here, height 255 below.
int TXLSFile::GetDefaultColWidth() {
  TWorkSheet* W = ActiveWorkSheet();
  return W ? W->DefColWidth() : 10;
}

int TXLSFile::GetDefaultRowHeight() {
  TWorkSheet* W = ActiveWorkSheet();
  return W ? W->DefRowHeight() : 255;
}

// A row without a row record counts as auto height, as does any row below 1 or the case of no
// active worksheet.
bool TXLSFile::GetAutoRowHeight(int Row) {
  TWorkSheet* W = ActiveWorkSheet();
  if (!W || Row < 1) return true;
  const TRowRecord* R = W->Cells().RowList().Find(Row - 1);
  return !R || R->IsAutoHeight();
}

void TXLSFile::SetAutoRowHeight(int Row, bool Value) {
  TWorkSheet* W = ActiveWorkSheet();
  if (!W) return;
  TRowRecordList& Rows = W->Cells().RowList();
  // A row without a record has its height automatically already.
  if (Value && !Rows.Find(Row - 1)) return;
  // The range check comes only after the early return, so turning auto height on for a row without
  // a record never fails. Ensure then creates the row record if it is missing.
  if (Row < 1 || Row > MaxRowIndex + 1) TbrRaise(ErrInvalidRow, Row - 1);
  Rows.Ensure(Row - 1).SetAutoHeight(Value);
}

// ---------------------------------------------------------------- formats

int TXLSFile::GetColumnFormat(int Col) {
  // A column outside the sheet, or no worksheet, reads as format -1, while GetRowFormat reads 0 in
  // the same cases.
  TWorkSheet* W = ActiveWorkSheet();
  return W && ColumnInSheet(Col) ? W->GetColFormat(Col - 1) : -1;
}

int TXLSFile::GetRowFormat(int Row) {
  TWorkSheet* W = ActiveWorkSheet();
  return W && Row >= 1 ? W->GetRowFormat(Row - 1) : 0;
}

void TXLSFile::SetColumnFormat(int Col, int XF) {
  if (TWorkSheet* W = ActiveWorkSheet(); W && ColumnInSheet(Col)) W->SetColFormat(Col - 1, XF);
}

void TXLSFile::SetRowFormat(int Row, int XF) {
  if (TWorkSheet* W = ActiveWorkSheet()) W->SetRowFormat(Row - 1, XF);
}

// The cell's XF comes from GetCellValueX; with no worksheet, the empty TXlsCellValue supplies its
// default.
int TXLSFile::GetCellFormat(int Row, int Col) { return GetCellValueX(Row, Col).XF; }

void TXLSFile::SetCellFormat(int Row, int Col, int XF) {
  if (TWorkSheet* W = ActiveWorkSheet()) W->Cells().CellList().SetXF(Row - 1, Col - 1, XF);
}

// Only the low seven bits of Index count, and the result is shifted down by one, e.g. Index 8 and
// Index 136 both read palette entry 7.
std::uint32_t TXLSFile::GetColorPalette(int Index) {
  const int i = (Index & 127) - 1;
  const TWorkbookGlobals& G = Book().Globals();
  // A palette record with fewer colours than asked for: the standard colour.
  if (const TPaletteRecord* P = G.Palette(); P && i >= P->Count() && i >= 0 && i < StandardPaletteCount)
    return StandardPalette()[static_cast<std::size_t>(i)];
  return G.ColorPalette(i);
}

// Uses the same index mapping as GetColorPalette: Index & 127, minus one.
void TXLSFile::SetColorPalette(int Index, std::uint32_t Color) {
  Book().Globals().SetColorPalette((Index & 127) - 1, Color);
}

// Font 4 does not exist: it reads as font 0, like any index outside the list.
TTbrFont TXLSFile::GetFont(int Index) { return Book().Globals().Fonts().GetFont(Index == 4 ? 0 : Index); }

// The caller's font numbering skips 4, so an Index above 4 maps to list position Index - 1: Index
// 5 replaces record 4, while Index 3 replaces record 3. Setting Index 4 is ignored. The record is
// replaced by a delete and an insert at the same position, so every other font keeps its position.
void TXLSFile::SetFont(int Index, const TTbrFont& Font) {
  if (Index == 4) return;
  TFontRecordList& Fonts = Book().Globals().Fonts();
  const int Pos = Index > 4 ? Index - 1 : Index;
  CheckIndex(Pos, static_cast<int>(Fonts.Count()), "Font");
  Fonts.Delete(static_cast<std::size_t>(Pos));
  Fonts.Insert(static_cast<std::size_t>(Pos), TFontRecord::CreateFromFont(Font));
}

// An empty XF list gives a default-constructed format; an out-of-range Index falls back to format
// 0.
TTbrFormat TXLSFile::GetFormat(int Index) {
  TWorkbookGlobals& G = Book().Globals();
  const int Count = static_cast<int>(G.XF().Count());
  if (Count == 0) return {};
  if (Index < 0 || Index >= Count) Index = 0;
  return G.XF().Items(static_cast<std::size_t>(Index))->GetFormat(G.Fonts(), G.Formats());
}

// An out-of-range index overwrites format 0; into an empty list the new format is appended
// instead. Replacing in place keeps every other format at its index, so cells that refer to them
// stay valid.
void TXLSFile::SetFormat(int Index, const TTbrFormat& Format) {
  TWorkbookGlobals& G = Book().Globals();
  const int Count = static_cast<int>(G.XF().Count());
  if (Index < 0 || Index >= Count) Index = 0;
  std::unique_ptr<TXFRecord> New = TXFRecord::CreateFromFormat(Format, G.Fonts(), G.Formats());
  if (Count == 0) {
    G.XF().Add(std::move(New));
    return;
  }
  G.XF().Delete(static_cast<std::size_t>(Index));
  G.XF().Insert(static_cast<std::size_t>(Index), std::move(New));
}

// ---------------------------------------------------------------- page texts, window, zoom, margins

std::u16string TXLSFile::GetPageHeader() {
  TSheet* S = ActiveSheetObject();
  return S ? S->PageHeader() : std::u16string();
}
std::u16string TXLSFile::GetPageFooter() {
  TSheet* S = ActiveSheetObject();
  return S ? S->PageFooter() : std::u16string();
}
void TXLSFile::SetPageFooter(std::u16string_view Text) {
  if (TSheet* S = ActiveSheetObject()) S->SetPageFooter(Text);
}
void TXLSFile::SetPageHeader(std::u16string_view Text) {
  if (TSheet* S = ActiveSheetObject()) S->SetPageHeader(Text);
}
// The window options answer for worksheets only (True elsewhere).
bool TXLSFile::GetShowGridLines() {
  TWorkSheet* W = ActiveWorkSheet();
  return !W || W->ShowGridLines();
}
void TXLSFile::SetShowGridLines(bool Value) {
  if (TWorkSheet* W = ActiveWorkSheet()) W->SetShowGridLines(Value);
}
bool TXLSFile::GetShowRowColHeaders() {
  TWorkSheet* W = ActiveWorkSheet();
  return !W || W->ShowRowColHeaders();
}
void TXLSFile::SetShowRowColHeaders(bool Value) {
  if (TWorkSheet* W = ActiveWorkSheet()) W->SetShowRowColHeaders(Value);
}
bool TXLSFile::GetPrintGridLines() {
  TWorkSheet* W = ActiveWorkSheet();
  return !W || W->PrintGridLines();
}
void TXLSFile::SetPrintGridLines(bool Value) {
  if (TWorkSheet* W = ActiveWorkSheet()) W->SetPrintGridLines(Value);
}
int TXLSFile::GetSheetZoom() {
  TSheet* S = ActiveSheetObject();
  return S ? S->GetZoom() : 100;
}
void TXLSFile::SetSheetZoom(int Value) {
  if (TSheet* S = ActiveSheetObject()) S->SetZoom(Value);
}
TXlsMargins TXLSFile::GetMargins() {
  TSheet* S = ActiveSheetObject();
  return S ? S->GetMargins() : TXlsMargins{};
}
void TXLSFile::SetMargins(const TXlsMargins& Margins) {
  if (TSheet* S = ActiveSheetObject()) S->SetMargins(Margins);
}

// ---------------------------------------------------------------- print set-up

#define TBR_WORKSHEET_PROPERTY(Type, Name, Neutral)          \
  Type TXLSFile::Get##Name() {                               \
    TWorkSheet* W = ActiveWorkSheet();                       \
    return W ? W->Name() : Neutral;                          \
  }                                                          \
  void TXLSFile::Set##Name(Type Value) {                     \
    if (TWorkSheet* W = ActiveWorkSheet()) W->Set##Name(Value); \
  }

// Each line defines a getter that returns the worksheet's value, or the given neutral value when
// no worksheet is active, and a setter that does nothing in that case; e.g. PrintScale reads 100
// without a worksheet.
TBR_WORKSHEET_PROPERTY(int, PrintNumberOfHorizontalPages, 1)
TBR_WORKSHEET_PROPERTY(int, PrintNumberOfVerticalPages, 1)
TBR_WORKSHEET_PROPERTY(int, PrintScale, 100)
TBR_WORKSHEET_PROPERTY(bool, PrintToFit, false)
TBR_WORKSHEET_PROPERTY(int, PrintOptions, 0)
TBR_WORKSHEET_PROPERTY(int, PrintCopies, 1)
TBR_WORKSHEET_PROPERTY(int, PrintPaperSize, 0)
TBR_WORKSHEET_PROPERTY(int, PrintXResolution, 600)
TBR_WORKSHEET_PROPERTY(int, PrintYResolution, 600)
#undef TBR_WORKSHEET_PROPERTY

TPrinterDriverSettings TXLSFile::GetPrinterDriverSettings() {
  TWorkSheet* W = ActiveWorkSheet();
  return W ? W->PrinterDriverSettings() : TPrinterDriverSettings{};
}

void TXLSFile::SetPrinterDriverSettings(const TPrinterDriverSettings& Settings) {
  if (TWorkSheet* W = ActiveWorkSheet()) W->SetPrinterDriverSettings(Settings);
}

// ---------------------------------------------------------------- merged ranges

TXlsCellRange TXLSFile::GetCellMergedBounds(int Row, int Col) {
  // With no worksheet, the cell is its own merged range. Otherwise the model's 0-based bounds come
  // back shifted to 1-based.
  TWorkSheet* W = ActiveWorkSheet();
  if (!W) return {Col, Row, Col, Row};
  return RangeUp(W->GetCellMergedBounds(Row - 1, Col - 1));
}

int TXLSFile::GetCellMergedListCount() {
  TWorkSheet* W = ActiveWorkSheet();
  return W ? static_cast<int>(W->MergedCount()) : 0;
}

// Index is 0-based here, while the returned range is 1-based.
TXlsCellRange TXLSFile::GetCellMergedList(int Index) {
  TWorkSheet* W = ActiveWorkSheet();
  if (!W) return {};
  CheckIndex(Index, static_cast<int>(W->MergedCount()), "CellMergedList");
  return RangeUp(W->GetMergedCell(Index));
}

// ---------------------------------------------------------------- workbook options

bool TXLSFile::GetOptions1904Dates() { return Book().Globals().Is1904(); }
void TXLSFile::SetOptions1904Dates(bool Value) { Book().Globals().SetIs1904(Value); }

// Reads the flag from the first worksheet only; a workbook with no worksheet reads false. The
// setter writes it to every worksheet, which keeps them in agreement.
bool TXLSFile::GetOptionsR1C1() {
  TWorkbook& B = Book();
  for (int i = 0; i < B.SheetCount(); ++i)
    if (B.IsWorkSheet(i)) return B.Sheets(i).IsR1C1();
  return false;
}

void TXLSFile::SetOptionsR1C1(bool Value) {
  TWorkbook& B = Book();
  for (int i = 0; i < B.SheetCount(); ++i)
    if (B.IsWorkSheet(i)) B.Sheets(i).SetIsR1C1(Value);
}

bool TXLSFile::GetOptionsPrecisionAsDisplayed() { return Book().Globals().PrecisionAsDisplayed(); }
void TXLSFile::SetOptionsPrecisionAsDisplayed(bool Value) { Book().Globals().SetPrecisionAsDisplayed(Value); }
bool TXLSFile::GetOptionsSaveExternalLinkValues() { return Book().Globals().SaveExternalLinkValues(); }
void TXLSFile::SetOptionsSaveExternalLinkValues(bool Value) {
  Book().Globals().SetSaveExternalLinkValues(Value);
}

// ---------------------------------------------------------------- opening

void TXLSFile::CreateWorkbook() { FWorkbook = std::make_unique<TWorkbook>(); }

// The picture index refers to the freed workbook's sheets, so it is cleared first.
void TXLSFile::FreeWorkbook() {
  FImagesByRow->Clear();
  FWorkbook.reset();
}

void TXLSFile::OpenFile(const std::string& FileName) { OpenFromFileOrStream(FileName, nullptr); }
void TXLSFile::OpenStream(TStream& Stream) { OpenFromFileOrStream(std::string(), &Stream); }
void TXLSFile::CloseFile() {}
TLeftOut TXLSFile::GetLeftOut() { return Book().LeftOut(); }
TNotShown TXLSFile::GetNotShown() { return Book().NotShown(); }

namespace {
// Strips spaces, tabs and line ends at both ends; an all-blank string gives an empty one.
std::string Trimmed(const std::string& S) {
  const auto First = S.find_first_not_of(" \t\r\n");
  if (First == std::string::npos) return {};
  return S.substr(First, S.find_last_not_of(" \t\r\n") - First + 1);
}

// Folds ASCII A to Z only; every other character must match exactly, and the lengths must be
// equal.
bool SameNameIgnoringCase(std::u16string_view A, std::u16string_view B) {
  auto Lower = [](char16_t C) { return C >= u'A' && C <= u'Z' ? static_cast<char16_t>(C + 32) : C; };
  return A.size() == B.size() &&
         std::equal(A.begin(), A.end(), B.begin(), [&](char16_t X, char16_t Y) { return Lower(X) == Lower(Y); });
}
}  // namespace

// Storages from a previous open are dropped first, so a load that fails partway leaves none from
// the old file. With an adapter store and no stream, the data come from the store's storage list
// for FileName: the first non-storage element named WorkbookStrS (ignoring case) is copied into a
// memory stream and loaded, and the list stays owned by the store. Otherwise OpenWorkbook reads
// the file or stream into a list this file owns.
void TXLSFile::OpenFromFileOrStream(const std::string& FileName, TStream* Stream) {
  const std::u16string StreamName = Utf8ToWide(WorkbookStrS);
  TWorkbook& B = Book();
  FStorages = nullptr;
  FStorageStore = nullptr;
  FOwnStorages.reset();
  FImagesByRow->Clear();
  // A template store stands for files by name; a stream is read itself.
  if (FAdapter && FAdapter->TemplateStore() && !Stream) {
    TXlsBaseTemplateStore* Store = FAdapter->TemplateStore();
    TXlsStorageList& List = Store->StoragesFor(FileName);
    const auto It = std::find_if(List.begin(), List.end(), [&](const std::unique_ptr<TXlsStorage>& E) {
      return E && !E->IsStorage && SameNameIgnoringCase(E->Name, StreamName);
    });
    // No matching element is reported as ErrCantOpenStream with the name that was looked for.
    if (It == List.end()) TbrRaise(ErrCantOpenStream, StreamName);
    TMemoryStream Data;
    Data.WriteBuffer((*It)->Data.data(), static_cast<std::int64_t>((*It)->Data.size()));
    Data.SetPosition(0);
    B.LoadFromStream(Data);
    FStorages = &List;
    FStorageStore = Store;
  } else {
    FOwnStorages = std::make_unique<TXlsStorageList>();
    std::string Name = Trimmed(FileName);
    // Relative names resolve against the current directory. Blank names stay empty, and for a
    // stream no name is passed at all.
    if (!Name.empty() && !Stream) Name = std::filesystem::absolute(Name).string();
    OpenWorkbook(Stream ? std::string() : Name, Stream, B, *FOwnStorages);
    FStorages = FOwnStorages.get();
  }
  // The model's active sheet is 0-based, e.g. model 0 becomes FActiveSheet 1.
  FActiveSheet = B.ActiveSheet() + 1;
}

// Loads the built-in template into the existing workbook instead of reading a file. A SheetCount
// of 0 or 1 keeps the template's sheets; a larger one adds SheetCount - 1 sheets after
// FActiveSheet has been set from the template.
void TXLSFile::NewFile(int SheetCount) {
  TMemoryStream Template;
  const std::span<const std::uint8_t> Bytes = EmptyWorkbookTemplate();
  Template.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
  Template.SetPosition(0);
  // The template is a bare workbook stream: it loads straight into the
  // model, with no other elements to keep.
  TWorkbook& B = Book();
  FStorages = nullptr;
  FStorageStore = nullptr;
  FOwnStorages = std::make_unique<TXlsStorageList>();
  FImagesByRow->Clear();
  B.LoadFromStream(Template);
  FStorages = FOwnStorages.get();
  FActiveSheet = B.ActiveSheet() + 1;
  if (SheetCount > 1) B.InsertSheets(-1, 1, SheetCount - 1);
}

// ---------------------------------------------------------------- sheets

void TXLSFile::InsertSheets(int CopyFrom, int BeforeSheet, int Count) {
  // A CopyFrom below 0 becomes -1 for the model and is passed unshifted; all other CopyFrom and
  // BeforeSheet values are 1-based and shifted down by one.
  Book().InsertSheets(CopyFrom < 0 ? -1 : CopyFrom - 1, BeforeSheet - 1, Count);
}

// Clears values only on worksheets, but selects the active sheet again in either case.
void TXLSFile::ClearSheet() {
  if (TWorkSheet* W = ActiveWorkSheet()) W->ClearValues();
  SelectSheet(FActiveSheet);
}

// Deletes Count sheets starting at the active one. Asking for as many sheets as exist, or more,
// throws ErrNoVisibleSheets, so at least one sheet stays. An active number now past the end moves
// to the last sheet, e.g. with 3 sheets and sheet 3 active, deleting 1 leaves sheet 2 active.
void TXLSFile::DeleteSheets(int Count) {
  TWorkbook& B = Book();
  if (Count >= B.SheetCount()) throw ETbrError(ErrNoVisibleSheets);
  B.DeleteSheets(FActiveSheet - 1, Count);
  if (FActiveSheet > B.SheetCount()) FActiveSheet = B.SheetCount();
}

int TXLSFile::GetSheetCount() { return Book().SheetCount(); }
void TXLSFile::SelectSheet(int Sheet) { Book().SelectSheet(Sheet - 1); }

namespace {
// Row is 0-based here. A row is marked when its first column holds text exactly equal to Mark.
bool RowIsMarked(TWorkSheet& W, int Row, std::u16string_view Mark) {
  const TVariant V = W.Cells().CellList().GetValue(Row, 0).Value;
  return V.IsText() && V.AsText() == Mark;
}

// Removes the row's cells one by one from the last until the row has no list or the list is empty.
// The loop ends only because each SetFormula call removes a cell.
void ClearRowCells(TWorkSheet& W, int Row) {
  TCellList& Cells = W.Cells().CellList();
  while (TCellRecordList* L = Cells.RowCells(Row)) {
    if (L->Count() == 0) break;
    // An empty formula text removes the cell.
    Cells.SetFormula(Row, L->Items(L->Count() - 1)->Column(), {}, u"");
  }
}
}  // namespace

// Walks from the bottom row up, so deleting a row never shifts rows that are still to be checked.
void TXLSFile::DeleteMarkedRows(std::u16string_view Mark) {
  TWorkSheet* W = ActiveWorkSheet();
  if (!W) return;
  for (int r = W->MaxRow() - 1; r >= 0; --r)
    if (RowIsMarked(*W, r, Mark)) Book().DeleteRows(FActiveSheet - 1, r, 1);
}

// Keeps the rows but empties their cells; the bottom-up walk matches DeleteMarkedRows.
void TXLSFile::ClearMarkedRows(std::u16string_view Mark) {
  TWorkSheet* W = ActiveWorkSheet();
  if (!W) return;
  for (int r = W->MaxRow() - 1; r >= 0; --r)
    if (RowIsMarked(*W, r, Mark)) ClearRowCells(*W, r);
}

int TXLSFile::GetRowOutlineLevel(int Row) {
  TWorkSheet* W = ActiveWorkSheet();
  return W ? W->GetRowOutlineLevel(Row - 1) : 0;
}
int TXLSFile::GetColOutlineLevel(int Col) {
  TWorkSheet* W = ActiveWorkSheet();
  return W && ColumnInSheet(Col) ? W->GetColOutlineLevel(Col - 1) : 0;
}
void TXLSFile::SetRowOutlineLevel(int Row, int Level) {
  if (TWorkSheet* W = ActiveWorkSheet()) W->SetRowOutlineLevel(Row - 1, Level);
}
void TXLSFile::SetColOutlineLevel(int Col, int Level) {
  if (TWorkSheet* W = ActiveWorkSheet(); W && ColumnInSheet(Col)) W->SetColOutlineLevel(Col - 1, Level);
}

void TXLSFile::BeginSheet() {}
void TXLSFile::EndSheet(int) {}

// ---------------------------------------------------------------- rows

void TXLSFile::InsertAndCopyRows(int FirstRow, int LastRow, int DestRow, int Count, bool OnlyFormulas) {
  // All row numbers are 1-based and shifted down by one; Count and OnlyFormulas pass through
  // unchanged.
  Book().InsertAndCopyRows(FActiveSheet - 1, FirstRow - 1, LastRow - 1, DestRow - 1, Count, OnlyFormulas);
}

void TXLSFile::DeleteRows(int Row, int Count) { Book().DeleteRows(FActiveSheet - 1, Row - 1, Count); }

// ---------------------------------------------------------------- pictures

void TXLSFile::IndexImages() {
  // Rebuilds the per-row index for the active sheet only, keyed by the 1-based top row of each
  // picture's anchor. It must run again after a sheet change or a picture is added or deleted, or
  // row lookups refer to stale positions.
  FImagesByRow->Clear();
  TWorkSheet* W = ActiveWorkSheet();
  if (!W) return;
  const std::size_t Count = W->Drawing().PictureCount();
  for (std::size_t i = 0; i < Count; ++i)
    FImagesByRow->Add(W->Drawing().GetAnchor(i).Row1 + 1, static_cast<int>(i));
}

void TXLSFile::ParseComments() {}
bool TXLSFile::GetImagesSupported() { return true; }

// NameSheet is 1-based and stored minus one; the globals are both the target and the last argument
// of AddName.
void TXLSFile::AddRange(std::u16string_view Name, std::u16string_view RangeFormula, int NameSheet,
                        int OptionFlags) {
  TWorkbookGlobals& G = Book().Globals();
  G.AddName(TXlsNamedRange{std::u16string(Name), std::u16string(RangeFormula), NameSheet - 1, OptionFlags}, &G);
}

// Row and Index pick the picture as in GetPictureName. The anchor comes back 1-based, and the
// picture kind is written into Info.Kind.
void TXLSFile::GetImage(int Row, int Index, TStream& Stream, TXlsImageInfo& Info) {
  TWorkSheet* W = ActiveWorkSheet();
  if (!W) return;
  const auto i = static_cast<std::size_t>(PictureIndex(*W, *FImagesByRow, Row, Index));
  W->Drawing().SaveImageToStream(i, Stream, Info.Kind);
  Info.Anchor = AnchorFromModel(W->Drawing().GetAnchor(i));
}

// Returns -1 with no worksheet, otherwise the index the drawing gives the new picture. The
// anchor's Flag is passed on its own, next to the shifted corners.
int TXLSFile::AddImage(TConstBytes Picture, TXlsImgTypes Kind, const TClientAnchor& Anchor,
                       std::u16string_view Name) {
  TWorkSheet* W = ActiveWorkSheet();
  if (!W) return -1;
  return static_cast<int>(W->Drawing().AddImage(Picture, Kind, AnchorToModel(Anchor), Anchor.Flag, Name));
}

// Index is 0-based and sheet-wide; the per-row index is not rebuilt here.
void TXLSFile::DeleteImage(int Index) {
  TWorkSheet* W = ActiveWorkSheet();
  if (!W) return;
  CheckIndex(Index, static_cast<int>(W->Drawing().PictureCount()), "ImageIndex");
  W->Drawing().DeleteImage(static_cast<std::size_t>(Index));
}

void TXLSFile::AssignImage(int Index, TConstBytes Picture, TXlsImgTypes Kind) {
  TWorkSheet* W = ActiveWorkSheet();
  if (!W) return;
  CheckIndex(Index, static_cast<int>(W->Drawing().PictureCount()), "ImageIndex");
  W->Drawing().AssignImage(static_cast<std::size_t>(Index), Picture, Kind);
}

TClientAnchor TXLSFile::GetImageAnchor(int Index) {
  TWorkSheet* W = ActiveWorkSheet();
  if (!W) return {};
  CheckIndex(Index, static_cast<int>(W->Drawing().PictureCount()), "ImageIndex");
  return AnchorFromModel(W->Drawing().GetAnchor(static_cast<std::size_t>(Index)));
}

// A corner coordinate of 0 is reported through AnchorToModel before the drawing is changed.
void TXLSFile::SetImageAnchor(int Index, const TClientAnchor& Anchor) {
  TWorkSheet* W = ActiveWorkSheet();
  if (!W) return;
  CheckIndex(Index, static_cast<int>(W->Drawing().PictureCount()), "ImageIndex");
  W->Drawing().SetAnchor(static_cast<std::size_t>(Index), AnchorToModel(Anchor));
}

// Index counts the row's notes in column order. The text is written to the drawing object the note
// refers to, not to the note record.
void TXLSFile::SetCommentText(int Row, int Index, std::u16string_view Text) {
  TWorkSheet* W = ActiveWorkSheet();
  if (!W) return;
  W->Drawing().SetObjText(NoteAt(*W, Row, Index).ObjId(), Text);
}

// Empty text deletes the note if there is one and does nothing otherwise. Non-empty text updates
// an existing note's drawing object, or adds a new comment when the cell has none.
void TXLSFile::SetCellComment(int Row, int Col, std::u16string_view Text) {
  TWorkSheet* W = ActiveWorkSheet();
  if (!W) return;
  const TNoteRecord* Note = Row >= 1 && Col >= 1 ? W->Notes().Find(Row - 1, Col - 1) : nullptr;
  if (Text.empty()) {
    if (Note) W->Notes().DeleteNote(Row - 1, Col - 1);
  } else if (Note) {
    W->Drawing().SetObjText(Note->ObjId(), Text);
  } else {
    W->Notes().AddNewComment(Row - 1, Col - 1, Text, W->Drawing());
  }
}

std::u16string TXLSFile::GetCellComment(int Row, int Col) {
  TWorkSheet* W = ActiveWorkSheet();
  return W ? W->Notes().GetText(Row - 1, Col - 1) : std::u16string();
}

// ---------------------------------------------------------------- cells inside the chosen range

int TXLSFile::GetRangeColCount(int Row) {
  // Counts the columns of the range chosen by SelectRange, but only for rows holding at least one
  // cell, e.g. 0-based range columns 2 to 4 give 3, and an empty row gives 0.
  TWorkSheet* W = ActiveWorkSheet();
  if (!W || Row < 1) return 0;
  const TCellRecordList* Cells = W->Cells().CellList().RowCells(Row - 1);
  return Cells && Cells->Count() > 0 ? FRangeLastCol - FRangeFirstCol + 1 : 0;
}

// Col is added to the 0-based first range column, so Col 1 addresses the range's first column as a
// 1-based sheet column, e.g. with FRangeFirstCol 2, Col 1 reads sheet column 3.
TVariant TXLSFile::GetRangeCellValue(int Row, int Col) { return GetCellValue(Row, Col + FRangeFirstCol); }
void TXLSFile::SetRangeCellValue(int Row, int Col, const TVariant& Value) {
  SetCellValue(Row, Col + FRangeFirstCol, Value);
}
TXlsCellValue TXLSFile::GetRangeCellValueX(int Row, int Col) { return GetCellValueX(Row, Col + FRangeFirstCol); }
void TXLSFile::SetRangeCellValueX(int Row, int Col, const TXlsCellValue& Value) {
  SetCellValueX(Row, Col + FRangeFirstCol, Value);
}
TVariant TXLSFile::GetRangeCellValueRich(int Row, int Col, TRTFRunList& Runs) {
  return GetCellValueRich(Row, Col + FRangeFirstCol, Runs);
}
std::u16string TXLSFile::GetRangeCellFormula(int Row, int Col) { return GetCellFormula(Row, Col + FRangeFirstCol); }

// ---------------------------------------------------------------- rich text

TVariant TXLSFile::GetCellValueRich(int Row, int Col, TRTFRunList& Runs) {
  // Runs is emptied first, so it holds nothing when no worksheet is active. The model fills it
  // with 0-based positions, which RunsUp turns into 1-based ones.
  Runs.clear();
  TWorkSheet* W = ActiveWorkSheet();
  if (!W) return {};
  TVariant V = W->Cells().CellList().GetValue(Row - 1, Col - 1, &Runs).Value;
  RunsUp(Runs);
  return V;
}

// Run positions are shifted back to 0-based in a copy before the model stores them.
void TXLSFile::SetCellValueRich(int Row, int Col, const TVariant& Value, const TRTFRunList& Runs) {
  TWorkSheet* W = ActiveWorkSheet();
  if (!W) return;
  TXlsCellValue V;
  V.Value = Value;
  W->Cells().CellList().SetValue(Row - 1, Col - 1, V, RunsDown(Runs));
}

void TXLSFile::AssignRichText(int Row, int Col, std::u16string_view Text, const TRTFRunList& Runs) {
  SetCellValueRich(Row, Col, TVariant(std::u16string(Text)), Runs);
}

// ---------------------------------------------------------------- extent

int TXLSFile::GetMaxRow() {
  TWorkSheet* W = ActiveWorkSheet();
  return W ? W->MaxRow() : 0;
}

int TXLSFile::GetMaxCol() {
  TWorkSheet* W = ActiveWorkSheet();
  return W ? W->MaxCol() : 0;
}

// A row is empty when the row list has no record for it; rows below 1, or no worksheet, count as
// empty.
bool TXLSFile::GetIsEmptyRow(int Row) {
  TWorkSheet* W = ActiveWorkSheet();
  return !W || Row < 1 || !W->Cells().RowList().HasRow(Row - 1);
}

namespace {
// Gives null for no worksheet, rows below 1 or rows without cells. Otherwise it gives the row's
// cells, sorted in place by column so positions follow column order.
TCellRecordList* PresentCells(TWorkSheet* W, int Row) {
  if (!W || Row < 1) return nullptr;
  TCellRecordList* Cells = W->Cells().CellList().RowCells(Row - 1);
  if (!Cells || Cells->Count() == 0) return nullptr;
  Cells->Sort();
  return Cells;
}
}  // namespace

// Index is the 1-based position among the row's present cells; the result is that cell's 1-based
// column. E.g. with cells in 0-based columns 1 and 4, Index 2 gives 5.
int TXLSFile::GetColByIndex(int Row, int Index) {
  TCellRecordList* Cells = PresentCells(ActiveWorkSheet(), Row);
  if (!Cells) return 0;
  CheckIndex(Index - 1, static_cast<int>(Cells->Count()), "ColByIndex");
  return Cells->Items(static_cast<std::size_t>(Index - 1))->Column() + 1;
}

int TXLSFile::GetColIndexCount(int Row) {
  TCellRecordList* Cells = PresentCells(ActiveWorkSheet(), Row);
  return Cells ? static_cast<int>(Cells->Count()) : 0;
}

int TXLSFile::GetColIndex(int Row, int Col) {
  TCellRecordList* Cells = PresentCells(ActiveWorkSheet(), Row);
  if (!Cells) return 0;
  // Cells of columns up to Col (0-based Col - 1): Find gives the first cell
  // of a column or the place one would take.
  if (Col < 1) return 1;
  // Worked example: with cells at 0-based columns 1 and 4, Col 5 finds column 4 at index 1, giving
  // 1 + 1 + 1 = 3; Col 3 does not find column 2 and gets place 1, giving 2.
  std::size_t Index = 0;
  const bool Found = Cells->Find(static_cast<std::uint32_t>(Col - 1), Index);
  return static_cast<int>(Index) + (Found ? 1 : 0) + 1;
}

// Stores the name's 0-based column limits, raising negative values to 0; they offset the
// range-cell accessors above.
void TXLSFile::SelectRange(int NameIndex) {
  const TNameRecord& N = NameAt(Book(), NameIndex);
  FRangeFirstCol = std::max(N.FirstCol(), 0);
  FRangeLastCol = std::max(N.LastCol(), 0);
}

// FRangeFirstCol is 0-based, so one is added for the caller.
int TXLSFile::GetRangeFirstCol() { return FRangeFirstCol + 1; }
void TXLSFile::SelectRangeDone() {}
void TXLSFile::AssignCellValue(int Row, int Col, const TVariant& Value) { SetCellValue(Row, Col, Value); }
void TXLSFile::CellValueAssigned() {}
// Checks the range of the 1-based sheet number; anything outside reads false.
bool TXLSFile::IsWorksheet(int Sheet) {
  TWorkbook& B = Book();
  return Sheet >= 1 && Sheet <= B.SheetCount() && B.IsWorkSheet(Sheet - 1);
}

// ---------------------------------------------------------------- format lists

int TXLSFile::FindNumberFormat(std::u16string_view Format) {
  // Workbook formats are searched first and return their own format index; then the built-in
  // formats 0 to 49 are tried by position. The result is -1 when neither matches.
  TFormatRecordList& Formats = Book().Globals().Formats();
  for (std::size_t i = 0; i < Formats.Count(); ++i)
    if (Formats.Items(i)->FormatText() == Format) return Formats.Items(i)->FormatIndex();
  for (int i = 0; i < 50; ++i)
    if (GetBuiltInFormat(i) == Format) return i;
  return -1;
}

// One more than the number of records, because the caller's numbering skips font 4.
int TXLSFile::GetFontCount() { return static_cast<int>(Book().Globals().Fonts().Count()) + 1; }
int TXLSFile::GetFormatCount() { return static_cast<int>(Book().Globals().XF().Count()); }

// An identical existing XF is reused, so repeated calls with the same format return the same index
// and the list does not grow.
int TXLSFile::AddFormat(const TTbrFormat& Format) {
  TWorkbookGlobals& G = Book().Globals();
  std::unique_ptr<TXFRecord> New = TXFRecord::CreateFromFormat(Format, G.Fonts(), G.Formats());
  const int Found = G.XF().FindXF(*New);
  if (Found >= 0) return Found;
  return static_cast<int>(G.XF().Add(std::move(New)));
}

// Maps a list position to the caller's numbering, which skips 4: positions 0 to 3 stay, and
// position 4 becomes 5. The first match wins.
int TXLSFile::FindFont(const TTbrFont& Font) {
  const TFontRecordList& Fonts = Book().Globals().Fonts();
  for (std::size_t p = 0; p < Fonts.Count(); ++p)
    if (Fonts.Items(p)->GetFont() == Font) return p < 4 ? static_cast<int>(p) : static_cast<int>(p) + 1;
  return -1;
}

// ---------------------------------------------------------------- ranges of cells

void TXLSFile::CopyValues(const TXlsCellRange& Source, int DestRow, int DestCol, bool Move) {
  // Empty or inverted source ranges do nothing.
  TWorkSheet* W = ActiveWorkSheet();
  if (!W || Source.Right < Source.Left || Source.Bottom < Source.Top) return;
  TCellList& Cells = W->Cells().CellList();
  const TXlsCellRange S = RangeDown(Source);
  // Everything is read first, so that overlapping ranges copy what was there.
  struct TItem {
    int Row, Col;
    TXlsCellValue Value;
    TRTFRunList Runs;
  };
  std::vector<TItem> Items;
  for (int r = S.Top; r <= S.Bottom; ++r) {
    const TCellRecordList* L = r >= 0 ? Cells.RowCells(r) : nullptr;
    if (!L) continue;
    for (std::size_t i = 0; i < L->Count(); ++i) {
      const int c = L->Items(i)->Column();
      if (c < S.Left || c > S.Right) continue;
      TItem It{r, c, {}, {}};
      It.Value = Cells.GetValue(r, c, &It.Runs);
      Items.push_back(std::move(It));
    }
  }
  // The offsets map a 0-based source cell to its destination, e.g. a source top at 1-based row 2
  // (0-based 1) with DestRow 5 gives RowOffset 3.
  const int RowOffset = DestRow - 1 - S.Top;
  const int ColOffset = DestCol - 1 - S.Left;
  // A move first removes the source cells the destination will not cover; the covered ones are
  // overwritten by the write loop below. Every cell is written as a value, because IsFormula is
  // cleared.
  if (Move) {
    const TXlsCellRange D{S.Left + ColOffset, S.Top + RowOffset, S.Right + ColOffset, S.Bottom + RowOffset};
    for (const TItem& It : Items) {
      const bool Covered = It.Row >= D.Top && It.Row <= D.Bottom && It.Col >= D.Left && It.Col <= D.Right;
      if (!Covered) Cells.SetFormula(It.Row, It.Col, {}, u"");
    }
  }
  for (TItem& It : Items) {
    It.Value.IsFormula = false;
    Cells.SetValue(It.Row + RowOffset, It.Col + ColOffset, It.Value, It.Runs);
  }
}

void TXLSFile::CopyRange(const TXlsCellRange& Source, int DestRow, int DestCol) {
  CopyValues(Source, DestRow, DestCol, false);
}

void TXLSFile::MoveRange(const TXlsCellRange& Source, int DestRow, int DestCol) {
  CopyValues(Source, DestRow, DestCol, true);
}

int TXLSFile::GetUsedRangeCount() {
  TWorkSheet* W = ActiveWorkSheet();
  return W ? static_cast<int>(W->Ranges().Count()) : 0;
}

// Copies rows 1 to the last row and columns 1 to the last column of the active sheet, as a {Left,
// Top, Right, Bottom} range.
void TXLSFile::CopyUsedAreaToClipboard() { CopyToClipboard({1, 1, GetMaxCol(), GetMaxRow()}); }
void TXLSFile::PrepareHyperLinks() {}

// ---------------------------------------------------------------- hyperlinks

namespace {
// Hyperlink indexes are 0-based and checked against the sheet's list.
THLinkRecord& LinkAt(TWorkSheet& W, int Index) {
  CheckIndex(Index, static_cast<int>(W.HLinks().Count()), "HyperLinkIndex");
  return *W.HLinks().Items(static_cast<std::size_t>(Index));
}
}  // namespace

int TXLSFile::GetHyperLinkCount() {
  TWorkSheet* W = ActiveWorkSheet();
  return W ? static_cast<int>(W->HLinks().Count()) : 0;
}

THyperLink TXLSFile::GetHyperLink(int Index) {
  TWorkSheet* W = ActiveWorkSheet();
  return W ? LinkAt(*W, Index).GetProperties() : THyperLink{};
}

// Uses the same size bookkeeping as SetNameLimit: the list's total changes by however much the
// record grew or shrank.
void TXLSFile::SetHyperLink(int Index, const THyperLink& Link) {
  TWorkSheet* W = ActiveWorkSheet();
  if (!W) return;
  THLinkRecord& L = LinkAt(*W, Index);
  const std::int64_t Before = L.TotalSize();
  L.SetProperties(Link);
  W->HLinks().AdjustTotalSize(L.TotalSize() - Before);
}

TXlsCellRange TXLSFile::GetHyperLinkCellRange(int Index) {
  TWorkSheet* W = ActiveWorkSheet();
  return W ? RangeUp(LinkAt(*W, Index).CellRange()) : TXlsCellRange{};
}

void TXLSFile::SetHyperLinkCellRange(int Index, const TXlsCellRange& Range) {
  if (TWorkSheet* W = ActiveWorkSheet()) LinkAt(*W, Index).SetCellRange(RangeDown(Range));
}

void TXLSFile::AddHyperLink(const TXlsCellRange& Range, const THyperLink& Link) {
  if (TWorkSheet* W = ActiveWorkSheet()) W->HLinks().Add(THLinkRecord::CreateNew(RangeDown(Range), Link));
}

// LinkAt runs here only for its index check before Delete.
void TXLSFile::DeleteHyperLink(int Index) {
  TWorkSheet* W = ActiveWorkSheet();
  if (!W) return;
  LinkAt(*W, Index);
  W->HLinks().Delete(static_cast<std::size_t>(Index));
}

// ---------------------------------------------------------------- page breaks

int TXLSFile::GetHPageBreakCount() {
  TWorkSheet* W = ActiveWorkSheet();
  return W ? static_cast<int>(W->HPageBreaks().Count()) : 0;
}
bool TXLSFile::HasHPageBreak(int Row) {
  TWorkSheet* W = ActiveWorkSheet();
  return W && W->HPageBreaks().HasBreak(Row - 1);
}
void TXLSFile::AddHPageBreak(int Row) {
  if (TWorkSheet* W = ActiveWorkSheet()) W->AddHPageBreak(Row - 1);
}
int TXLSFile::GetVPageBreakCount() {
  TWorkSheet* W = ActiveWorkSheet();
  return W ? static_cast<int>(W->VPageBreaks().Count()) : 0;
}
bool TXLSFile::HasVPageBreak(int Col) {
  TWorkSheet* W = ActiveWorkSheet();
  return W && W->VPageBreaks().HasBreak(Col - 1);
}
void TXLSFile::AddVPageBreak(int Col) {
  if (TWorkSheet* W = ActiveWorkSheet()) W->AddVPageBreak(Col - 1);
}

// ---------------------------------------------------------------- panes

void TXLSFile::FreezePanes(int Row, int Col) {
  if (TSheet* S = ActiveSheetObject()) S->FreezePanes(Row - 1, Col - 1);
}

// Row and Col are left untouched when no sheet is active; otherwise they come back 1-based.
void TXLSFile::GetFrozenPanes(int& Row, int& Col) {
  TSheet* S = ActiveSheetObject();
  if (!S) return;
  S->GetFrozenPanes(Row, Col);
  ++Row;
  ++Col;
}

// X and Y pass through without shifting, unlike the row and column given to FreezePanes.
void TXLSFile::SplitWindow(int X, int Y) {
  if (TSheet* S = ActiveSheetObject()) S->SplitWindow(X, Y);
}

void TXLSFile::GetSplitWindow(int& X, int& Y) {
  if (TSheet* S = ActiveSheetObject()) S->GetSplitWindow(X, Y);
}
