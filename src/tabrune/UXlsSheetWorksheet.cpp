// The worksheet: loading routes each record to the structure that owns its
// kind; saving writes them back in the order the format expects.
#include <algorithm>

#include "UTbrMessages.h"
#include "UXlsClientData.h"
#include "UXlsRecordLoader.h"
#include "UXlsSheet.h"
#include "UXlsWorkbookGlobals.h"

namespace {

// The smallest cell record, header included (BLANK).
constexpr std::int64_t MinCellRecordSize = 4 + 6;

// The empty worksheet: a whole worksheet substream, record by record.
constexpr std::uint8_t EmptyWorksheet[] = {
    // BOF
    0x09, 0x08, 0x10, 0x00, 0x00, 0x06, 0x10, 0x00, 0x38, 0x13, 0xCD, 0x07, 0xC1, 0xC0, 0x00, 0x00, 0x06, 0x03,
    0x00, 0x00,
    // CALCMODE, CALCCOUNT, REFMODE, ITERATION
    0x0D, 0x00, 0x02, 0x00, 0x01, 0x00, 0x0C, 0x00, 0x02, 0x00, 0x64, 0x00, 0x0F, 0x00, 0x02, 0x00, 0x01, 0x00,
    0x11, 0x00, 0x02, 0x00, 0x00, 0x00,
    // DELTA (0.001)
    0x10, 0x00, 0x08, 0x00, 0xFC, 0xA9, 0xF1, 0xD2, 0x4D, 0x62, 0x50, 0x3F,
    // SAVERECALC, PRINTHEADERS, PRINTGRIDLINES, GRIDSET
    0x5F, 0x00, 0x02, 0x00, 0x01, 0x00, 0x2A, 0x00, 0x02, 0x00, 0x00, 0x00, 0x2B, 0x00, 0x02, 0x00, 0x00, 0x00,
    0x82, 0x00, 0x02, 0x00, 0x01, 0x00,
    // GUTS
    0x80, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    // DEFAULTROWHEIGHT, WSBOOL
    0x25, 0x02, 0x04, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x81, 0x00, 0x02, 0x00, 0xC1, 0x04,
    // HEADER, FOOTER, HCENTER, VCENTER
    0x14, 0x00, 0x00, 0x00, 0x15, 0x00, 0x00, 0x00, 0x83, 0x00, 0x02, 0x00, 0x00, 0x00, 0x84, 0x00, 0x02, 0x00,
    0x00, 0x00,
    // SETUP (header and footer margins 0.5)
    0xA1, 0x00, 0x22, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x3F,
    0x00, 0x00,
    // DEFCOLWIDTH
    0x55, 0x00, 0x02, 0x00, 0x08, 0x00,
    // DIMENSIONS
    0x00, 0x02, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    // WINDOW2
    0x3E, 0x02, 0x12, 0x00, 0xB6, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00,
    // SELECTION
    0x1D, 0x00, 0x0F, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00,
    // phonetic settings
    0xEF, 0x00, 0x06, 0x00, 0x00, 0x00, 0x37, 0x00, 0x00, 0x00,
    // EOF
    0x0A, 0x00, 0x00, 0x00};
// ClearValues takes bytes 4 to 20 as the first record's data and resumes reading at 20, so it
// depends on the table's layout and on this size.
static_assert(sizeof(EmptyWorksheet) == 243);

// The single-cell kinds that FCells.AddCell takes one at a time; MULRK and MULBLANK hold several
// cells and are handled on their own.
bool IsCellRecord(std::uint16_t Id) {
  switch (Id) {
    case xlr::BLANK:
    case xlr::NUMBER:
    case xlr::LABEL:
    case xlr::BOOLERR:
    case xlr::RK:
    case xlr::LABELSST:
    case xlr::FORMULA:
    case xlr::FORMULA_BIFF4:
      return true;
    default:
      return false;
  }
}

// Runs in the constructor's first initializer, so a null Globals throws ErrInternal before
// FDrawing and FCells dereference it.
TWorkbookGlobals& Required(TWorkbookGlobals* Globals) {
  if (!Globals) throw ETbrError(ErrInternal);
  return *Globals;
}

// Bundles the shared string table, names, references and the globals themselves for the cell
// store.
TCellsContext ContextOf(TWorkbookGlobals& G) { return {&G.SST(), &G.Names(), &G.References(), &G}; }

template <class T>
std::unique_ptr<T> Take(std::unique_ptr<TBaseRecord>& R) {
  // Hands R's record over as a T and leaves R empty; the cast is unchecked, so the caller must
  // already know from the record id that it really is a T.
  return std::unique_ptr<T>(static_cast<T*>(R.release()));
}

// Rows must lie in 0..MaxRowIndex and columns in 0..MaxColIndex; callers that check only one of
// them pass 0 for the other.
void CheckRowColRange(int Row, int Col) {
  if (Row < 0 || Row > MaxRowIndex) TbrRaise(ErrInvalidRow, Row);
  if (Col < 0 || Col > MaxColIndex) TbrRaise(ErrInvalidColumn, Col);
}

// Whole rows, whole columns.
TXlsCellRange RowsBand(int First, int Last) { return {0, First, MaxColIndex, Last}; }
// ColsBand(3, 5) covers rows 0 to MaxRowIndex of columns 3 to 5, and RowsBand does the same with
// rows and columns swapped.
TXlsCellRange ColsBand(int First, int Last) { return {First, 0, Last, MaxRowIndex}; }

}  // namespace

TWorkSheet::TWorkSheet(TWorkbookGlobals* Globals)
    : TSheet(&Required(Globals)),
      FDrawing(&Globals->DrawingGroup(), SheetClientDataClasses()),
      FCells(&FColInfo, ContextOf(*Globals)) {}

TWorkSheet::~TWorkSheet() = default;

std::span<const std::uint8_t> TWorkSheet::EmptyTemplate() { return EmptyWorksheet; }

