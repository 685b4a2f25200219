// The records that carry formulas: a cell formula (FORMULA) with the result
// it had when the file was saved and its companions (STRING for a text
// result, ARRAY, TABLE), shared formulas (SHRFMLA) and defined names (NAME);
// and the walker that moves the references inside a formula's tokens when
// rows, columns or sheets are inserted, deleted or copied.
//
// Turning tokens into text and text into tokens lives in the formula-text
// unit; it plugs itself in through TFormulaTextHooks, and until it does a
// formula has no text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "UXlsBaseRecordLists.h"
#include "UXlsBaseRecords.h"

class TCellList;
class TReferences;
class TNameRecordList;
class TRecordClassTable;

// A formula's tokens could not be walked: the id of the token that stopped it.
class ETokenException : public EExcelException {
public:
  explicit ETokenException(std::uint8_t Token);
  std::uint8_t Token() const { return FToken; }

private:
  std::uint8_t FToken;
};

// ---------------------------------------------------------------- the seam to the formula text

// Filled once by the formula-text unit (SetFormulaTextHooks); a hook that is
// not set means "no such service yet".
struct TFormulaTextHooks {
  // The text ("=..." ) of the tokens at TokenOffset of Data; the u16 token
  // count stands in the two bytes before TokenOffset, the formula's extra
  // data right after the tokens. Cells may be null (no ARRAY/TABLE look-ups,
  // no sheet names).
  std::u16string (*TokensToText)(TConstBytes Data, std::size_t TokenOffset, const TNameRecordList* Names,
                                 const TCellList* Cells) = nullptr;
  // The stored form of a formula text: u16 token count, the tokens, the
  // extra data (what a FORMULA record holds from its offset 20 on).
  std::vector<std::uint8_t> (*TextToTokens)(std::u16string_view Text, const TNameRecordList* Names,
                                            TCellList* Cells) = nullptr;
  // The sheet an external-sheet index of a 3-D reference stands for, or -1
  // (another workbook, a range of sheets, a bad index).
  int (*ExternSheetToSheet)(const TReferences& References, int ExternSheet) = nullptr;
};

const TFormulaTextHooks& FormulaTextHooks();
void SetFormulaTextHooks(const TFormulaTextHooks& Hooks);

// ---------------------------------------------------------------- the token walker

// What happens to the references of a token array. Rows (columns) at or
// after InsRow (InsCol) move by RowCount (ColCount) when the reference points
// at InsSheet; a negative count deletes that many rows (columns) from InsRow
// (InsCol) on. RowOffset and ColOffset are added afterwards (a copy), to
// every part of a reference or, with OnlyRelative, to its relative parts.
// With SharedCell the relative-offset tokens of a shared formula become
// plain references to that cell's neighbours.
struct TTokenArrange {
  int InsSheet = -1;
  int FormulaSheet = -1;
  int InsRow = 0;
  int RowCount = 0;
  int InsCol = 0;
  int ColCount = 0;
  int RowOffset = 0;
  int ColOffset = 0;
  bool OnlyRelative = false;
  bool SharedCell = false;
  int CellRow = 0;
  int CellCol = 0;
  const TReferences* References = nullptr;
  const TNameRecordList* Names = nullptr;
};

// Walks the token array Tokens (exactly the token bytes) and moves its
// references in place. An id the walker does not know, or a token that runs
// past the end, raises ETokenException; the tokens before it stay moved.
void ArrangeTokens(TMutableBytes Tokens, const TTokenArrange& Arrange);

// The walker's settings for an insertion as the record framework passes it.
TTokenArrange InsertArrange(int InsRow, int RowCount, int InsCol, int ColCount, const TSheetInfo& SheetInfo);

// ---------------------------------------------------------------- companions

