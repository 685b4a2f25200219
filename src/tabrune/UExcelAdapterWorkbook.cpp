// TWorkbook: the "Workbook" stream cut into its substreams.
#include <algorithm>
#include <memory>

#include "UExcelAdapter.h"
#include "UTbrMessages.h"
#include "UXlsRecordLoader.h"

TWorkbook::TWorkbook() = default;

TWorkbook::~TWorkbook() {
  // Sheets first: their cells hold references into the globals' strings.
  FSheets.clear();
}

// Sheets are emptied before the globals, for the same reason as in the destructor. Resetting the
// left-out count makes LeftOut report only on whatever is loaded next.
void TWorkbook::Clear() {
  FSheets.clear();
  FGlobals.Clear();
  FSubstreamsLeftOut = 0;
}

// Starts from an empty workbook. On any exception it clears what was read so far and rethrows, so
// a failed load leaves an empty workbook and never a partly filled one.
void TWorkbook::LoadFromStream(TStream& Stream) {
  Clear();
  try {
    // The records and their data are cut from one arena, freed at once
    // with the workbook.
    TRecordArena::TScope Arena;
    // Records are read a few bytes at a time, in place: from memory, not
    // through a file or a compound-file stream, which is read a window at a
    // time.
    if (auto* Memory = dynamic_cast<TMemoryStream*>(&Stream)) {
      // The view reads the memory stream's bytes directly and keeps its own position. That
      // position is copied back afterwards so the memory stream stands where reading stopped.
      TRecordStream View(Memory->Bytes());
      Load(View);
      Memory->SetPosition(View.Position());
    } else {
      TRecordStream View(Stream);
      Load(View);
    }
  } catch (...) {
    Clear();
    throw;
  }
}

// Reads records until the stream ends or a record with id 0 appears. Between substreams only BOF
// and EOF records are allowed: EOFs are skipped and anything else makes the file invalid. The word
// at offset 2 of each BOF picks the object that reads the substream after it.
void TWorkbook::Load(TStream& Stream) {
  // Where each sheet's substream begins, for a directory that names fewer
  // sheets than the stream holds.
  std::vector<std::int64_t> Starts;
  TRecordHeader Header;
  while (ReadRecordHeader(Stream, Header) && Header.Id != 0) {
    // The header has already been read, so stepping back its 4 bytes gives the offset where the
    // BOF begins. BOUNDSHEET offsets are compared against this value.
    const std::int64_t Start = Stream.Position() - 4;
    std::unique_ptr<TBaseRecord> R = LoadRecord(Stream, Header);
    if (Header.Id == xlr::EOF_) continue;
    if (Header.Id != xlr::BOF) throw ETbrError(ErrExcelInvalid);
    // Every non-globals BOF pushes exactly one start here and one sheet in the switch below, so
    // Starts[k] always belongs to FSheets[k].
    if (R->GetWord(2) != BofGlobals) Starts.push_back(Start);
    switch (R->GetWord(2)) {
      case BofGlobals:
        // One globals substream, before the sheets.
        if (FGlobals.Loaded() || !FSheets.empty()) throw ETbrError(ErrExcelInvalid);
        FGlobals.LoadFromStream(Stream, std::move(R), &FGlobals.SST());
        break;
      case BofWorksheet: {
        // Each sheet gets a pointer to the globals and to their shared string table; this is why
        // the destructor and Clear drop sheets first.
        FSheets.push_back(std::make_unique<TWorkSheet>(&FGlobals));
        FSheets.back()->LoadFromStream(Stream, std::move(R), &FGlobals.SST());
        break;
      }
      case BofChart:
        FSheets.push_back(std::make_unique<TTbrChart>(&FGlobals));
        FSheets.back()->LoadFromStream(Stream, std::move(R), &FGlobals.SST());
        break;
      // A BOF of an unknown type is still kept as a sheet, so the sheet count can still match the
      // directory's.
      default:
        FSheets.push_back(std::make_unique<TTbrUnsupportedSheet>(&FGlobals));
        FSheets.back()->LoadFromStream(Stream, std::move(R), &FGlobals.SST());
        break;
    }
  }
  // Sheet i belongs to BOUNDSHEET i: a workbook whose directory and
  // substreams disagree cannot be shown or saved.
  if (!FGlobals.Loaded()) throw ETbrError(ErrExcelInvalid);
  // The directory picks and orders the sheets only when its count differs from the number of
  // substreams. When the counts match, sheets keep their order in the stream.
  if (FGlobals.SheetCount() != SheetCount()) KeepNamedSheets(Starts);
  FGlobals.SST().Sort();
}