// The new sheet is loaded from the empty-worksheet table, so it has sBOF, sEOF and the default
// records and can be saved at once.
std::unique_ptr<TWorkSheet> TWorkSheet::CreateFromTemplate(TWorkbookGlobals* Globals) {
  auto Sheet = std::make_unique<TWorkSheet>(Globals);
  Sheet->ClearValues();
  return Sheet;
}

void TWorkSheet::ClearValues() {
  Clear();
  TMemoryStream Stream;
  // The whole table goes into a memory stream. The BOF is built from bytes 4 to 20, and reading
  // resumes at 20, so LoadFromStream starts with the record that follows it.
  Stream.WriteBuffer(EmptyWorksheet, sizeof EmptyWorksheet);
  TRecordData Bof(EmptyWorksheet + 4, EmptyWorksheet + 20);
  Stream.SetPosition(20);
  LoadFromStream(Stream, RecordClasses().Create(xlr::BOF, std::move(Bof)), &FGlobals->SST());
}

void TWorkSheet::Clear() {
  TSheet::Clear();
  FFirstRecords.Clear();
  FRecordsAfterCells.Clear();
  FRecordsAfterNotes.Clear();
  FSecondRecords.Clear();
  // Page breaks are reset by copying from new, empty lists.
  FHPageBreaks.CopyFrom(THPageBreakList());
  FVPageBreaks.CopyFrom(TVPageBreakList());
  FNotes.Clear();
  FDrawing.Clear();
  FCells.Clear();
  FRanges.Clear();
  FColInfo.Clear();
  FHLinks.Clear();
}

// ---------------------------------------------------------------- loading

void TWorkSheet::LoadDrawing(TStream& Stream, const TBaseRecord& First, TSST* SST) {
  // First has been read whole, so its header starts TotalSize bytes before the current position.
  const std::int64_t At = Stream.Position() - First.TotalSize();  // this record's header
  auto SkipFrom = [&](std::int64_t Position) {
    // A seek that lands anywhere else means the position is not in the stream.
    if (Stream.Seek(Position, TSeekOrigin::soBeginning) != Position) throw ETbrError(ErrExcelInvalid);
    SkipDrawing(Stream, SST);
  };
  // Once one drawing has failed, every later drawing run of this sheet is only stepped over, and
  // its texts are gathered for the notes.
  if (FLeftOut.Drawings > 0) {
    SkipDrawing(Stream, SST);
    return;
  }
  // FDrawingAt keeps the header position of the sheet's first drawing record, for the rereading
  // below.
  if (FDrawingAt < 0) FDrawingAt = At;
  try {
    FDrawing.LoadFromStream(Stream, First, SST);
    return;
  } catch (const ETbrError&) {
    // Left out below: its records are stepped over.
  }
  // Everything the drawing held is dropped. From here on FLeftOut.Drawings is nonzero, so at EOF
  // the notes take FLeftOutTexts.
  FDrawing.Clear();
  ++FLeftOut.Drawings;
  // The texts of the part read before are read again from the sheet's
  // first drawing record, when the drawing records run on from there.
  if (FDrawingAt < At) {
    // If skipping from the first drawing record went past this one, those records ran on unbroken
    // and are all stepped over; otherwise this run is skipped from its own header.
    SkipFrom(FDrawingAt);
    if (Stream.Position() > At) return;
  }
  SkipFrom(At);
}

void TWorkSheet::SkipDrawing(TStream& Stream, TSST* SST) {
  // Each OBJ sets the id under which the next TXO's text is filed; a damaged OBJ files it under 0.
  int ObjId = 0;
  TRecordHeader Header;
  // At the end of the stream the loop stops, with no header to put back.
  while (ReadRecordHeader(Stream, Header)) {
    bool Damaged = false;
    switch (Header.Id) {
      case xlr::MSODRAWING:
      case xlr::CONTINUE:
      case IMDATA:
        // Read and dropped.
        LoadRecordOrDamaged(Stream, Header, Damaged);
        continue;
      case xlr::OBJ: {
        std::unique_ptr<TBaseRecord> R = LoadRecordOrDamaged(Stream, Header, Damaged);
        ObjId = Damaged ? 0 : static_cast<const TObjRecord&>(*R).ObjId();
        continue;
      }
      case xlr::TXO: {
        std::unique_ptr<TBaseRecord> R = LoadRecordOrDamaged(Stream, Header, Damaged);
        if (Damaged) continue;
        try {
          TTXO Text;
          Text.LoadFromStream(Stream, std::move(R), SST);
          TRTFRunList Runs;
          // Only the plain text is kept; the runs are thrown away.
          Text.GetText(FLeftOutTexts[ObjId], Runs);
        } catch (const ETbrError&) {
          // A text that cannot be read stays empty.
        }
        continue;
      }
      case xlr::BOF: {
        // An embedded chart's substream, up to its own EOF.
        LoadRecord(Stream, Header);
        // Depth counts nested BOF/EOF pairs: the first BOF makes it 1, and the loop ends at the
        // EOF that brings it back to 0.
        for (int Depth = 1; Depth > 0;) {
          const std::unique_ptr<TBaseRecord> R = LoadNextRecord(Stream);
          if (R->Id() == xlr::BOF) ++Depth;
          if (R->Id() == xlr::EOF_) --Depth;
        }
        continue;
      }
      default:
        // Any other record ends the drawing run: the stream steps back over its 4-byte header so
        // that the caller reads it next.
        if (Stream.Seek(-4, TSeekOrigin::soCurrent) < 0) throw ETbrError(ErrExcelInvalid);
        return;
    }
  }
}

