// The shared string table, text cells, BIFF8 strings as objects and the
// record-break list.
#include <gtest/gtest.h>

#include <algorithm>

#include "TbrTestSupport.h"
#include "UXlsRecordLoader.h"
#include "UXlsSST.h"

using namespace tbrtest;

namespace {

TBytes Word(std::uint16_t V) { return {static_cast<std::uint8_t>(V), static_cast<std::uint8_t>(V >> 8)}; }
TBytes Long32(std::uint32_t V) { return Concat({Word(static_cast<std::uint16_t>(V)), Word(static_cast<std::uint16_t>(V >> 16))}); }

// The records a saved table wrote, loaded back: the SST chain and EXTSST.
struct TSaved {
  std::unique_ptr<TBaseRecord> SST, ExtSST;
};

TSaved LoadSaved(const TBytes& Bytes) {
  auto S = StreamOf(Bytes);
  TRecordHeader H;
  TSaved Out;
  EXPECT_TRUE(ReadRecordHeader(*S, H));
  Out.SST = LoadRecord(*S, H);
  EXPECT_TRUE(ReadRecordHeader(*S, H));
  EXPECT_EQ(H.Id, xlr::EXTSST);
  // The framework drops EXTSST; read it as a plain record.
  TRecordClassTable Plain;
  Out.ExtSST = LoadRecord(*S, H, Plain);
  EXPECT_FALSE(ReadRecordHeader(*S, H));
  return Out;
}

TBytes Save(TSST& T) {
  TMemoryStream S;
  T.SaveToStream(S);
  EXPECT_EQ(S.Size(), T.TotalSize());
  return S.Bytes();
}

}  // namespace

TEST(XlsSST, AddStringFindsEqualEntries) {
  TSST T;
  std::size_t A = T.AddString(u"abc");
  std::size_t Size = T.BlockSize();
  EXPECT_EQ(T.AddString(u"abc"), A);
  EXPECT_EQ(T.BlockSize(), Size);
  EXPECT_EQ(T.GetRefs(T.Entry(A)), 2u);
  EXPECT_EQ(T.Count(), 1u);
  // The same text with runs is another string.
  std::size_t Rich = T.AddString(u"abc", {{1, 5}});
  EXPECT_EQ(T.Count(), 2u);
  std::u16string Text;
  TRTFRunList Runs;
  T.ReadString(T.Entry(Rich), Text, Runs);
  EXPECT_EQ(Text, u"abc");
  EXPECT_EQ(Runs, (TRTFRunList{{1, 5}}));
}

TEST(XlsSST, OrderIsBySizeThenBytes) {
  TSST T;
  T.AddString(u"zzz");
  T.AddString(u"ab");
  T.AddString(u"\u03A3");  // one two-byte character: 5 bytes like "aa", but a count of 1
  T.AddString(u"aa");
  std::vector<std::u16string> Order;
  for (std::size_t i = 0; i < T.Count(); ++i) Order.push_back(T.Text(T.Entry(i)));
  EXPECT_EQ(Order, (std::vector<std::u16string>{u"\u03A3", u"aa", u"ab", u"zzz"}));
}

TEST(XlsSST, LoadedStringsSortBySizeThenBytes) {
  // Texts of one length whose differences lie before and after the first 16 stored bytes.
  std::vector<std::u16string> Texts;
  for (const char16_t* Head : {u"bbbbbbbbbbbbbbbb", u"bbbbbbbbbbbbbbba", u"abbbbbbbbbbbbbbb"})
    for (const char16_t* Tail : {u"zz", u"az", u"za", u"aa"}) Texts.push_back(std::u16string(Head) + Tail);
  Texts.push_back(u"short");
  Texts.push_back(Texts[5]);  // a duplicate
  TBytes Data = Concat({Long32(0), Long32(static_cast<std::uint32_t>(Texts.size()))});
  for (const auto& Text : Texts) {
    Append(Data, Word(static_cast<std::uint16_t>(Text.size())));
    Data.push_back(0);
    for (char16_t C : Text) Data.push_back(static_cast<std::uint8_t>(C));
  }
  TSST T;
  T.Load(TBaseRecord(xlr::SST, Data));
  T.Sort();
  std::vector<std::u16string> Order;
  for (std::size_t i = 0; i < T.Count(); ++i) Order.push_back(T.Text(T.Entry(i)));
  std::vector<std::u16string> Expected = Texts;
  std::sort(Expected.begin(), Expected.end(), [](const auto& A, const auto& B) {
    return A.size() != B.size() ? A.size() < B.size() : A < B;
  });
  EXPECT_EQ(Order, Expected);
}

