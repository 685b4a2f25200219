// A worksheet's cells: its ROW records and, row by row, its cell records
// sorted by column; reading and writing a cell's value, the formula text of
// a formula cell, saving in blocks of 32 rows with runs of cells joined, row
// and column editing; and the column formats (COLINFO).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "UXlsBaseRecordLists.h"
#include "UXlsCellRecords.h"
#include "UXlsFormula.h"
#include "UXlsSST.h"

// A cell's value, its XF (-1 none) and whether a formula computes it.
struct TXlsCellValue {
  TVariant Value;
  int XF = -1;
  bool IsFormula = false;
};

class TSheetNameSource;

// What the cells need of their workbook: the shared strings of text cells,
// and the names, external references and sheet names formulas use.
struct TCellsContext {
  TSST* SST = nullptr;
  TNameRecordList* Names = nullptr;
  const TReferences* References = nullptr;
  const TSheetNameSource* Sheets = nullptr;
};

inline constexpr int MaxRowIndex = 0xFFFF;
inline constexpr int MaxColIndex = 0xFF;

// ---------------------------------------------------------------- column formats

struct TColInfo {
  std::uint16_t Column = 0;
  std::uint16_t Width = 0;  // 1/256 of a character
  std::uint16_t XF = 15;
  std::uint16_t Options = 0;  // 0x0001 hidden, 0x0700 outline level
  bool SameFormat(const TColInfo& O) const { return Width == O.Width && XF == O.XF && Options == O.Options; }
};

class TColInfoList {
public:
  std::size_t Count() const { return FList.size(); }
  const TColInfo& operator[](std::size_t Index) const { return FList.at(Index); }
  TColInfo& operator[](std::size_t Index) { return FList.at(Index); }
  // The entry of Column (its index in the sorted list), or false with the
  // index it would take.
  bool Find(int Column, std::size_t& Index);
  // Adds or replaces the entry of its column.
  void Add(const TColInfo& Info);
  void Clear() { FList.clear(); }
  // One entry per column of a COLINFO record's range (clamped to the sheet).
  void LoadFromRecord(const TBaseRecord& Record);
  void CopyFrom(const TColInfoList& Other);
  // One COLINFO per run of neighbouring columns with the same format.
  void SaveToStream(TStream& Stream);
  void SaveRangeToStream(TStream& Stream, const TXlsCellRange& Range);
  std::int64_t TotalSize();
  std::int64_t TotalRangeSize(const TXlsCellRange& Range);
  // The largest outline level.
  int CalcGuts() const;
  // Columns at or after Pos move by Count; deleted columns go.
  void ArrangeInsertCols(int Pos, int Count);

private:
  void Sort();
  std::int64_t Save(TStream* Stream, int FirstCol, int LastCol);
  std::vector<TColInfo> FList;
  bool FSorted = true;
};

// ---------------------------------------------------------------- rows

// The ROW records, indexed by row number (a missing row is an empty slot).
class TRowRecordList {
public:
  std::size_t Count() const { return FRows.size(); }
  bool HasRow(int Row) const;
  // "Missing ROW Record for row %d" when there is none.
  TRowRecord& Row(int Row) const;
  TRowRecord* Find(int Row) const { return HasRow(Row) ? FRows[static_cast<std::size_t>(Row)].get() : nullptr; }
  // Pads with empty slots up to its row; a second record for a row:
  // "Duplicated ROW record".
  void AddRecord(std::unique_ptr<TRowRecord> Record);
  // The row's record, made when missing (of the default height).
  TRowRecord& Ensure(int Row);
  // The sheet's default row height in twips, which the records it makes
  // have: 255 until the sheet gives its own.
  int DefaultHeight() const { return FDefaultHeight; }
  void SetDefaultHeight(int Twips) { FDefaultHeight = Twips; }
  void Delete(int Row);
  void Clear() { FRows.clear(); }
  // Slots are inserted or removed at Pos; later records keep their row field in step.
  void InsertSlots(int Pos, int Count);
  void DeleteSlots(int Pos, int Count);
  void Resize(std::size_t Count);
  std::int64_t TotalSize() const;
  std::int64_t TotalRangeSize(const TXlsCellRange& Range) const;
  void SaveRangeToStream(TStream& Stream, const TXlsCellRange& Range) const;

private:
  std::vector<std::unique_ptr<TRowRecord>> FRows;
  int FDefaultHeight = 255;
};

// ---------------------------------------------------------------- cells of one row

inline std::uint32_t CellColumnKey(const TCellRecord& R) { return static_cast<std::uint32_t>(R.Column()); }

class TCellRecordList : public TSortedRecordList<TCellRecord, &CellColumnKey, TBaseRowColRecordList> {
public:
  // Made with its cells: from the record arena while a workbook loads.
  static void* operator new(std::size_t Size) { return TRecordArena::Allocate(Size); }
  static void operator delete(void* Memory) noexcept { TRecordArena::Free(Memory); }

