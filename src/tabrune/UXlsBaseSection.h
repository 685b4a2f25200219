// The common base of the workbook globals and the sheets (a section: the
// records from a BOF to its EOF), and the base of the client data that
// drawing records carry.
#pragma once

#include <cstdint>
#include <memory>

#include "Classes.h"
#include "UTbrBaseUtils.h"
#include "UXlsBaseRecords.h"

class TSST;

class TBaseSection {
public:
  TBaseSection() = default;
  virtual ~TBaseSection() = default;
  TBaseSection(const TBaseSection&) = delete;
  TBaseSection& operator=(const TBaseSection&) = delete;

  // Frees the section's BOF and EOF records; sections clear their own lists too.
  virtual void Clear();
  // The bytes SaveToStream writes: here the BOF and EOF records.
  virtual std::int64_t TotalSize() const;
  // The bytes SaveRangeToStream writes for the sheet and range.
  virtual std::int64_t TotalRangeSize(int SheetIndex, const TXlsCellRange& Range) const;

  // Reads the section's records up to its EOF; First is the BOF record that
  // opened it, already read.
  virtual void LoadFromStream(TStream& Stream, std::unique_ptr<TBaseRecord> First, TSST* SST) = 0;
  virtual void SaveToStream(TStream& Stream) const = 0;
  virtual void SaveRangeToStream(TStream& Stream, int SheetIndex, const TXlsCellRange& Range) const = 0;

  const TBaseRecord* BOFRecord() const { return sBOF.get(); }
  const TBaseRecord* EOFRecord() const { return sEOF.get(); }

protected:
  std::unique_ptr<TBaseRecord> sBOF;
  std::unique_ptr<TBaseRecord> sEOF;
};

// What a drawing record carries for its shape (an object or a text box).
// Every operation here does nothing; GetId and TotalSize give 0.
class TBaseClientData {
public:
  virtual ~TBaseClientData() = default;

  virtual int GetId() const { return 0; }
  virtual void SetId(int Id) {}
  // Takes LastId + 1 as the id and returns it in LastId.
  virtual void AssignNewId(int& LastId) {}
  virtual void Clear() {}
  // A copy of the client data (nullptr: none).
  virtual std::unique_ptr<TBaseClientData> CopyTo() const { return nullptr; }
  // Reads the client data from its first record on (the records that follow
  // it come from the stream).
  virtual void LoadFromStream(TStream& Stream, std::unique_ptr<TBaseRecord> First, TSST* SST) {}
  virtual void SaveToStream(TStream& Stream) const {}
  virtual std::int64_t TotalSize() const { return 0; }
  // Moves the references the client data holds when rows, columns or
  // sheets are inserted (negative counts: deleted) or copied.
  virtual void ArrangeInsertRowsAndCols(int InsRowPos, int InsRowCount, int InsColPos, int InsColCount,
                                        const TSheetInfo& SheetInfo) {}
  virtual void ArrangeCopyRowsAndCols(int RowOffset, int ColOffset) {}
  virtual void ArrangeInsertSheets(int FirstSheet, int SheetCount) {}
  // The id of the record the client data is made from (OBJ, TXO); 0 here.
  virtual std::uint16_t RecordId() const { return 0; }
};
