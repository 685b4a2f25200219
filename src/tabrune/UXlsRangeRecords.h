// The lists of cell ranges a worksheet keeps beside its cells: merged
// ranges (MERGEDCELLS) and conditional formats (CONDFMT with the CF records
// after it). Both records hold a u16 count and ranges of 8 bytes (u16 first
// row, last row, first column, last column); CONDFMT has 12 bytes of its own
// before them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "UXlsBaseRecordLists.h"
#include "UXlsBaseRecords.h"
#include "UXlsRecordLoader.h"

// Helpers shared by the sheet's lists of ranges, links and notes.
// True when Inner lies wholly inside Outer.
bool RangeInside(const TXlsCellRange& Inner, const TXlsCellRange& Outer);
// True when an insertion SheetInfo describes concerns the sheet that holds the list.
bool InsertsHere(const TSheetInfo& SheetInfo);
// A first and last row (or column) after Count of them were inserted at Pos
// (Count < 0: deleted). Inserted: the limits at or after Pos move, up to
// Max. Deleted: limits after the band move back, limits inside it land on
// its edges (a last one not before the first).
void MoveLimits(int& First, int& Last, int Pos, int Count, int Max);
void MoveRange(TXlsCellRange& Range, int RowPos, int RowCount, int ColPos, int ColCount);
// True when the range lies wholly inside the deleted rows or columns
// (negative counts).
bool RangeDeleted(const TXlsCellRange& Range, int RowPos, int RowCount, int ColPos, int ColCount);

// CF: u8 condition type, u8 operator, u16 size of formula 1, u16 size of
// formula 2, ...; formula 1's tokens end where formula 2's begin, and
// formula 2's end the data. The sizes must fit the data.
class TCFRecord : public TBaseRecord {
public:
  TCFRecord(std::uint16_t Id, TRecordData Data);
  TBR_RECORD_CLONE(TCFRecord)
  TMutableBytes Formula1();
  TMutableBytes Formula2();
};

using TCFRecordList = TRecordListOf<TCFRecord>;

// The records the range lists are read from (kept by the lists as ranges).
class TRangeRecord : public TBaseRecord {
public:
  TRangeRecord(std::uint16_t Id, TRecordData Data, std::size_t MinSize) : TBaseRecord(Id, std::move(Data), MinSize) {}
  TBR_RECORD_CLONE(TRangeRecord)
};
class TCellMergingRecord : public TRangeRecord {
public:
  TCellMergingRecord(std::uint16_t Id, TRecordData Data) : TRangeRecord(Id, std::move(Data), 2) {}
  TBR_RECORD_CLONE(TCellMergingRecord)
};
class TCondFmtRecord : public TRangeRecord {
public:
  TCondFmtRecord(std::uint16_t Id, TRecordData Data) : TRangeRecord(Id, std::move(Data), 14) {}
  TBR_RECORD_CLONE(TCondFmtRecord)
};

// Owned cell ranges (0-based, inclusive) and the number of header bytes
// their records carry before the list.
class TRangeValuesList {
public:
  explicit TRangeValuesList(std::size_t ExtraBytes) : FExtra(ExtraBytes) {}
  std::size_t Count() const { return FRanges.size(); }
  const TXlsCellRange& Items(std::size_t Index) const;
  std::vector<TXlsCellRange>& Ranges() { return FRanges; }
  const std::vector<TXlsCellRange>& Ranges() const { return FRanges; }
  // Ranges per record.
  std::size_t PerRecord() const { return (8221 - FExtra) / 8; }

  // Reads the count and the ranges from Offset of the record (across its
  // CONTINUE records). A range whose last row or column comes before its
  // first, or whose columns pass 255, fails with "Record with ID 0x%x is
  // invalid".
  void Load(const TBaseRecord& Record, std::size_t Offset);
  // The records that hold the ranges, each made of the header Head (id and
  // the extra bytes) and its part of the ranges, in list order. Only the
  // ranges inside Part when it is given.
  void Save(TStream& Stream, std::uint16_t Id, TConstBytes Extra, const TXlsCellRange* Part = nullptr) const;
  std::int64_t TotalSize(const TXlsCellRange* Part = nullptr) const;
  std::size_t RecordCount(const TXlsCellRange* Part = nullptr) const;
  // Rows (columns) inserted at RowPos (ColPos); negative counts delete them
  // and the ranges that lie wholly inside them.
  void ArrangeInsert(int RowPos, int RowCount, int ColPos, int ColCount);
  // Copies of the ranges inside Source, RowCopies blocks from DestRow down and
  // ColCopies blocks from DestCol right.
  void Copy(const TXlsCellRange& Source, int DestRow, int DestCol, int RowCopies, int ColCopies);

private:
  std::size_t FExtra;
  std::vector<TXlsCellRange> FRanges;
};

// One merged-cell block or conditional format of a sheet.
class TRangeEntry {
public:
  virtual ~TRangeEntry() = default;
  TRangeEntry(const TRangeEntry&) = delete;
  TRangeEntry& operator=(const TRangeEntry&) = delete;

