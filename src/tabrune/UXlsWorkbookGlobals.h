// The workbook globals: the first substream of a workbook, which holds what
// every sheet shares (shared strings, the sheet directory, cell formats,
// fonts and number formats, the palette, window settings, external
// references, defined names, the drawing group). Every record it does not
// interpret is kept, in the order read, and written back as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "UXlsBaseRecordLists.h"
#include "UXlsBaseSection.h"
#include "UXlsEscher.h"
#include "UXlsFormats.h"
#include "UXlsFormula.h"
#include "UXlsOtherRecords.h"
#include "UXlsReferences.h"
#include "UXlsSST.h"
#include "UXlsSheetNameList.h"

using TBoundSheetRecordList = TRecordListOf<TBoundSheetRecord>;

// The sheet directory: one BOUNDSHEET per sheet in workbook order, with
// their names kept unique.
class TBoundSheetList {
public:
  int Count() const { return static_cast<int>(FRecords.Count()); }
  TBoundSheetRecord* Items(int Index) const { return FRecords.Items(static_cast<std::size_t>(Index)); }
  const TSheetNameList& SheetNames() const { return FNames; }
  TBoundSheetRecordList& Records() { return FRecords; }
  const TBoundSheetRecordList& Records() const { return FRecords; }
  // A record read from the file (its name must not be there yet: "Sheet
  // name already exists: %s").
  void Add(std::unique_ptr<TBoundSheetRecord> Record);
  // New records with unique names (Name, Name2, ...) before BeforeSheet.
  void InsertSheets(int BeforeSheet, int OptionFlags, std::u16string_view Name, int Count);
  void DeleteSheets(int SheetIndex, int Count);
  void Rename(int SheetIndex, std::u16string_view Name);
  void Clear();

private:
  TSheetNameList FNames;
  TBoundSheetRecordList FRecords;
};

// A defined name to add: its name, its formula ("=Sheet1!$A$1:$B$2"), the
// sheet it belongs to (-1 for the whole workbook) and its option flags.
struct TXlsNamedRange {
  std::u16string Name;
  std::u16string RangeFormula;
  int NameSheetIndex = -1;
  int OptionFlags = 0;
};

// Whether Name may be a defined name; a one-character name below code 13
// (a built-in name) is, with option flag 0x20 added to OptionFlags.
bool IsValidRangeName(std::u16string_view Name, int& OptionFlags);

class TWorkbookGlobals : public TBaseSection, public TSheetNameSource {
public:
  TWorkbookGlobals();
  ~TWorkbookGlobals() override;

  void Clear() override;
  std::int64_t TotalSize() override;
  std::int64_t TotalRangeSize(int SheetIndex, const TXlsCellRange& Range) override;
  void LoadFromStream(TStream& Stream, std::unique_ptr<TBaseRecord> First, TSST* SST) override;
  void SaveToStream(TStream& Stream) override;
  void SaveRangeToStream(TStream& Stream, int SheetIndex, const TXlsCellRange& Range) override;
  bool Loaded() const { return sBOF != nullptr; }

  // ---- window and options (sheet numbers 0-based)
  int ActiveSheet() const { return FWindow1 ? FWindow1->ActiveSheet() : 0; }
  // Active sheet N, first visible tab 0, one selected tab; nothing without WINDOW1.
  void SetActiveSheet(int N);
  void SetFirstSheetVisible(int N);
  bool Is1904() const { return FIs1904 && FIs1904->Value() == 1; }
  void SetIs1904(bool Value);
  bool PrecisionAsDisplayed() const { return FPrecision && FPrecision->Value() == 0; }
  void SetPrecisionAsDisplayed(bool Value);
  bool SaveExternalLinkValues() const { return FBookBool && FBookBool->Value() != 1; }
  void SetSaveExternalLinkValues(bool Value);
  // Colour Index (0..55 of the standard palette) as 0xBBGGRR.
  std::uint32_t ColorPalette(int Index) const;
  // Makes a PALETTE record first when there is none.
  void SetColorPalette(int Index, std::uint32_t Color);

