// The small record classes of the workbook globals and the sheets: each
// reads and writes named fields of its own data at fixed offsets
// (little-endian). A record shorter than its fields fails when it is loaded
// with "Record with ID 0x%x is invalid".
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "UXlsBaseRecords.h"

class TRecordClassTable;

// Substream types of a BOF record.
inline constexpr std::uint16_t BofGlobals = 0x0005;
inline constexpr std::uint16_t BofWorksheet = 0x0010;
inline constexpr std::uint16_t BofChart = 0x0020;
inline constexpr std::uint16_t BofMacroSheet = 0x0040;  // an Excel 4.0 macro sheet
inline constexpr std::uint16_t BofModule = 0x0006;      // a Visual Basic module sheet (Excel 5.0/95)
// The BIFF version this reader reads.
inline constexpr std::uint16_t BiffVersion8 = 0x0600;

inline constexpr char ErrInMarginRecord[] = "Error in Margin Record";

// BOF: u16 BIFF version (0), u16 substream type (2). Any version but 0x0600
// fails with "Template file is saved with an invalid Excel version".
class TBOFRecord : public TBaseRecord {
public:
  TBOFRecord(std::uint16_t Id, TRecordData Data);
  TBR_RECORD_CLONE(TBOFRecord)
  int Version() const { return GetWord(0); }
  int BofType() const { return GetWord(2); }
};

class TEOFRecord : public TBaseRecord {
public:
  TEOFRecord(std::uint16_t Id, TRecordData Data) : TBaseRecord(Id, std::move(Data)) {}
  TBR_RECORD_CLONE(TEOFRecord)
  static std::unique_ptr<TEOFRecord> CreateNew() { return std::make_unique<TEOFRecord>(xlr::EOF_, TRecordData()); }
};

// SST: u32 total strings (0), u32 unique strings (4), then the strings
// (read by the shared string table).
class TSSTRecord : public TBaseRecord {
public:
  TSSTRecord(std::uint16_t Id, TRecordData Data);
  TBR_RECORD_CLONE(TSSTRecord)
  std::uint32_t UniqueCount() const { return FUniqueCount; }

private:
  std::uint32_t FUniqueCount;
};

// BOUNDSHEET: u32 stream position of the sheet's BOF (0), u16 options (4:
// bits 0-1 visibility), the name with an 8-bit count (6).
class TBoundSheetRecord : public TBaseRecord {
public:
  TBoundSheetRecord(std::uint16_t Id, TRecordData Data);
  TBR_RECORD_CLONE(TBoundSheetRecord)
  // A new record at position 0.
  static std::unique_ptr<TBoundSheetRecord> CreateNew(int OptionFlags, std::u16string_view Name);
  std::uint32_t Offset() const { return GetLongWord(0); }
  void SetOffset(std::uint32_t Value) { SetLongWord(0, Value); }
  int OptionFlags() const { return GetWord(4); }
  void SetOptionFlags(int Value) { SetWord(4, static_cast<std::uint16_t>(Value)); }
  std::u16string SheetName() const;
  // Rebuilds the data; the record's list must be told of the size change
  // (the result is the change).
  std::int64_t SetSheetName(std::u16string_view Name);
};

// CODENAME: the name with a 16-bit count (0).
class TCodeNameRecord : public TBaseRecord {
public:
  TCodeNameRecord(std::uint16_t Id, TRecordData Data);
  TBR_RECORD_CLONE(TCodeNameRecord)
  static std::unique_ptr<TCodeNameRecord> CreateNew(std::u16string_view Name);
  std::u16string Name() const;
};

// OBPROJ: the workbook holds macros.
class TObProjRecord : public TBaseRecord {
public:
  TObProjRecord(std::uint16_t Id, TRecordData Data) : TBaseRecord(Id, std::move(Data)) {}
  TBR_RECORD_CLONE(TObProjRecord)
};

// GUTS: u16 row-outline gutter (0), u16 column-outline gutter (2), u16 row
// levels (4), u16 column levels (6); a mark asks for the values to be
// worked out again when the sheet is saved.
class TGutsRecord : public TBaseRecord {
public:
  TGutsRecord(std::uint16_t Id, TRecordData Data) : TBaseRecord(Id, std::move(Data), 8) {}
  TBR_RECORD_CLONE(TGutsRecord)
  static std::unique_ptr<TGutsRecord> CreateNew() { return std::make_unique<TGutsRecord>(xlr::GUTS, TRecordData(8)); }
  int RowGutter() const { return GetWord(0); }
  int ColGutter() const { return GetWord(2); }
  int RowLevel() const { return GetWord(4); }
  int ColLevel() const { return GetWord(6); }
  // Highest outline levels of the rows and of the columns (0 none).
  void SetRowLevels(int HighestLevel);
  void SetColLevels(int HighestLevel);
  bool RecalcNeeded() const { return FRecalc; }
  void SetRecalcNeeded(bool Value) { FRecalc = Value; }

private:
  bool FRecalc = false;
};

