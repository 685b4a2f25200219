// The small record classes and the client objects of drawing shapes.
#include <gtest/gtest.h>

#include "TbrBookBuilder.h"
#include "UTbrMessages.h"
#include "UXlsClientData.h"
#include "UXlsRecordLoader.h"
#include "UXlsSheet.h"

using namespace tbrtest;

// For each record id, data one byte shorter than its minimum is refused both by
// RecordClasses().Create and by LoadRecord reading a stream, with the same message.
TEST(XlsSmallRecords, ACutShortRecordFailsAsInvalid) {
  struct TCase {
    std::uint16_t Id;
    std::size_t MinSize;
  };
  const TCase Cases[] = {
      {xlr::SST, 8},           {xlr::BOUNDSHEET, 8},    {xlr::CODENAME, 3},       {xlr::GUTS, 8},
      {xlr::PANE, 10},         {xlr::PALETTE, 2},       {xlr::WINDOW1, 16},       {xlr::WINDOW2, 2},
      {xlr::SCL, 4},           {xlr::DEFCOLWIDTH, 2},   {xlr::STANDARDWIDTH, 2},  {xlr::DEFAULTROWHEIGHT, 4},
      {xlr::PRINTGRIDLINES, 2}, {xlr::REFMODE, 2},      {xlr::DATEMODE1904, 2},   {xlr::PRECISION, 2},
      {xlr::BOOKBOOL, 2},      {xlr::WSBOOL, 2},        {xlr::LEFTMARGIN, 8},     {xlr::RIGHTMARGIN, 8},
      {xlr::TOPMARGIN, 8},     {xlr::BOTTOMMARGIN, 8},  {xlr::SETUP, 34},         {xlr::PLS, 2},
      {xlr::TXO, 14},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Id);
    char Text[64];
    // %x gives unpadded lowercase hex, matching messages such as "0x809" for BOF.
    std::snprintf(Text, sizeof Text, "Record with ID 0x%x is invalid", C.Id);
    // TBytes(n) is zero-filled, so only the size is wrong; every MinSize is at least 2, so the
    // subtraction stays positive.
    EXPECT_TBR_ERROR(RecordClasses().Create(C.Id, TBytes(C.MinSize - 1)), Text);
    // Through the loader too: the record comes out of a stream cut short.
    auto S = StreamOf(RecordBytes(C.Id, TBytes(C.MinSize - 1)));
    TRecordHeader H;
    ASSERT_TRUE(ReadRecordHeader(*S, H));
    EXPECT_TBR_ERROR(LoadRecord(*S, H), Text);
  }
  // A BOF must say BIFF8; a short one is invalid.
  EXPECT_TBR_ERROR(RecordClasses().Create(xlr::BOF, TBytes(3)), "Record with ID 0x809 is invalid");
  // A BOF of full size whose version word is not BIFF8's gets the version message, not "invalid".
  EXPECT_TBR_ERROR(RecordClasses().Create(xlr::BOF, Concat({Word16(0x0500), Word16(0x10)})),
                   "Template file is saved with an invalid Excel version");
  // Counts that run past the data.
  EXPECT_TBR_ERROR(RecordClasses().Create(xlr::BOUNDSHEET, Concat({TBytes(6), {5, 0}, {'a', 'b'}})),
                   "Error reading record");
  // The count says 56 colours, but 100 bytes cannot hold 56 four-byte entries (CreateStandard's
  // 226 bytes do).
  EXPECT_TBR_ERROR(RecordClasses().Create(xlr::PALETTE, Concat({Word16(56), TBytes(100)})),
                   "Record with ID 0x92 is invalid");
  // A length of 9 with only one character present runs past the data.
  EXPECT_TBR_ERROR(RecordClasses().Create(xlr::HEADER, Concat({Word16(9), {0}, {'x'}})), "Error reading record");
}

