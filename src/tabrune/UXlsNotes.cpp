/*
 * Keeps a sheet's notes in a vector indexed by row, where each slot holds an optional
 * column-sorted list, and ties each note to a comment shape in the sheet's drawing through its
 * object id. AddRecord and Find are the two paths in, growing the row vector on demand and
 * treating rows past its end as empty. A row or column change first works out every note's new
 * place, then takes all notes out with TakeAll and adds them back, moving or deleting their shapes
 * on the way. Copies are gathered during the scan and added only after it, and saving sorts each
 * row's list before writing it.
 */
#include "UXlsNotes.h"

#include "UTbrMessages.h"
#include "UXlsRangeRecords.h"

std::unique_ptr<TNoteRecord> TNoteRecord::CreateNew(int Row, int Col, int ObjId) {
  // Row, column, options, object id, then an empty author: u16 0 characters,
  // the option byte, and a pad byte.
  TRecordData Data(12, 0);
  ::SetWord(Data, 0, static_cast<std::uint16_t>(Row));
  ::SetWord(Data, 2, static_cast<std::uint16_t>(Col));
  ::SetWord(Data, 6, static_cast<std::uint16_t>(ObjId));
  return std::make_unique<TNoteRecord>(xlr::NOTE, std::move(Data));
}

std::size_t TNoteList::Count() const {
  // Empty row slots (nullptr) are skipped.
  std::size_t N = 0;
  for (const auto& R : FRows)
    if (R) N += R->Count();
  return N;
}

void TNoteList::AddRecord(std::unique_ptr<TNoteRecord> Note) {
  const auto Row = static_cast<std::size_t>(Note->Row());
  // The vector grows just far enough to reach the row, leaving nullptr for rows in between: a note
  // at row 5 in an empty list makes six slots, five of them empty.
  if (Row >= FRows.size()) FRows.resize(Row + 1);
  if (!FRows[Row]) FRows[Row] = std::make_unique<TNoteRecordList>();
  FRows[Row]->Add(std::move(Note));
}

TNoteRecord* TNoteList::Find(int Row, int Col) const {
  // A negative row or column, or a row past the vector's end, gives nullptr without touching any
  // list.
  TNoteRecordList* List = Row >= 0 ? this->Row(static_cast<std::size_t>(Row)) : nullptr;
  std::size_t Index;
  if (!List || Col < 0 || !List->Find(static_cast<std::uint32_t>(Col), Index)) return nullptr;
  return List->Items(Index);
}

std::u16string TNoteList::GetText(int Row, int Col) const {
  TNoteRecord* Note = Find(Row, Col);
  return Note ? Note->GetText() : std::u16string();
}

void TNoteList::AddNewComment(int Row, int Col, std::u16string_view Text, TDrawing& Drawing) {
  // Both checks run before anything changes, so a failing call leaves the list and the drawing as
  // they were.
  if (Row < 0 || Row > 0xFFFF) TbrRaise(ErrIndexOutOfBounds, Row, "Row", 0, 0xFFFF);
  if (Col < 0 || Col > 0xFF) TbrRaise(ErrIndexOutOfBounds, Col, "Column", 0, 0xFF);
  // Deleting first, along with its shape, keeps a cell from ever holding two notes.
  if (Find(Row, Col)) DeleteNote(Row, Col);
  // The drawing creates the shape and returns its object id, which the new note stores at offset
  // 6.
  int Id = Drawing.AddNewComment(Row, Col, Text);
  auto Note = TNoteRecord::CreateNew(Row, Col, Id);
  Note->SetDrawing(&Drawing);
  AddRecord(std::move(Note));
}

void TNoteList::DeleteNote(int Row, int Col) {
  TNoteRecord* Note = Find(Row, Col);
  if (!Note) return;
  if (Note->Drawing()) Note->Drawing()->DeleteObject(Note->ObjId());
  // Row is in range here because Find succeeded; removing the note from its list frees it, so Note
  // is not used after this.
  TNoteRecordList* List = FRows[static_cast<std::size_t>(Row)].get();
  List->Delete(static_cast<std::size_t>(List->IndexOf(Note)));
}

// Notes read from the file start with no drawing, so until this runs GetText returns their kept
// text rather than the shape's.
void TNoteList::FixDwgIds(TDrawing& Drawing) {
  for (const auto& R : FRows)
    if (R)
      for (std::size_t i = 0; i < R->Count(); ++i) R->Items(i)->SetDrawing(&Drawing);
}