void TWorkSheet::LoadFromStream(TStream& Stream, std::unique_ptr<TBaseRecord> First, TSST* SST) {
  Clear();
  // Loading starts from nothing: the drawing position and the gathered texts are reset along with
  // every list.
  FDrawingAt = -1;
  FLeftOutTexts.clear();
  TBaseRecordList* Current = &FFirstRecords;
  TFormulaRecord* LastFormula = nullptr;
  // Whether the last formula read was left out: the STRING, ARRAY or
  // SHRFMLA that follows belongs to it.
  bool LastFormulaLeftOut = false;
  TShrFmlaRecordList Shared;
  int RememberedDefColWidth = 8;
  bool StandardWidthSeen = false;
  TRecordHeader Header;
  // The records kept as read go back where they were read: before the
  // cells, among or after them, after the drawing and notes, or from WINDOW2 on.
  auto MoveOnTo = [this, &Current](TBaseRecordList& List) {
    // Current only moves forward: from the first list to any other, and from after the cells to
    // after the notes. Once WINDOW2 has switched to FSecondRecords, nothing moves it back.
    if (Current == &FFirstRecords || (Current == &FRecordsAfterCells && &List == &FRecordsAfterNotes)) Current = &List;
  };
  while (true) {
    // The stream must reach EOF; running out of records first is invalid.
    if (!ReadRecordHeader(Stream, Header)) throw ETbrError(ErrExcelInvalid);
    if (Header.Id == xlr::WINDOW2) Current = &FSecondRecords;
    std::unique_ptr<TBaseRecord> R;
    bool Damaged = false;
    if (Header.Id == xlr::MULRK || Header.Id == xlr::MULBLANK) {
      // Taken apart into single cells at once: no room kept for it.
      TRecordArena::TPause Pause;
      R = LoadRecordOrDamaged(Stream, Header, Damaged);
    } else if (IsCellRecord(Header.Id) || Header.Id == xlr::HEADER || Header.Id == xlr::FOOTER) {
      R = LoadRecordOrDamaged(Stream, Header, Damaged);
    } else {
      R = LoadRecord(Stream, Header);
    }
    const std::uint16_t Id = R->Id();
    if (Damaged && (Id == xlr::HEADER || Id == xlr::FOOTER)) {
      // A page text whose string is damaged is left out.
      ++FLeftOut.PageTexts;
      continue;
    }
    if (Damaged || (!IsCellRecord(Id) && dynamic_cast<const TLeftOutRecord*>(R.get()))) {
      // A cell cut short, or of a kind this reader does not read, is left
      // out; the rest of the sheet loads.
      ++(Damaged ? FLeftOut.Cells : FLeftOut.UnreadCells);
      MoveOnTo(FRecordsAfterCells);
      // Clearing LastFormula makes the STRING, ARRAY or SHRFMLA that follows be skipped instead of
      // rejected.
      if (IsFormulaId(Id)) {
        LastFormula = nullptr;
        LastFormulaLeftOut = true;
      }
      continue;
    }

    switch (Id) {
      case xlr::FORMULA:
        LastFormula = static_cast<TFormulaRecord*>(R.get());  // the class of FORMULA
        LastFormulaLeftOut = false;
        break;
      case xlr::DEFCOLWIDTH:
        // A DEFCOLWIDTH of 8 that follows a STANDARDWIDTH leaves that width alone; any other value
        // wins and is scaled by 293, so 10 gives 2930. Both records are also kept for saving.
        if (!(StandardWidthSeen && R->GetWord(0) == 8)) {
          RememberedDefColWidth = R->GetWord(0);
          FDefColWidth = RememberedDefColWidth * 293;
        }
        break;
      case xlr::STANDARDWIDTH:
        // Taken only while the remembered default is 8: DEFCOLWIDTH 10 followed by STANDARDWIDTH
        // 2000 leaves 2930.
        if (RememberedDefColWidth == 8) {
          StandardWidthSeen = true;
          FDefColWidth = R->GetWord(0);
        }
        break;
      case xlr::DEFAULTROWHEIGHT:
        // A default of no height is no default: rows are hidden by their
        // own flags, never by a default height of 0.
        if (const int Twips = R->GetWord(2); Twips > 0) FCells.RowList().SetDefaultHeight(Twips);
        break;
      case xlr::LABELSST:
        // LABELSST indexes the shared string table, so a sheet that holds one without a table is
        // invalid.
        if (!SST) throw ETbrError(ErrExcelInvalid);
        // A cell whose string the table does not hold is left out.
        if (!static_cast<TLabelSSTRecord*>(R.get())->AttachToSST(*SST)) {
          ++FLeftOut.TextCells;
          continue;
        }
        break;
      default:
        break;
    }

    // Cells, rows and multi-cell records move kept records to after the cells; drawings and notes
    // move them to after the notes.
    if (IsCellRecord(Id) || Id == xlr::MULBLANK || Id == xlr::MULRK || Id == xlr::ROW) MoveOnTo(FRecordsAfterCells);
    if (Id == xlr::MSODRAWING || Id == xlr::NOTE) MoveOnTo(FRecordsAfterNotes);
    if (IsCellRecord(Id)) {
      FCells.AddCell(Take<TCellRecord>(R));
      continue;
    }
    switch (Id) {
      case xlr::BOF:
        // A BOF here, outside a drawing run, is invalid.
        throw ETbrError(ErrExcelInvalid);
      case xlr::MSODRAWING:
        // LoadDrawing reads the rest of the drawing run itself, going on from here.
        LoadDrawing(Stream, *R, SST);
        continue;
      case xlr::DIMENSIONS:
        SetDimensions(*R);
        // Room for the rows the sheet says it uses, as many as the rest of
        // the stream could hold a cell for.
        if (R->DataSize() >= 8) {
          // A DIMENSIONS that claims 50000 rows with 1000 bytes left reserves 100 rows, since
          // every cell record takes at least 10 bytes.
          const std::int64_t Left = std::max<std::int64_t>(Stream.Size() - Stream.Position(), 0);
          FCells.ReserveRows(static_cast<std::size_t>(std::min<std::int64_t>(
              {R->GetLongWord(4), MaxRowIndex + 1, Left / MinCellRecordSize})));
        }
        continue;
      case xlr::NOTE:
        FNotes.AddRecord(Take<TNoteRecord>(R));
        continue;
      case xlr::COLINFO:
        FColInfo.LoadFromRecord(*R);
        continue;
      case xlr::MULBLANK:
      case xlr::MULRK:
        FCells.AddMultiple(static_cast<TMultipleValueRecord&>(*R));
        continue;
      case xlr::ROW: {
        // A row given twice: the later record is kept.
        auto Row = Take<TRowRecord>(R);
        if (FCells.RowList().HasRow(Row->Row())) {
          FCells.RowList().Delete(Row->Row());
          ++FLeftOut.RowRecords;
        }
        FCells.AddRow(std::move(Row));
        continue;
      }
      case xlr::CONDFMT:
      case xlr::MERGEDCELLS: {
        std::unique_ptr<TRangeEntry> Entry;
        if (Id == xlr::CONDFMT)
          Entry = std::make_unique<TCondFmt>();
        else
          Entry = std::make_unique<TMergedCells>();
        // The entry is given the stream as well, so it can read on past this record.
        Entry->LoadFromStream(Stream, *R);
        FRanges.Add(std::move(Entry));
        continue;
      }
      case xlr::HLINK:
        FHLinks.Add(std::move(R));
        continue;
      case xlr::SHRFMLA: {
        // A shared formula must follow a formula, whether that formula was read or left out.
        if (!LastFormula && !LastFormulaLeftOut) throw ETbrError(ErrExcelInvalid);
        auto Shr = Take<TShrFmlaRecord>(R);
        // After a formula that was left out, the shared formula still serves
        // the other cells of its range, which point at its first cell.
        const std::uint32_t Row = LastFormula ? LastFormula->Row() : Shr->GetWord(0);
        const std::uint32_t Col = LastFormula ? LastFormula->Column() : Shr->GetByte(4);
        // The key packs row and column together: row 4, column 2 gives 4 + 2 * 65536 = 131076.
        Shr->SetKey(Row + Col * 65536u);
        // Shared formulas are held until EOF, where MixSharedFormulas joins them to the cells.
        Shared.Add(std::move(Shr));
        continue;
      }
      case xlr::HORIZONTALPAGEBREAKS:
        FHPageBreaks.LoadFromRecord(*R);
        continue;
      case xlr::VERTICALPAGEBREAKS:
        FVPageBreaks.LoadFromRecord(*R);
        continue;
      case xlr::STRING:
        if (!LastFormula && LastFormulaLeftOut) continue;  // left out with its formula
        if (!LastFormula) throw ETbrError(ErrExcelInvalid);
        LastFormula->SetFormulaValue(TVariant(static_cast<TStringRecord&>(*R).Value()));
        continue;
      case xlr::ARRAY:
        if (!LastFormula && LastFormulaLeftOut) continue;  // left out with its formula
        if (!LastFormula) throw ETbrError(ErrExcelInvalid);
        // From here on the ARRAY record is owned by its formula.
        LastFormula->AttachFollower(std::move(R));
        continue;
      case xlr::EOF_:
        sEOF = std::move(R);
        // With the drawing loaded, notes are tied to its ids; otherwise they take the texts
        // gathered while skipping.
        if (FLeftOut.Drawings == 0)
          FNotes.FixDwgIds(FDrawing);
        else
          FNotes.SetTextsWithoutDrawing(FLeftOutTexts);
        FLeftOutTexts.clear();
        FCells.CellList().MixSharedFormulas(Shared);
        FCells.FixRows();
        // sBOF and sEOF are set only here, at EOF, and saving checks both.
        sBOF = std::move(First);
        return;
      case xlr::CODENAME:
        FCodeNameRecord = Take<TCodeNameRecord>(R);
        continue;
      default:
        break;
    }
    // Ignored records are dropped.
    if (dynamic_cast<TIgnoreRecord*>(R.get())) continue;
    // The pointer is taken before the move empties R, and CacheRecord sees the record once the
    // list owns it.
    TBaseRecord* Kept = R.get();
    Current->Add(std::move(R));
    CacheRecord(Kept);
  }
}

