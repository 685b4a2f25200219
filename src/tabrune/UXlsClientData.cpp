#include "UXlsClientData.h"

#include <algorithm>

#include "UTbrBaseUtils.h"
#include "UTbrMessages.h"
#include "UXlsRecordLoader.h"
#include "UXlsSheet.h"

namespace {

// Takes the chain off Record after Link (a link of Record's chain, or
// Record itself).
std::unique_ptr<TContinueRecord> TakeChainAfter(TBaseRecord& Record, const TBaseRecord* Link) {
  for (TBaseRecord* R = &Record; R; R = R->Continue())
    if (R == Link) return R->ExtractContinue();
  return nullptr;
}

// Cuts Record's chain at byte Offset of Link (a CONTINUE of the chain):
// the bytes from there on, and the links after Link, become a chain of
// their own.
std::unique_ptr<TContinueRecord> SplitChainAt(TBaseRecord& Record, const TBaseRecord* Link, std::size_t Offset) {
  for (TBaseRecord* R = Record.Continue(); R; R = R->Continue()) {
    if (R != Link) continue;
    const TConstBytes Data = R->Data();
    auto Rest = std::make_unique<TContinueRecord>(xlr::CONTINUE, Data.subspan(Offset));
    if (std::unique_ptr<TContinueRecord> After = R->ExtractContinue()) Rest->AddContinue(std::move(After));
    R->SetData(TRecordData(Data.begin(), Data.begin() + static_cast<std::ptrdiff_t>(Offset)));
    return Rest;
  }
  return nullptr;
}

// Whether the stream's next record has the id; the stream stays where it is.
bool NextRecordIs(TStream& Stream, std::uint16_t Id) {
  TRecordHeader Header;
  if (!ReadRecordHeader(Stream, Header)) return false;
  if (Stream.Seek(-4, TSeekOrigin::soCurrent) < 0) throw ETbrError(ErrExcelInvalid);
  return Header.Id == Id;
}

}  // namespace

// ---------------------------------------------------------------- OBJ

TMsObj::TMsObj() = default;

TMsObj::TMsObj(std::unique_ptr<TObjRecord> Record) : FObjRecord(std::move(Record)) {}

TMsObj::~TMsObj() = default;

int TMsObj::GetId() const { return FObjRecord ? FObjRecord->ObjId() : 0; }

void TMsObj::SetId(int Id) {
  if (FObjRecord) FObjRecord->SetObjId(Id);
}

void TMsObj::AssignNewId(int& LastId) {
  ++LastId;
  SetId(LastId);
}

void TMsObj::Clear() {
  FObjRecord.reset();
  FChart.reset();
  FImageData.reset();
  FTail.reset();
  FHasPictFormula = false;
}

std::unique_ptr<TBaseClientData> TMsObj::CopyTo() const {
  if (FHasPictFormula) throw ETbrError(ErrCantCopyPictFmla);
  auto Copy = std::make_unique<TMsObj>();
  if (FObjRecord) {
    auto R = FObjRecord->Clone();
    // The chain is drawing data of the shape's tree, not the object's.
    R->ExtractContinue();
    Copy->FObjRecord.reset(static_cast<TObjRecord*>(R.release()));
  }
  if (FChart) {
    auto C = FChart->CopySheet();
    Copy->FChart.reset(static_cast<TTbrChart*>(C.release()));
  }
  if (FImageData) Copy->FImageData = FImageData->Clone();
  return Copy;
}