TEST(XlsSmallRecords, FieldsReadAndWritten) {
  auto Sheet = TBoundSheetRecord::CreateNew(2, u"Ελλάδα");
  EXPECT_EQ(Sheet->SheetName(), u"Ελλάδα");
  EXPECT_EQ(Sheet->OptionFlags(), 2);
  EXPECT_EQ(Sheet->Offset(), 0u);
  // SetSheetName returns the change in data size: 6 fixed bytes, 2 for length and option, then 2
  // bytes per Greek letter (20 in all) drop to 1 byte per ASCII letter (10), so -10.
  EXPECT_EQ(Sheet->SetSheetName(u"AB"), (6 + 2 + 2) - (6 + 2 + 2 * 6));
  // ASCII names are stored with option byte 0 and one byte per character.
  EXPECT_EQ(BytesOf(Sheet->Data()), Concat({Long32(0), Word16(2), {2, 0, 'A', 'B'}}));

  auto Code = TCodeNameRecord::CreateNew(u"ThisWorkbook");
  EXPECT_EQ(Code->Name(), u"ThisWorkbook");

  // Empty HEADER data reads as empty text.
  TPageHeaderRecord Empty(xlr::HEADER, {});
  EXPECT_EQ(Empty.Text(), u"");
  // 9 = 2 length bytes + 1 option byte + 6 one-byte characters; clearing gives -9 and leaves no
  // data at all.
  EXPECT_EQ(Empty.SetText(u"&CPage"), 9);
  EXPECT_EQ(Empty.Text(), u"&CPage");
  EXPECT_EQ(Empty.SetText(u""), -9);
  EXPECT_EQ(Empty.DataSize(), 0u);

  // Loading accepts 9 bytes because only a minimum is checked, but SetValue rejects this record.
  TMarginRecord Long(xlr::LEFTMARGIN, TBytes(9));
  EXPECT_TBR_ERROR(Long.SetValue(1), "Error in Margin Record");
  auto M = TMarginRecord::CreateNew(xlr::TOPMARGIN);
  M->SetValue(0.5);
  EXPECT_EQ(M->Value(), 0.5);

  auto Pls = TPlsRecord::CreateNew(3, TBytes{1, 2, 3});
  EXPECT_EQ(Pls->Environment(), 3);
  EXPECT_EQ(BytesOf(Pls->DriverData()), (TBytes{1, 2, 3}));

  // UniqueCount comes from the second 32-bit word.
  TSSTRecord Sst(xlr::SST, Concat({Long32(9), Long32(4)}));
  EXPECT_EQ(Sst.UniqueCount(), 4u);
}

TEST(XlsSmallRecords, ZoomPaletteWindowAndGuts) {
  struct TZoom {
    int Num, Den, Percent;
  } const Zooms[] = {{3, 4, 75}, {1, 3, 33}, {5, 0, 100}, {1, 8, 12}, {3, 8, 38}, {400, 100, 400}};
  for (const TZoom& Z : Zooms) {
    TSCLRecord R(xlr::SCL, Concat({Word16(Z.Num), Word16(Z.Den)}));
    EXPECT_EQ(R.Zoom(), Z.Percent) << Z.Num << "/" << Z.Den;
  }
  // CreateNew stores the percent over 100, clamped into 10..400: 5 is stored as 10, and 1000 as
  // 400.
  for (auto [Asked, Stored] : {std::pair{5, 10}, {1000, 400}, {150, 150}}) {
    auto R = TSCLRecord::CreateNew(Asked);
    EXPECT_EQ(BytesOf(R->Data()), Concat({Word16(Stored), Word16(100)}));
  }

  auto P = TPaletteRecord::CreateStandard();
  // 226 = a 2-byte count + 56 colours of 4 bytes.
  EXPECT_EQ(P->DataSize(), 226u);
  EXPECT_EQ(P->Color(0), 0x000000u);
  // Red sits in the low byte, so 0x0000FF is pure red.
  EXPECT_EQ(P->Color(2), 0x0000FFu);  // red: the low byte
  EXPECT_EQ(P->Color(55), 0x333333u);
  EXPECT_TBR_ERROR(P->Color(56), "The index \"56\" of the property \"Palette Color Index\" is not in the range 0-55");
  // A negative index in SetColor fails with the entry-count message rather than the range message.
  EXPECT_TBR_ERROR(P->SetColor(-1, 0), "Too many entries for this kind of record (-1 out of a maximum of 55)");
  P->SetColor(55, 0x123456);
  EXPECT_EQ(P->Color(55), 0x123456u);

  TWindow2Record W(xlr::WINDOW2, Word16(w2Selected | w2Shown | w2ShowGridLines));
  auto Copy = W.Clone();
  // The clone drops w2Selected and w2Shown and keeps the grid-line flag; the original keeps all
  // three.
  EXPECT_EQ(static_cast<TWindow2Record&>(*Copy).Options(), w2ShowGridLines);
  EXPECT_EQ(W.Options(), w2Selected | w2Shown | w2ShowGridLines);

  auto G = TGutsRecord::CreateNew();
  EXPECT_FALSE(G->RecalcNeeded());
  G->SetRecalcNeeded(true);
  EXPECT_TRUE(static_cast<TGutsRecord&>(*G->Clone()).RecalcNeeded());
  struct TLevels {
    int Highest, Gutter, Levels;
  } const Levels[] = {{0, 0, 0}, {1, 41, 2}, {2, 53, 3}, {6, 101, 7}, {7, 113, 8}, {9, 113, 8}};
  for (const TLevels& L : Levels) {
    G->SetColLevels(L.Highest);
    G->SetRowLevels(L.Highest);
    EXPECT_EQ(G->ColGutter(), L.Gutter) << L.Highest;
    EXPECT_EQ(G->ColLevel(), L.Levels) << L.Highest;
    EXPECT_EQ(G->RowGutter(), L.Gutter) << L.Highest;
    EXPECT_EQ(G->RowLevel(), L.Levels) << L.Highest;
  }
}