// Example: starts 100, 900 and 1500 with a directory naming offsets 1500 and 100 gives sheets
// [third, first] and FSubstreamsLeftOut = 3 - 2 = 1.
void TWorkbook::KeepNamedSheets(const std::vector<std::int64_t>& Starts) {
  // Each BOUNDSHEET finds the substream that begins where it says; the
  // substreams no BOUNDSHEET names are left out. A BOUNDSHEET that finds
  // none leaves the directory and the substreams at odds.
  const TBoundSheetList& Directory = FGlobals.BoundSheets();
  std::vector<std::unique_ptr<TSheet>> Named;
  for (int i = 0; i < Directory.Count(); ++i) {
    const auto At = std::find(Starts.begin(), Starts.end(), static_cast<std::int64_t>(Directory.Items(i)->Offset()));
    const std::size_t k = static_cast<std::size_t>(At - Starts.begin());
    // A slot that is already empty means an earlier BOUNDSHEET took the same substream: two
    // entries naming one offset make the file invalid.
    if (At == Starts.end() || !FSheets[k]) throw ETbrError(ErrExcelInvalid);
    Named.push_back(std::move(FSheets[k]));
  }
  // SheetCount() still counts the old vector, including the slots emptied by the moves, so the
  // difference is the number of unnamed substreams.
  FSubstreamsLeftOut = SheetCount() - static_cast<int>(Named.size());
  FSheets = std::move(Named);
}

// The substreams dropped by KeepNamedSheets are added to what the globals and each kept sheet
// report.
TLeftOut TWorkbook::LeftOut() const {
  TLeftOut Total = FGlobals.LeftOut();
  Total.Substreams += FSubstreamsLeftOut;
  for (const auto& Sheet : FSheets) Total += Sheet->LeftOut();
  return Total;
}

TNotShown TWorkbook::NotShown() const {
  TNotShown Count;
  // A worksheet adds to the counts only when it is a dialog, and every chart is counted. Any other
  // sheet is classed as a macro or module sheet by its BOF type or by its directory type, and
  // otherwise counted as another kind.
  for (int i = 0; i < SheetCount(); ++i) {
    const TSheet& Sheet = *FSheets[static_cast<std::size_t>(i)];
    // The substream's type decides how the sheet was read; the directory's
    // sheet type (the high byte of BOUNDSHEET's options) names the kinds
    // that share a type.
    const int Type = Sheet.BOFRecord() ? Sheet.BOFRecord()->GetWord(2) : 0;
    const int Listed = FGlobals.SheetOptionFlags(i) >> 8;
    if (dynamic_cast<const TWorkSheet*>(&Sheet)) {
      if (Sheet.IsDialog()) ++Count.Dialogs;
    } else if (dynamic_cast<const TTbrChart*>(&Sheet)) {
      ++Count.Charts;
    } else if (Type == BofMacroSheet || Listed == 1) {
      ++Count.Macros;
    } else if (Type == BofModule || Listed == 6) {
      ++Count.Modules;
    } else {
      ++Count.Others;
    }
  }
  return Count;
}

void TWorkbook::CheckSheet(int N) const {
  // The error carries the bad number and the valid range, 0 to the last index.
  if (N < 0 || N >= SheetCount()) TbrRaise(ErrInvalidSheetNo, N, 0, SheetCount() - 1);
}

TSheet& TWorkbook::Sheets(int N) const {
  CheckSheet(N);
  return *FSheets[static_cast<std::size_t>(N)];
}

int TWorkbook::ActiveSheet() const {
  const int Active = FGlobals.ActiveSheet();
  // An active index outside the sheets falls back to the first sheet; for example, 5 with three
  // sheets gives 0.
  return Active >= 0 && Active < SheetCount() ? Active : 0;
}