  // ---- sheets
  int SheetCount() const override { return FBoundSheets.Count(); }
  std::u16string SheetName(int N) const override;
  void SetSheetName(int N, std::u16string_view Name);
  // 0 visible, 1 hidden, 2 very hidden.
  int SheetVisible(int N) const { return SheetOptionFlags(N) & 3; }
  void SetSheetVisible(int N, int Value);
  int SheetOptionFlags(int N) const;
  void SetSheetOffset(int N, std::uint32_t Position);
  // Count BOUNDSHEETs with unique names before BeforeSheet; the references
  // and the names follow (CopyFrom >= 0: the sheet-local names of that
  // sheet are copied for each new sheet).
  void InsertSheets(int CopyFrom, int BeforeSheet, int OptionFlags, std::u16string_view Name, int Count);
  // "Can't delete a sheet on a file containing macros" when it holds macros.
  void DeleteSheets(int SheetIndex, int Count);
  // The names' formulas follow rows and columns inserted into (or deleted
  // from, negative counts) sheet SheetInfo.InsSheet.
  void ArrangeInsertRowsAndCols(int InsRowPos, int InsRowCount, int InsColPos, int InsColCount,
                                const TSheetInfo& SheetInfo);

  // ---- names
  // Replaces the name of the same sheet and text (letter case aside), else
  // appends it; an invalid name fails with "Invalid named range: "%s"".
  void AddName(const TXlsNamedRange& Range, const TSheetNameSource* Sheets = nullptr);

  // ---- the parts
  TSST& SST() { return FSST; }
  const TSST& SST() const { return FSST; }
  TReferences& References() { return FReferences; }
  const TReferences& References() const { return FReferences; }
  TBoundSheetList& BoundSheets() { return FBoundSheets; }
  const TBoundSheetList& BoundSheets() const { return FBoundSheets; }
  TBaseRecordList& MiscRecords() { return FMiscRecords; }
  const TBaseRecordList& MiscRecords() const { return FMiscRecords; }
  TNameRecordList& Names() { return FNames; }
  const TNameRecordList& Names() const { return FNames; }
  TDrawingGroup& DrawingGroup() { return FDrawingGroup; }
  const TDrawingGroup& DrawingGroup() const { return FDrawingGroup; }
  TXFRecordList& XF() { return FXF; }
  const TXFRecordList& XF() const { return FXF; }
  TFontRecordList& Fonts() { return FFonts; }
  const TFontRecordList& Fonts() const { return FFonts; }
  TFormatRecordList& Formats() { return FFormats; }
  const TFormatRecordList& Formats() const { return FFormats; }
  TPaletteRecord* Palette() const { return FPalette; }
  TWindow1Record* Window1() const { return FWindow1; }
  int StylePosition() const { return FStylePosition; }
  bool HasMacro() const { return FHasMacro; }
  const std::u16string& CodeName() const { return FCodeName; }

private:
  void CheckSheet(int N) const;
  void PlaceFormatLists();
  std::int64_t PartsSize();

  // The strings, references and drawing group outlive what refers to them.
  TSST FSST;
  TReferences FReferences;
  TBoundSheetList FBoundSheets;
  TBaseRecordList FMiscRecords;
  TNameRecordList FNames;
  TDrawingGroup FDrawingGroup;
  TWindow1Record* FWindow1 = nullptr;
  T1904Record* FIs1904 = nullptr;
  TBookBoolRecord* FBookBool = nullptr;
  TPrecisionRecord* FPrecision = nullptr;
  TXFRecordList FXF;
  TFontRecordList FFonts;
  TFormatRecordList FFormats;
  TPaletteRecord* FPalette = nullptr;
  int FStylePosition = 0;
  bool FHasMacro = false;
  std::u16string FCodeName;
};
