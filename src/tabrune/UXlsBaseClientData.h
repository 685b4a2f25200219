// The client objects of a sheet's drawing: the OBJ or TXO record (with what
// belongs to it) that follows a shape's client-data or client-text-box
// record in the workbook stream. The drawing layer holds them through this
// base; the object and text classes fill it in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Classes.h"
#include "UXlsBaseRecords.h"

class TSST;

class TBaseClientData {
public:
  TBaseClientData() = default;
  virtual ~TBaseClientData() = default;
  TBaseClientData(const TBaseClientData&) = delete;
  TBaseClientData& operator=(const TBaseClientData&) = delete;

  // The object id (0 when the object has none).
  virtual int GetId() const { return 0; }
  virtual void SetId(int Id) {}
  // LastId + 1 becomes the id, and LastId.
  virtual void AssignNewId(int& LastId) {}
  virtual void Clear() {}
  // A copy for another place of a drawing; the base copies nothing.
  virtual std::unique_ptr<TBaseClientData> CopyTo() const { return std::make_unique<TBaseClientData>(); }
  // Takes the OBJ or TXO record the drawing read and reads what follows it
  // from the stream.
  virtual void LoadFromStream(TStream& Stream, std::unique_ptr<TBaseRecord> First, TSST* SST) {}
  virtual void SaveToStream(TStream& Stream) const {}
  virtual std::int64_t TotalSize() const { return 0; }
  virtual void ArrangeInsertRowsAndCols(int InsRowPos, int InsRowCount, int InsColPos, int InsColCount,
                                        const TSheetInfo& SheetInfo) {}
  virtual void ArrangeCopyRowsAndCols(int RowOffset, int ColOffset) {}
  virtual void ArrangeInsertSheets(int FirstSheet, int SheetCount) {}
  // The id of the BIFF record the object is read from (OBJ or TXO).
  virtual std::uint16_t RecordId() const { return 0; }

  // The record the object did not take (drawing data that went on in
  // CONTINUE records after it), from whose start the drawing goes on
  // loading; nullptr when there is none. The object keeps owning it.
  virtual const TBaseRecord* RemainingRecord() const { return nullptr; }
  // The text of a text object (notes); empty for other objects.
  virtual std::u16string GetText() const { return {}; }
  virtual void SetText(std::u16string_view Text) {}
};

// Makes a drawing's client objects: empty ones that load the record after a
// shape, and new ones for the shapes the program adds. The sheet that owns
// the drawing gives the maker it uses; the maker outlives the drawing.
class TClientDataClasses {
public:
  virtual ~TClientDataClasses() = default;
  // An empty object that reads a record of RecordId (OBJ or TXO), or nullptr
  // when no class reads such records.
  virtual std::unique_ptr<TBaseClientData> Create(std::uint16_t RecordId) const = 0;
  // A new picture object (OBJ) and a new note object (OBJ) with object id 1
  // (the drawing gives them their ids), and a new text object (TXO).
  virtual std::unique_ptr<TBaseClientData> NewPictureObject() const = 0;
  virtual std::unique_ptr<TBaseClientData> NewNoteObject() const = 0;
  virtual std::unique_ptr<TBaseClientData> NewTextObject(std::u16string_view Text) const = 0;
};