// ARRAY: the array's range (u16 first row, u16 last row, u8 first column,
// u8 last column), u16 options (6), u32 (8), u16 token count (12), tokens (14).
class TArrayRecord : public TBaseRecord {
public:
  TArrayRecord(std::uint16_t Id, TRecordData Data);
  TBR_RECORD_CLONE(TArrayRecord)
  bool AcceptsStringRecord() const override { return true; }
  // The formula that owns the array moves it; on its own it stays.
  void ArrangeInsert(int, int, const TSheetInfo&) override {}
  void ArrangeCopy(int, int) override {}
  // Moves the range and the references of the array's formula.
  void ArrangeWithFormula(const TTokenArrange& Arrange);
};

// TABLE: range u16 first row (0), u16 last row (2), u8 first column (4), u8
// last column (5), u16 options (6), input cells u16 row (8), u8 column (10),
// u16 row (12), u8 column (14).
class TTableRecord : public TBaseRecord {
public:
  // Sets the "always calculate" and "calculate on load" options.
  TTableRecord(std::uint16_t Id, TRecordData Data);
  TBR_RECORD_CLONE(TTableRecord)
  bool AcceptsStringRecord() const override { return true; }
  // Range rows (columns) at or after Pos move by Count; an input cell that
  // would leave the sheet becomes 0xFFFF, 0xFFFF.
  void ArrangeInsert(int Pos, int Count, const TSheetInfo& SheetInfo) override;
  void ArrangeInsertCols(int Pos, int Count);
  // Every field below its limit moves by the offsets.
  void ArrangeCopy(int RowOffset, int ColOffset) override;

private:
  void MoveAxis(bool Rows, int Pos, int Count);
};

// SHRFMLA: u16 first row, u16 last row, u8 first column, u8 last column, a
// reserved byte, a use count, u16 token count (8), tokens (10).
class TShrFmlaRecord : public TBaseRecord {
public:
  TShrFmlaRecord(std::uint16_t Id, TRecordData Data);
  TBR_RECORD_CLONE(TShrFmlaRecord)
  bool AcceptsStringRecord() const override { return true; }
  // Row + column x 65536 of the formula it was read after.
  std::uint32_t Key() const { return FKey; }
  void SetKey(std::uint32_t Value) { FKey = Value; }

private:
  std::uint32_t FKey = 0;
};

inline std::uint32_t ShrFmlaKey(const TShrFmlaRecord& R) { return R.Key(); }
using TShrFmlaRecordList = TSortedRecordList<TShrFmlaRecord, &ShrFmlaKey>;

// ---------------------------------------------------------------- FORMULA

// FORMULA: row, column, XF, 8 bytes of result (6), u16 options (14; 0x0001
// always calculate, 0x0002 calculate on load, 0x0008 shared), u32 (16), u16
// token count (20), tokens (22), extra data.
class TFormulaRecord : public TCellRecord {
public:
  // Reads the cached result into Value; the result stays in the record and
  // the record is marked to be calculated again when the file is opened.
  TFormulaRecord(std::uint16_t Id, TConstBytes Data);
  TFormulaRecord(const TFormulaRecord& Other);
  TBR_RECORD_CLONE(TFormulaRecord)
  ~TFormulaRecord() override;

  // A new formula record of DataSize zeroed bytes (at least 22) with its
  // row, column, XF and cached result.
  static std::unique_ptr<TFormulaRecord> CreateFromValue(int Row, int Col, int XF, std::size_t DataSize,
                                                         const TVariant& Value);

  TVariant GetValue() const override;
  // Sets the cached result: the value and its stored form (a text result is
  // written in a STRING record after the formula).
  void SetFormulaValue(const TVariant& Value);

  TArrayRecord* ArrayRecord() const { return FExtra ? FExtra->Array.get() : nullptr; }
  TTableRecord* TableRecord() const { return FExtra ? FExtra->Table.get() : nullptr; }
  void SetArrayRecord(std::unique_ptr<TArrayRecord> Record) { Extra().Array = std::move(Record); }
  void SetTableRecord(std::unique_ptr<TTableRecord> Record) { Extra().Table = std::move(Record); }
  bool TakesFollower(std::uint16_t FollowerId) const override;
  void AttachFollower(std::unique_ptr<TBaseRecord> Follower) override;
  bool AcceptsStringRecord() const override { return true; }