TEST(XlsSmallRecords, NewObjectsFromTheirTemplates) {
  auto Picture = TObjRecord::CreatePicture();
  ASSERT_EQ(Picture->DataSize(), 38u);
  EXPECT_EQ(Picture->ObjType(), TObjRecord::ObjPicture);
  EXPECT_EQ(Picture->ObjId(), 1);
  // The template's first ten bytes match what ObjData below builds for type 8 and id 1.
  EXPECT_EQ(BytesOf(Picture->Data().subspan(0, 10)), (TBytes{0x15, 0, 0x12, 0, 8, 0, 1, 0, 0x11, 0x60}));
  EXPECT_EQ(BytesOf(Picture->Data().subspan(22)),
            (TBytes{7, 0, 2, 0, 0xFF, 0xFF, 8, 0, 2, 0, 1, 0, 0, 0, 0, 0}));
  auto Note = TObjRecord::CreateNote();
  ASSERT_EQ(Note->DataSize(), 52u);
  EXPECT_EQ(Note->ObjType(), TObjRecord::ObjNote);
  EXPECT_EQ(BytesOf(Note->Data().subspan(22, 8)), (TBytes{0x0D, 0, 0x16, 0, 0, 0x12, 0x23, 0x8C}));
  EXPECT_EQ(BytesOf(Note->Data().subspan(44)), (TBytes{0x10, 0, 0, 0, 0, 0, 0, 0}));
  Note->SetObjId(7);
  EXPECT_EQ(Note->ObjId(), 7);
  // An OBJ without common object data has no type.
  TObjRecord Odd(xlr::OBJ, TBytes{0x07, 0, 2, 0, 1, 1});
  // Data that does not open with the subrecord carrying type and id gives ObjType -1 and ObjId 0.
  EXPECT_EQ(Odd.ObjType(), -1);
  EXPECT_EQ(Odd.ObjId(), 0);
  auto Txo = TTXORecord::CreateNew();
  EXPECT_EQ(BytesOf(Txo->Data()), Concat({Word16(0x0212), TBytes(16)}));
}

// ---------------------------------------------------------------- client objects

namespace {

// Lays OBJ data out like the templates' start, with Type and Id as the third and fourth words,
// optional further subrecords in More, then four zero bytes.
TBytes ObjData(int Type, int Id, const TBytes& More = {}) {
  return Concat({Word16(0x15), Word16(18), Word16(Type), Word16(Id), Word16(0x6011), TBytes(12), More, TBytes(4)});
}

// Leaves the stream just after the first record, which is where LoadFromStream goes on reading.
std::unique_ptr<TBaseRecord> LoadFirst(TStream& S) {
  TRecordHeader H;
  EXPECT_TRUE(ReadRecordHeader(S, H));
  return LoadRecord(S, H);
}

}  // namespace