bool TWorkbook::IsWorkSheet(int N) const {
  // Answers without raising, unlike WorkSheets, which raises for a sheet that is not a worksheet.
  return N >= 0 && N < SheetCount() && dynamic_cast<TWorkSheet*>(FSheets[static_cast<std::size_t>(N)].get());
}

TWorkSheet& TWorkbook::WorkSheets(int N) const {
  auto* Sheet = dynamic_cast<TWorkSheet*>(&Sheets(N));
  if (!Sheet) TbrRaise(ErrInvalidSheet, FGlobals.SheetName(N));
  return *Sheet;
}

void TWorkbook::SelectSheet(int N) {
  CheckSheet(N);
  FGlobals.SetActiveSheet(N);
  // Only sheet N stays selected; every other sheet is deselected.
  for (int i = 0; i < SheetCount(); ++i) FSheets[static_cast<std::size_t>(i)]->SetSelected(i == N);
}

// ---------------------------------------------------------------- saving

void TWorkbook::PrepareToSave(const TXlsCellRange* Range, int RangeSheet) {
  // Each sheet's offset is written into its directory entry, so the two must pair one to one.
  if (FGlobals.SheetCount() != SheetCount()) throw ETbrError(ErrExcelInvalid);
  // Strings no cell uses any more are not written.
  FGlobals.SST().DeleteUnused();
  // A range save writes the globals and one sheet. Only that sheet's offset is set, to the size of
  // the globals written for the range, and the visibility checks are skipped.
  if (Range) {
    CheckSheet(RangeSheet);
    const std::int64_t At = FGlobals.TotalRangeSize(RangeSheet, *Range);
    FGlobals.SetSheetOffset(RangeSheet, static_cast<std::uint32_t>(At));
    return;
  }
  // Offsets run on from the end of the globals. Example: globals of 2000 bytes and sheets of 500
  // and 800 bytes give offsets 2000 and 2500.
  std::int64_t At = FGlobals.TotalSize();
  for (int i = 0; i < SheetCount(); ++i) {
    FGlobals.SetSheetOffset(i, static_cast<std::uint32_t>(At));
    At += FSheets[static_cast<std::size_t>(i)]->TotalSize();
  }
  int FirstVisible = -1;
  // Walking backwards leaves FirstVisible at the lowest visible index. A sheet that is hidden but
  // selected raises an error.
  for (int i = SheetCount(); i-- > 0;) {
    if (FGlobals.SheetVisible(i) == 0)
      FirstVisible = i;
    else if (FSheets[static_cast<std::size_t>(i)]->Selected())
      throw ETbrError(ErrNoSheetVisible);
  }
  if (FirstVisible < 0) throw ETbrError(ErrNoVisibleSheets);
  FGlobals.SetFirstSheetVisible(FirstVisible);
}

void TWorkbook::SaveToStream(TStream& Stream) {
  // Offsets must be known before the globals are written, because the globals hold them.
  PrepareToSave(nullptr, -1);
  FGlobals.SaveToStream(Stream);
  for (auto& Sheet : FSheets) Sheet->SaveToStream(Stream);
}

void TWorkbook::SaveRangeToStream(TStream& Stream, int SheetIndex, const TXlsCellRange& Range) {
  PrepareToSave(&Range, SheetIndex);
  FGlobals.SaveRangeToStream(Stream, SheetIndex, Range);
  FSheets[static_cast<std::size_t>(SheetIndex)]->SaveRangeToStream(Stream, SheetIndex, Range);
}

// ---------------------------------------------------------------- editing