// ---------------------------------------------------------------- saving

void TWorkSheet::RecalcGuts() {
  // Only a GUTS that EnsureGuts has marked is recomputed. The row level is the deepest found over
  // the rows; the column levels come from the column info.
  if (!FGuts || !FGuts->RecalcNeeded()) return;
  int RowLevel = 0;
  const TRowRecordList& Rows = FCells.RowList();
  for (std::size_t r = 0; r < Rows.Count(); ++r)
    if (const TRowRecord* R = Rows.Find(static_cast<int>(r))) RowLevel = std::max(RowLevel, R->OutlineLevel());
  FGuts->SetRowLevels(RowLevel);
  FGuts->SetColLevels(FColInfo.CalcGuts());
  FGuts->SetRecalcNeeded(false);
}

std::int64_t TWorkSheet::PartsSize(const TXlsCellRange* Range) {
  // Records outside the cells are counted whole in both cases.
  std::int64_t Size = TBaseSection::TotalSize() + FFirstRecords.TotalSize() + FRecordsAfterCells.TotalSize() +
                      FRecordsAfterNotes.TotalSize() + FSecondRecords.TotalSize() +
                      (FCodeNameRecord ? FCodeNameRecord->TotalSize() : 0);
  // Without a range every part counts. With one, the drawing is left out, matching
  // SaveRangeToStream, which writes none.
  if (!Range) {
    return Size + FHPageBreaks.TotalSize() + FVPageBreaks.TotalSize() + FColInfo.TotalSize() + FCells.TotalSize() +
           FDrawing.TotalSize() + FNotes.TotalSize() + FRanges.TotalSize() + FHLinks.TotalSize();
  }
  const TXlsCellRange& R = *Range;
  return Size + FHPageBreaks.TotalRangeSize(R.Top, R.Bottom) + FVPageBreaks.TotalRangeSize(R.Left, R.Right) +
         FColInfo.TotalRangeSize(R) + FCells.TotalRangeSize(R) + FNotes.TotalRangeSize(R) +
         FRanges.TotalRangeSize(R) + FHLinks.TotalRangeSize(R);
}

std::int64_t TWorkSheet::TotalSize() { return PartsSize(nullptr); }

std::int64_t TWorkSheet::TotalRangeSize(int, const TXlsCellRange& Range) { return PartsSize(&Range); }