// PANE: u16 vertical split (0), u16 horizontal split (2), u16 top row of
// the lower pane (4), u16 left column of the right pane (6), u16 active pane (8).
class TPaneRecord : public TBaseRecord {
public:
  TPaneRecord(std::uint16_t Id, TRecordData Data) : TBaseRecord(Id, std::move(Data), 10) {}
  TBR_RECORD_CLONE(TPaneRecord)
  static std::unique_ptr<TPaneRecord> CreateNew() { return std::make_unique<TPaneRecord>(xlr::PANE, TRecordData(10)); }
  int ColSplit() const { return GetWord(0); }
  int RowSplit() const { return GetWord(2); }
  int FirstVisibleRow() const { return GetWord(4); }
  int FirstVisibleCol() const { return GetWord(6); }
  int ActivePane() const { return GetWord(8); }
  void SetColSplit(int V) { SetWord(0, static_cast<std::uint16_t>(V)); }
  void SetRowSplit(int V) { SetWord(2, static_cast<std::uint16_t>(V)); }
  void SetFirstVisibleRow(int V) { SetWord(4, static_cast<std::uint16_t>(V)); }
  void SetFirstVisibleCol(int V) { SetWord(6, static_cast<std::uint16_t>(V)); }
  void SetActivePane(int V) { SetWord(8, static_cast<std::uint16_t>(V)); }
};

// The palette when a workbook has no PALETTE record: 56 colours, low byte red.
inline constexpr int StandardPaletteCount = 56;
const std::array<std::uint32_t, StandardPaletteCount>& StandardPalette();

// PALETTE: u16 colour count (0), then the colours (32 bits each, low byte red).
class TPaletteRecord : public TBaseRecord {
public:
  TPaletteRecord(std::uint16_t Id, TRecordData Data);
  TBR_RECORD_CLONE(TPaletteRecord)
  // A record of the standard palette (226 bytes of data).
  static std::unique_ptr<TPaletteRecord> CreateStandard();
  int Count() const { return GetWord(0); }
  // Outside 0..Count-1: "The index "%d" of the property "%s" is not in the
  // range %d-%d" ("Palette Color Index").
  std::uint32_t Color(int Index) const;
  // Outside: "Too many entries for this kind of record (%d out of a maximum of %d)".
  void SetColor(int Index, std::uint32_t Value);
};

// WINDOW1: u16 active sheet (10), u16 first visible tab (12), u16 selected tabs (14).
class TWindow1Record : public TBaseRecord {
public:
  TWindow1Record(std::uint16_t Id, TRecordData Data) : TBaseRecord(Id, std::move(Data), 16) {}
  TBR_RECORD_CLONE(TWindow1Record)
  int ActiveSheet() const { return GetWord(10); }
  int FirstSheetVisible() const { return GetWord(12); }
  int SelectedTabs() const { return GetWord(14); }
  void SetActiveSheet(int V) { SetWord(10, static_cast<std::uint16_t>(V)); }
  void SetFirstSheetVisible(int V) { SetWord(12, static_cast<std::uint16_t>(V)); }
  void SetSelectedTabs(int V) { SetWord(14, static_cast<std::uint16_t>(V)); }
};

// WINDOW2 options (0).
enum : std::uint16_t {
  w2ShowGridLines = 0x0002,
  w2ShowHeadings = 0x0004,
  w2Frozen = 0x0008,
  w2FrozenNoSplit = 0x0100,
  w2Selected = 0x0200,
  w2Shown = 0x0400,
};

class TWindow2Record : public TBaseRecord {
public:
  TWindow2Record(std::uint16_t Id, TRecordData Data) : TBaseRecord(Id, std::move(Data), 2) {}
  // A copy is neither selected nor shown.
  TWindow2Record(const TWindow2Record& Other);
  TBR_RECORD_CLONE(TWindow2Record)
  int Options() const { return GetWord(0); }
  bool Option(std::uint16_t Bit) const { return (Options() & Bit) != 0; }
  void SetOption(std::uint16_t Bit, bool Value);
};