TEST(XlsSST, AStringInsideOneRecordIsStoredAsWhenReadInPieces) {
  const TBytes Cases[] = {
      {3, 0, 0x00, 'a', 'b', 'c'},
      {0, 0, 0x00},
      {2, 0, 0x01, 'a', 0, 'b', 0},                               // two-byte, but needs only one
      {2, 0, 0x01, 'a', 0, 0xA3, 0x03},                           // needs two
      {2, 0, 0x08, 1, 0, 'x', 'y', 1, 0, 5, 0},                   // runs
      {1, 0, 0x05, 2, 0, 0, 0, 'q', 0, 0xEE, 0xFF},               // far-east data
      {1, 0, 0x0D, 1, 0, 2, 0, 0, 0, 0x00, 0x04, 0, 0, 3, 0, 0xAA, 0xBB},
      {1, 0, 0x02, 'z'},                                          // an option bit of no meaning here
  };
  const TBytes After = {1, 0, 0x00, 'n'};
  for (const TBytes& String : Cases) {
    SCOPED_TRACE(testing::PrintToString(String));
    const TBytes Head = Concat({Long32(0), Long32(2)});
    TSST InPlace, Pieces;
    InPlace.Load(TBaseRecord(xlr::SST, Concat({Head, String, After})));
    // Beginning in a CONTINUE record, the string is read in pieces.
    Pieces.Load(*Chain(xlr::SST, Head, {Concat({String, After})}));
    ASSERT_EQ(InPlace.Count(), 2u);
    ASSERT_EQ(Pieces.Count(), 2u);
    EXPECT_EQ(InPlace.BlockSize(), Pieces.BlockSize());
    for (std::size_t i = 0; i < 2; ++i) {
      std::u16string TextA, TextB;
      TRTFRunList RunsA, RunsB;
      InPlace.ReadString(InPlace.Entry(i), TextA, RunsA);
      Pieces.ReadString(Pieces.Entry(i), TextB, RunsB);
      EXPECT_EQ(TextA, TextB);
      EXPECT_EQ(RunsA, RunsB);
      InPlace.IncRefs(InPlace.Entry(i));
      Pieces.IncRefs(Pieces.Entry(i));
    }
    EXPECT_EQ(Save(InPlace), Save(Pieces));
  }
}

TEST(XlsSST, EmptyTableSaves) {
  TSST T;
  TBytes Out = Save(T);
  EXPECT_EQ(Out, Concat({RecordBytes(xlr::SST, TBytes(8, 0)), RecordBytes(xlr::EXTSST, Word(8))}));
}

TEST(XlsSST, UnusedEntriesAndReferences) {
  TSST T;
  T.AddString(u"used");
  std::size_t Gone = T.AddString(u"gone");
  T.DecRefs(T.Entry(Gone));
  TMemoryStream S;
  EXPECT_TBR_ERROR(T.SaveToStream(S), "Refs should be >0");
  T.DeleteUnused();
  ASSERT_EQ(T.Count(), 1u);
  EXPECT_EQ(T.Text(T.Entry(0)), u"used");
}

TEST(XlsSST, ThousandStringsUseBucketsOfEight) {
  TSST T;
  for (int i = 0; i < 1000; ++i) T.AddString(u"s" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                                            Utf8ToWide(std::to_string(i)));
  TSaved R = LoadSaved(Save(T));
  EXPECT_EQ(R.ExtSST->DataSize(), 2u + 8u * 125u);
  EXPECT_EQ(R.ExtSST->GetWord(0), 8);
  // Entry k of EXTSST points at string 8k: its stream position and offset.
  EXPECT_EQ(R.ExtSST->GetLongWord(2), 12u);
  EXPECT_EQ(R.ExtSST->GetWord(6), 12);
}