void TWorkSheet::SaveToStream(TStream& Stream) {
  // A section that was never fully loaded has no BOF or EOF to write.
  if (!sBOF || !sEOF) throw ETbrError(ErrSectionNotLoaded);
  // GUTS is brought up to date before it is written.
  RecalcGuts();
  sBOF->SaveToStream(Stream);
  // The parts written here are the ones PartsSize adds up; the kept lists go back between the
  // parts they were read among.
  FFirstRecords.SaveToStream(Stream);
  FHPageBreaks.SaveToStream(Stream);
  FVPageBreaks.SaveToStream(Stream);
  FColInfo.SaveToStream(Stream);
  FCells.SaveToStream(Stream);
  FRecordsAfterCells.SaveToStream(Stream);
  FDrawing.SaveToStream(Stream);
  FNotes.SaveToStream(Stream);
  FRecordsAfterNotes.SaveToStream(Stream);
  FSecondRecords.SaveToStream(Stream);
  FRanges.SaveToStream(Stream);
  FHLinks.SaveToStream(Stream);
  if (FCodeNameRecord) FCodeNameRecord->SaveToStream(Stream);
  sEOF->SaveToStream(Stream);
}

// Writes as SaveToStream does, but with page breaks, columns, cells, notes, ranges and links cut
// to Range, no drawing, and GUTS left as it stands.
void TWorkSheet::SaveRangeToStream(TStream& Stream, int, const TXlsCellRange& Range) {
  if (!sBOF || !sEOF) throw ETbrError(ErrSectionNotLoaded);
  sBOF->SaveToStream(Stream);
  FFirstRecords.SaveToStream(Stream);
  FHPageBreaks.SaveRangeToStream(Stream, Range.Top, Range.Bottom);
  FVPageBreaks.SaveRangeToStream(Stream, Range.Left, Range.Right);
  FColInfo.SaveRangeToStream(Stream, Range);
  FCells.SaveRangeToStream(Stream, Range);
  FRecordsAfterCells.SaveToStream(Stream);
  FNotes.SaveRangeToStream(Stream, Range);
  FRecordsAfterNotes.SaveToStream(Stream);
  FSecondRecords.SaveToStream(Stream);
  FRanges.SaveRangeToStream(Stream, Range);
  FHLinks.SaveRangeToStream(Stream, Range);
  if (FCodeNameRecord) FCodeNameRecord->SaveToStream(Stream);
  sEOF->SaveToStream(Stream);
}

// ---------------------------------------------------------------- records the sheet keeps

void TWorkSheet::FixCachePointers() {
  // Cached record pointers are dropped and rebuilt from the kept lists; this is needed once those
  // lists have been filled with copies, as CopySheet does.
  ClearReferences();
  for (const TBaseRecordList* List : KeptLists()) CacheRecords(*List);
}

TBaseRecordList* TWorkSheet::ListOf(const TBaseRecord* Record) {
  // Null when no kept list holds the record.
  for (TBaseRecordList* List : KeptLists())
    if (List->IndexOf(Record) >= 0) return List;
  return nullptr;
}

void TWorkSheet::AddZoomRecord() {
  // FSecondRecords starts with WINDOW2, so index 1 puts the SCL right after it; with one record or
  // none, nothing is added.
  if (FSecondRecords.Count() <= 1) return;
  auto R = TSCLRecord::CreateNew(100);
  FZoom = R.get();
  FSecondRecords.Insert(1, std::move(R));
}

void TWorkSheet::SetPaneRecord(bool Present) {
  if (!Present) {
    // Removing clears the cached pointer, and deletes the record if it is still in the list.
    if (!FPane) return;
    const int Index = FSecondRecords.IndexOf(FPane);
    FPane = nullptr;
    if (Index >= 0) FSecondRecords.Delete(static_cast<std::size_t>(Index));
    return;
  }
  // A pane is added only once, at index 1 after WINDOW2, and only when the list holds at least two
  // records.
  if (FPane || FSecondRecords.Count() < 2) return;
  auto R = TPaneRecord::CreateNew();
  FPane = R.get();
  FSecondRecords.Insert(1, std::move(R));
}

void TWorkSheet::SetPrinterDriverSettings(const TPrinterDriverSettings& Settings) {
  // Every PLS is removed, counting down so that each deletion leaves the remaining indices valid.
  for (std::size_t i = FFirstRecords.Count(); i-- > 0;)
    if (FFirstRecords.Items(i)->Id() == xlr::PLS) FFirstRecords.Delete(i);
  FPls = nullptr;
  // Empty data leaves the sheet with no PLS.
  if (Settings.Data.empty()) return;
  auto R = TPlsRecord::CreateNew(Settings.OperatingEnvironment, Settings.Data);
  TPlsRecord* Pls = R.get();
  const int SetupAt = FSetup ? FFirstRecords.IndexOf(FSetup) : -1;
  // The PLS goes just before SETUP, or at the end when there is no SETUP.
  FFirstRecords.Insert(SetupAt >= 0 ? static_cast<std::size_t>(SetupAt) : FFirstRecords.Count(), std::move(R));
  FPls = Pls;
  // SETUP's NoPrinterFields flag is cleared.
  if (FSetup)
    FSetup->SetWord(TSetupRecord::Options,
                    static_cast<std::uint16_t>(FSetup->GetWord(TSetupRecord::Options) & ~TSetupRecord::NoPrinterFields));
}

