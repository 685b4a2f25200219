/*
 * Implements the sheet base's settings on top of its records, and the sheets that keep one plain
 * record list. TSheet answers window, pane, zoom and print queries through pointers into its own
 * records, which CacheRecord sets by record id. Most getters fall back to a fixed default when
 * their record is absent, and most setters then do nothing; margins and zoom instead make the
 * record. TRecordsSheet reads a chart or unsupported substream into one list, attaching LABELSST
 * cells to the shared string table and keeping BOF, EOF, DIMENSIONS and CODENAME apart. It writes
 * them back as BOF, records, CODENAME, EOF. After a copy, FixCachePointers must run, or the cached
 * pointers would still point into the source sheet's records.
 */
#include "UXlsSheet.h"

#include <algorithm>
#include <cstring>

#include "UTbrMessages.h"
#include "UXlsRecordLoader.h"

// ---------------------------------------------------------------- the base

void TSheet::ClearReferences() {
  // Only the cached pointers are reset; the records belong to the record lists and are not freed
  // here.
  FWindow2 = nullptr;
  FPageHeader = FPageFooter = nullptr;
  FPrintGridLines = nullptr;
  FLeftMargin = FRightMargin = FTopMargin = FBottomMargin = nullptr;
  FSetup = nullptr;
  FPls = nullptr;
  FWsBool = nullptr;
  FZoom = nullptr;
  FGuts = nullptr;
  FPane = nullptr;
  FRefMode = nullptr;
}

// The records are cleared before the pointers are dropped, so no reference outlives its record;
// the kept DIMENSIONS bytes go back to zeros.
void TSheet::Clear() {
  TBaseSection::Clear();
  ClearReferences();
  FCodeNameRecord.reset();
  FSheetDimensions.fill(0);
}

void TSheet::CacheRecord(TBaseRecord* R) {
  // The classes are those the record class table makes for these ids.
  switch (R->Id()) {
    // A record of this id but of another class makes dynamic_cast give nullptr, so the reference
    // is cleared rather than misused.
    case xlr::WINDOW2: FWindow2 = dynamic_cast<TWindow2Record*>(R); break;
    case xlr::SCL: FZoom = dynamic_cast<TSCLRecord*>(R); break;
    case xlr::HEADER: FPageHeader = dynamic_cast<TPageHeaderFooterRecord*>(R); break;
    case xlr::FOOTER: FPageFooter = dynamic_cast<TPageHeaderFooterRecord*>(R); break;
    case xlr::PRINTGRIDLINES: FPrintGridLines = dynamic_cast<TPrintGridLinesRecord*>(R); break;
    case xlr::LEFTMARGIN: FLeftMargin = dynamic_cast<TMarginRecord*>(R); break;
    case xlr::RIGHTMARGIN: FRightMargin = dynamic_cast<TMarginRecord*>(R); break;
    case xlr::TOPMARGIN: FTopMargin = dynamic_cast<TMarginRecord*>(R); break;
    case xlr::BOTTOMMARGIN: FBottomMargin = dynamic_cast<TMarginRecord*>(R); break;
    case xlr::SETUP: FSetup = dynamic_cast<TSetupRecord*>(R); break;
    case xlr::PLS: FPls = dynamic_cast<TPlsRecord*>(R); break;
    case xlr::WSBOOL: FWsBool = dynamic_cast<TWsBoolRecord*>(R); break;
    case xlr::PANE: FPane = dynamic_cast<TPaneRecord*>(R); break;
    case xlr::GUTS: FGuts = dynamic_cast<TGutsRecord*>(R); break;
    case xlr::REFMODE: FRefMode = dynamic_cast<TRefModeRecord*>(R); break;
    default: break;
  }
}

void TSheet::CacheRecords(const TBaseRecordList& List) {
  for (std::size_t i = 0; i < List.Count(); ++i) CacheRecord(List.Items(i));
}

// A 10-byte DIMENSIONS fills bytes 0..9 and leaves 10..13 at zero; a 20-byte one is cut to 14.
void TSheet::SetDimensions(const TBaseRecord& Record) {
  FSheetDimensions.fill(0);
  const std::size_t N = std::min(Record.DataSize(), FSheetDimensions.size());
  if (N > 0) std::memcpy(FSheetDimensions.data(), Record.Data().data(), N);
}