// SCL: u16 numerator, u16 denominator of the zoom.
class TSCLRecord : public TBaseRecord {
public:
  TSCLRecord(std::uint16_t Id, TRecordData Data) : TBaseRecord(Id, std::move(Data), 4) {}
  TBR_RECORD_CLONE(TSCLRecord)
  // Zoom in percent (limited to 10..400) over 100.
  static std::unique_ptr<TSCLRecord> CreateNew(int Zoom);
  // 100 for a denominator of 0, else the fraction in percent rounded half to even.
  int Zoom() const;
  void SetZoom(int Value);
};

// A record of one u16 value (0).
class TWordValueRecord : public TBaseRecord {
public:
  TWordValueRecord(std::uint16_t Id, TRecordData Data) : TBaseRecord(Id, std::move(Data), 2) {}
  TBR_RECORD_CLONE(TWordValueRecord)
  int Value() const { return GetWord(0); }
  void SetValue(int V) { SetWord(0, static_cast<std::uint16_t>(V)); }
};

// DEFCOLWIDTH: width in characters. STANDARDWIDTH: width in 1/256 of a character.
class TDefColWidthRecord : public TWordValueRecord {
public:
  using TWordValueRecord::TWordValueRecord;
  TBR_RECORD_CLONE(TDefColWidthRecord)
};
class TStandardWidthRecord : public TWordValueRecord {
public:
  using TWordValueRecord::TWordValueRecord;
  TBR_RECORD_CLONE(TStandardWidthRecord)
};

// DEFAULTROWHEIGHT: u16 options (0), u16 height in twips (2).
class TDefRowHeightRecord : public TBaseRecord {
public:
  TDefRowHeightRecord(std::uint16_t Id, TRecordData Data) : TBaseRecord(Id, std::move(Data), 4) {}
  TBR_RECORD_CLONE(TDefRowHeightRecord)
  int Height() const { return GetWord(2); }
};

// HEADER, FOOTER: the text with a 16-bit count (0); no data is no text.
class TPageHeaderFooterRecord : public TBaseRecord {
public:
  TPageHeaderFooterRecord(std::uint16_t Id, TRecordData Data);
  TBR_RECORD_CLONE(TPageHeaderFooterRecord)
  std::u16string Text() const;
  // Rebuilds the data; the result is the change in size.
  std::int64_t SetText(std::u16string_view Text);
};
class TPageHeaderRecord : public TPageHeaderFooterRecord {
public:
  using TPageHeaderFooterRecord::TPageHeaderFooterRecord;
  TBR_RECORD_CLONE(TPageHeaderRecord)
};
class TPageFooterRecord : public TPageHeaderFooterRecord {
public:
  using TPageHeaderFooterRecord::TPageHeaderFooterRecord;
  TBR_RECORD_CLONE(TPageFooterRecord)
};

// One u16 flag (0), written as 0 or 1.
class TFlagRecord : public TWordValueRecord {
public:
  using TWordValueRecord::TWordValueRecord;
  TBR_RECORD_CLONE(TFlagRecord)
  void SetFlag(bool Value) { SetValue(Value ? 1 : 0); }
};
// PRINTGRIDLINES: 1 prints the grid lines.
class TPrintGridLinesRecord : public TFlagRecord {
public:
  using TFlagRecord::TFlagRecord;
  TBR_RECORD_CLONE(TPrintGridLinesRecord)
};
// REFMODE: 1 the A1 style, else R1C1.
class TRefModeRecord : public TFlagRecord {
public:
  using TFlagRecord::TFlagRecord;
  TBR_RECORD_CLONE(TRefModeRecord)
};
// 1904: 1 dates count from 1904.
class T1904Record : public TFlagRecord {
public:
  using TFlagRecord::TFlagRecord;
  TBR_RECORD_CLONE(T1904Record)
};
// PRECISION: 0 precision as displayed.
class TPrecisionRecord : public TFlagRecord {
public:
  using TFlagRecord::TFlagRecord;
  TBR_RECORD_CLONE(TPrecisionRecord)
};
// BOOKBOOL: 1 external link values are not saved.
class TBookBoolRecord : public TFlagRecord {
public:
  using TFlagRecord::TFlagRecord;
  TBR_RECORD_CLONE(TBookBoolRecord)
};