void TWorkbook::InsertSheets(int CopyFrom, int BeforeSheet, int Count) {
  // BeforeSheet may equal SheetCount() to append at the end. The arguments are checked even when
  // Count is zero.
  if (BeforeSheet < 0 || BeforeSheet > SheetCount()) TbrRaise(ErrInvalidSheetNo, BeforeSheet, 0, SheetCount());
  if (CopyFrom >= 0) CheckSheet(CopyFrom);
  if (Count <= 0) return;
  std::vector<std::unique_ptr<TSheet>> New;
  // All new sheets are built before the directory changes, so a failing copy leaves the workbook
  // as it was.
  for (int k = 0; k < Count; ++k)
    New.push_back(CopyFrom >= 0 ? Sheets(CopyFrom).CopySheet() : TWorkSheet::CreateFromTemplate(&FGlobals));
  const std::u16string Name = CopyFrom >= 0 ? FGlobals.SheetName(CopyFrom) : Utf8ToWide(SheetStr);
  const int Flags = CopyFrom >= 0 ? FGlobals.SheetOptionFlags(CopyFrom) : 0;
  FGlobals.InsertSheets(CopyFrom, BeforeSheet, Flags, Name, Count);
  FSheets.insert(FSheets.begin() + BeforeSheet, std::make_move_iterator(New.begin()),
                 std::make_move_iterator(New.end()));
  // Only the sheets that were there before have their references adjusted. The new ones are
  // skipped by index.
  for (int i = 0; i < SheetCount(); ++i)
    if (i < BeforeSheet || i >= BeforeSheet + Count) FSheets[static_cast<std::size_t>(i)]->ArrangeInsertSheets(BeforeSheet, Count);
}

void TWorkbook::DeleteSheets(int SheetIndex, int Count) {
  if (Count <= 0) return;
  CheckSheet(SheetIndex);
  // Checking both ends of the run ensures every deleted index exists.
  CheckSheet(SheetIndex + Count - 1);
  FGlobals.DeleteSheets(SheetIndex, Count);
  FSheets.erase(FSheets.begin() + SheetIndex, FSheets.begin() + SheetIndex + Count);
  for (auto& Sheet : FSheets) Sheet->ArrangeInsertSheets(SheetIndex, -Count);
  // When the active sheet was deleted from the end, the active sheet becomes the new last sheet,
  // or 0 when none are left.
  if (FGlobals.ActiveSheet() >= SheetCount()) FGlobals.SetActiveSheet(std::max(0, SheetCount() - 1));
}

// Each sheet other than the changed one, and then the globals (with -1 as the sheet being
// arranged), shift their references to the changed sheet's rows and columns.
void TWorkbook::ArrangeOtherSheets(int ChangedSheet, int InsRowPos, int InsRowCount, int InsColPos,
                                   int InsColCount) {
  for (int i = 0; i < SheetCount(); ++i) {
    if (i == ChangedSheet) continue;
    TSheetInfo Info{ChangedSheet, i, &FGlobals.References(), &FGlobals.Names()};
    FSheets[static_cast<std::size_t>(i)]->ArrangeInsertRowsAndCols(InsRowPos, InsRowCount, InsColPos, InsColCount,
                                                                   Info);
  }
  FGlobals.ArrangeInsertRowsAndCols(InsRowPos, InsRowCount, InsColPos, InsColCount,
                                    {ChangedSheet, -1, &FGlobals.References(), &FGlobals.Names()});
}

void TWorkbook::InsertAndCopyRows(int SheetIndex, int FirstRow, int LastRow, int DestRow, int Count,
                                  bool OnlyFormulas) {
  CheckSheet(SheetIndex);
  // The product is taken in 64 bits so a large Count cannot overflow. Example: rows 10 to 19
  // copied 3 times insert 30 rows at DestRow.
  const std::int64_t Inserted = static_cast<std::int64_t>(LastRow - FirstRow + 1) * Count;
  if (FirstRow < 0 || LastRow < FirstRow || LastRow > MaxRowIndex || DestRow < 0 || DestRow > MaxRowIndex ||
      Count < 0 || DestRow + Inserted - 1 > MaxRowIndex)
    throw ETbrError(ErrWrongArguments);
  if (Count == 0) return;
  TSheetInfo Info{SheetIndex, SheetIndex, &FGlobals.References(), &FGlobals.Names()};
  Sheets(SheetIndex).InsertAndCopyRowsAndCols(FirstRow, LastRow, DestRow, Count, 0, -1, 0, 0, Info, OnlyFormulas);
  ArrangeOtherSheets(SheetIndex, DestRow, static_cast<int>(Inserted), 0, 0);
}