// The base searches only MarginRecords(); a record held in any other list gives nullptr, and its
// list's size is then not adjusted.
TBaseRecordList* TSheet::ListOf(const TBaseRecord* Record) {
  TBaseRecordList* List = MarginRecords();
  return List && List->IndexOf(Record) >= 0 ? List : nullptr;
}

void TSheet::CopyBaseTo(TSheet& Copy) const {
  if (sBOF) Copy.sBOF = sBOF->Clone();
  if (sEOF) Copy.sEOF = sEOF->Clone();
  Copy.FSheetDimensions = FSheetDimensions;
}

// SetText returns how many bytes the record grew or shrank by (say +6 for six more bytes); the
// owning list adds that to its total so its size stays right.
void TSheet::SetHeaderFooterText(TPageHeaderFooterRecord* Record, std::u16string_view Text) {
  if (!Record) return;
  TBaseRecordList* List = ListOf(Record);
  const std::int64_t Delta = Record->SetText(Text);
  if (List) List->AdjustTotalSize(Delta);
}

// Replaces any CODENAME record the sheet had.
void TSheet::SetCodeName(std::u16string_view Name) { FCodeNameRecord = TCodeNameRecord::CreateNew(Name); }

TMarginRecord* TSheet::Margin(std::uint16_t Id) const {
  switch (Id) {
    case xlr::LEFTMARGIN: return FLeftMargin;
    case xlr::RIGHTMARGIN: return FRightMargin;
    case xlr::TOPMARGIN: return FTopMargin;
    case xlr::BOTTOMMARGIN: return FBottomMargin;
    default: return nullptr;
  }
}

// ---- window

void TSheet::SetWindowOption(std::uint16_t Bit, bool Value) {
  if (FWindow2) FWindow2->SetOption(Bit, Value);
}

void TSheet::SetSelected(bool Value) {
  if (!FWindow2) return;
  FWindow2->SetOption(w2Selected, Value);
  FWindow2->SetOption(w2Shown, Value);
}

// Moves the active pane off one the splits do not make: pane 0 with RowSplit 5 and ColSplit 0
// becomes 2, with neither split it becomes 3; pane 1 without a column split and pane 2 without a
// row split become 3.
void TSheet::CorrectActivePane() {
  if (!FPane) return;
  const int Active = FPane->ActivePane();
  const bool V = FPane->ColSplit() > 0, H = FPane->RowSplit() > 0;
  if (Active == 0 && !V) FPane->SetActivePane(H ? 2 : 3);
  else if (Active == 0 && !H) FPane->SetActivePane(1);
  else if (Active == 1 && !V) FPane->SetActivePane(3);
  else if (Active == 2 && !H) FPane->SetActivePane(3);
}

// Row and Col both 0 clear the frozen bits and ask for no PANE record; if none is left, nothing
// more is set.
void TSheet::FreezePanes(int Row, int Col) {
  const bool Frozen = Row > 0 || Col > 0;
  SetWindowOption(w2Frozen, Frozen);
  SetWindowOption(w2FrozenNoSplit, Frozen);
  SetPaneRecord(Frozen);
  if (!FPane) return;
  FPane->SetRowSplit(Row);
  // The first visible row is only ever raised: Row 3 lifts it from 1 to 3, but a first visible row
  // of 10 stays 10; columns work alike.
  if (std::max(Row, 1) > FPane->FirstVisibleRow()) FPane->SetFirstVisibleRow(std::max(Row, 1));
  FPane->SetColSplit(Col);
  if (std::max(Col, 1) > FPane->FirstVisibleCol()) FPane->SetFirstVisibleCol(std::max(Col, 1));
  CorrectActivePane();
}

// Splitting always clears both frozen bits; X and Y are stored as given, and the first visible row
// and column are held at 1 or more.
void TSheet::SplitWindow(int X, int Y) {
  const bool Split = X >= 1 || Y >= 1;
  SetWindowOption(w2Frozen, false);
  SetWindowOption(w2FrozenNoSplit, false);
  SetPaneRecord(Split);
  if (!FPane) return;
  FPane->SetColSplit(X);
  FPane->SetRowSplit(Y);
  if (FPane->FirstVisibleRow() < 1) FPane->SetFirstVisibleRow(1);
  if (FPane->FirstVisibleCol() < 1) FPane->SetFirstVisibleCol(1);
  CorrectActivePane();
}