// 3,000 strings and one of 9,000 characters: saved in SST and CONTINUE
// records and read back, every one the same, in the same order.
TEST(XlsSST, ManyAndLongStringsSurviveSaveAndLoad) {
  TSST T;
  std::u16string Long;
  for (int i = 0; i < 9000; ++i) Long += i % 7 == 0 ? u'\u03A9' : static_cast<char16_t>(u'a' + i % 26);
  T.AddString(Long);
  for (int i = 0; i < 3000; ++i) T.AddString(u"string " + Utf8ToWide(std::to_string(i * 7919)), i % 3 ? TRTFRunList{} : TRTFRunList{{0, 1}, {2, 5}});
  TBytes Out = Save(T);
  TSaved R = LoadSaved(Out);
  int Links = 0;
  for (const TBaseRecord* L = R.SST.get(); L; L = L->Continue()) {
    EXPECT_LE(L->DataSize(), 8224u);
    ++Links;
  }
  EXPECT_GT(Links, 4);
  EXPECT_EQ(R.SST->GetLongWord(4), 3001u);
  EXPECT_EQ(R.SST->GetLongWord(0), 3001u);
  TSST Back;
  Back.Load(*R.SST);
  ASSERT_EQ(Back.Count(), T.Count());
  for (std::size_t i = 0; i < T.Count(); ++i) {
    std::u16string A, B;
    TRTFRunList RA, RB;
    T.ReadString(T.Entry(i), A, RA);
    Back.ReadString(Back.Entry(i), B, RB);
    ASSERT_EQ(A, B) << i;
    ASSERT_EQ(RA, RB) << i;
  }
  // Loaded strings have no references until their cells attach.
  EXPECT_EQ(Back.GetRefs(Back.Entry(0)), 0u);
}

// A two-byte string whose first characters are one-byte ones, starting near
// a record's end: the first piece is written one-byte (more fit that way),
// the rest, in the CONTINUE record, two-byte.
TEST(XlsSST, CharacterPiecesChooseTheirWidth) {
  TSST T;
  // Fillers that sort first and leave 40 bytes of the first record.
  T.AddString(std::u16string(2700, u'x'));
  T.AddString(std::u16string(2730, u'y'));
  T.AddString(std::u16string(2737, u'z'));
  std::u16string Mixed = std::u16string(1000, u'b') + std::u16string(1000, u'\u03A3');
  T.AddString(Mixed);
  TSaved R = LoadSaved(Save(T));
  ASSERT_EQ(R.SST->DataSize(), 8224u);
  TConstBytes First = R.SST->Data();
  // Header of the mixed string at 8224 - 40: count 2000, options: one-byte.
  EXPECT_EQ(GetWord(First, 8224 - 40), 2000);
  EXPECT_EQ(First[8224 - 38], 0);
  EXPECT_EQ(First[8223], 'b');
  const TBaseRecord* C = R.SST->Continue();
  ASSERT_NE(C, nullptr);
  EXPECT_EQ(C->GetByte(0), 1);  // the rest two-byte
  EXPECT_EQ(C->DataSize(), 1u + 2u * (2000u - 37u));
  TSST Back;
  Back.Load(*R.SST);
  EXPECT_EQ(Back.Text(Back.Entry(3)), Mixed);
}

TEST(XlsSST, LoadReadsRunsAndFarEastAcrossRecords) {
  // One string: 3 characters, runs and far-east data split over a CONTINUE.
  TBytes Data = Concat({{0, 0, 0, 0}, {1, 0, 0, 0}, Word(3), {0x0C}, Word(1), {2, 0, 0, 0}, {'a', 'b'}});
  auto R = Chain(xlr::SST, Data, {{0x00, 'c', 1, 0}, {7, 0, 0xEE, 0xFF}});
  TSST T;
  T.Load(*R);
  ASSERT_EQ(T.Count(), 1u);
  std::u16string Text;
  TRTFRunList Runs;
  T.ReadString(T.Entry(0), Text, Runs);
  EXPECT_EQ(Text, u"abc");
  EXPECT_EQ(Runs, (TRTFRunList{{1, 7}}));
  // Written back, the far-east bytes are kept.
  T.IncRefs(T.Entry(0));
  TSaved S = LoadSaved(Save(T));
  TBytes Expected = Concat({{1, 0, 0, 0}, {1, 0, 0, 0}, Word(3), {0x0C}, Word(1), {2, 0, 0, 0}, {'a', 'b', 'c'},
                            {1, 0, 7, 0}, {0xEE, 0xFF}});
  EXPECT_EQ(BytesOf(S.SST->Data()), Expected);
  // A far-east size beyond the data: the string is cut short and left out.
  TBytes Bad = Concat({{0, 0, 0, 0}, {1, 0, 0, 0}, Word(1), {0x04}, {0xFF, 0xFF, 0xFF, 0x7F}, {'a'}});
  TSST B;
  EXPECT_TRUE(B.Load(TBaseRecord(xlr::SST, Bad)));
  EXPECT_EQ(B.Count(), 0u);
}

