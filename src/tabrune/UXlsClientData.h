// The client objects of a sheet's drawing shapes: the OBJ record that
// follows a shape (with the chart substream of a chart object or the picture
// data of a picture object) and the TXO record of a text box (with its text
// and formatting runs in the CONTINUE records after it).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "UEscherRecords.h"
#include "UXlsOtherRecords.h"
#include "UXlsSST.h"

class TTbrChart;

// IMDATA: the picture data of a picture object.
inline constexpr std::uint16_t IMDATA = 0x007F;
// OBJ subrecord of a picture formula (an embedded OLE object).
inline constexpr std::uint16_t ftPictFmla = 0x0009;

class TMsObj : public TDrawingClientData {
public:
  TMsObj();
  // A new object made from an OBJ record (picture or note template).
  explicit TMsObj(std::unique_ptr<TObjRecord> Record);
  ~TMsObj() override;

  int GetId() const override;
  void SetId(int Id) override;
  void AssignNewId(int& LastId) override;
  void Clear() override;
  // "Can't copy OLE objects embedded on a sheet" for an object with a
  // picture formula.
  std::unique_ptr<TBaseClientData> CopyTo() const override;
  // First is the OBJ record. A chart object's chart substream follows it
  // (its BOF must come next), a picture object's IMDATA record may.
  void LoadFromStream(TStream& Stream, std::unique_ptr<TBaseRecord> First, TSST* SST) override;
  // The OBJ record, the picture data, the chart substream; without an OBJ
  // record: "Error reading Excel records. File invalid".
  void SaveToStream(TStream& Stream) const override;
  std::int64_t TotalSize() const override;
  void ArrangeInsertRowsAndCols(int InsRowPos, int InsRowCount, int InsColPos, int InsColCount,
                                const TSheetInfo& SheetInfo) override;
  void ArrangeCopyRowsAndCols(int RowOffset, int ColOffset) override;
  void ArrangeInsertSheets(int FirstSheet, int SheetCount) override;
  std::uint16_t RecordId() const override { return xlr::OBJ; }
  const TBaseRecord* RemainingRecord() const override { return FTail.get(); }

  const TObjRecord* ObjRecord() const { return FObjRecord.get(); }
  TTbrChart* Chart() const { return FChart.get(); }
  const TBaseRecord* ImageData() const { return FImageData.get(); }
  bool HasPictFormula() const { return FHasPictFormula; }

private:
  std::unique_ptr<TObjRecord> FObjRecord;
  std::unique_ptr<TTbrChart> FChart;
  std::unique_ptr<TBaseRecord> FImageData;
  bool FHasPictFormula = false;
  std::unique_ptr<TContinueRecord> FTail;
};

class TTXO : public TDrawingClientData {
public:
  TTXO();
  ~TTXO() override;

  void Clear() override;
  std::unique_ptr<TBaseClientData> CopyTo() const override;
  // First is the TXO record with its CONTINUE chain: the text, the runs,
  // then drawing data that goes on (the tail).
  void LoadFromStream(TStream& Stream, std::unique_ptr<TBaseRecord> First, TSST* SST) override;
  void SaveToStream(TStream& Stream) const override;
  std::int64_t TotalSize() const override;
  std::uint16_t RecordId() const override { return xlr::TXO; }
  const TBaseRecord* RemainingRecord() const override { return FTail.get(); }

  std::u16string GetText() const override { return FText; }
  void GetText(std::u16string& Text, TRTFRunList& Runs) const;
  // One-byte characters unless a character is 256 or above; runs (0, font
  // 0) and (length, font 0). Long texts go on in further CONTINUE records.
  void SetText(std::u16string_view Text) override;
  const TTXORecord* TxoRecord() const { return FTxoRecord.get(); }

private:
  std::unique_ptr<TTXORecord> FTxoRecord;
  std::unique_ptr<TContinueRecord> FTail;
  std::u16string FText;
  TRTFRunList FRuns;
};

// The client objects of worksheet drawings.
class TSheetClientDataClasses : public TClientDataClasses {
public:
  std::unique_ptr<TDrawingClientData> Create(std::uint16_t RecordId) const override;
  std::unique_ptr<TDrawingClientData> NewPictureObject() const override;
  std::unique_ptr<TDrawingClientData> NewNoteObject() const override;
  std::unique_ptr<TDrawingClientData> NewTextObject(std::u16string_view Text) const override;
};

const TSheetClientDataClasses& SheetClientDataClasses();