TEST(XlsClientData, PictureObjectsKeepTheirImageData) {
  const TBytes ImData = RecordBytes(IMDATA, TBytes{9, 0, 1, 0, 4, 0, 0, 0, 1, 2, 3, 4});
  const TBytes Next = RecordBytes(xlr::MSODRAWING, TBytes(8));
  for (bool WithImage : {true, false}) {
    auto S = StreamOf(Concat({RecordBytes(xlr::OBJ, ObjData(8, 3)), WithImage ? ImData : TBytes(), Next}));
    TMsObj Obj;
    // A picture OBJ takes the IMDATA record after it when there is one; in both cases it must not
    // consume the MSODRAWING that follows.
    Obj.LoadFromStream(*S, LoadFirst(*S), nullptr);
    EXPECT_EQ(Obj.GetId(), 3);
    EXPECT_EQ(Obj.ImageData() != nullptr, WithImage);
    // The stream is left at the record after the object.
    TRecordHeader H;
    ASSERT_TRUE(ReadRecordHeader(*S, H));
    EXPECT_EQ(H.Id, xlr::MSODRAWING);
    TMemoryStream Out;
    Obj.SaveToStream(Out);
    // The saved bytes hold the OBJ and its image only, never the record that followed.
    EXPECT_EQ(Out.Bytes(), Concat({RecordBytes(xlr::OBJ, ObjData(8, 3)), WithImage ? ImData : TBytes()}));
    EXPECT_EQ(Obj.TotalSize(), static_cast<std::int64_t>(Out.Bytes().size()));
    EXPECT_NE(Obj.CopyTo(), nullptr);
  }
  // A picture object at the end of the stream.
  auto S = StreamOf(RecordBytes(xlr::OBJ, ObjData(8, 3)));
  TMsObj Obj;
  // A picture OBJ needs a following record, so the end of the stream fails.
  EXPECT_TBR_ERROR(Obj.LoadFromStream(*S, LoadFirst(*S), nullptr), "Error reading Excel records. File invalid");
  TMsObj Empty;
  TMemoryStream Out;
  // An object that was never loaded cannot be saved.
  EXPECT_TBR_ERROR(Empty.SaveToStream(Out), "Error reading Excel records. File invalid");
}

TEST(XlsClientData, AnObjectWithAPictureFormulaCannotBeCopied) {
  const TBytes Formula = Concat({Word16(ftPictFmla), Word16(4), TBytes(4)});
  auto S = StreamOf(RecordBytes(xlr::OBJ, ObjData(25, 2, Formula)));
  TMsObj Obj;
  Obj.LoadFromStream(*S, LoadFirst(*S), nullptr);
  EXPECT_TRUE(Obj.HasPictFormula());
  EXPECT_TBR_ERROR(Obj.CopyTo(), "Can't copy OLE objects embedded on a sheet");
  // A subrecord whose size passes the data ends the scan.
  auto S2 = StreamOf(RecordBytes(xlr::OBJ, Concat({TBytes{0x0D, 0, 0xFF, 0x7F}, Formula})));
  TMsObj Odd;
  Odd.LoadFromStream(*S2, LoadFirst(*S2), nullptr);
  EXPECT_FALSE(Odd.HasPictFormula());
}

TEST(XlsClientData, AChartObjectReadsItsChartSubstream) {
  // A chart substream from BOF to EOF; only the two records between them count as its Records, and
  // SCL 1/2 gives zoom 50.
  const TBytes Chart = Concat({Bof(BofChart), RecordBytes(0x1002, TBytes(16)), RecordBytes(xlr::SCL, Concat({Word16(1), Word16(2)})),
                               Eof()});
  auto S = StreamOf(Concat({RecordBytes(xlr::OBJ, ObjData(5, 4)), Chart, RecordBytes(xlr::MSODRAWING, TBytes(8))}));
  TMsObj Obj;
  Obj.LoadFromStream(*S, LoadFirst(*S), nullptr);
  ASSERT_NE(Obj.Chart(), nullptr);
  EXPECT_EQ(Obj.Chart()->Records().Count(), 2u);
  EXPECT_EQ(Obj.Chart()->GetZoom(), 50);
  EXPECT_EQ(Obj.Chart()->Globals(), nullptr);
  TMemoryStream Out;
  Obj.SaveToStream(Out);
  // The chart substream is saved after its OBJ; the MSODRAWING after it is not part of the object.
  EXPECT_EQ(Out.Bytes(), Concat({RecordBytes(xlr::OBJ, ObjData(5, 4)), Chart}));
  auto Copy = Obj.CopyTo();
  TMemoryStream CopyOut;
  Copy->SaveToStream(CopyOut);
  EXPECT_EQ(CopyOut.Bytes(), Out.Bytes());
  // Anything but a BOF after a chart object fails.
  auto Bad = StreamOf(Concat({RecordBytes(xlr::OBJ, ObjData(5, 4)), RecordBytes(xlr::MSODRAWING, TBytes(8))}));
  TMsObj Obj2;
  // A chart OBJ must be followed by a BOF.
  EXPECT_TBR_ERROR(Obj2.LoadFromStream(*Bad, LoadFirst(*Bad), nullptr), "Error reading Excel records. File invalid");
}

