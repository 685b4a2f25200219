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

// What a load could not read and left out, so that the rest of the workbook
// still shows. A workbook with anything left out is not saved whole.
struct TLeftOut {
  int Drawings = 0;       // sheets whose drawing (pictures, shapes, text boxes) could not be followed
  int Substreams = 0;     // substreams that the sheet list does not name
  int RowRecords = 0;     // ROW records given again for a row (the later one is kept)
  int NumberFormats = 0;  // FORMAT records whose text is damaged
  int PageTexts = 0;      // HEADER and FOOTER records whose text is damaged
  int Cells = 0;          // cell records cut short
  int SharedTexts = 0;    // shared-string tables cut short inside a string (that string and those after it)
  int TextCells = 0;      // text cells whose string the shared-string table does not hold
  int UnreadCells = 0;    // cell records of a kind this reader does not read
  bool Any() const {
    return Drawings || Substreams || RowRecords || NumberFormats || PageTexts || Cells || SharedTexts || TextCells ||
           UnreadCells;
  }
  TLeftOut& operator+=(const TLeftOut& O) {
    Drawings += O.Drawings;
    Substreams += O.Substreams;
    RowRecords += O.RowRecords;
    NumberFormats += O.NumberFormats;
    PageTexts += O.PageTexts;
    Cells += O.Cells;
    SharedTexts += O.SharedTexts;
    TextCells += O.TextCells;
    UnreadCells += O.UnreadCells;
    return *this;
  }
};

class TBaseSection {
public:
  TBaseSection() = default;
  virtual ~TBaseSection() = default;
  TBaseSection(const TBaseSection&) = delete;
  TBaseSection& operator=(const TBaseSection&) = delete;

  // Frees the section's BOF and EOF records; sections clear their own lists too.
  virtual void Clear();
  // The bytes SaveToStream writes: here the BOF and EOF records.
  virtual std::int64_t TotalSize();
  // The bytes SaveRangeToStream writes for the sheet and range.
  virtual std::int64_t TotalRangeSize(int SheetIndex, const TXlsCellRange& Range);

  // Reads the section's records up to its EOF; First is the BOF record that
  // opened it, already read.
  virtual void LoadFromStream(TStream& Stream, std::unique_ptr<TBaseRecord> First, TSST* SST) = 0;
  // Saving may settle what the section caches (string indexes, row records),
  // so it is not const.
  virtual void SaveToStream(TStream& Stream) = 0;
  virtual void SaveRangeToStream(TStream& Stream, int SheetIndex, const TXlsCellRange& Range) = 0;

  const TBaseRecord* BOFRecord() const { return sBOF.get(); }
  const TBaseRecord* EOFRecord() const { return sEOF.get(); }
  // Takes off the CONTINUE records that came after the EOF: they are not the
  // section's (after an embedded chart's substream, the drawing that holds
  // the chart may go on in them).
  std::unique_ptr<TContinueRecord> ExtractEOFContinue() { return sEOF ? sEOF->ExtractContinue() : nullptr; }
  // What the last load of the section left out.
  const TLeftOut& LeftOut() const { return FLeftOut; }

protected:
  std::unique_ptr<TBaseRecord> sBOF;
  std::unique_ptr<TBaseRecord> sEOF;
  TLeftOut FLeftOut;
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