// The table's count of strings is not trusted: the strings are read while
// the record chain holds more; a string the chain ends inside is left out
// (and whatever would follow it), and the load says so when the table
// counts it. Bytes too few for a string after every counted one (padding)
// are no loss.
TEST(XlsSST, LoadReadsTheStringsTheChainHolds) {
  auto Narrow = [](const char* Text) {
    const std::string T(Text);
    return Concat({Word(static_cast<std::uint16_t>(T.size())), {0}, TBytes(T.begin(), T.end())});
  };
  auto Head = [](std::uint32_t Count) {
    TBytes H(8, 0);
    SetLongWord(H, 4, Count);
    return H;
  };
  const TBytes Two = Concat({Narrow("ab"), Narrow("cde")});
  struct TCase {
    const char* Name;
    std::unique_ptr<TBaseRecord> Chain;
    std::vector<std::u16string> Texts;
    bool Cut;
  };
  TCase Cases[] = {
      {"count as held", Chain(xlr::SST, Concat({Head(2), Two}), {}), {u"ab", u"cde"}, false},
      {"count larger", Chain(xlr::SST, Concat({Head(7668), Two}), {}), {u"ab", u"cde"}, false},
      {"count smaller", Chain(xlr::SST, Concat({Head(1), Two}), {}), {u"ab", u"cde"}, false},
      {"count 0", Chain(xlr::SST, Concat({Head(0), Two}), {}), {u"ab", u"cde"}, false},
      // The next string begins in a CONTINUE record after an empty one.
      {"strings in CONTINUE records", Chain(xlr::SST, Concat({Head(9), Narrow("ab")}), {{}, Narrow("cde")}),
       {u"ab", u"cde"}, false},
      // The second string's characters go on in a CONTINUE record that ends
      // before they do.
      {"cut in CONTINUE", Chain(xlr::SST, Concat({Head(3), Narrow("ab"), Word(5), {0}, {'c'}}), {{0x00, 'd'}}),
       {u"ab"}, true},
      // Only the count and options of a string, at the end of the record.
      {"cut at the record's end", Chain(xlr::SST, Concat({Head(3), Narrow("ab"), Word(5), {0}}), {}), {u"ab"}, true},
      {"count only", Chain(xlr::SST, Concat({Head(3), Narrow("ab"), {5}}), {}), {u"ab"}, true},
      {"a zero byte after the counted strings", Chain(xlr::SST, Concat({Head(2), Two, {0}}), {}), {u"ab", u"cde"},
       false},
      // The count is only a hint: a writer that counts too few still has every
      // string it wrote read, and the padding after the last is no damage.
      {"count smaller, then a zero byte", Chain(xlr::SST, Concat({Head(1), Two, {0}}), {}), {u"ab", u"cde"}, false},
      {"two zero bytes after the counted strings, in a CONTINUE record",
       Chain(xlr::SST, Concat({Head(2), Narrow("ab")}), {Concat({Narrow("cde"), {0, 0}})}), {u"ab", u"cde"}, false},
      // The counted string is whole; the one the chain ends inside is past
      // the count (a cell that points at it finds no string, and is counted).
      {"cut past the count", Chain(xlr::SST, Concat({Head(1), Narrow("ab"), Word(5), {0}, {'c'}}), {}), {u"ab"},
       false},
      {"a zero byte before the last counted string", Chain(xlr::SST, Concat({Head(3), Two, {0}}), {}),
       {u"ab", u"cde"}, true},
  };
  for (TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TSST T;
    EXPECT_EQ(T.Load(*C.Chain), C.Cut);
    ASSERT_EQ(T.Count(), C.Texts.size());
    for (std::size_t i = 0; i < C.Texts.size(); ++i) EXPECT_EQ(T.Text(T.Entry(i)), C.Texts[i]);
  }
}