void TMsObj::LoadFromStream(TStream& Stream, std::unique_ptr<TBaseRecord> First, TSST* SST) {
  Clear();
  auto* Obj = dynamic_cast<TObjRecord*>(First.get());
  if (!Obj) throw ETbrError(ErrExcelInvalid);
  if (Obj->ObjType() == TObjRecord::ObjChart) {
    std::unique_ptr<TBaseRecord> Bof = LoadNextRecord(Stream);
    if (Bof->Id() != xlr::BOF) throw ETbrError(ErrExcelInvalid);
    auto Chart = std::make_unique<TTbrChart>(nullptr);
    Chart->LoadFromStream(Stream, std::move(Bof), SST);
    FChart = std::move(Chart);
  } else if (Obj->ObjType() == TObjRecord::ObjPicture) {
    TRecordHeader H;
    if (!ReadRecordHeader(Stream, H)) throw ETbrError(ErrExcelInvalid);
    if (H.Id == IMDATA) {
      FImageData = LoadRecord(Stream, H);
    } else if (Stream.Seek(-4, TSeekOrigin::soCurrent) < 0) {
      throw ETbrError(ErrExcelInvalid);
    }
  }
  // The subrecords of the object's own data: a picture formula marks an
  // embedded OLE object, which cannot be copied.
  std::size_t Pos = 0;
  while (Pos + 4 <= Obj->DataSize()) {
    const int Type = Obj->GetWord(Pos);
    const std::size_t Size = Obj->GetWord(Pos + 2);
    if (Type == 0) break;
    if (Type == ftPictFmla) FHasPictFormula = true;
    if (Pos + 4 + Size > Obj->DataSize()) break;
    Pos += 4 + Size;
  }
  FTail = Obj->ExtractContinue();
  // The drawing may go on in CONTINUE records after the chart's substream
  // too, after what went on before it.
  if (std::unique_ptr<TContinueRecord> After = FChart ? FChart->ExtractEOFContinue() : nullptr) {
    if (!FTail) {
      FTail = std::move(After);
    } else {
      TBaseRecord* Last = FTail.get();
      while (Last->Continue()) Last = Last->Continue();
      Last->AddContinue(std::move(After));
    }
  }
  First.release();
  FObjRecord.reset(Obj);
}

void TMsObj::SaveToStream(TStream& Stream) const {
  if (!FObjRecord) throw ETbrError(ErrExcelInvalid);
  FObjRecord->SaveToStream(Stream);
  if (FImageData) FImageData->SaveToStream(Stream);
  if (FChart) FChart->SaveToStream(Stream);
}

std::int64_t TMsObj::TotalSize() const {
  if (!FObjRecord) throw ETbrError(ErrExcelInvalid);
  return FObjRecord->TotalSize() + (FImageData ? FImageData->TotalSize() : 0) + (FChart ? FChart->TotalSize() : 0);
}

void TMsObj::ArrangeInsertRowsAndCols(int InsRowPos, int InsRowCount, int InsColPos, int InsColCount,
                                      const TSheetInfo& SheetInfo) {
  if (FChart) FChart->ArrangeInsertRowsAndCols(InsRowPos, InsRowCount, InsColPos, InsColCount, SheetInfo);
}

void TMsObj::ArrangeCopyRowsAndCols(int, int) {}

void TMsObj::ArrangeInsertSheets(int FirstSheet, int SheetCount) {
  if (FChart) FChart->ArrangeInsertSheets(FirstSheet, SheetCount);
}

// ---------------------------------------------------------------- TXO

TTXO::TTXO() = default;
TTXO::~TTXO() = default;

void TTXO::Clear() {
  FTxoRecord.reset();
  FTail.reset();
  FText.clear();
  FRuns.clear();
}

std::unique_ptr<TBaseClientData> TTXO::CopyTo() const {
  auto Copy = std::make_unique<TTXO>();
  if (FTxoRecord) Copy->FTxoRecord.reset(static_cast<TTXORecord*>(FTxoRecord->Clone().release()));
  Copy->FText = FText;
  Copy->FRuns = FRuns;
  return Copy;
}

void TTXO::LoadFromStream(TStream& Stream, std::unique_ptr<TBaseRecord> First, TSST*) {
  Clear();
  auto* Txo = dynamic_cast<TTXORecord*>(First.get());
  if (!Txo) throw ETbrError(ErrExcelInvalid);
  First.release();
  FTxoRecord.reset(Txo);
  if (!Txo->Continue()) return;
  const TBaseRecord* R = Txo->Continue();
  std::size_t Off = 0;
  if (Txo->TextLength() == 0) {
    // Some writers give an empty text its formatting runs all the same, in
    // a CONTINUE record of exactly their size; anything else that follows
    // is drawing data.
    if (Txo->RunsSize() == 0 || R->DataSize() != static_cast<std::size_t>(Txo->RunsSize())) {
      FTail = Txo->ExtractContinue();
      return;
    }
  } else {
    std::uint8_t Option = 0;
    ReadMem(R, Off, 1, {&Option, 1});
    Option &= StrOptWide;
    bool Widened = Option != 0;
    FText = ReadStr(R, Off, static_cast<std::size_t>(Txo->TextLength()), Option, Widened);
  }
  const int RunCount = Txo->RunsSize() / 8;
  for (int i = 0; i < RunCount; ++i) {
    std::uint8_t Run[8];
    ReadMem(R, Off, 8, Run);
    FRuns.push_back({GetWord(Run, 0), GetWord(Run, 2)});
  }
  // Drawing data that goes on after the runs: in the records after them, or
  // in the rest of the record that holds the last run (unless the drawing
  // goes on in an MSODRAWING record next).
  if (R && Off == R->DataSize() && R->Continue()) FTail = TakeChainAfter(*Txo, R);
  if (R && Off < R->DataSize() && !NextRecordIs(Stream, xlr::MSODRAWING)) FTail = SplitChainAt(*Txo, R, Off);
}