std::unique_ptr<TSheet> TWorkSheet::CopySheet() const {
  // The copy shares the globals and gets its own copy of each part.
  auto Copy = std::make_unique<TWorkSheet>(FGlobals);
  CopyBaseTo(*Copy);
  Copy->FFirstRecords.CopyFrom(FFirstRecords);
  Copy->FRecordsAfterCells.CopyFrom(FRecordsAfterCells);
  Copy->FRecordsAfterNotes.CopyFrom(FRecordsAfterNotes);
  Copy->FSecondRecords.CopyFrom(FSecondRecords);
  Copy->FHPageBreaks.CopyFrom(FHPageBreaks);
  Copy->FVPageBreaks.CopyFrom(FVPageBreaks);
  // The drawing is copied before the notes, because the notes are tied to the copy's drawing.
  Copy->FDrawing.CopyFrom(FDrawing);
  Copy->FCells.CopyFrom(FCells);
  // Range entries are cloned one by one.
  for (std::size_t i = 0; i < FRanges.Count(); ++i) Copy->FRanges.Add(FRanges.Items(i)->Clone());
  Copy->FNotes.CopyFrom(FNotes, &Copy->FDrawing);
  Copy->FColInfo.CopyFrom(FColInfo);
  Copy->FHLinks.CopyFrom(FHLinks);
  Copy->FDefColWidth = FDefColWidth;
  Copy->FCells.RowList().SetDefaultHeight(DefRowHeight());
  // Done last, so the cached pointers refer to the copy's own records.
  Copy->FixCachePointers();
  return Copy;
}

// ---------------------------------------------------------------- rows and columns

void TWorkSheet::InsertAndCopyRowsAndCols(int FirstRow, int LastRow, int DestRow, int RowCount, int FirstCol,
                                          int LastCol, int DestCol, int ColCount, const TSheetInfo& SheetInfo,
                                          bool OnlyFormulas) {
  // The Block source rows are inserted RowCount times at DestRow: rows 2..4 with RowCount 2 give
  // Block 3 and 6 new rows.
  if (RowCount > 0 && LastRow >= FirstRow) {
    const int Block = LastRow - FirstRow + 1;
    const int Inserted = Block * RowCount;
    FCells.InsertRows(DestRow, Inserted, SheetInfo);
    FNotes.ArrangeInsertRowsAndCols(DestRow, Inserted, 0, 0, SheetInfo);
    FRanges.ArrangeInsertRowsAndCols(DestRow, Inserted, 0, 0, SheetInfo);
    FHLinks.ArrangeInsertRowsAndCols(RowsBand(DestRow, DestRow + Inserted - 1), 1, 0, SheetInfo);
    FDrawing.ArrangeInsertRowsAndCols(DestRow, Inserted, 0, 0, SheetInfo);
    FHPageBreaks.ArrangeInsert(DestRow, Inserted);
    // A source at or below DestRow has moved down by Inserted: FirstRow 10, DestRow 5 and Inserted
    // 6 copy from row 16.
    const int Source = FirstRow >= DestRow ? FirstRow + Inserted : FirstRow;
    // Copy k lands at DestRow + k * Block.
    for (int k = 0; k < RowCount; ++k) FCells.CopyRows(Source, Source + Block - 1, DestRow + k * Block, OnlyFormulas);
    // With OnlyFormulas only cells are copied; notes, ranges and links stay where they are.
    if (!OnlyFormulas) {
      const TXlsCellRange Band = RowsBand(Source, Source + Block - 1);
      FNotes.CopyRowsAndCols(Band, DestRow, 0, RowCount, 0);
      FRanges.CopyRowsAndCols(Band, DestRow, 0, RowCount, 0);
      FHLinks.CopyRowsAndCols(Band, DestRow, 0, RowCount, 0);
    }
  }
  if (ColCount > 0 && LastCol >= FirstCol) {
    const int Block = LastCol - FirstCol + 1;
    const int Inserted = Block * ColCount;
    FCells.InsertCols(DestCol, Inserted, SheetInfo);
    FColInfo.ArrangeInsertCols(DestCol, Inserted);
    FNotes.ArrangeInsertRowsAndCols(0, 0, DestCol, Inserted, SheetInfo);
    FRanges.ArrangeInsertRowsAndCols(0, 0, DestCol, Inserted, SheetInfo);
    FHLinks.ArrangeInsertRowsAndCols(ColsBand(DestCol, DestCol + Inserted - 1), 0, 1, SheetInfo);
    FDrawing.ArrangeInsertRowsAndCols(0, 0, DestCol, Inserted, SheetInfo);
    FVPageBreaks.ArrangeInsert(DestCol, Inserted);
    // The source shifts as it does for rows: FirstCol 3, DestCol 1 and ColCount 2 give Inserted 4
    // and Source 7.
    const int Source = FirstCol >= DestCol ? FirstCol + Inserted : FirstCol;
    // Cells of the source columns, copied into each new block.
    std::vector<std::unique_ptr<TCellRecord>> Copies;
    TCellList& List = FCells.CellList();
    // Clones are gathered first and added after the walk, so the row lists are not changed while
    // they are being read.
    for (std::size_t r = 0; r < List.Count(); ++r) {
      const TCellRecordList* Row = List.RowCells(static_cast<int>(r));
      if (!Row) continue;
      for (std::size_t i = 0; i < Row->Count(); ++i) {
        const TCellRecord* Cell = Row->Items(i);
        if (Cell->Column() < Source || Cell->Column() >= Source + Block) continue;
        if (OnlyFormulas && !dynamic_cast<const TFormulaRecord*>(Cell)) continue;
        for (int k = 0; k < ColCount; ++k) {
          std::unique_ptr<TCellRecord> C(static_cast<TCellRecord*>(Cell->Clone().release()));
          // Each clone moves by a column offset: Source 7, DestCol 1 and Block 2 put copy 0 at
          // offset -6 and copy 1 at -4.
          C->ArrangeCopy(0, DestCol + k * Block - Source);
          Copies.push_back(std::move(C));
        }
      }
    }
    // The new columns are empty: the copies land on nothing.
    for (auto& C : Copies) FCells.AddCell(std::move(C));
    if (!OnlyFormulas) {
      const TXlsCellRange Band = ColsBand(Source, Source + Block - 1);
      FNotes.CopyRowsAndCols(Band, 0, DestCol, 0, ColCount);
      FRanges.CopyRowsAndCols(Band, 0, DestCol, 0, ColCount);
      FHLinks.CopyRowsAndCols(Band, 0, DestCol, 0, ColCount);
    }
  }
}