void TNoteList::SetTextsWithoutDrawing(const std::map<int, std::u16string>& Texts) {
  for (const auto& R : FRows)
    if (R)
      for (std::size_t i = 0; i < R->Count(); ++i) {
        TNoteRecord& Note = *R->Items(i);
        const auto It = Texts.find(Note.ObjId());
        // Untied first, so GetText returns the kept text; an object id with no entry in Texts gets
        // an empty text.
        Note.SetDrawing(nullptr);
        Note.SetTextWithoutDrawing(It == Texts.end() ? std::u16string() : It->second);
      }
}

void TNoteList::CopyFrom(const TNoteList& Source, TDrawing* Drawing) {
  for (const auto& R : Source.FRows)
    if (R)
      for (std::size_t i = 0; i < R->Count(); ++i) {
        // The copy constructor leaves the copy tied to nothing; the object id is kept, so Drawing
        // must hold the shapes under the same ids.
        auto Copy = std::make_unique<TNoteRecord>(*R->Items(i));
        Copy->SetDrawing(Drawing);
        AddRecord(std::move(Copy));
      }
}

void TNoteList::SaveToStream(TStream& Stream) const {
  for (const auto& R : FRows)
    if (R) {
      // Each row is sorted by column before it is written; rows go out in ascending order because
      // the vector index is the row.
      R->Sort();
      R->SaveToStream(Stream);
    }
}

void TNoteList::SaveRangeToStream(TStream& Stream, const TXlsCellRange& Range) const {
  for (const auto& R : FRows)
    if (R) {
      R->Sort();
      R->SaveRangeToStream(Stream, Range);
    }
}

std::int64_t TNoteList::TotalSize() const {
  std::int64_t Size = 0;
  for (const auto& R : FRows)
    if (R) Size += R->TotalSize();
  return Size;
}

std::int64_t TNoteList::TotalRangeSize(const TXlsCellRange& Range) const {
  std::int64_t Size = 0;
  for (const auto& R : FRows)
    if (R) Size += R->TotalRangeSize(Range);
  return Size;
}

// Extraction order is ascending row, then list position, the same order ArrangeInsertRowsAndCols
// used to fill Places, which pairs the two by index.
std::vector<std::unique_ptr<TNoteRecord>> TNoteList::TakeAll() {
  std::vector<std::unique_ptr<TNoteRecord>> All;
  for (auto& R : FRows)
    if (R)
      while (R->Count() > 0) {
        std::unique_ptr<TBaseRecord> Note = R->Extract(0);
        All.emplace_back(static_cast<TNoteRecord*>(Note.release()));
      }
  // The vector is emptied so AddRecord can rebuild it from nothing.
  FRows.clear();
  return All;
}

namespace {

// Moves a note's comment shape with its cell, unless the shape's anchor
// already moves with the cells (the drawing moves those itself).
void MoveShape(const TNoteRecord& Note, int RowOffset, int ColOffset) {
  TEscherSpContainerRecord* Shape = Note.Drawing() ? Note.Drawing()->FindObjShape(Note.ObjId()) : nullptr;
  TEscherClientAnchorRecord* Anchor = Shape ? Shape->ClientAnchor() : nullptr;
  if (!Anchor || (RowOffset == 0 && ColOffset == 0)) return;
  int Flag = Anchor->GetAnchor().Flag;
  if (Flag == 0 || Flag == 2) return;
  // The anchor moves by the note's own offset: its new row and column minus its old ones.
  Anchor->ArrangeCopyRowsAndCols(RowOffset, ColOffset);
}

// Where a row (column) goes when Count of them are inserted at Pos (Count
// < 0: deleted); -1 when it is deleted.
int Moved(int Value, int Pos, int Count, int Max) {
  // Deleting rows 10 to 12 (Pos 10, Count -3) leaves row 9 alone, turns row 11 into -1 and moves
  // row 15 to 12. Inserting 2 rows at 10 moves row 10 to 12; a result above Max raises.
  if (Count == 0 || Value < Pos) return Value;
  if (Count < 0 && Value < Pos - Count) return -1;
  int NewValue = Value + Count;
  if (NewValue > Max) TbrRaise(ErrTooManyEntries, NewValue, Max);
  return NewValue;
}

}  // namespace