  // Writes (when Stream is given) and sizes the cells inside Range, runs of
  // joinable cells as one record.
  std::int64_t SaveRange(TStream* Stream, const TXlsCellRange& Range) const;
  // The index of the cell of Column, or -1.
  int IndexOfColumn(int Column);
};
static_assert(alignof(TCellRecordList) <= TRecordArena::Alignment);

// ---------------------------------------------------------------- the cell store

class TCells;

// The cells, row by row (a missing row is an empty slot).
class TCellList {
public:
  TCellList(TRowRecordList& Rows, TColInfoList* ColInfo, const TCellsContext& Context)
      : FRows(Rows), FColInfo(ColInfo), FContext(Context) {}
  TCellList(const TCellList&) = delete;
  TCellList& operator=(const TCellList&) = delete;

  const TCellsContext& Context() const { return FContext; }
  std::size_t Count() const { return FCells.size(); }
  // The cells of a row, or nullptr.
  TCellRecordList* RowCells(int Row) const;
  TCellRecord* Find(int Row, int Col) const;
  // Adds the record to its row (columns of 256 and more are refused).
  void AddRecord(std::unique_ptr<TCellRecord> Record);

  TXlsCellValue GetValue(int Row, int Col, TRTFRunList* Runs = nullptr) const;
  void SetValue(int Row, int Col, const TXlsCellValue& Value, const TRTFRunList& Runs = {});
  void SetXF(int Row, int Col, int XF);
  // The text of a formula cell ("" for other cells and while no formula-text
  // unit is plugged in).
  std::u16string GetFormula(int Row, int Col) const;
  // An empty text removes the cell; else the text becomes a formula cell.
  void SetFormula(int Row, int Col, const TXlsCellValue& Value, std::u16string_view Text);
  TConstBytes GetArrayData(int Row, int Col) const;
  TConstBytes GetTableData(int Row, int Col) const;
  // Formulas that point at a shared formula of the list take its tokens.
  void MixSharedFormulas(TShrFmlaRecordList& List);

private:
  friend class TCells;
  int DefaultXF(int Row, int Col) const;
  // Removes the cell; the row's columns follow, an empty plain row goes.
  bool RemoveCell(int Row, int Col);
  void Place(std::unique_ptr<TCellRecord> Record);
  void FitRowColumns(int Row);
  // The row gets a record (when it has none) whose columns take in Col.
  void WidenRow(int Row, int Col);
  void TrimTrailingRows(int StoringRow);
  const TFormulaRecord& FormulaAt(int Row, int Col) const;

  TRowRecordList& FRows;
  TColInfoList* FColInfo;
  TCellsContext FContext;
  std::vector<std::unique_ptr<TCellRecordList>> FCells;
};

class TCells {
public:
  TCells(TColInfoList* ColInfo, const TCellsContext& Context) : FCellList(FRowList, ColInfo, Context) {}

  TRowRecordList& RowList() { return FRowList; }
  const TRowRecordList& RowList() const { return FRowList; }
  TCellList& CellList() { return FCellList; }
  const TCellList& CellList() const { return FCellList; }
  void Clear();
  void AddCell(std::unique_ptr<TCellRecord> Record) { FCellList.AddRecord(std::move(Record)); }
  void AddMultiple(TMultipleValueRecord& Record);
  void AddRow(std::unique_ptr<TRowRecord> Record) { FRowList.AddRecord(std::move(Record)); }
  // Makes room for the cells of Count rows (a hint: nothing changes).
  void ReserveRows(std::size_t Count) { FCellList.FCells.reserve(Count); }
  // Every row that has cells, and the last row when the cells reach beyond
  // the ROW records, gets a ROW record.
  void FixRows();
  // DIMENSIONS, then blocks of 32 rows: their ROW records, then their cells.
  void SaveToStream(TStream& Stream);
  void SaveRangeToStream(TStream& Stream, const TXlsCellRange& Range);
  std::int64_t TotalSize();
  std::int64_t TotalRangeSize(const TXlsCellRange& Range);
  // A copy of every row and cell of Other (same workbook).
  void CopyFrom(const TCells& Other);

  // Editing. The references of this sheet's formulas follow (SheetInfo
  // names this sheet as the one that changes).
  void InsertRows(int Pos, int Count, const TSheetInfo& SheetInfo);
  void DeleteRows(int Pos, int Count, const TSheetInfo& SheetInfo);
  void InsertCols(int Pos, int Count, const TSheetInfo& SheetInfo);
  void DeleteCols(int Pos, int Count, const TSheetInfo& SheetInfo);
  // Copies of rows First..Last placed from Dest on (over what is there);
  // only formula cells when OnlyFormulas.
  void CopyRows(int First, int Last, int Dest, bool OnlyFormulas);
  // Another sheet changed: the formulas' references to it follow.
  void ArrangeInsertRowsAndCols(int InsRow, int RowCount, int InsCol, int ColCount, const TSheetInfo& SheetInfo);

private:
  std::int64_t Save(TStream* Stream, const TXlsCellRange& Range);
  void ArrangeFormulas(const TTokenArrange& Arrange);
  void RenumberFrom(int Row);

  TRowRecordList FRowList;
  TCellList FCellList;
};
