// Test helpers for the drawing layer: client objects that keep the OBJ or
// TXO record they read (the real ones belong to the sheet layer), and a
// walk over a fixture's workbook stream that hands each record to the class
// that owns its kind.
#pragma once

#include <fstream>
#include <map>
#include <sstream>

#include "TbrTestSupport.h"
#include "UXlsEscher.h"
#include "UXlsHyperLink.h"
#include "UXlsNotes.h"
#include "UXlsPageBreaks.h"
#include "UXlsRangeRecords.h"
#include "UXlsRecordLoader.h"

namespace tbrtest {

// A missing file gives an empty TBytes, since the failed stream yields an empty iterator range.
inline TBytes ReadDataFile(const std::string& Name) {
  std::ifstream F(std::string(QB_TEST_DATA) + "/tabrune/" + Name, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(F), {});
}

// An OBJ record kept whole; its CONTINUE chain is drawing data.
class TTestObj : public TDrawingClientData {
public:
  TTestObj() = default;
  explicit TTestObj(TBytes Data) : FRecord(std::make_unique<TBaseRecord>(xlr::OBJ, std::move(Data))) {}
  // The id is the word at offset 6 of the record data; it is 0 while no record is held.
  int GetId() const override { return FRecord ? FRecord->GetWord(6) : 0; }
  void SetId(int Id) override { FRecord->SetWord(6, static_cast<std::uint16_t>(Id)); }
  // Pre-increments: a LastId of 4 gives this object id 5 and leaves LastId at 5.
  void AssignNewId(int& LastId) override { SetId(++LastId); }
  std::unique_ptr<TBaseClientData> CopyTo() const override {
    auto Copy = std::make_unique<TTestObj>();
    // Only the record is cloned; FTail is not, so a copy has no RemainingRecord.
    Copy->FRecord = FRecord->Clone();
    return Copy;
  }
  void LoadFromStream(TStream&, std::unique_ptr<TBaseRecord> First, TSST*) override {
    FRecord = std::move(First);
    // The CONTINUE chain is detached, so SaveToStream writes the OBJ alone and the chain is
    // reached through RemainingRecord.
    FTail = FRecord->ExtractContinue();
  }
  void SaveToStream(TStream& Stream) const override { FRecord->SaveToStream(Stream); }
  std::int64_t TotalSize() const override { return FRecord->TotalSize(); }
  std::uint16_t RecordId() const override { return xlr::OBJ; }
  const TBaseRecord* RemainingRecord() const override { return FTail.get(); }
  const TBaseRecord* Record() const { return FRecord.get(); }

private:
  std::unique_ptr<TBaseRecord> FRecord;
  std::unique_ptr<TContinueRecord> FTail;
};

// A TXO record with its text and runs in the CONTINUE records after it; a
// CONTINUE record after the runs is drawing data.
class TTestTxo : public TDrawingClientData {
public:
  TTestTxo() = default;
  std::unique_ptr<TBaseClientData> CopyTo() const override {
    auto Copy = std::make_unique<TTestTxo>();
    Copy->FRecord = FRecord->Clone();
    Copy->FText = FText;
    return Copy;
  }
  void LoadFromStream(TStream&, std::unique_ptr<TBaseRecord> First, TSST*) override {
    FRecord = std::move(First);
    // The word at 10 is the character count and the word at 12 is the byte length of the
    // formatting runs.
    std::size_t Chars = FRecord->GetWord(10), RunBytes = FRecord->GetWord(12);
    // With no text, the whole chain after the TXO is drawing data.
    if (Chars == 0) {
      FTail = FRecord->ExtractContinue();
      return;
    }
    const TBaseRecord* R = FRecord->Continue();
    std::size_t Off = 0;
    std::uint8_t Option = 0;
    // The first byte of the first CONTINUE holds the option flags, and bit 0 selects two-byte
    // characters.
    ReadMem(R, Off, 1, {&Option, 1});
    Option &= 1;
    bool Widened = Option != 0;
    FText = ReadStr(R, Off, Chars, Option, Widened);
    // R and Off follow the reads across CONTINUE records; this call only skips the run bytes.
    ReadMem(R, Off, RunBytes);
    // The rest is split off only when the runs end exactly at a record's end and another record
    // follows. The loop walks the chain from FRecord to find R and detaches what follows it.
    if (R && Off == R->DataSize() && R->Continue())
      for (TBaseRecord* M = FRecord.get(); M; M = M->Continue())
        if (M == R) FTail = M->ExtractContinue();
  }
  void SaveToStream(TStream& Stream) const override { FRecord->SaveToStream(Stream); }
  std::int64_t TotalSize() const override { return FRecord->TotalSize(); }
  std::uint16_t RecordId() const override { return xlr::TXO; }
  const TBaseRecord* RemainingRecord() const override { return FTail.get(); }
  std::u16string GetText() const override { return FText; }
  void SetText(std::u16string_view Text) override {
    FText = Text;
    // Rebuilds the record from scratch. For "ab" the header carries 2 at offset 10 and 16 at
    // offset 12, and the text record holds bytes 01 61 00 62 00.
    TBytes Head(18, 0);
    SetWord(Head, 0, 0x0212);
    SetWord(Head, 10, static_cast<std::uint16_t>(Text.size()));
    SetWord(Head, 12, Text.empty() ? 0 : 16);
    FRecord = std::make_unique<TBaseRecord>(xlr::TXO, Head);
    // Empty text gets no CONTINUE records, matching the branch of LoadFromStream for zero
    // characters.
    if (Text.empty()) return;
    // Brace initialisation gives one byte of value 1, the two-byte flag that LoadFromStream reads
    // from bit 0.
    TBytes Chars{1};
    for (char16_t C : Text) Append(Chars, {static_cast<std::uint8_t>(C), static_cast<std::uint8_t>(C >> 8)});
    FRecord->AddContinue(std::make_unique<TContinueRecord>(xlr::CONTINUE, Chars));
    TBytes Runs(16, 0);
    SetWord(Runs, 8, static_cast<std::uint16_t>(Text.size()));
    // The runs are chained after the text record, not after the TXO itself, giving the order
    // LoadFromStream reads.
    FRecord->Continue()->AddContinue(std::make_unique<TContinueRecord>(xlr::CONTINUE, Runs));
  }

private:
  std::unique_ptr<TBaseRecord> FRecord;
  std::unique_ptr<TContinueRecord> FTail;
  std::u16string FText;
};

class TTestClientClasses : public TClientDataClasses {
public:
  std::unique_ptr<TDrawingClientData> Create(std::uint16_t RecordId) const override {
    if (RecordId == xlr::OBJ) return std::make_unique<TTestObj>();
    if (RecordId == xlr::TXO) return std::make_unique<TTestTxo>();
    // Any other record kind gets no client object.
    return nullptr;
  }
  std::unique_ptr<TDrawingClientData> NewPictureObject() const override {
    return std::make_unique<TTestObj>(TBytes{0x15, 0x00, 0x12, 0x00, 0x08, 0x00, 0x01, 0x00, 0x11, 0x60, 0, 0, 0,
                                             0,    0,    0,    0,    0,    0,    0,    0,    0,    0x07, 0x00,
                                             0x02, 0x00, 0xFF, 0xFF, 0x08, 0x00, 0x02, 0x00, 0x01, 0x00, 0,    0,
                                             0,    0});
  }
  std::unique_ptr<TDrawingClientData> NewNoteObject() const override {
    // 22 fixed bytes followed by 30 zero bytes, 52 bytes in all, with no CONTINUE chain.
    TBytes Data{0x15, 0x00, 0x12, 0x00, 0x19, 0x00, 0x01, 0x00, 0x11, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Append(Data, TBytes(30, 0));
    return std::make_unique<TTestObj>(Data);
  }
  std::unique_ptr<TDrawingClientData> NewTextObject(std::u16string_view Text) const override {
    auto Txo = std::make_unique<TTestTxo>();
    Txo->SetText(Text);
    return Txo;
  }
};

inline const TTestClientClasses& TestClientClasses() {
  // Built on first call; every fixture sheet's drawing shares this one instance.
  static const TTestClientClasses Classes;
  return Classes;
}

// One sheet of a fixture: its drawing, notes, hyperlinks, merged ranges and
// conditional formats, page breaks. The notes go before the drawing.
struct TDrawingFixtureSheet {
  explicit TDrawingFixtureSheet(TDrawingGroup* Group) : Drawing(Group, TestClientClasses()) {}
  TDrawing Drawing;
  TNoteList Notes;
  THLinkList Links;
  TRangeList Ranges;
  THPageBreakList HBreaks;
  TVPageBreakList VBreaks;
  // Where the drawing's records start and end in the stream.
  std::int64_t DrawingStart = -1, DrawingEnd = -1;
};

// A fixture's workbook stream fed to the classes: the globals' drawing
// group, then each sheet. The sheets go before the group.
struct TFixtureBook {
  TDrawingGroup Group;
  std::int64_t GroupStart = -1, GroupEnd = -1;
  std::vector<std::unique_ptr<TDrawingFixtureSheet>> Sheets;

