// A worksheet's notes: NOTE records (u16 row, u16 column, u16 options, u16
// object id, then the author), each tied to the comment shape of its sheet's
// drawing whose object has that id. The shape holds the note's text.
//
// Freeing the note list leaves the drawing alone (the sheet frees both);
// deleting a note through the list removes its comment shape.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "UXlsBaseRecordLists.h"
#include "UXlsBaseRecords.h"
#include "UXlsEscher.h"
#include "UXlsRecordLoader.h"

class TNoteRecord : public TBaseRowColRecord {
public:
  TNoteRecord(std::uint16_t Id, TRecordData Data) : TBaseRowColRecord(Id, std::move(Data), 8) {}
  // A copy is tied to no drawing.
  TNoteRecord(const TNoteRecord& Other) : TBaseRowColRecord(Other), FText(Other.FText) {}
  TBR_RECORD_CLONE(TNoteRecord)
  // A new note for the cell, with an empty author.
  static std::unique_ptr<TNoteRecord> CreateNew(int Row, int Col, int ObjId);

  int ObjId() const { return GetWord(6); }
  void SetObjId(int Id) { SetWord(6, static_cast<std::uint16_t>(Id)); }
  TDrawing* Drawing() const { return FDrawing; }
  void SetDrawing(TDrawing* Drawing) { FDrawing = Drawing; }
  // The text of the comment shape; without a drawing, the text kept from
  // a drawing that was left out (empty when none).
  std::u16string GetText() const { return FDrawing ? FDrawing->ObjText(ObjId()) : FText; }
  void SetTextWithoutDrawing(std::u16string Text) { FText = std::move(Text); }

private:
  TDrawing* FDrawing = nullptr;
  std::u16string FText;
};

inline std::uint32_t NoteColumnKey(const TNoteRecord& R) { return static_cast<std::uint32_t>(R.Column()); }
// One row's notes, sorted by column.
using TNoteRecordList = TSortedRecordList<TNoteRecord, &NoteColumnKey, TBaseRowColRecordList>;

class TNoteList {
public:
  TNoteList() = default;
  TNoteList(const TNoteList&) = delete;
  TNoteList& operator=(const TNoteList&) = delete;

  // Rows from 0 up to the last that has notes; a row may have none (nullptr).
  std::size_t RowCount() const { return FRows.size(); }
  TNoteRecordList* Row(std::size_t Index) const { return Index < FRows.size() ? FRows[Index].get() : nullptr; }
  std::size_t Count() const;

  // A note read from the file, put under its row.
  void AddRecord(std::unique_ptr<TNoteRecord> Note);
  TNoteRecord* Find(int Row, int Col) const;
  std::u16string GetText(int Row, int Col) const;
  // A new note with its comment shape in Drawing (an existing note of the
  // cell goes first). Row or column outside the sheet: "The index "%d" of
  // the property "%s" is not in the range %d-%d".
  void AddNewComment(int Row, int Col, std::u16string_view Text, TDrawing& Drawing);
  // Removes the note and its comment shape; a shape that is not there
  // fails with "Error loading Escher record".
  void DeleteNote(int Row, int Col);
  // After loading: ties every note to the drawing.
  void FixDwgIds(TDrawing& Drawing);
  // After loading a sheet whose drawing was left out: each note keeps the
  // text found for its object id.
  void SetTextsWithoutDrawing(const std::map<int, std::u16string>& Texts);
  // Frees the notes, leaving the drawing alone.
  void Clear() { FRows.clear(); }
  // Copies of Source's notes, tied to Drawing (a copy of Source's drawing).
  void CopyFrom(const TNoteList& Source, TDrawing* Drawing);

  void SaveToStream(TStream& Stream) const;
  void SaveRangeToStream(TStream& Stream, const TXlsCellRange& Range) const;
  std::int64_t TotalSize() const;
  std::int64_t TotalRangeSize(const TXlsCellRange& Range) const;

  // Rows (columns) inserted at InsRowPos (InsColPos), negative counts
  // deleting them: notes move with their shapes, notes inside deleted rows
  // or columns go with theirs.
  void ArrangeInsertRowsAndCols(int InsRowPos, int InsRowCount, int InsColPos, int InsColCount,
                                const TSheetInfo& SheetInfo);
  // Copies of the notes inside Source, RowCopies blocks from DestRow down and
  // ColCopies blocks from DestCol right, each with a copy of its shape.
  void CopyRowsAndCols(const TXlsCellRange& Source, int DestRow, int DestCol, int RowCopies, int ColCopies);
  void DeleteRowsAndCols(int Row, int RowCount, int Col, int ColCount, const TSheetInfo& SheetInfo) {
    ArrangeInsertRowsAndCols(Row, -RowCount, Col, -ColCount, SheetInfo);
  }

private:
  std::vector<std::unique_ptr<TNoteRecord>> TakeAll();
  std::vector<std::unique_ptr<TNoteRecordList>> FRows;
};

void RegisterXlsNoteRecordClasses(TRecordClassTable& Table);
