// The BIFF side of the drawings: the workbook's drawing group, read from
// its MSODRAWINGGROUP records, and each sheet's drawing, read from its
// MSODRAWING records and the OBJ and TXO records between them. The file
// interface reaches a sheet's pictures and the notes their comment shapes
// through TDrawing.
//
// Lifetimes: a drawing refers to its drawing group (pictures are entries of
// the group's picture store), so the sheets' drawings are freed before the
// workbook's drawing group, and a sheet frees its notes before its drawing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Classes.h"
#include "UEscherRecords.h"
#include "UXlsBaseRecords.h"
#include "UXlsRecordLoader.h"

class TSST;

class TXlsEscherRecord : public TBaseRecord {
public:
  TXlsEscherRecord(std::uint16_t Id, TRecordData Data) : TBaseRecord(Id, std::move(Data)) {}
  TBR_RECORD_CLONE(TXlsEscherRecord)
};

class TDrawingGroupRecord : public TXlsEscherRecord {
public:
  using TXlsEscherRecord::TXlsEscherRecord;
  TBR_RECORD_CLONE(TDrawingGroupRecord)
};

class TDrawingRecord : public TXlsEscherRecord {
public:
  using TXlsEscherRecord::TXlsEscherRecord;
  TBR_RECORD_CLONE(TDrawingRecord)
};

void RegisterXlsEscherRecordClasses(TRecordClassTable& Table);

class TDrawingGroup {
public:
  TDrawingGroup() = default;
  ~TDrawingGroup();
  TDrawingGroup(const TDrawingGroup&) = delete;
  TDrawingGroup& operator=(const TDrawingGroup&) = delete;

  // Reads the group from First (owned by the caller) and the MSODRAWINGGROUP
  // records that follow it in DataStream, until the group's tree is whole.
  // Any other record before that fails with "Error reading Excel records.
  // File invalid"; so does a second load.
  void LoadFromStream(TStream& DataStream, const TBaseRecord& First);
  void SaveToStream(TStream& Stream) const;
  std::int64_t TotalSize() const;
  void Clear();

  // Makes the parts a new workbook's group needs when they are missing: the
  // root, the drawing-group data, the picture store, the default shape
  // properties and the split-menu colours.
  void EnsurePresent();
  // Counts a drawing more in the drawing-group data.
  void AddDrawing();

  TEscherContainerRecord* Root() const { return FRoot.get(); }
  TEscherDwgGroupCache& Cache() { return FCache; }
  const TEscherDwgGroupCache& Cache() const { return FCache; }

private:
  TEscherDwgGroupCache FCache;
  std::unique_ptr<TEscherContainerRecord> FRoot;
};

class TDrawing {
public:
  // Group may not be nullptr ("DrawingGroup can't be nil"); both it and
  // Classes must outlive the drawing.
  TDrawing(TDrawingGroup* Group, const TClientDataClasses& Classes);
  ~TDrawing();
  TDrawing(const TDrawing&) = delete;
  TDrawing& operator=(const TDrawing&) = delete;

  // Reads the drawing from First (owned by the caller) and the records that
  // follow it: further MSODRAWING records, and after each shape that waits
  // for one, its OBJ or TXO record, which the client object made for it
  // reads (SST gives it the shared strings). A record of another kind where
  // one of these is expected fails with "Error reading Excel records. File
  // invalid". A failed load leaves the drawing empty.
  void LoadFromStream(TStream& DataStream, const TBaseRecord& First, TSST* SST);
  void SaveToStream(TStream& Stream) const;
  std::int64_t TotalSize() const;
  void Clear();
  bool Empty() const { return !FRoot; }

  // Pictures, numbered from 0 in the order they were loaded or added; an
  // index outside fails with "Index out of range".
  std::size_t PictureCount() const { return FCache.Blip.Count(); }
  TClientAnchor GetAnchor(std::size_t Index) const;
  void SetAnchor(std::size_t Index, const TClientAnchor& Anchor);
  void SaveImageToStream(std::size_t Index, TStream& Stream, TXlsImgTypes& Kind) const;
  std::u16string ImageName(std::size_t Index) const;
  int ImageFirstRow(std::size_t Index) const { return GetAnchor(Index).Row1; }
  void DeleteImage(std::size_t Index);
  // Adds a picture (an equal one already in the picture store is shared)
  // with the anchor's cells and offsets; AnchorKind 0 moves and sizes with
  // the cells, 1 moves only, 2 neither. Empty picture bytes give a 1x1 white
  // bitmap. The result is the new picture's index.
  std::size_t AddImage(TConstBytes Picture, TXlsImgTypes Kind, const TClientAnchor& Anchor, int AnchorKind,
                       std::u16string_view Name);
  // Shows other picture bytes (empty: the 1x1 white bitmap) in picture Index.
  void AssignImage(std::size_t Index, TConstBytes Picture, TXlsImgTypes Kind);
  void ClearImage(std::size_t Index) { AssignImage(Index, {}, xli_Bmp); }

  // Comment shapes of notes, by their objects' ids.
  // A new comment shape for the cell, holding Text; the result is its
  // object's id.
  int AddNewComment(int Row, int Col, std::u16string_view Text);
  // The shape whose client object has the id, or nullptr.
  TEscherSpContainerRecord* FindObjShape(int ObjId) const;
  // The text of the shape's text box; empty without one.
  std::u16string ObjText(int ObjId) const;
  void SetObjText(int ObjId, std::u16string_view Text);
  // Removes the shape; one that is not there fails with "Error loading
  // Escher record".
  void DeleteObject(int ObjId);
  // A copy of the shape moved by the offsets, with a new object id and a new
  // shape id; the result is the new object id.
  int CopyObject(int ObjId, int RowOffset, int ColOffset);
  // Moves the shape's anchor.
  void OffsetObject(int ObjId, int RowOffset, int ColOffset);

  // Replaces this drawing by a copy of Source (which may belong to another
  // group only when both share the picture store).
  void CopyFrom(const TDrawing& Source);
  // Anchors move for inserted (Count < 0: deleted) rows and columns.
  void ArrangeInsertRowsAndCols(int InsRowPos, int InsRowCount, int InsColPos, int InsColCount,
                                const TSheetInfo& SheetInfo);
  void ArrangeCopyRowsAndCols(int RowOffset, int ColOffset);
  // Deletes RowCount rows from Row and ColCount columns from Col: shapes that
  // lie inside the deleted rows or columns go, the others' anchors move.
  void DeleteRowsAndCols(int Row, int RowCount, int Col, int ColCount, const TSheetInfo& SheetInfo);

  TEscherContainerRecord* Root() const { return FRoot.get(); }
  TEscherDwgCache& Cache() { return FCache; }
  TDrawingGroup* Group() const { return FGroup; }

protected:
  // Creates the root, the drawing data and the patriarch when the drawing
  // has none.
  void EnsureRoot();
  // A new shape container under the patriarch with its shape record.
  TEscherSpContainerRecord* NewShape(int ShapeInstance, std::uint32_t Flags);
  TEscherOPTRecord* PictureProperties(std::size_t Index) const;
  // The store's entry for the picture bytes (made or found), one reference more.
  TEscherBSERecord* StoreEntry(TConstBytes Picture, TXlsImgTypes Kind);
  TEscherCaches Caches() { return {&FGroup->Cache(), &FCache}; }

private:
  TDrawingGroup* FGroup;
  const TClientDataClasses* FClasses;
  TEscherDwgCache FCache;
  std::unique_ptr<TEscherContainerRecord> FRoot;
};