void TWorkSheet::DeleteRowsAndCols(int Row, int RowCount, int Col, int ColCount, const TSheetInfo& SheetInfo) {
  if (RowCount > 0) {
    FCells.DeleteRows(Row, RowCount, SheetInfo);
    FHPageBreaks.ArrangeInsert(Row, -RowCount);
  }
  if (ColCount > 0) {
    FCells.DeleteCols(Col, ColCount, SheetInfo);
    FColInfo.ArrangeInsertCols(Col, -ColCount);
    FVPageBreaks.ArrangeInsert(Col, -ColCount);
  }
  // The other parts always get the call, with negative counts clamped to 0.
  FNotes.DeleteRowsAndCols(Row, std::max(RowCount, 0), Col, std::max(ColCount, 0), SheetInfo);
  FRanges.DeleteRowsAndCols(Row, std::max(RowCount, 0), Col, std::max(ColCount, 0), SheetInfo);
  FHLinks.DeleteRowsAndCols(Row, std::max(RowCount, 0), Col, std::max(ColCount, 0), SheetInfo);
  FDrawing.DeleteRowsAndCols(Row, std::max(RowCount, 0), Col, std::max(ColCount, 0), SheetInfo);
}

void TWorkSheet::ArrangeInsertRowsAndCols(int InsRowPos, int InsRowCount, int InsColPos, int InsColCount,
                                          const TSheetInfo& SheetInfo) {
  // Only cells, ranges and drawing are adjusted by this call.
  FCells.ArrangeInsertRowsAndCols(InsRowPos, InsRowCount, InsColPos, InsColCount, SheetInfo);
  FRanges.ArrangeInsertRowsAndCols(InsRowPos, InsRowCount, InsColPos, InsColCount, SheetInfo);
  FDrawing.ArrangeInsertRowsAndCols(InsRowPos, InsRowCount, InsColPos, InsColCount, SheetInfo);
}

// ---------------------------------------------------------------- sizes and formats

int TWorkSheet::GetColWidth(int Col) const {
  std::size_t i;
  // A const_cast is used because the column lookup is not const; the entry is only read.
  auto& Info = const_cast<TColInfoList&>(FColInfo);
  // A column with no entry has the sheet's default width.
  return Info.Find(Col, i) ? Info[i].Width : FDefColWidth;
}

void TWorkSheet::SetColWidth(int Col, int Width) {
  std::size_t i;
  if (FColInfo.Find(Col, i)) {
    FColInfo[i].Width = static_cast<std::uint16_t>(Width);
    return;
  }
  // A new entry starts with format 15 and no options.
  FColInfo.Add({static_cast<std::uint16_t>(Col), static_cast<std::uint16_t>(Width), 15, 0});
}

int TWorkSheet::GetRowHeight(int Row) const {
  const TRowRecord* R = FCells.RowList().Find(Row);
  // A row with no record, or with a height of 0, has the default height.
  return R && R->Height() > 0 ? R->Height() : DefRowHeight();
}

void TWorkSheet::SetRowHeight(int Row, int Height) {
  CheckRowColRange(Row, 0);
  // Ensure creates the row record when the row has none.
  FCells.RowList().Ensure(Row).SetHeight(Height);
}

bool TWorkSheet::GetColHidden(int Col) const {
  std::size_t i;
  auto& Info = const_cast<TColInfoList&>(FColInfo);
  return Info.Find(Col, i) && (Info[i].Options & 1) != 0;
}

void TWorkSheet::SetColHidden(int Col, bool Value) {
  std::size_t i;
  if (FColInfo.Find(Col, i)) {
    TColInfo& C = FColInfo[i];
    if (Value) {
      C.Options |= 1;
    } else {
      C.Options &= static_cast<std::uint16_t>(~1);
      // A column shown again with width 0 is given width 10.
      if (C.Width == 0) C.Width = 10;
    }
    return;
  }
  // Hiding a column with no entry adds one with width 10 and option bit 0 set; showing such a
  // column does nothing.
  if (Value) FColInfo.Add({static_cast<std::uint16_t>(Col), 10, 15, 1});
}

bool TWorkSheet::GetRowHidden(int Row) const {
  const TRowRecord* R = FCells.RowList().Find(Row);
  return R && R->Hidden();
}

void TWorkSheet::SetRowHidden(int Row, bool Value) {
  CheckRowColRange(Row, 0);
  FCells.RowList().Ensure(Row).SetHidden(Value);
}

int TWorkSheet::GetColFormat(int Col) const {
  std::size_t i;
  auto& Info = const_cast<TColInfoList&>(FColInfo);
  // -1 means the column has no format of its own.
  return Info.Find(Col, i) ? Info[i].XF : -1;
}

void TWorkSheet::SetColFormat(int Col, int XF) {
  CheckRowColRange(0, Col);
  std::size_t i;
  if (FColInfo.Find(Col, i))
    FColInfo[i].XF = static_cast<std::uint16_t>(XF);
  else
    FColInfo.Add({static_cast<std::uint16_t>(Col), static_cast<std::uint16_t>(FDefColWidth), static_cast<std::uint16_t>(XF), 0});
  // Every cell already in the column takes the format too; rows are walked by index below
  // List.Count().
  const TCellList& List = FCells.CellList();
  for (std::size_t r = 0; r < List.Count(); ++r)
    if (TCellRecord* C = List.Find(static_cast<int>(r), Col)) C->SetXF(XF);
}

int TWorkSheet::GetRowFormat(int Row) const {
  const TRowRecord* R = FCells.RowList().Find(Row);
  // A row without a format of its own gives -1.
  return R && R->IsFormatted() ? R->XF() : -1;
}

void TWorkSheet::SetRowFormat(int Row, int XF) {
  CheckRowColRange(Row, 0);
  FCells.RowList().Ensure(Row).SetXF(XF);
  // The row's existing cells take the format as well.
  if (TCellRecordList* Cells = FCells.CellList().RowCells(Row))
    for (std::size_t i = 0; i < Cells->Count(); ++i) Cells->Items(i)->SetXF(XF);
}

int TWorkSheet::GetColOutlineLevel(int Col) const {
  std::size_t i;
  auto& Info = const_cast<TColInfoList&>(FColInfo);
  // The level sits in bits 8 to 10 of Options: 0x0301 gives 3.
  return Info.Find(Col, i) ? (Info[i].Options >> 8) & 7 : 0;
}

