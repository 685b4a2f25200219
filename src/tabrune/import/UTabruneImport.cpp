/*
 * Forwards each call to the TExcelFile held in FFile; Open first checks that one exists. StartFile
 * is the one place a file object is made. It needs the adapter, closes any previous file, and has
 * the adapter create a new file with an empty workbook, which OpenStream, NewFile or the text
 * loader then fills. The component links itself to its adapter, and AdapterRemoved clears the
 * plain pointer when the adapter goes first.
 */
#include "UTabruneImport.h"

#include "UTbrMessages.h"

TTabruneImport::TTabruneImport() = default;

TTabruneImport::~TTabruneImport() {
  CloseFile();
  // Unlinking here leaves the adapter no link to this component once it is destroyed.
  if (FAdapter) FAdapter->Unlink(*this);
}

void TTabruneImport::SetAdapter(TExcelAdapter* Adapter) {
  // The old adapter is unlinked before the new one is linked, so the component is linked to at
  // most one adapter.
  if (Adapter == FAdapter) return;
  if (FAdapter) FAdapter->Unlink(*this);
  FAdapter = Adapter;
  if (FAdapter) FAdapter->Link(*this);
}

void TTabruneImport::AdapterRemoved(TExcelAdapter& Adapter) {
  // Only the removal of the current adapter clears the pointer, and the open file stays open.
  if (&Adapter == FAdapter) FAdapter = nullptr;
}

TExcelFile& TTabruneImport::Open() {
  // The forwarding methods go through here, so with no file each one raises ErrNoOpenFile instead
  // of dereferencing null.
  if (!FFile) throw ETbrError(ErrNoOpenFile);
  return *FFile;
}

// ---------------------------------------------------------------- sheets

int TTabruneImport::GetActiveSheet() { return Open().GetActiveSheet(); }

void TTabruneImport::SetActiveSheet(int Sheet) {
  TExcelFile& F = Open();
  F.SetActiveSheet(Sheet);
  F.SelectSheet(Sheet);
}

int TTabruneImport::GetSheetCount() { return Open().GetSheetCount(); }
std::u16string TTabruneImport::GetActiveSheetName() { return Open().GetActiveSheetName(); }

// ---------------------------------------------------------------- cells

TVariant TTabruneImport::GetCellValue(int Row, int Col) { return Open().GetCellValue(Row, Col); }
void TTabruneImport::SetCellValue(int Row, int Col, const TVariant& Value) { Open().SetCellValue(Row, Col, Value); }

TVariant TTabruneImport::GetCellValueRich(int Row, int Col, TRTFRunList& Runs) {
  TExcelFile& F = Open();
  // Runs left from an earlier cell do not stay in the caller's list.
  Runs.clear();
  return F.GetCellValueRich(Row, Col, Runs);
}

bool TTabruneImport::GetCellIsFormula(int Row, int Col) { return Open().GetCellValueX(Row, Col).IsFormula; }
int TTabruneImport::GetCellXF(int Row, int Col) { return Open().GetCellValueX(Row, Col).XF; }
void TTabruneImport::SetCellString(int Row, int Col, std::u16string_view Text) {
  Open().SetCellString(Row, Col, Text, nullptr);
}
int TTabruneImport::GetMaxRow() { return Open().GetMaxRow(); }
int TTabruneImport::GetMaxCol() { return Open().GetMaxCol(); }
bool TTabruneImport::GetIsEmptyRow(int Row) { return Open().GetIsEmptyRow(Row); }
int TTabruneImport::GetColIndexCount(int Row) { return Open().GetColIndexCount(Row); }

int TTabruneImport::GetColByIndex(int Row, int Index) {
  TExcelFile& F = Open();
  const int Count = F.GetColIndexCount(Row);
  // The error names the allowed range 1..Count. For a row with no cells, Count is 0 and every
  // Index fails.
  if (Index < 1 || Index > Count) TbrRaise(ErrIndexOutOfBounds, Index, "ColByIndex", 1, Count);
  return F.GetColByIndex(Row, Index);
}

int TTabruneImport::GetColIndex(int Row, int Col) { return Open().GetColIndex(Row, Col); }

// ---------------------------------------------------------------- sizes

int TTabruneImport::GetColumnWidth(int Col) { return Open().GetColumnWidth(Col); }
void TTabruneImport::SetColumnWidth(int Col, int Width) { Open().SetColumnWidth(Col, Width); }
int TTabruneImport::GetRowHeight(int Row) { return Open().GetRowHeight(Row); }
void TTabruneImport::SetRowHeight(int Row, int Height) { Open().SetRowHeight(Row, Height); }
bool TTabruneImport::GetColumnHidden(int Col) { return Open().GetColumnHidden(Col); }
bool TTabruneImport::GetRowHidden(int Row) { return Open().GetRowHidden(Row); }
int TTabruneImport::GetDefaultColWidth() { return Open().GetDefaultColWidth(); }
int TTabruneImport::GetDefaultRowHeight() { return Open().GetDefaultRowHeight(); }
bool TTabruneImport::GetAutoRowHeight(int Row) { return Open().GetAutoRowHeight(Row); }

// ---------------------------------------------------------------- formats

int TTabruneImport::GetColumnFormat(int Col) { return Open().GetColumnFormat(Col); }
int TTabruneImport::GetRowFormat(int Row) { return Open().GetRowFormat(Row); }