// LEFTMARGIN to BOTTOMMARGIN: a 64-bit float in inches.
class TMarginRecord : public TBaseRecord {
public:
  TMarginRecord(std::uint16_t Id, TRecordData Data) : TBaseRecord(Id, std::move(Data), 8) {}
  TBR_RECORD_CLONE(TMarginRecord)
  static std::unique_ptr<TMarginRecord> CreateNew(std::uint16_t Id) {
    return std::make_unique<TMarginRecord>(Id, TRecordData(8));
  }
  double Value() const { return GetDouble(0); }
  // Needs exactly 8 data bytes, else "Error in Margin Record".
  void SetValue(double V);
};

// SETUP: paper size (0), scale (2), first page (4), pages wide (6), pages
// tall (8), options (10; 0x0004 the printer fields are not valid),
// resolutions (12, 14), header and footer margins (16, 24), copies (32).
class TSetupRecord : public TBaseRecord {
public:
  TSetupRecord(std::uint16_t Id, TRecordData Data) : TBaseRecord(Id, std::move(Data), 34) {}
  TBR_RECORD_CLONE(TSetupRecord)
  static constexpr std::size_t PaperSize = 0, Scale = 2, FirstPage = 4, FitWidth = 6, FitHeight = 8, Options = 10,
                               HResolution = 12, VResolution = 14, HeaderMargin = 16, FooterMargin = 24, Copies = 32;
  static constexpr std::uint16_t NoPrinterFields = 0x0004;
  bool PrinterFieldsValid() const { return (GetWord(Options) & NoPrinterFields) == 0; }
};

// PLS: u16 operating environment (0), then the printer driver's data.
class TPlsRecord : public TBaseRecord {
public:
  TPlsRecord(std::uint16_t Id, TRecordData Data) : TBaseRecord(Id, std::move(Data), 2) {}
  TBR_RECORD_CLONE(TPlsRecord)
  static std::unique_ptr<TPlsRecord> CreateNew(int Environment, TConstBytes DriverData);
  int Environment() const { return GetWord(0); }
  TConstBytes DriverData() const { return Data().subspan(2); }
};

// WSBOOL: options; 0x0010 the sheet is a dialog sheet, 0x0100 fit to page.
class TWsBoolRecord : public TWordValueRecord {
public:
  using TWordValueRecord::TWordValueRecord;
  TBR_RECORD_CLONE(TWsBoolRecord)
  static constexpr std::uint16_t Dialog = 0x0010;
  static constexpr std::uint16_t FitToPage = 0x0100;
};

// DIMENSIONS: u32 first row, u32 last row + 1, u16 first column, u16 last
// column + 1, u16 reserved; the sheets keep a copy of these 14 bytes.
class TDimensionsRecord : public TBaseRecord {
public:
  TDimensionsRecord(std::uint16_t Id, TRecordData Data) : TBaseRecord(Id, std::move(Data)) {}
  TBR_RECORD_CLONE(TDimensionsRecord)
};

// OBJ: subrecords (u16 type, u16 size, data) ending with type 0. When the
// first is the common object data (0x15): object type at 4 (5 chart, 8
// picture, 25 note) and object id at 6.
class TObjRecord : public TBaseRecord {
public:
  TObjRecord(std::uint16_t Id, TRecordData Data);
  TBR_RECORD_CLONE(TObjRecord)
  static constexpr int ObjChart = 5;
  static constexpr int ObjPicture = 8;
  static constexpr int ObjNote = 25;
  // The two templates of new objects (object id 1).
  static std::unique_ptr<TObjRecord> CreatePicture();
  static std::unique_ptr<TObjRecord> CreateNote();
  // -1 without common object data.
  int ObjType() const { return FObjType; }
  int ObjId() const { return FObjType < 0 ? 0 : GetWord(6); }
  void SetObjId(int Value);

private:
  int FObjType = -1;
};

// TXO: u16 options (0), u16 rotation (2), u16 text length (10), u16 size of
// the formatting runs (12). The text and the runs follow in CONTINUE records.
class TTXORecord : public TBaseRecord {
public:
  TTXORecord(std::uint16_t Id, TRecordData Data) : TBaseRecord(Id, std::move(Data), 14) {}
  TBR_RECORD_CLONE(TTXORecord)
  // Options 0x0212 (left and top aligned, text locked), the rest zero.
  static std::unique_ptr<TTXORecord> CreateNew();
  int TextLength() const { return GetWord(10); }
  int RunsSize() const { return GetWord(12); }
};

void RegisterXlsOtherRecordClasses(TRecordClassTable& Table);