void TTXO::SaveToStream(TStream& Stream) const {
  if (!FTxoRecord) throw ETbrError(ErrExcelInvalid);
  FTxoRecord->SaveToStream(Stream);
}

std::int64_t TTXO::TotalSize() const {
  if (!FTxoRecord) throw ETbrError(ErrExcelInvalid);
  return FTxoRecord->TotalSize();
}

void TTXO::GetText(std::u16string& Text, TRTFRunList& Runs) const {
  Text = FText;
  Runs = FRuns;
}

void TTXO::SetText(std::u16string_view Text) {
  if (!FTxoRecord) FTxoRecord = TTXORecord::CreateNew();
  FTxoRecord->ExtractContinue();
  FTxoRecord->SetWord(10, static_cast<std::uint16_t>(Text.size()));
  FTxoRecord->SetWord(12, Text.empty() ? 0 : 16);
  FText = Text;
  FRuns.clear();
  if (Text.empty()) return;
  // Characters in pieces that fit a CONTINUE record of 8,224 bytes, each
  // piece with its own option byte.
  const bool Wide = IsWide(Text);
  const std::size_t PerRecord = Wide ? 4111 : 8223;
  TBaseRecord* Last = FTxoRecord.get();
  for (std::size_t At = 0; At < Text.size(); At += PerRecord) {
    const std::u16string_view Piece = Text.substr(At, PerRecord);
    TRecordData Data(1 + Piece.size() * (Wide ? 2 : 1));
    Data[0] = Wide ? StrOptWide : 0;
    if (Wide) {
      for (std::size_t i = 0; i < Piece.size(); ++i) SetWord(Data, 1 + 2 * i, Piece[i]);
    } else {
      CompressWide(Piece, Data, 1);
    }
    auto Link = std::make_unique<TContinueRecord>(xlr::CONTINUE, std::move(Data));
    TBaseRecord* Next = Link.get();
    Last->AddContinue(std::move(Link));
    Last = Next;
  }
  FRuns = {{0, 0}, {static_cast<std::uint16_t>(Text.size()), 0}};
  TRecordData Runs(16);
  SetWord(Runs, 8, static_cast<std::uint16_t>(Text.size()));
  Last->AddContinue(std::make_unique<TContinueRecord>(xlr::CONTINUE, std::move(Runs)));
}

// ---------------------------------------------------------------- classes

std::unique_ptr<TDrawingClientData> TSheetClientDataClasses::Create(std::uint16_t RecordId) const {
  if (RecordId == xlr::OBJ) return std::make_unique<TMsObj>();
  if (RecordId == xlr::TXO) return std::make_unique<TTXO>();
  return nullptr;
}

std::unique_ptr<TDrawingClientData> TSheetClientDataClasses::NewPictureObject() const {
  return std::make_unique<TMsObj>(TObjRecord::CreatePicture());
}

std::unique_ptr<TDrawingClientData> TSheetClientDataClasses::NewNoteObject() const {
  return std::make_unique<TMsObj>(TObjRecord::CreateNote());
}

std::unique_ptr<TDrawingClientData> TSheetClientDataClasses::NewTextObject(std::u16string_view Text) const {
  auto Txo = std::make_unique<TTXO>();
  Txo->SetText(Text);
  return Txo;
}

const TSheetClientDataClasses& SheetClientDataClasses() {
  static const TSheetClientDataClasses Classes;
  return Classes;
}