void TSheet::GetFrozenPanes(int& Row, int& Col) const {
  Row = Col = 0;
  // IsFrozen is true without WINDOW2, so with no WINDOW2 both the frozen and the split getters
  // give zeros.
  if (!FPane || !IsFrozen()) return;
  Row = FPane->RowSplit();
  Col = FPane->ColSplit();
}

void TSheet::GetSplitWindow(int& X, int& Y) const {
  X = Y = 0;
  if (!FPane || IsFrozen()) return;
  X = FPane->ColSplit();
  Y = FPane->RowSplit();
}

void TSheet::SetZoom(int Value) {
  // AddZoomRecord is a no-op in the base, so a sheet kind that makes no SCL record keeps no zoom.
  if (!FZoom) AddZoomRecord();
  if (FZoom) FZoom->SetZoom(Value);
}

// ---- printing

TXlsMargins TSheet::GetMargins() const {
  TXlsMargins M;
  M.Left = FLeftMargin ? FLeftMargin->Value() : DefaultSideMargin;
  M.Right = FRightMargin ? FRightMargin->Value() : DefaultSideMargin;
  M.Top = FTopMargin ? FTopMargin->Value() : DefaultTopMargin;
  M.Bottom = FBottomMargin ? FBottomMargin->Value() : DefaultTopMargin;
  // The header and footer margins live in SETUP, not in margin records; without SETUP they read as
  // 0.
  M.Header = FSetup ? FSetup->GetDouble(TSetupRecord::HeaderMargin) : 0;
  M.Footer = FSetup ? FSetup->GetDouble(TSetupRecord::FooterMargin) : 0;
  return M;
}

void TSheet::SetMargins(const TXlsMargins& Margins) {
  // New records are made in this order; each search below finds the margin inserted just before,
  // so new margins follow one another in it.
  const std::pair<std::uint16_t, double> Values[] = {{xlr::LEFTMARGIN, Margins.Left},
                                                     {xlr::TOPMARGIN, Margins.Top},
                                                     {xlr::RIGHTMARGIN, Margins.Right},
                                                     {xlr::BOTTOMMARGIN, Margins.Bottom}};
  for (const auto& [Id, Value] : Values) {
    TMarginRecord* R = Margin(Id);
    if (!R) {
      // A new record goes after the last margin, VCENTER or DEFAULTROWHEIGHT.
      TBaseRecordList* List = MarginRecords();
      if (!List) continue;
      std::size_t At = List->Count();
      for (std::size_t i = List->Count(); i-- > 0;) {
        const std::uint16_t Other = List->Items(i)->Id();
        // The range test relies on the four margin ids being contiguous; with none of these
        // records found, the new one goes at the end of the list.
        if ((Other >= xlr::LEFTMARGIN && Other <= xlr::BOTTOMMARGIN) || Other == xlr::VCENTER ||
            Other == xlr::DEFAULTROWHEIGHT) {
          At = i + 1;
          break;
        }
      }
      auto New = TMarginRecord::CreateNew(Id);
      R = New.get();
      List->Insert(At, std::move(New));
      // Caching keeps the new record's pointer, so GetMargins reads it and later calls find it
      // instead of making another.
      CacheRecord(R);
    }
    R->SetValue(Value);
  }
  // Without SETUP the header and footer margins are silently not stored.
  if (FSetup) {
    FSetup->SetDouble(TSetupRecord::HeaderMargin, Margins.Header);
    FSetup->SetDouble(TSetupRecord::FooterMargin, Margins.Footer);
  }
}

void TSheet::SetPrintGridLines(bool Value) {
  if (FPrintGridLines) FPrintGridLines->SetFlag(Value);
}

void TSheet::SetIsR1C1(bool Value) {
  // REFMODE holds 1 for A1 style, matching IsR1C1, which reads any other value as R1C1.
  if (FRefMode) FRefMode->SetFlag(!Value);
}