void TWorkbook::DeleteRows(int SheetIndex, int Row, int Count) {
  CheckSheet(SheetIndex);
  if (Row < 0 || Row > MaxRowIndex || Count < 0) throw ETbrError(ErrWrongArguments);
  if (Count == 0) return;
  TSheetInfo Info{SheetIndex, SheetIndex, &FGlobals.References(), &FGlobals.Names()};
  Sheets(SheetIndex).DeleteRowsAndCols(Row, Count, 0, 0, Info);
  // A negative count tells the other sheets that rows were removed.
  ArrangeOtherSheets(SheetIndex, Row, -Count, 0, 0);
}

// ---------------------------------------------------------------- what was left out

namespace {
// Lead followed by the items, one after the other; empty when there are none.
std::string ListText(const char* Lead, const std::vector<std::string>& Items) {
  // Example: the lead "Not shown: " with items "2 chart sheets" and "1 macro sheet" gives "Not
  // shown: 2 chart sheets, 1 macro sheet".
  if (Items.empty()) return {};
  std::string Text = Lead;
  for (std::size_t i = 0; i < Items.size(); ++i) Text += (i ? ", " : "") + Items[i];
  return Text;
}
// What the preview says of a file shown in part: the items left out.
std::string ShownInPartText(const std::vector<std::string>& Items) {
  return ListText("Only part of the file is shown; left out: ", Items);
}
// A count with its noun, singular or plural, when there is any.
void AddCount(std::vector<std::string>& Items, int Count, const char* Before, const char* One, const char* Many) {
  // Example: a count of 3 with a blank Before, "damaged cell" and "damaged cells" adds "3 damaged
  // cells". A count of zero or less adds nothing.
  if (Count > 0) Items.push_back(std::string(Before) + std::to_string(Count) + ' ' + (Count == 1 ? One : Many));
}
}  // namespace

// Gives an empty string when nothing was left out.
std::string LeftOutText(const TLeftOut& L) {
  std::vector<std::string> Items;
  auto Add = [&](int Count, const char* Before, const char* One, const char* Many) {
    AddCount(Items, Count, Before, One, Many);
  };
  Add(L.Cells, "", "damaged cell", "damaged cells");
  Add(L.TextCells, "", "text cell whose text is missing", "text cells whose texts are missing");
  Add(L.SharedTexts, "", "damaged shared text and those after it", "damaged shared texts and those after them");
  Add(L.UnreadCells, "", "cell of a kind this program does not read", "cells of a kind this program does not read");
  Add(L.Drawings, "the pictures and shapes of ", "sheet", "sheets");
  Add(L.NumberFormats, "", "damaged number format", "damaged number formats");
  Add(L.PageTexts, "", "damaged page header or footer", "damaged page headers or footers");
  Add(L.RowRecords, "", "repeated row setting", "repeated row settings");
  Add(L.Substreams, "", "part that the sheet list does not name", "parts that the sheet list does not name");
  return ShownInPartText(Items);
}

std::string NotShownText(const TNotShown& N) {
  std::vector<std::string> Items;
  AddCount(Items, N.Macros, "", "macro sheet", "macro sheets");
  AddCount(Items, N.Charts, "", "chart sheet", "chart sheets");
  AddCount(Items, N.Dialogs, "", "dialog sheet", "dialog sheets");
  AddCount(Items, N.Modules, "", "module sheet", "module sheets");
  AddCount(Items, N.Others, "", "sheet of another kind", "sheets of other kinds");
  return ListText("Not shown: ", Items);
}

std::string TextDelimLeftOutText(const TTextDelimResult& R) {
  std::vector<std::string> Items;
  if (R.FieldsCut > 0) Items.push_back(std::to_string(R.FieldsCut) + " fields past column 256");
  if (R.RowsCut) Items.push_back("the rows past row 65,536");
  if (R.TextsCut > 0)
    Items.push_back("the end of " + std::to_string(R.TextsCut) + " texts longer than 32,767 characters");
  return ShownInPartText(Items);
}
