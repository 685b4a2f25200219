/*
 * Loads, edits and saves a workbook's globals section. LoadFromStream reads records until EOF and
 * sorts each one into the sheet directory, the defined names, the XF, font and format lists, the
 * shared strings, the references or the drawing group. Any other record that is not ignored is
 * kept in order in FMiscRecords, and typed pointers to the window, 1904, book-bool, precision and
 * palette records let options change in place. Sub-list placeholder records in FMiscRecords mark
 * where the XF, font and format lists are written, and FStylePosition marks where a new palette is
 * inserted. Sheet insertion and deletion update the directory, the references and the names
 * together, so sheet numbers stay consistent across them.
 */
#include "UXlsWorkbookGlobals.h"

#include "UTbrMessages.h"
#include "UXlsEncodeFormula.h"
#include "UXlsFormulaParser.h"
#include "UXlsRecordLoader.h"

namespace {

// Record id of the COUNTRY record, which AddName removes from the kept records when a built-in
// name is added.
inline constexpr std::uint16_t COUNTRY = 0x008C;

// What the formula parser needs to write a defined name's formula: the
// workbook's references and sheets.
class TGlobalsFormulaCells : public TFormulaCells {
public:
  // Holds references only, so an instance must not outlive the references and sheet source;
  // AddName builds one inside its lambda and uses it there.
  TGlobalsFormulaCells(TReferences& References, const TSheetNameSource& Sheets)
      : FReferences(References), FSheets(Sheets) {}
  // A defined name's formula has no array or table data, so asking for either is an internal
  // error.
  TConstBytes GetArrayData(int, int) const override { throw ETbrError(ErrInternal); }
  TConstBytes GetTableData(int, int) const override { throw ETbrError(ErrInternal); }
  TReferences* References() const override { return &FReferences; }
  const TSheetNameSource* Sheets() const override { return &FSheets; }

private:
  TReferences& FReferences;
  const TSheetNameSource& FSheets;
};

// ASCII letters count, and so does every code from 0xC0 upward except 0xD7 and 0xF7.
bool IsLetter(char16_t C) {
  return (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z') || (C >= 0xC0 && C != 0xD7 && C != 0xF7);
}

// Empty text counts as all digits.
bool AllDigits(std::u16string_view Text) {
  for (char16_t C : Text)
    if (C < u'0' || C > u'9') return false;
  return true;
}

// A NAME record for the name (compressed or two-byte characters) with the
// parsed formula.
std::unique_ptr<TBaseRecord> BuildNameRecord(const TXlsNamedRange& Range, int OptionFlags,
                                             const std::vector<std::uint8_t>& Parsed) {
  // The record has a 15-byte header before the name characters: option flags at 0, name length at
  // 3, formula size at 4, sheet number at 8 and the string option byte at 14.
  const std::size_t NameChars = 15;
  const bool Wide = IsWide(Range.Name);
  const std::size_t NameBytes = Range.Name.size() * (Wide ? 2 : 1);
  // Parsed starts with a two-byte token count, which goes to offset 4; the tokens from byte 2
  // onward are appended after the name.
  const std::size_t TokenBytes = GetWord(Parsed, 0);
  TRecordData Data(NameChars + NameBytes);
  SetWord(Data, 0, static_cast<std::uint16_t>(OptionFlags));
  // The length is a single byte; IsValidRangeName caps new names at 254 characters.
  SetByte(Data, 3, static_cast<std::uint8_t>(Range.Name.size()));
  SetWord(Data, 4, static_cast<std::uint16_t>(TokenBytes));
  // Stored 1-based, with 0 for a workbook name: NameSheetIndex -1 writes 0, and sheet 2 writes 3.
  SetWord(Data, 8, static_cast<std::uint16_t>(Range.NameSheetIndex + 1));
  SetByte(Data, 14, Wide ? StrOptWide : 0);
  if (Wide) {
    for (std::size_t i = 0; i < Range.Name.size(); ++i) SetWord(Data, NameChars + 2 * i, Range.Name[i]);
  } else {
    CompressWide(Range.Name, Data, NameChars);
  }
  Data.insert(Data.end(), Parsed.begin() + 2, Parsed.end());
  return RecordClasses().Create(xlr::NAME, std::move(Data));
}

}  // namespace

// ---------------------------------------------------------------- sheet directory

void TBoundSheetList::Add(std::unique_ptr<TBoundSheetRecord> Record) {
  // The name is registered before the record is stored, so if registering throws, the record list
  // is left unchanged.
  FNames.Add(Record->SheetName());
  FRecords.Add(std::move(Record));
}

// Each pass takes a fresh unique name and inserts at BeforeSheet+i, so Count 2 before sheet 1 puts
// the new sheets at 1 and 2, in order.
void TBoundSheetList::InsertSheets(int BeforeSheet, int OptionFlags, std::u16string_view Name, int Count) {
  for (int i = 0; i < Count; ++i) {
    std::u16string Unique = FNames.AddUniqueName(Name);
    FRecords.Insert(static_cast<std::size_t>(BeforeSheet + i), TBoundSheetRecord::CreateNew(OptionFlags, Unique));
  }
}

// Always deletes at SheetIndex; the later sheets shift down each time, so Count consecutive sheets
// go. The name is released first because it is read from the record.
void TBoundSheetList::DeleteSheets(int SheetIndex, int Count) {
  for (int i = 0; i < Count; ++i) {
    FNames.DeleteSheet(Items(SheetIndex)->SheetName());
    FRecords.Delete(static_cast<std::size_t>(SheetIndex));
  }
}

// An unchanged name returns early. Otherwise the value SetSheetName returns adjusts the list's
// total size, since the record's length follows the name.
void TBoundSheetList::Rename(int SheetIndex, std::u16string_view Name) {
  TBoundSheetRecord* R = Items(SheetIndex);
  const std::u16string Old = R->SheetName();
  if (Old == Name) return;
  FNames.Rename(Old, Name);
  FRecords.AdjustTotalSize(R->SetSheetName(Name));
}

void TBoundSheetList::Clear() {
  FNames.Clear();
  FRecords.Clear();
}

// ---------------------------------------------------------------- names

bool IsValidRangeName(std::u16string_view Name, int& OptionFlags) {
  // Empty names, names over 254 characters and the single letter R in either case are rejected.
  if (Name.empty() || Name.size() > 254 || Name == u"R" || Name == u"r") return false;
  // One character below 13 is a built-in name: it is accepted without further checks and sets flag
  // 0x20.
  if (Name.size() == 1 && Name[0] < 13) {
    OptionFlags |= 0x20;
    return true;
  }
  // Rejects spaces, control codes and most punctuation, plus 127..191 except 181. Codes 63, 92 and
  // 95 pass.
  for (char16_t C : Name) {
    if (C <= 47 || (C >= 58 && C <= 62) || C == 64 || C == 123 || C == 125 || C == 126 || C == 91 || C == 93 ||
        C == 160 || (C >= 127 && C <= 191 && C != 181))
      return false;
  }
  // A digit or '?' cannot start a name.
  if (Name[0] < u'A') return false;
  // A name whose first character is not a letter, such as one starting with '_', cannot look like
  // a cell reference.
  if (!IsLetter(Name[0])) return true;
  if (Name.size() == 1) return true;
  // A letter then digits is a cell reference: "A1" is rejected, "A_1" is accepted.
  if (!IsLetter(Name[1])) return !AllDigits(Name.substr(1));
  // Two letters then only digits is rejected ("AB12"). "AB" is accepted because the check needs
  // three characters, and "ABC1" is accepted because "C1" is not all digits.
  return !(Name.size() >= 3 && AllDigits(Name.substr(2)));
}

// ---------------------------------------------------------------- globals

TWorkbookGlobals::TWorkbookGlobals() = default;

TWorkbookGlobals::~TWorkbookGlobals() = default;

// The option pointers point into FMiscRecords, which is cleared below, so they are reset here.
void TWorkbookGlobals::Clear() {
  TBaseSection::Clear();
  FWindow1 = nullptr;
  FIs1904 = nullptr;
  FBookBool = nullptr;
  FPrecision = nullptr;
  FPalette = nullptr;
  FMiscRecords.Clear();
  FXF.Clear();
  FFonts.Clear();
  FFormats.Clear();
  FNames.Clear();
  FBoundSheets.Clear();
  FReferences.Clear();
  FDrawingGroup.Clear();
  FSST.Clear();
  FStylePosition = 0;
  FHasMacro = false;
  FCodeName.clear();
}

void TWorkbookGlobals::PlaceFormatLists() {
  // Where each list is written: FONT, then FORMAT, then XF records. A list
  // the file had no record of still gets its place, so that what is added
  // to it later is saved.
  auto Place = [&](const TBaseRecordList* List) -> int {
    // Index in FMiscRecords of the placeholder for List, or -1.
    for (std::size_t i = 0; i < FMiscRecords.Count(); ++i)
      if (const auto* S = dynamic_cast<const TSubListRecord*>(FMiscRecords.Items(i)); S && S->List() == List)
        return static_cast<int>(i);
    return -1;
  };
  auto Insert = [&](const TBaseRecordList* List, int At) {
    FMiscRecords.Insert(static_cast<std::size_t>(At), std::make_unique<TSubListRecord>(List));
    // Keeps FStylePosition on the same record when the insertion is at or before it.
    if (FStylePosition >= At) ++FStylePosition;
  };
  // Taken before any insertion, so End is the count as loaded.
  const int End = static_cast<int>(FMiscRecords.Count());
  if (Place(&FFormats) < 0) {
    const int Fonts = Place(&FFonts), XFs = Place(&FXF);
    // FORMAT goes before the XF list, else after the fonts, else at the end.
    Insert(&FFormats, XFs >= 0 ? XFs : Fonts >= 0 ? Fonts + 1 : End);
  }
  if (Place(&FFonts) < 0) Insert(&FFonts, Place(&FFormats));
  // When no list had records, this sequence yields FONT, FORMAT, XF at the end of the kept
  // records.
  if (Place(&FXF) < 0) Insert(&FXF, Place(&FFormats) + 1);
}

// The loop ends only at EOF; a stream that runs out first is invalid. The SST parameter is unused.
void TWorkbookGlobals::LoadFromStream(TStream& Stream, std::unique_ptr<TBaseRecord> First, TSST*) {
  Clear();
  while (true) {
    TRecordHeader Header;
    if (!ReadRecordHeader(Stream, Header)) throw ETbrError(ErrExcelInvalid);
    // A number format whose text is damaged is left out: its cells show
    // in the general format.
    bool Damaged = false;
    // Only FORMAT records are loaded in the damage-tolerant way.
    std::unique_ptr<TBaseRecord> R =
        Header.Id == xlr::FORMAT ? LoadRecordOrDamaged(Stream, Header, Damaged) : LoadRecord(Stream, Header);
    if (Damaged) {
      ++FLeftOut.NumberFormats;
      continue;
    }
    const std::uint16_t Id = R->Id();
    // The first record of each list adds its placeholder at the current position, so the list is
    // written where its records first appeared.
    if (Id == xlr::XF && FXF.Empty()) FMiscRecords.Add(std::make_unique<TSubListRecord>(&FXF));
    if (Id == xlr::FONT && FFonts.Empty()) FMiscRecords.Add(std::make_unique<TSubListRecord>(&FFonts));
    if (Id == xlr::FORMAT && FFormats.Empty()) FMiscRecords.Add(std::make_unique<TSubListRecord>(&FFormats));
    // After an XF this points just past the XF placeholder; a STYLE is not kept yet, so the value
    // is the STYLE's own index and a new palette goes before it.
    if (Id == xlr::XF || Id == xlr::STYLE) FStylePosition = static_cast<int>(FMiscRecords.Count());
    if (Id == xlr::OBPROJ) FHasMacro = true;
    if (auto* C = dynamic_cast<TCodeNameRecord*>(R.get())) FCodeName = C->Name();

    // A BOF before EOF makes the section invalid; the checks above have already run for it.
    if (Id == xlr::BOF) throw ETbrError(ErrExcelInvalid);
    // Ignored records are dropped and not saved again.
    if (dynamic_cast<TIgnoreRecord*>(R.get())) continue;
    switch (Id) {
      case xlr::BOUNDSHEET:
        // Relies on the loader creating BOUNDSHEET records as TBoundSheetRecord.
        FBoundSheets.Add(std::unique_ptr<TBoundSheetRecord>(static_cast<TBoundSheetRecord*>(R.release())));
        continue;
      case xlr::NAME:
        FNames.Add(std::move(R));
        continue;
      case xlr::XF:
        FXF.Add(std::move(R));
        continue;
      case xlr::FONT:
        FFonts.Add(std::move(R));
        continue;
      case xlr::FORMAT:
        FFormats.Add(std::move(R));
        continue;
      // Loaded() is true only from here on; lists that had no records get their placeholders.
      case xlr::EOF_:
        sEOF = std::move(R);
        sBOF = std::move(First);
        PlaceFormatLists();
        return;
      case xlr::SST:
        // Counted as left out when Load returns true.
        if (FSST.Load(*R)) ++FLeftOut.SharedTexts;
        continue;
      case xlr::SUPBOOK:
        FReferences.AddSupBook(std::move(R));
        continue;
      case xlr::EXTERNNAME:
      case xlr::EXTERNNAME_OLD:
        FReferences.AddExternName(std::move(R));
        continue;
      case xlr::EXTERNSHEET:
        FReferences.AddExternSheet(*R);
        continue;
      case xlr::MSODRAWINGGROUP:
        // The drawing group reads its continuation records from Stream itself.
        FDrawingGroup.LoadFromStream(Stream, *R);
        continue;
      default:
        break;
    }
    // The pointer is taken before the move; FMiscRecords owns the record, and the pointer lasts
    // until the list is cleared or the record deleted.
    TBaseRecord* Kept = R.get();
    FMiscRecords.Add(std::move(R));
    switch (Id) {
      case xlr::WINDOW1: FWindow1 = static_cast<TWindow1Record*>(Kept); break;
      case xlr::DATEMODE1904: FIs1904 = static_cast<T1904Record*>(Kept); break;
      case xlr::BOOKBOOL: FBookBool = static_cast<TBookBoolRecord*>(Kept); break;
      case xlr::PRECISION: FPrecision = static_cast<TPrecisionRecord*>(Kept); break;
      case xlr::PALETTE: FPalette = static_cast<TPaletteRecord*>(Kept); break;
      default: break;
    }
  }
}

// Excludes the sheet directory and the drawing group, the parts where a full save and a one-sheet
// save differ.
std::int64_t TWorkbookGlobals::PartsSize() {
  return TBaseSection::TotalSize() + FMiscRecords.TotalSize() + FNames.TotalSize() + FXF.TotalSize() +
         FFonts.TotalSize() + FFormats.TotalSize() + FReferences.TotalSize() + FSST.TotalSize();
}

std::int64_t TWorkbookGlobals::TotalSize() {
  return PartsSize() + FBoundSheets.Records().TotalSize() + FDrawingGroup.TotalSize();
}

// Counts one BOUNDSHEET and no drawing group, matching SaveRangeToStream.
std::int64_t TWorkbookGlobals::TotalRangeSize(int SheetIndex, const TXlsCellRange&) {
  CheckSheet(SheetIndex);
  return PartsSize() + FBoundSheets.Items(SheetIndex)->TotalSize();
}

// Writes BOF, kept records with their placeholders, sheet directory, references, names, drawing
// group, SST, EOF.
void TWorkbookGlobals::SaveToStream(TStream& Stream) {
  if (!sBOF || !sEOF) throw ETbrError(ErrSectionNotLoaded);
  sBOF->SaveToStream(Stream);
  FMiscRecords.SaveToStream(Stream);
  FBoundSheets.Records().SaveToStream(Stream);
  FReferences.SaveToStream(Stream);
  FNames.SaveToStream(Stream);
  FDrawingGroup.SaveToStream(Stream);
  FSST.SaveToStream(Stream);
  sEOF->SaveToStream(Stream);
}

// Writes only this sheet's BOUNDSHEET and leaves out the drawing group.
void TWorkbookGlobals::SaveRangeToStream(TStream& Stream, int SheetIndex, const TXlsCellRange&) {
  if (!sBOF || !sEOF) throw ETbrError(ErrSectionNotLoaded);
  CheckSheet(SheetIndex);
  sBOF->SaveToStream(Stream);
  FMiscRecords.SaveToStream(Stream);
  FBoundSheets.Items(SheetIndex)->SaveToStream(Stream);
  FReferences.SaveToStream(Stream);
  FNames.SaveToStream(Stream);
  FSST.SaveToStream(Stream);
  sEOF->SaveToStream(Stream);
}

void TWorkbookGlobals::CheckSheet(int N) const {
  // With no sheets, every N fails.
  if (N < 0 || N >= SheetCount()) TbrRaise(ErrInvalidSheetNo, N, 0, SheetCount() - 1);
}

// ---------------------------------------------------------------- options

void TWorkbookGlobals::SetActiveSheet(int N) {
  // Without WINDOW1 nothing changes.
  if (!FWindow1) return;
  FWindow1->SetActiveSheet(N);
  FWindow1->SetFirstSheetVisible(0);
  FWindow1->SetSelectedTabs(1);
}

void TWorkbookGlobals::SetFirstSheetVisible(int N) {
  if (FWindow1) FWindow1->SetFirstSheetVisible(N);
}

void TWorkbookGlobals::SetIs1904(bool Value) {
  if (FIs1904) FIs1904->SetFlag(Value);
}

void TWorkbookGlobals::SetPrecisionAsDisplayed(bool Value) {
  // PRECISION is stored inverted: 0 means precision as displayed.
  if (FPrecision) FPrecision->SetFlag(!Value);
}

void TWorkbookGlobals::SetSaveExternalLinkValues(bool Value) {
  // BOOKBOOL is stored inverted as well.
  if (FBookBool) FBookBool->SetFlag(!Value);
}

std::uint32_t TWorkbookGlobals::ColorPalette(int Index) const {
  // With no PALETTE record, the standard table is used, and only its index range is checked here.
  if (FPalette) return FPalette->Color(Index);
  if (Index < 0 || Index >= StandardPaletteCount)
    TbrRaise(ErrIndexOutOfBounds, Index, "Palette Color Index", 0, StandardPaletteCount - 1);
  return StandardPalette()[static_cast<std::size_t>(Index)];
}

void TWorkbookGlobals::SetColorPalette(int Index, std::uint32_t Color) {
  if (!FPalette) {
    auto New = TPaletteRecord::CreateStandard();
    FPalette = New.get();
    // Clamped to the record count; FPalette is set above, so only one palette is ever created.
    const auto At = static_cast<std::size_t>(std::min<int>(FStylePosition, static_cast<int>(FMiscRecords.Count())));
    FMiscRecords.Insert(At, std::move(New));
  }
  FPalette->SetColor(Index, Color);
}

// ---------------------------------------------------------------- sheets

std::u16string TWorkbookGlobals::SheetName(int N) const {
  CheckSheet(N);
  return FBoundSheets.Items(N)->SheetName();
}

void TWorkbookGlobals::SetSheetName(int N, std::u16string_view Name) {
  CheckSheet(N);
  FBoundSheets.Rename(N, Name);
}

int TWorkbookGlobals::SheetOptionFlags(int N) const {
  CheckSheet(N);
  return FBoundSheets.Items(N)->OptionFlags();
}

void TWorkbookGlobals::SetSheetVisible(int N, int Value) {
  CheckSheet(N);
  TBoundSheetRecord* R = FBoundSheets.Items(N);
  // Any value other than 1 or 2 makes the sheet visible; the other option bits are kept.
  const int Bits = Value == 1 ? 1 : Value == 2 ? 2 : 0;
  R->SetOptionFlags((R->OptionFlags() & ~3) | Bits);
}

void TWorkbookGlobals::SetSheetOffset(int N, std::uint32_t Position) {
  CheckSheet(N);
  FBoundSheets.Items(N)->SetOffset(Position);
}

void TWorkbookGlobals::InsertSheets(int CopyFrom, int BeforeSheet, int OptionFlags, std::u16string_view Name,
                                    int Count) {
  // BeforeSheet may equal SheetCount to append. This check runs even when Count is 0.
  if (BeforeSheet < 0 || BeforeSheet > SheetCount()) TbrRaise(ErrInvalidSheetNo, BeforeSheet, 0, SheetCount());
  if (Count <= 0) return;
  FBoundSheets.InsertSheets(BeforeSheet, OptionFlags, Name, Count);
  FReferences.InsertSheets(BeforeSheet, Count);
  // Names local to the source sheet are copied for each new sheet; local
  // names of the sheets that moved follow them.
  std::vector<std::unique_ptr<TBaseRecord>> Copies;
  if (CopyFrom >= 0) {
    // Runs before ArrangeInsertSheets, so names are matched by their sheet numbers from before the
    // shift.
    for (std::size_t i = 0; i < FNames.Count(); ++i) {
      const TNameRecord* N = FNames.Items(i);
      if (N->NameSheetIndex() != CopyFrom) continue;
      for (int k = 0; k < Count; ++k) {
        auto Copy = N->Clone();
        // 1-based: with BeforeSheet 2 and Count 2, the copies store 3 and 4, for sheets 2 and 3.
        SetWord(Copy->MutableData(), 8, static_cast<std::uint16_t>(BeforeSheet + k + 1));
        Copies.push_back(std::move(Copy));
      }
    }
  }
  FNames.ArrangeInsertSheets(BeforeSheet, Count);
  // Added after the rearranging, so the new sheet numbers are not shifted again.
  for (auto& C : Copies) FNames.Add(std::move(C));
}

void TWorkbookGlobals::DeleteSheets(int SheetIndex, int Count) {
  // Checked before Count, so even Count 0 throws when macros are present.
  if (FHasMacro) throw ETbrError(ErrCantDeleteSheetWithMacros);
  if (Count <= 0) return;
  CheckSheet(SheetIndex);
  CheckSheet(SheetIndex + Count - 1);
  FBoundSheets.DeleteSheets(SheetIndex, Count);
  // Deletion is passed on as an insertion of a negative count.
  FReferences.InsertSheets(SheetIndex, -Count);
  FNames.ArrangeInsertSheets(SheetIndex, -Count);
}

void TWorkbookGlobals::ArrangeInsertRowsAndCols(int InsRowPos, int InsRowCount, int InsColPos, int InsColCount,
                                                const TSheetInfo& SheetInfo) {
  TTokenArrange Arrange;
  Arrange.InsSheet = SheetInfo.InsSheet;
  Arrange.FormulaSheet = -1;
  Arrange.InsRow = InsRowPos;
  Arrange.RowCount = InsRowCount;
  Arrange.InsCol = InsColPos;
  Arrange.ColCount = InsColCount;
  Arrange.References = &FReferences;
  Arrange.Names = &FNames;
  // Each name's tokens are adjusted using the workbook references and name list.
  for (std::size_t i = 0; i < FNames.Count(); ++i) FNames.Items(i)->ArrangeTokens(Arrange);
}

void TWorkbookGlobals::AddName(const TXlsNamedRange& Range, const TSheetNameSource* Sheets) {
  int Flags = Range.OptionFlags;
  const bool Valid = IsValidRangeName(Range.Name, Flags);
  // Without Sheets, this workbook's own sheet names are used.
  const TSheetNameSource& SheetNames = Sheets ? *Sheets : *this;
  auto Build = [&] {
    TGlobalsFormulaCells Cells(FReferences, SheetNames);
    TNameListNames NameList(FNames);
    // A workbook-level name parses against sheet 0. Past the last sheet the default is empty and
    // marked absent.
    const int Sheet = Range.NameSheetIndex >= 0 ? Range.NameSheetIndex : 0;
    std::u16string Default = Sheet < SheetNames.SheetCount() ? SheetNames.SheetName(Sheet) : std::u16string();
    TParseString Parser(Range.RangeFormula, &Cells, &NameList, Default, !Default.empty());
    Parser.Parse();
    return BuildNameRecord(Range, Flags, Parser.Result());
  };
  const std::u16string Upper = WideUpperCase(Range.Name);
  // A replacement matches on sheet number and on the name case-insensitively, and its validity is
  // not checked.
  for (std::size_t i = 0; i < FNames.Count(); ++i) {
    const TNameRecord* N = FNames.Items(i);
    if (N->NameSheetIndex() != Range.NameSheetIndex || WideUpperCase(N->Name()) != Upper) continue;
    // Built before the delete, so a parse failure leaves the old name in place; the new one takes
    // the same position.
    auto New = Build();
    FNames.Delete(i);
    FNames.Insert(i, std::move(New));
    return;
  }
  if (!Valid) TbrRaise(ErrInvalidNamedRange, Range.Name);
  FNames.Add(Build());
  // For a built-in name, the last COUNTRY record in the kept records is removed, and at most one
  // is removed.
  if (Flags & 0x20) {
    for (std::size_t i = FMiscRecords.Count(); i-- > 0;) {
      if (FMiscRecords.Items(i)->Id() != COUNTRY) continue;
      FMiscRecords.Delete(i);
      break;
    }
  }
}