TEST(XlsClientData, TextObjects) {
  // No text: the chain after the TXO is drawing data.
  {
    // The zero bytes give a text length of 0, so the CONTINUE is not text and is kept as
    // RemainingRecord.
    auto S = StreamOf(Concat({RecordBytes(xlr::TXO, Concat({Word16(0x0212), TBytes(16)})),
                              RecordBytes(xlr::CONTINUE, TBytes(8))}));
    TTXO Txo;
    Txo.LoadFromStream(*S, LoadFirst(*S), nullptr);
    std::u16string Text;
    TRTFRunList Runs;
    Txo.GetText(Text, Runs);
    EXPECT_TRUE(Text.empty());
    EXPECT_TRUE(Runs.empty());
    ASSERT_NE(Txo.RemainingRecord(), nullptr);
    EXPECT_EQ(Txo.RemainingRecord()->DataSize(), 8u);
  }
  // "abc" in one-byte characters, its runs, then a CONTINUE of drawing data.
  TTXO Abc;
  Abc.SetText(u"abc");
  TMemoryStream Out;
  Abc.SaveToStream(Out);
  // Text length 3 and a runs length of 16, i.e. two 8-byte runs; the first CONTINUE holds option
  // byte 0 and "abc", the second holds runs at positions 0 and 3, both with font 0.
  const TBytes AbcBytes =
      Concat({RecordBytes(xlr::TXO, Concat({Word16(0x0212), TBytes(8), Word16(3), Word16(16), TBytes(4)})),
              RecordBytes(xlr::CONTINUE, {0, 'a', 'b', 'c'}),
              RecordBytes(xlr::CONTINUE, Concat({TBytes(8), Word16(3), TBytes(6)}))});
  EXPECT_EQ(Out.Bytes(), AbcBytes);
  // The extra 12-byte CONTINUE after the runs is what RemainingRecord must hold.
  auto S = StreamOf(Concat({AbcBytes, RecordBytes(xlr::CONTINUE, TBytes(12))}));
  TTXO Read;
  Read.LoadFromStream(*S, LoadFirst(*S), nullptr);
  std::u16string Text;
  TRTFRunList Runs;
  Read.GetText(Text, Runs);
  EXPECT_EQ(Text, u"abc");
  EXPECT_EQ(Runs, (TRTFRunList{{0, 0}, {3, 0}}));
  ASSERT_NE(Read.RemainingRecord(), nullptr);
  EXPECT_EQ(Read.RemainingRecord()->DataSize(), 12u);

  // A Greek letter makes two-byte characters.
  TTXO Greek;
  Greek.SetText(u"aλ");
  TMemoryStream G;
  Greek.SaveToStream(G);
  // At 22 = 4 + 18, just after the TXO record, the first CONTINUE begins: size 5 = option byte 1
  // plus two 2-byte characters, with λ (U+03BB) little-endian.
  EXPECT_EQ(BytesOf(std::span(G.Bytes()).subspan(22, 9)), (TBytes{0x3C, 0, 5, 0, 1, 'a', 0, 0xBB, 0x03}));

  // A long text goes on in further CONTINUE records, each with its option byte.
  const std::u16string Long(20000, u'x');
  TTXO Big;
  Big.SetText(Long);
  TMemoryStream B;
  Big.SaveToStream(B);
  auto BS = StreamOf(B.Bytes());
  TTXO Back;
  Back.LoadFromStream(*BS, LoadFirst(*BS), nullptr);
  EXPECT_EQ(Back.GetText(), Long);
  // Walks the chain from the TXO through each Continue(); no record may carry more than 8224 data
  // bytes.
  for (const TBaseRecord* R = Back.TxoRecord(); R; R = R->Continue()) EXPECT_LE(R->DataSize(), 8224u);
}