void TTabruneImport::GetCellFormatDef(int Row, int Col, TTbrFormat& Format) {
  TExcelFile& F = Open();
  // The lookup falls back from the cell to its row, then to its column. A row format of 0 counts
  // as none, like -1. For example, cell XF -1, row format 0 and column format 7 give format 7. If
  // all three are -1 the result is 15, which becomes 0 when the workbook has 15 or fewer formats.
  int XF = F.GetCellValueX(Row, Col).XF;
  if (XF < 0) XF = F.GetRowFormat(Row);
  if (XF < 1) XF = F.GetColumnFormat(Col);
  if (XF < 0) XF = 15;
  // An index the workbook does not have (a damaged file, or one with fewer
  // than 16 formats) is painted with format 0.
  if (XF >= F.GetFormatCount()) XF = 0;
  Format = F.GetFormat(XF);
}

TTbrFormat TTabruneImport::GetCellFormat(int Row, int Col) {
  TTbrFormat Format;
  GetCellFormatDef(Row, Col, Format);
  return Format;
}

int TTabruneImport::GetFontListCount() { return Open().GetFontCount(); }

void TTabruneImport::GetFontList(int Index, TTbrFont& Font) {
  TExcelFile& F = Open();
  const int Count = F.GetFontCount();
  // With no fonts the reported range reads 0..-1, and every Index fails.
  if (Index < 0 || Index >= Count) TbrRaise(ErrIndexOutOfBounds, Index, "FontList", 0, Count - 1);
  Font = F.GetFont(Index);
}

TTbrFont TTabruneImport::GetFont(int Index) {
  TTbrFont Font;
  GetFontList(Index, Font);
  return Font;
}

int TTabruneImport::GetFormatListCount() { return Open().GetFormatCount(); }

void TTabruneImport::GetFormatList(int Index, TTbrFormat& Format) {
  TExcelFile& F = Open();
  const int Count = F.GetFormatCount();
  if (Index < 0 || Index >= Count) TbrRaise(ErrIndexOutOfBounds, Index, "FormatList", 0, Count - 1);
  Format = F.GetFormat(Index);
}

std::uint32_t TTabruneImport::GetColorPalette(int Index) { return Open().GetColorPalette(Index); }
bool TTabruneImport::GetShowGridLines() { return Open().GetShowGridLines(); }
bool TTabruneImport::GetShowRowColHeaders() { return Open().GetShowRowColHeaders(); }
bool TTabruneImport::GetOptions1904Dates() { return Open().GetOptions1904Dates(); }

void TTabruneImport::GetCellMergedBounds(int Row, int Col, TXlsCellRange& Bounds) {
  Bounds = Open().GetCellMergedBounds(Row, Col);
}

// ---------------------------------------------------------------- pictures

int TTabruneImport::GetImageCount() { return Open().GetImageCount(-1); }

void TTabruneImport::GetImage(int Index, TStream& Stream, TXlsImgTypes& Kind, TClientAnchor& Anchor) {
  TXlsImageInfo Info;
  // -1 selects the active sheet, as in GetImageCount. Only the kind and the anchor of the info are
  // passed back.
  Open().GetImage(-1, Index, Stream, Info);
  Kind = Info.Kind;
  Anchor = Info.Anchor;
}

bool TTabruneImport::GetImagesSupported() { return Open().GetImagesSupported(); }

// ---------------------------------------------------------------- clipboard

void TTabruneImport::CopyToClipboard(const TXlsCellRange& Range) { Open().CopyToClipboard(Range); }
void TTabruneImport::PasteFromClipboard(int Row, int Col) { Open().PasteFromClipboard(Row, Col); }

// ---------------------------------------------------------------- opening

TExcelFile& TTabruneImport::StartFile() {
  // The adapter is checked before CloseFile, so a missing adapter leaves the open file open.
  if (!FAdapter) throw ETbrError(ErrNoAdapter);
  CloseFile();
  FFile = FAdapter->CreateFile();
  FFile->CreateWorkbook();
  return *FFile;
}

void TTabruneImport::OpenStream(TStream& Stream) { StartFile().OpenStream(Stream); }

void TTabruneImport::NewFile(int SheetCount) {
  TExcelFile& F = StartFile();
  F.NewFile(SheetCount);
  const int Active = F.GetActiveSheet();
  // An active sheet past the sheet count selects tab 1 instead. For example, active sheet 3 in a
  // one-sheet workbook selects 1. The active sheet itself is not changed.
  F.SelectSheet(Active > F.GetSheetCount() ? 1 : Active);
}

TTextDelimResult TTabruneImport::LoadFromTextDelim(TStream& Stream, char16_t Delimiter, int LastFormattedColumn,
                                                    std::span<const std::uint8_t> ColumnFormats) {
  // NewFile replaces any open file, so FFile is set when the free LoadFromTextDelim reads into it.
  NewFile(3);
  return ::LoadFromTextDelim(Stream, *FFile, Delimiter, LastFormattedColumn, ColumnFormats, 1, 1);
}

TTextDelimResult TTabruneImport::OpenTextDelim(TStream& Stream, char16_t Delimiter) {
  return LoadFromTextDelim(Stream, Delimiter, -1, {});
}

// These two skip Open, so with no file they give an empty string instead of raising.
std::string TTabruneImport::LeftOutText() { return FFile ? ::LeftOutText(FFile->GetLeftOut()) : std::string(); }
std::string TTabruneImport::NotShownText() { return FFile ? ::NotShownText(FFile->GetNotShown()) : std::string(); }

void TTabruneImport::CloseFile() {
  FFileName.clear();
  if (!FFile) return;
  // FFile is emptied before the file is closed, so it is null even when CloseFile or FreeWorkbook
  // throws. The local pointer still destroys the object.
  std::unique_ptr<TExcelFile> File = std::move(FFile);
  File->CloseFile();
  File->FreeWorkbook();
}