  virtual std::unique_ptr<TRangeEntry> Clone() const = 0;
  // Reads the entry from its record (First, the caller's) and what follows
  // it in the stream.
  virtual void LoadFromStream(TStream& Stream, const TBaseRecord& First) = 0;
  virtual void SaveToStream(TStream& Stream) const = 0;
  // Only the ranges that lie wholly inside Range.
  virtual void SaveRangeToStream(TStream& Stream, const TXlsCellRange& Range) const = 0;
  virtual std::int64_t TotalSize() const = 0;
  virtual std::int64_t TotalRangeSize(const TXlsCellRange& Range) const = 0;
  // Rows (columns) inserted at InsRowPos (InsColPos), or deleted with
  // negative counts, in the sheet SheetInfo says.
  virtual void ArrangeInsertRowsAndCols(int InsRowPos, int InsRowCount, int InsColPos, int InsColCount,
                                        const TSheetInfo& SheetInfo);
  // Copies of what lies inside Source, RowCopies blocks from DestRow and
  // ColCopies blocks from DestCol.
  virtual void CopyRowsAndCols(const TXlsCellRange& Source, int DestRow, int DestCol, int RowCopies, int ColCopies);
  void DeleteRowsAndCols(int Row, int RowCount, int Col, int ColCount, const TSheetInfo& SheetInfo) {
    ArrangeInsertRowsAndCols(Row, -RowCount, Col, -ColCount, SheetInfo);
  }

  TRangeValuesList& RangeValues() { return FRanges; }
  const TRangeValuesList& RangeValues() const { return FRanges; }

protected:
  explicit TRangeEntry(std::size_t ExtraBytes) : FRanges(ExtraBytes) {}
  TRangeValuesList FRanges;
};

class TMergedCells : public TRangeEntry {
public:
  TMergedCells() : TRangeEntry(0) {}
  std::unique_ptr<TRangeEntry> Clone() const override;
  void LoadFromStream(TStream& Stream, const TBaseRecord& First) override;
  void SaveToStream(TStream& Stream) const override;
  void SaveRangeToStream(TStream& Stream, const TXlsCellRange& Range) const override;
  std::int64_t TotalSize() const override { return FRanges.TotalSize(); }
  std::int64_t TotalRangeSize(const TXlsCellRange& Range) const override { return FRanges.TotalSize(&Range); }

  // The first range that holds the cell (0-based).
  bool CheckCell(int Row, int Col, TXlsCellRange& Bounds) const;
  std::size_t MergedCount() const { return FRanges.Count(); }
  TXlsCellRange MergedCell(std::size_t Index) const { return FRanges.Items(Index); }
  // Grows the range to take in every range that overlaps it, and removes
  // those (from the last to the first).
  void PreMerge(int& FirstRow, int& FirstCol, int& LastCol, int& LastRow);
  // Adds the range unless it is a single cell or outside the sheet.
  void MergeCells(int FirstRow, int FirstCol, int LastCol, int LastRow);
  // Removes every range equal to the given one.
  void UnMergeCells(int FirstRow, int FirstCol, int LastCol, int LastRow);
};

// A conditional format: its ranges, the count of its CF records and a
// second u16 of the CONDFMT record, the range that bounds them all, and
// the CF records.
class TCondFmt : public TRangeEntry {
public:
  TCondFmt() : TRangeEntry(12) {}
  std::unique_ptr<TRangeEntry> Clone() const override;
  // A CF count beyond the CF records that follow: "Invalid conditional
  // format record" at the first record that is not one.
  void LoadFromStream(TStream& Stream, const TBaseRecord& First) override;
  void SaveToStream(TStream& Stream) const override;
  void SaveRangeToStream(TStream& Stream, const TXlsCellRange& Range) const override;
  std::int64_t TotalSize() const override;
  std::int64_t TotalRangeSize(const TXlsCellRange& Range) const override;
  // The ranges move like cell references; so do the references in the
  // formulas of the CF records.
  void ArrangeInsertRowsAndCols(int InsRowPos, int InsRowCount, int InsColPos, int InsColCount,
                                const TSheetInfo& SheetInfo) override;

  const TXlsCellRange& Bounds() const { return FBounds; }
  const TCFRecordList& Conditions() const { return FConditions; }

private:
  void Save(TStream& Stream, const TXlsCellRange* Part) const;
  std::int64_t Size(const TXlsCellRange* Part) const;
  std::uint16_t FOptions = 0;
  TXlsCellRange FBounds;
  TCFRecordList FConditions;
};

// A sheet's merged-cell blocks and conditional formats, in file order.
class TRangeList {
public:
  std::size_t Count() const { return FEntries.size(); }
  TRangeEntry* Items(std::size_t Index) const;
  void Add(std::unique_ptr<TRangeEntry> Entry) { FEntries.push_back(std::move(Entry)); }
  void Clear() { FEntries.clear(); }
  void CopyFrom(const TRangeList& Source);
  void SaveToStream(TStream& Stream) const;
  void SaveRangeToStream(TStream& Stream, const TXlsCellRange& Range) const;
  std::int64_t TotalSize() const;
  std::int64_t TotalRangeSize(const TXlsCellRange& Range) const;
  void ArrangeInsertRowsAndCols(int InsRowPos, int InsRowCount, int InsColPos, int InsColCount,
                                const TSheetInfo& SheetInfo);
  void CopyRowsAndCols(const TXlsCellRange& Source, int DestRow, int DestCol, int RowCopies, int ColCopies);
  void DeleteRowsAndCols(int Row, int RowCount, int Col, int ColCount, const TSheetInfo& SheetInfo);

private:
  std::vector<std::unique_ptr<TRangeEntry>> FEntries;
};

void RegisterXlsRangeRecordClasses(TRecordClassTable& Table);