int TWorkSheet::GetRowOutlineLevel(int Row) const {
  const TRowRecord* R = FCells.RowList().Find(Row);
  return R ? R->OutlineLevel() : 0;
}

void TWorkSheet::EnsureGuts() {
  if (!FGuts) {
    auto R = TGutsRecord::CreateNew();
    FGuts = R.get();
    // GUTS is placed before DEFAULTROWHEIGHT, or at the end when there is none.
    std::size_t At = FFirstRecords.Count();
    for (std::size_t i = 0; i < FFirstRecords.Count(); ++i)
      if (FFirstRecords.Items(i)->Id() == xlr::DEFAULTROWHEIGHT) {
        At = i;
        break;
      }
    FFirstRecords.Insert(At, std::move(R));
  }
  // Every call marks GUTS for RecalcGuts.
  FGuts->SetRecalcNeeded(true);
}

void TWorkSheet::SetColOutlineLevel(int Col, int Level) {
  CheckRowColRange(0, Col);
  EnsureGuts();
  // Levels are clamped to 0..7: 9 becomes 7, which turns Options 0x0001 into 0x0701.
  const int L = std::clamp(Level, 0, 7);
  std::size_t i;
  if (!FColInfo.Find(Col, i)) {
    // Level 0 for a column with no entry adds nothing.
    if (L == 0) return;
    FColInfo.Add({static_cast<std::uint16_t>(Col), static_cast<std::uint16_t>(FDefColWidth), 15, 0});
    // Looked up again to get the new entry's index.
    FColInfo.Find(Col, i);
  }
  FColInfo[i].Options = static_cast<std::uint16_t>((FColInfo[i].Options & ~0x0700) | (L << 8));
}

void TWorkSheet::SetRowOutlineLevel(int Row, int Level) {
  CheckRowColRange(Row, 0);
  EnsureGuts();
  TRowRecord& R = FCells.RowList().Ensure(Row);
  // The row level goes in the low 3 bits of the row options, clamped to 0..7.
  R.SetOptions((R.Options() & ~7) | std::clamp(Level, 0, 7));
}

int TWorkSheet::MaxCol() const {
  int Max = 0;
  const TRowRecordList& Rows = FCells.RowList();
  for (std::size_t r = 0; r < Rows.Count(); ++r)
    if (const TRowRecord* R = Rows.Find(static_cast<int>(r))) Max = std::max(Max, R->MaxCol());
  // The result never goes past MaxColIndex + 1.
  return std::min(Max, MaxColIndex + 1);
}

// ---------------------------------------------------------------- merged cells

TXlsCellRange TWorkSheet::GetCellMergedBounds(int Row, int Col) const {
  // The first merged list whose CheckCell hits gives the bounds; otherwise the result is the cell
  // alone.
  TXlsCellRange Bounds{Col, Row, Col, Row};
  for (std::size_t i = 0; i < FRanges.Count(); ++i)
    if (const auto* M = dynamic_cast<const TMergedCells*>(FRanges.Items(i)); M && M->CheckCell(Row, Col, Bounds))
      return Bounds;
  return {Col, Row, Col, Row};
}

std::size_t TWorkSheet::MergedCount() const {
  std::size_t Count = 0;
  for (std::size_t i = 0; i < FRanges.Count(); ++i)
    if (const auto* M = dynamic_cast<const TMergedCells*>(FRanges.Items(i))) Count += M->MergedCount();
  return Count;
}

TXlsCellRange TWorkSheet::GetMergedCell(int Index) const {
  // Negative or too-large indexes give an empty range.
  if (Index < 0) return {};
  std::size_t Left = static_cast<std::size_t>(Index);
  // Index counts across the merged lists in order: with lists of 3 and 5 ranges, index 4 is index
  // 1 of the second list.
  for (std::size_t i = 0; i < FRanges.Count(); ++i) {
    const auto* M = dynamic_cast<const TMergedCells*>(FRanges.Items(i));
    if (!M) continue;
    if (Left < M->MergedCount()) return M->MergedCell(Left);
    Left -= M->MergedCount();
  }
  return {};
}

void TWorkSheet::MergeCells(int Row1, int Col1, int Row2, int Col2) {
  // The corners may come in any order.
  int FirstRow = std::min(Row1, Row2), LastRow = std::max(Row1, Row2);
  int FirstCol = std::min(Col1, Col2), LastCol = std::max(Col1, Col2);
  // Grow until no merged range touches the result any more.
  while (true) {
    const TXlsCellRange Before{FirstCol, FirstRow, LastCol, LastRow};
    for (std::size_t i = 0; i < FRanges.Count(); ++i)
      if (auto* M = dynamic_cast<TMergedCells*>(FRanges.Items(i))) M->PreMerge(FirstRow, FirstCol, LastCol, LastRow);
    if (TXlsCellRange{FirstCol, FirstRow, LastCol, LastRow} == Before) break;
  }
  TMergedCells* Last = nullptr;
  // The new range goes into the last merged list, or into a new list when there is none.
  for (std::size_t i = FRanges.Count(); i-- > 0 && !Last;) Last = dynamic_cast<TMergedCells*>(FRanges.Items(i));
  if (!Last) {
    auto New = std::make_unique<TMergedCells>();
    Last = New.get();
    FRanges.Add(std::move(New));
  }
  Last->MergeCells(FirstRow, FirstCol, LastCol, LastRow);
}

void TWorkSheet::UnMergeCells(int Row1, int Col1, int Row2, int Col2) {
  const int FirstRow = std::min(Row1, Row2), LastRow = std::max(Row1, Row2);
  const int FirstCol = std::min(Col1, Col2), LastCol = std::max(Col1, Col2);
  // Every merged list drops what lies in the range.
  for (std::size_t i = 0; i < FRanges.Count(); ++i)
    if (auto* M = dynamic_cast<TMergedCells*>(FRanges.Items(i))) M->UnMergeCells(FirstRow, FirstCol, LastCol, LastRow);
}