void TNoteList::ArrangeInsertRowsAndCols(int InsRowPos, int InsRowCount, int InsColPos, int InsColCount,
                                         const TSheetInfo& SheetInfo) {
  if (!InsertsHere(SheetInfo)) return;
  // With both counts zero, no note moves.
  if (InsRowCount == 0 && InsColCount == 0) return;
  // Check every move before changing anything.
  std::vector<std::pair<int, int>> Places;
  // Any Moved failure is raised while filling Places, before a single note has been taken out.
  for (const auto& R : FRows)
    if (R)
      for (std::size_t i = 0; i < R->Count(); ++i)
        Places.push_back({Moved(R->Items(i)->Row(), InsRowPos, InsRowCount, 0xFFFF),
                          Moved(R->Items(i)->Column(), InsColPos, InsColCount, 0xFF)});
  std::vector<std::unique_ptr<TNoteRecord>> All = TakeAll();
  for (std::size_t i = 0; i < All.size(); ++i) {
    auto [Row, Col] = Places[i];
    if (Row < 0 || Col < 0) {
      // Deleted with its shape, if the shape is there to delete.
      TDrawing* D = All[i]->Drawing();
      // DeleteObject is called only once the shape is found; the note itself is freed when All
      // goes out of scope.
      if (D && D->FindObjShape(All[i]->ObjId())) D->DeleteObject(All[i]->ObjId());
      continue;
    }
    // The offset uses the note's old row and column, so it must be taken before SetRow and
    // SetColumn.
    MoveShape(*All[i], Row - All[i]->Row(), Col - All[i]->Column());
    All[i]->SetRow(Row);
    All[i]->SetColumn(Col);
    AddRecord(std::move(All[i]));
  }
}

void TNoteList::CopyRowsAndCols(const TXlsCellRange& Source, int DestRow, int DestCol, int RowCopies,
                                int ColCopies) {
  // Row copies take offsets DestRow - Top + k x Rows. For rows 2 to 4 (Rows 3), DestRow 10 and 2
  // copies, a note at row 3 goes to 11 and 14. Row copies keep the column and column copies keep
  // the row; the two are never combined.
  const int Rows = Source.Bottom - Source.Top + 1;
  const int Cols = Source.Right - Source.Left + 1;
  std::vector<std::unique_ptr<TNoteRecord>> Copies;
  auto CopyOne = [&](const TNoteRecord& Note, int RowOffset, int ColOffset) {
    int Row = Note.Row() + RowOffset, Col = Note.Column() + ColOffset;
    if (Row < 0 || Row > 0xFFFF) TbrRaise(ErrTooManyEntries, Row, 0xFFFF);
    if (Col < 0 || Col > 0xFF) TbrRaise(ErrTooManyEntries, Col, 0xFF);
    auto Copy = std::make_unique<TNoteRecord>(Note);
    Copy->SetRow(Row);
    Copy->SetColumn(Col);
    if (TDrawing* D = Note.Drawing()) {
      // The drawing copies the shape, moved by the same offsets, and returns the new object id.
      Copy->SetObjId(D->CopyObject(Note.ObjId(), RowOffset, ColOffset));
      Copy->SetDrawing(D);
    }
    Copies.push_back(std::move(Copy));
  };
  for (const auto& R : FRows) {
    if (!R) continue;
    for (std::size_t i = 0; i < R->Count(); ++i) {
      const TNoteRecord& Note = *R->Items(i);
      if (Note.Row() < Source.Top || Note.Row() > Source.Bottom || Note.Column() < Source.Left ||
          Note.Column() > Source.Right)
        continue;
      for (int k = 0; k < RowCopies; ++k) CopyOne(Note, DestRow - Source.Top + k * Rows, 0);
      for (int k = 0; k < ColCopies; ++k) CopyOne(Note, 0, DestCol - Source.Left + k * Cols);
    }
  }
  // Adding only after the scan means the lists being read never change during it, and copies are
  // never copied again.
  for (auto& C : Copies) {
    // A copy over an existing note replaces it.
    if (Find(C->Row(), C->Column())) DeleteNote(C->Row(), C->Column());
    AddRecord(std::move(C));
  }
}

void RegisterXlsNoteRecordClasses(TRecordClassTable& Table) { Table.Register<TNoteRecord>(xlr::NOTE); }