void TSheet::SetSetupWord(std::size_t Offset, int Value, const char* Property, bool ClearsInvalid) {
  // The range check comes before the SETUP test, so a bad value raises even on a sheet without
  // SETUP; a null Property skips the check and the cast keeps the low 16 bits.
  if (Property && (Value < 0 || Value > 0xFFFF)) TbrRaise(ErrIndexOutOfBounds, Value, Property, 0, 0xFFFF);
  if (!FSetup) return;
  FSetup->SetWord(Offset, static_cast<std::uint16_t>(Value));
  // Clearing the NoPrinterFields bit of the options word goes with setting a printer field.
  if (ClearsInvalid)
    FSetup->SetWord(TSetupRecord::Options,
                    static_cast<std::uint16_t>(FSetup->GetWord(TSetupRecord::Options) & ~TSetupRecord::NoPrinterFields));
}

int TSheet::PrintScale() const {
  if (!FSetup) return 100;
  return FSetup->PrinterFieldsValid() ? FSetup->GetWord(TSetupRecord::Scale) : 100;
}
void TSheet::SetPrintScale(int Value) { SetSetupWord(TSetupRecord::Scale, Value, "PrintScale", true); }

void TSheet::SetPrintNumberOfHorizontalPages(int Value) {
  SetSetupWord(TSetupRecord::FitWidth, Value, nullptr, false);
}
void TSheet::SetPrintNumberOfVerticalPages(int Value) { SetSetupWord(TSetupRecord::FitHeight, Value, nullptr, false); }

int TSheet::PrintCopies() const {
  if (!FSetup) return 1;
  return FSetup->PrinterFieldsValid() ? FSetup->GetWord(TSetupRecord::Copies) : 1;
}
void TSheet::SetPrintCopies(int Value) { SetSetupWord(TSetupRecord::Copies, Value, "PrintCopies", true); }

int TSheet::PrintPaperSize() const {
  if (!FSetup) return 1;
  // Without SETUP the paper size reads 1, with its printer fields flagged invalid it reads 0; the
  // resolutions likewise give 600 and 100.
  return FSetup->PrinterFieldsValid() ? FSetup->GetWord(TSetupRecord::PaperSize) : 0;
}
void TSheet::SetPrintPaperSize(int Value) { SetSetupWord(TSetupRecord::PaperSize, Value, "PrintPaperSize", true); }

int TSheet::PrintXResolution() const {
  if (!FSetup) return 600;
  return FSetup->PrinterFieldsValid() ? FSetup->GetWord(TSetupRecord::HResolution) : 100;
}
void TSheet::SetPrintXResolution(int Value) {
  SetSetupWord(TSetupRecord::HResolution, Value, "PrintXResolution", true);
}

int TSheet::PrintYResolution() const {
  if (!FSetup) return 600;
  return FSetup->PrinterFieldsValid() ? FSetup->GetWord(TSetupRecord::VResolution) : 100;
}
void TSheet::SetPrintYResolution(int Value) {
  SetSetupWord(TSetupRecord::VResolution, Value, "PrintYResolution", true);
}

void TSheet::SetPrintOptions(int Value) {
  if (FSetup) FSetup->SetWord(TSetupRecord::Options, static_cast<std::uint16_t>(Value & 0xFF));
}

void TSheet::SetPrintToFit(bool Value) {
  if (!FWsBool) return;
  const int Old = FWsBool->Value();
  // Only the fit-to-page bit changes; every other WSBOOL bit is kept.
  FWsBool->SetValue(Value ? (Old | TWsBoolRecord::FitToPage) : (Old & ~TWsBoolRecord::FitToPage));
}

TPrinterDriverSettings TSheet::PrinterDriverSettings() const {
  TPrinterDriverSettings S;
  // Without PLS the result has environment 0 and no data.
  if (!FPls) return S;
  S.OperatingEnvironment = FPls->Environment();
  const TConstBytes D = FPls->DriverData();
  S.Data.assign(D.begin(), D.end());
  return S;
}

// ---------------------------------------------------------------- charts and other sheets