TEST(XlsSST, LabelSSTCells) {
  TSST T;
  T.AddString(u"x");
  T.AddString(u"y");
  T.DecRefs(T.Entry(0));
  T.DecRefs(T.Entry(1));
  TBytes Data = Concat({Word(1), Word(2), Word(15), {1, 0, 0, 0}});
  {
    TLabelSSTRecord L(xlr::LABELSST, Data);
    ASSERT_TRUE(L.AttachToSST(T));
    EXPECT_EQ(L.GetValue(), TVariant(u"y"));
    EXPECT_EQ(T.GetRefs(T.Entry(1)), 1u);
    auto Copy = L.Clone();
    EXPECT_EQ(T.GetRefs(T.Entry(1)), 2u);
    static_cast<TCellRecord&>(*Copy).SetValue(TVariant(u"z"));
    EXPECT_EQ(T.GetRefs(T.Entry(1)), 1u);
    EXPECT_EQ(static_cast<TCellRecord&>(*Copy).GetValue(), TVariant(u"z"));
  }
  EXPECT_EQ(T.GetRefs(T.Entry(1)), 0u) << "freed cells give their references back";

  TLabelSSTRecord Bad(xlr::LABELSST, Concat({Word(1), Word(2), Word(15), {3, 0, 0, 0}}));
  // An index outside the table takes nothing.
  EXPECT_FALSE(Bad.AttachToSST(T));
  EXPECT_EQ(Bad.SSTEntry(), -1);
  EXPECT_EQ(Bad.GetValue(), TVariant(u""));

  // Saved, a cell writes the index its string got at the table's save.
  TLabelSSTRecord N(0, 0, 15, &T);
  N.SetRichValue(u"zz", {});
  T.DeleteUnused();
  Save(T);
  TMemoryStream S;
  N.SaveToStream(S);
  EXPECT_EQ(GetLongWord(S.Bytes(), 10), T.SavedIndex(N.SSTEntry()));
  EXPECT_EQ(T.Text(T.Entry(GetLongWord(S.Bytes(), 10))), u"zz");
}

TEST(XlsSST, LabelRecord) {
  TLabelRecord L(xlr::LABEL, Concat({Word(0), Word(0), Word(15), Word(3), {0}, {'a', 'b', 'c'}}));
  EXPECT_EQ(L.GetValue(), TVariant(u"abc"));
  EXPECT_TBR_ERROR(TLabelRecord(xlr::LABEL, TBytes(8, 0)), "Record with ID 0x204 is invalid");
}

TEST(XlsExcelString, FromTextAndSizes) {
  EXPECT_TBR_ERROR(TExcelString(3, u"a"), "StrLenLength should be 1 or 2");
  EXPECT_TBR_ERROR(TExcelString(1, std::u16string(256, u'a')), "Invalid String record");
  TExcelString Narrow(1, u"abc");
  EXPECT_EQ(Narrow.TotalSize(), 1 + 1 + 3);
  TExcelString Wide(2, u"a\u0100");
  EXPECT_TRUE(Wide.Wide());
  EXPECT_EQ(Wide.TotalSize(), 2 + 1 + 4);
  TExcelString Forced(2, u"ab", true, {{0, 1}});
  EXPECT_EQ(Forced.TotalSize(), 2 + 1 + 2 + 4 + 4);
  std::vector<std::uint8_t> Out;
  Forced.WriteTo(Out, false);
  EXPECT_EQ(Out, (TBytes{0x09, 1, 0, 'a', 0, 'b', 0, 0, 0, 1, 0}));
  // Read back across a record boundary.
  std::vector<std::uint8_t> Stored;
  Forced.WriteTo(Stored);
  auto R = Chain(0x1234, TBytes(Stored.begin(), Stored.begin() + 7), {Concat({{1}, TBytes(Stored.begin() + 7, Stored.end())})});
  const TBaseRecord* Cur = R.get();
  std::size_t Off = 0;
  TExcelString Back(2, Cur, Off);
  EXPECT_EQ(Back.Text(), u"ab");
  EXPECT_EQ(Back.Runs(), (TRTFRunList{{0, 1}}));
  EXPECT_EQ(Cur, R->Continue());
}

TEST(XlsBreakList, Entries) {
  TBreakList B(100);
  EXPECT_TBR_ERROR(B.CurrentId(), "Tabrune: Logical Error");
  B.Add(0xEC, 10);
  B.Add(0x3C, 20);
  EXPECT_EQ(B.CurrentId(), 0xECu);
  EXPECT_EQ(B.NextSize(), 20u);
  EXPECT_EQ(B.AcumSize(), 110);
  B.IncCurrent();
  B.AddToZeroPos(5);
  EXPECT_EQ(B.CurrentId(), 0x3Cu);
  EXPECT_EQ(B.AcumSize(), 30 + 105 + 4);
  EXPECT_TBR_ERROR(B.NextSize(), "Tabrune: Logical Error");
}