  void Load(const TBytes& Bytes) {
    auto S = StreamOf(Bytes);
    TRecordHeader H;
    while (true) {
      // Taken before the header is read, so the recorded starts include the record header.
      std::int64_t At = S->Position();
      // Stops at the end of the stream or at a header that cannot be read.
      if (!ReadRecordHeader(*S, H)) break;
      std::unique_ptr<TBaseRecord> R = LoadRecord(*S, H);
      // Chosen before the BOF check, so records go to a new sheet from the iteration after its
      // BOF.
      TDrawingFixtureSheet* Sheet = Sheets.empty() ? nullptr : Sheets.back().get();
      // Only a BOF of at least 4 bytes whose word at offset 2 is 0x10 opens a sheet; other BOFs
      // match no branch and are skipped.
      if (R->Id() == xlr::BOF && R->DataSize() >= 4 && R->GetWord(2) == 0x10) {
        Sheets.push_back(std::make_unique<TDrawingFixtureSheet>(&Group));
      } else if (R->Id() == xlr::MSODRAWINGGROUP) {
        GroupStart = At;
        Group.LoadFromStream(*S, *R);
        // Taken after LoadFromStream, so the end covers whatever records the group read beyond the
        // first.
        GroupEnd = S->Position();
      } else if (!Sheet) {
        // Records other than the drawing group are dropped until the first sheet opens.
        continue;
      } else if (R->Id() == xlr::EOF_) {
        // Runs at the sheet's EOF, once both the notes and the drawing of that sheet have been
        // loaded.
        Sheet->Notes.FixDwgIds(Sheet->Drawing);
      } else if (R->Id() == xlr::MSODRAWING) {
        Sheet->DrawingStart = At;
        Sheet->Drawing.LoadFromStream(*S, *R, nullptr);
        Sheet->DrawingEnd = S->Position();
      } else if (R->Id() == xlr::HLINK) {
        Sheet->Links.Add(std::move(R));
      } else if (auto* Note = dynamic_cast<TNoteRecord*>(R.get())) {
        // Ownership moves from R to the note list without a second delete.
        R.release();
        Sheet->Notes.AddRecord(std::unique_ptr<TNoteRecord>(Note));
      } else if (R->Id() == xlr::MERGEDCELLS || R->Id() == xlr::CONDFMT) {
        std::unique_ptr<TRangeEntry> E;
        if (R->Id() == xlr::CONDFMT)
          E = std::make_unique<TCondFmt>();
        else
          E = std::make_unique<TMergedCells>();
        // Loaded from the stream, so the entry may read records that follow this one.
        E->LoadFromStream(*S, *R);
        Sheet->Ranges.Add(std::move(E));
      } else if (R->Id() == xlr::HORIZONTALPAGEBREAKS) {
        Sheet->HBreaks.LoadFromRecord(*R);
      } else if (R->Id() == xlr::VERTICALPAGEBREAKS) {
        Sheet->VBreaks.LoadFromRecord(*R);
      }
    }
  }
};

// The lines of a fixture's oracle file, split at tabs, by their first field.
inline std::multimap<std::string, std::vector<std::string>> ReadExpect(const std::string& Name) {
  std::ifstream F(std::string(QB_TEST_DATA) + "/tabrune/" + Name);
  std::multimap<std::string, std::vector<std::string>> Out;
  std::string Line;
  while (std::getline(F, Line)) {
    // Blank lines and lines starting with '#' are skipped.
    if (Line.empty() || Line[0] == '#') continue;
    std::vector<std::string> Fields;
    std::size_t Pos = 0;
    while (true) {
      std::size_t Tab = Line.find('\t', Pos);
      // Every tab splits and empty fields are kept: "cell\t1\t\tx" gives "cell", "1", "", "x".
      Fields.push_back(Line.substr(Pos, Tab == std::string::npos ? std::string::npos : Tab - Pos));
      if (Tab == std::string::npos) break;
      Pos = Tab + 1;
    }
    // The loop always pushes at least one field, so front() is safe to read.
    std::string Kind = Fields.front();
    Fields.erase(Fields.begin());
    // Lines with the same first field are all kept, in file order.
    Out.emplace(Kind, Fields);
  }
  return Out;
}

}  // namespace tbrtest