void TRecordsSheet::Clear() {
  TSheet::Clear();
  // The base clears the section and references first, then the sheet's own list is emptied.
  Records().Clear();
}

std::int64_t TRecordsSheet::TotalSize() {
  return TBaseSection::TotalSize() + Records().TotalSize() + (FCodeNameRecord ? FCodeNameRecord->TotalSize() : 0);
}

// First is the BOF already read; it is kept only once EOF is reached, which is the loop's only
// normal end.
void TRecordsSheet::LoadFromStream(TStream& Stream, std::unique_ptr<TBaseRecord> First, TSST* SST) {
  Clear();
  while (true) {
    std::unique_ptr<TBaseRecord> R = LoadNextRecord(Stream);
    if (auto* Label = dynamic_cast<TLabelSSTRecord*>(R.get())) {
      // A text cell needs the string table; one whose index is outside it is dropped and counted
      // as a left-out text cell.
      if (!SST) throw ETbrError(ErrExcelInvalid);
      if (!Label->AttachToSST(*SST)) {
        ++FLeftOut.TextCells;
        continue;
      }
    }
    const std::uint16_t Id = R->Id();
    // A BOF inside the substream makes the sheet invalid.
    if (Id == xlr::BOF) throw ETbrError(ErrExcelInvalid);
    if (dynamic_cast<TIgnoreRecord*>(R.get())) continue;
    if (Id == xlr::DIMENSIONS) {
      SetDimensions(*R);
      continue;
    }
    if (Id == xlr::EOF_) {
      sEOF = std::move(R);
      sBOF = std::move(First);
      return;
    }
    if (Id == xlr::CODENAME) {
      // The static_cast relies on CODENAME records being made as TCodeNameRecord by the record
      // class table.
      FCodeNameRecord.reset(static_cast<TCodeNameRecord*>(R.release()));
      continue;
    }
    // The raw pointer is taken before the move empties R.
    TBaseRecord* Kept = R.get();
    Records().Add(std::move(R));
    CacheRecord(Kept);
  }
}

void TRecordsSheet::SaveToStream(TStream& Stream) {
  // Nothing is written unless both BOF and EOF were loaded or copied.
  if (!sBOF || !sEOF) throw ETbrError(ErrSectionNotLoaded);
  sBOF->SaveToStream(Stream);
  Records().SaveToStream(Stream);
  if (FCodeNameRecord) FCodeNameRecord->SaveToStream(Stream);
  sEOF->SaveToStream(Stream);
}

void TRecordsSheet::FixCachePointers() {
  ClearReferences();
  CacheRecords(Records());
}

void TRecordsSheet::CopyRecordsTo(TRecordsSheet& Copy) const {
  CopyBaseTo(Copy);
  // The copy's cached pointers are set from its own cloned records; CODENAME is not copied.
  Copy.Records().CopyFrom(Records());
  Copy.FixCachePointers();
}

TTbrChart::~TTbrChart() = default;

void TTbrChart::AddZoomRecord() {
  // The new SCL record, zoom 100, goes at the end of the chart's records.
  auto R = TSCLRecord::CreateNew(100);
  FZoom = R.get();
  FRecords.Add(std::move(R));
}

std::unique_ptr<TSheet> TTbrChart::CopySheet() const {
  // The copy shares this chart's globals pointer, nullptr for the chart of a chart object.
  auto Copy = std::make_unique<TTbrChart>(FGlobals);
  CopyRecordsTo(*Copy);
  return Copy;
}

void TTbrChart::ArrangeInsertRowsAndCols(int InsRowPos, int InsRowCount, int InsColPos, int InsColCount,
                                         const TSheetInfo& SheetInfo) {
  // Charts hand the change to their record list; the unsupported sheet keeps the base no-op.
  FRecords.ArrangeInsertRowsAndCols(InsRowPos, InsRowCount, InsColPos, InsColCount, SheetInfo);
}

TTbrUnsupportedSheet::~TTbrUnsupportedSheet() = default;

std::unique_ptr<TSheet> TTbrUnsupportedSheet::CopySheet() const {
  auto Copy = std::make_unique<TTbrUnsupportedSheet>(FGlobals);
  CopyRecordsTo(*Copy);
  return Copy;
}