  std::size_t TokenCount() const { return GetWord(20); }
  TConstBytes Tokens() const { return Data().subspan(22, TokenCount()); }
  // True for a formula whose only token points at a shared formula or an
  // array (0x01): Key is that cell's row + column x 65536.
  bool IsExp(std::uint32_t& Key) const;
  // Takes the shared formula's tokens (SHRFMLA data from offset 8 on) and
  // makes its relative references this cell's.
  void MixShared(TConstBytes SharedData);

  // Record, chain, ARRAY, TABLE, and a STRING with the text result.
  void SaveToStream(TStream& Stream) const override;
  std::int64_t TotalSize() const override;
  std::int64_t TotalSizeNoHeaders() const override;

  // Row move (record framework), reference moves and the companions' ranges.
  void ArrangeInsert(int Pos, int Count, const TSheetInfo& SheetInfo) override;
  void ArrangeCopy(int RowOffset, int ColOffset) override;
  // References and companions only: the cell itself is moved by its owner.
  void ArrangeTokens(const TTokenArrange& Arrange);

private:
  // What few formulas have: a result the stored bytes do not give (a text
  // result, a date, a whole number set by editing), an ARRAY, a TABLE. A
  // workbook holds many formulas, so the record itself keeps one pointer.
  struct TExtra {
    std::optional<TVariant> Value;
    std::unique_ptr<TArrayRecord> Array;
    std::unique_ptr<TTableRecord> Table;
  };
  TExtra& Extra();
  // The cached result as its 8 stored bytes give it.
  TVariant StoredResult() const;
  void CheckTokens() const;
  bool HasTextResult() const;
  std::vector<std::uint8_t> StringRecordBytes() const;
  std::unique_ptr<TExtra> FExtra;
};

// ---------------------------------------------------------------- NAME

// NAME: options u16 (0), shortcut u8 (2), name length u8 (3), formula
// length u16 (4), u16 (6), sheet index + 1 u16 (8), four length bytes
// (10-13), the name's option byte (14) and characters (15), the tokens.
class TNameRecord : public TBaseRecord {
public:
  TNameRecord(std::uint16_t Id, TRecordData Data);
  TBR_RECORD_CLONE(TNameRecord)

  std::u16string Name() const;
  int NameLength() const { return GetByte(3); }
  // The sheet of a sheet-local name, -1 for a workbook-wide one.
  int NameSheetIndex() const { return GetWord(8) - 1; }
  std::size_t TokenOffset() const { return FTokenOffset; }
  std::size_t TokenCount() const { return GetWord(4); }

  // For a name whose formula is one 3-D reference or area: its limits, else -1.
  bool IsRange() const;
  int FirstRow() const;
  int LastRow() const;
  int FirstCol() const;
  int LastCol() const;
  // Setting a limit of a single reference makes it an area first (the
  // record grows by 4 bytes: its list must be told). Not a range: "Tabrune:
  // Logical Error".
  void SetFirstRow(int Value);
  void SetLastRow(int Value);
  void SetFirstCol(int Value);
  void SetLastCol(int Value);

  // A sheet-local name at or after FirstSheet moves by Count.
  void ArrangeInsertSheets(int FirstSheet, int Count);
  void ArrangeInsert(int Pos, int Count, const TSheetInfo& SheetInfo) override;
  void ArrangeTokens(const TTokenArrange& Arrange);

private:
  void SetLimit(int Field, int Value);
  std::size_t FTokenOffset = 0;
};

// The workbook's names, in file order (a name token holds position + 1).
class TNameRecordList : public TRecordListOf<TNameRecord> {
public:
  void ArrangeInsertSheets(int FirstSheet, int Count);
  // When sheets are copied, names local to the source get copies; formulas
  // of the copies then name the copies: Map[old index] = new index (1-based
  // indexes, 0 keeps the old one).
  void SetNameRedirects(std::vector<std::uint16_t> Map) { FRedirects = std::move(Map); }
  int RedirectedName(int NameIndex) const;

private:
  std::vector<std::uint16_t> FRedirects;
};

void RegisterXlsFormulaRecordClasses(TRecordClassTable& Table);
