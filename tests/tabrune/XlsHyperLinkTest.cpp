// Hyperlinks: the fixtures' links read as python3-xlrd reads them and as the
// fixture script wrote them, properties written and read back, tool tips,
// the list's saving and row edits, and damaged links.
#include <gtest/gtest.h>

#include "TbrDrawingTestSupport.h"

using namespace tbrtest;

namespace {

const char* KindName(std::uint8_t Kind) {
  switch (Kind) {
    case hlUrl: return "url";
    case hlLocalFile: return "local file";
    case hlUnc: return "unc";
    default: return "workbook";
  }
}

std::unique_ptr<THLinkRecord> Loaded(const TBytes& Records) {
  auto S = StreamOf(Records);
  TRecordHeader H;
  EXPECT_TRUE(ReadRecordHeader(*S, H));
  std::unique_ptr<TBaseRecord> R = LoadRecord(*S, H);
  auto* L = dynamic_cast<THLinkRecord*>(R.get());
  EXPECT_NE(L, nullptr);
  R.release();
  return std::unique_ptr<THLinkRecord>(L);
}

TBytes Saved(const TBaseRecord& R) {
  TMemoryStream Out;
  R.SaveToStream(Out);
  EXPECT_EQ(R.TotalSize(), Out.Size());
  return Out.Bytes();
}

THyperLink Link(std::uint8_t Kind, std::u16string Text, std::u16string Mark = {}, std::u16string Desc = {},
                std::u16string Frame = {}, std::u16string Hint = {}) {
  THyperLink L;
  L.LinkType = Kind;
  L.Text = std::move(Text);
  L.TextMark = std::move(Mark);
  L.Description = std::move(Desc);
  L.TargetFrame = std::move(Frame);
  L.Hint = std::move(Hint);
  return L;
}

}  // namespace

TEST(XlsHyperLinkFixture, LinksReadAsWritten) {
  for (const char* Name : {"drawings-we", "drawings-lo"}) {
    SCOPED_TRACE(Name);
    TFixtureBook Book;
    Book.Load(ReadDataFile(std::string(Name) + ".biff"));
    auto Expect = ReadExpect(std::string(Name) + ".expect");
    auto Find = [&](const std::vector<std::string>& F) -> const THLinkRecord* {
      const THLinkList& Links = Book.Sheets[std::stoul(F[0])]->Links;
      for (std::size_t i = 0; i < Links.Count(); ++i)
        if (Links[i]->FirstRow() == std::stoi(F[1]) && Links[i]->FirstCol() == std::stoi(F[2])) return Links[i];
      return nullptr;
    };
    int Count = 0;
    // What python3-xlrd reads: kind, target (not for file links: it drops
    // their parent steps), location and description.
    for (auto [It, End] = Expect.equal_range("link"); It != End; ++It, ++Count) {
      const auto& F = It->second;
      const THLinkRecord* L = Find(F);
      ASSERT_NE(L, nullptr) << F[4];
      THyperLink P = L->GetProperties();
      EXPECT_EQ(KindName(P.LinkType), F[3]);
      if (P.LinkType != hlLocalFile || P.Text.find(u"..\\") == std::u16string::npos) {
        EXPECT_EQ(WideToUtf8(P.Text), F[4]);
      }
      EXPECT_EQ(WideToUtf8(P.TextMark), F[5]);
      EXPECT_EQ(WideToUtf8(P.Description), F[6]);
      EXPECT_EQ(P.Hint, u"");
    }
    EXPECT_GE(Count, 3);
    // What the script wrote: every target, parent steps included.
    int Written = 0;
    for (auto [It, End] = Expect.equal_range("written"); It != End; ++It, ++Written) {
      const auto& F = It->second;
      const THLinkRecord* L = Find(F);
      ASSERT_NE(L, nullptr);
      EXPECT_EQ(WideToUtf8(L->GetProperties().Text), F.size() > 3 ? F[3] : "");
    }
    EXPECT_GE(Written, 3);
  }
}

TEST(XlsHyperLinkFixture, ListSavesTheBytesRead) {
  TBytes Bytes = ReadDataFile("drawings-we.biff");
  TFixtureBook Book;
  Book.Load(Bytes);
  THLinkList& Links = Book.Sheets[0]->Links;
  ASSERT_EQ(Links.Count(), 5u);
  TMemoryStream Out;
  Links.SaveToStream(Out);
  EXPECT_EQ(Links.TotalSize(), Out.Size());
  // Each link is written as the bytes it was read from, in the stream's order.
  TBytes Expected;
  for (std::size_t i = 0; i < Links.Count(); ++i) {
    TBytes Record = Saved(*Links[i]);
    EXPECT_NE(std::search(Bytes.begin(), Bytes.end(), Record.begin(), Record.end()), Bytes.end()) << i;
    Append(Expected, Record);
  }
  EXPECT_EQ(Out.Bytes(), Expected);
}

TEST(XlsHyperLink, PropertiesRoundTrip) {
  struct {
    const char* What;
    THyperLink Props;
  } Cases[] = {
      {"web page", Link(hlUrl, u"https://example.org/a?b=1", u"", u"Example")},
      {"web page with frame and location", Link(hlUrl, u"http://x.test/", u"part", u"", u"_blank")},
      {"file two folders up", Link(hlLocalFile, u"..\\..\\x.xls")},
      {"file with a location", Link(hlLocalFile, u"c:\\temp\\foo.xls", u"Sheet1!A1")},
      {"file with Greek letters", Link(hlLocalFile, u"..\\Ελληνικά.xls")},
      {"network path", Link(hlUnc, u"\\\\NET\\share\\foo.xls", u"", u"Unc")},
      {"place in the workbook", Link(hlCurrentWorkbook, u"", u"Second!B2", u"Inside")},
      {"with a tool tip", Link(hlUrl, u"http://tip.test/", u"", u"", u"", u"Tip text")},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    auto L = THLinkRecord::CreateNew({1, 2, 3, 4}, C.Props);
    EXPECT_EQ(L->GetProperties(), C.Props);
    EXPECT_EQ(L->CellRange(), (TXlsCellRange{1, 2, 3, 4}));
    // Saved and loaded again: the same link, tool tip included.
    auto Again = Loaded(Saved(*L));
    EXPECT_EQ(Again->GetProperties(), C.Props);
    EXPECT_EQ(Saved(*Again), Saved(*L));
    EXPECT_EQ(Saved(*Again->Clone()), Saved(*L));
  }
}

TEST(XlsHyperLink, FileLinkLayout) {
  // Pure 8-bit text: a u32 0 where the wide path would go, right at the end.
  auto L = THLinkRecord::CreateNew({0, 0, 0, 0}, Link(hlLocalFile, u"..\\..\\x.xls"));
  TConstBytes D = L->Data();
  EXPECT_EQ(GetLongWord(D, 28), 0x01u);
  EXPECT_EQ(GetWord(D, 32 + 16), 2);         // parent steps
  EXPECT_EQ(GetLongWord(D, 32 + 18), 6u);    // "x.xls" and its zero
  EXPECT_EQ(GetLongWord(D, 32 + 28), 0xDEADFFFFu);
  EXPECT_EQ(D.size(), 32u + 16 + 2 + 4 + 6 + 24 + 4);
  EXPECT_EQ(GetLongWord(D, D.size() - 4), 0u);
  // A web link sets 0x03 and counts its bytes with the zero.
  auto U = THLinkRecord::CreateNew({0, 0, 0, 0}, Link(hlUrl, u"ab"));
  EXPECT_EQ(GetLongWord(U->Data(), 28), 0x03u);
  EXPECT_EQ(GetLongWord(U->Data(), 32 + 16), 6u);
  // Without a moniker: a link inside the workbook, no text.
  TBytes Plain(32, 0);
  SetLongWord(Plain, 24, 2);
  EXPECT_EQ(THLinkRecord(xlr::HLINK, Plain).GetProperties(), THyperLink{});
}

TEST(XlsHyperLink, ToolTips) {
  auto L = THLinkRecord::CreateNew({5, 6, 5, 6}, Link(hlUrl, u"http://a.test/"));
  EXPECT_EQ(L->ScreenTip(), nullptr);
  EXPECT_EQ(L->GetProperties().Hint, u"");
  THyperLink P = L->GetProperties();
  P.Hint = u"Hello";
  L->SetProperties(P);
  ASSERT_NE(L->ScreenTip(), nullptr);
  // Saved, the tip carries the link's range.
  TBytes Bytes = Saved(*L);
  std::size_t TipAt = 4 + L->DataSize();
  EXPECT_EQ(GetWord(Bytes, TipAt), xlr::SCREENTIP);
  EXPECT_EQ(GetWord(Bytes, TipAt + 4), xlr::SCREENTIP);
  EXPECT_EQ(GetWord(Bytes, TipAt + 6), 6);   // first row
  EXPECT_EQ(GetWord(Bytes, TipAt + 10), 5);  // first column
  EXPECT_EQ(GetWord(Bytes, TipAt + 2), 10 + 2 * 5 + 2);
  P.Hint.clear();
  L->SetProperties(P);
  EXPECT_EQ(L->ScreenTip(), nullptr);

  // A tip with no text, and one without its terminating zero.
  TBytes Head = Saved(*THLinkRecord::CreateNew({0, 0, 0, 0}, Link(hlUrl, u"x")));
  TBytes Fixed = {0x00, 0x08, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Loaded(Concat({Head, RecordBytes(xlr::SCREENTIP, Fixed)}))->GetProperties().Hint, u"");
  EXPECT_EQ(Loaded(Concat({Head, RecordBytes(xlr::SCREENTIP, Concat({Fixed, {'h', 0, 'i', 0}}))}))->GetProperties().Hint,
            u"hi");
  // Too short for its fixed fields, or a second tip: the load fails.
  EXPECT_TBR_ERROR(Loaded(Concat({Head, RecordBytes(xlr::SCREENTIP, {0x00, 0x08, 0, 0})})),
                   "Record with ID 0x800 is invalid");
  auto S = StreamOf(RecordBytes(xlr::SCREENTIP, Fixed));
  TRecordHeader H;
  ReadRecordHeader(*S, H);
  EXPECT_TBR_ERROR(L->AttachFollower(LoadRecord(*S, H)); L->AttachFollower(std::make_unique<TScreenTipRecord>(
                                                              xlr::SCREENTIP, Fixed)),
                   ErrExcelInvalid);
}

TEST(XlsHyperLink, DamagedLinksFailCleanly) {
  TBytes Good = Saved(*THLinkRecord::CreateNew(
      {0, 0, 0, 0}, Link(hlLocalFile, u"..\\Ελληνικά.xls", u"A1", u"desc", u"frame")));
  TBytes Data(Good.begin() + 4, Good.end());
  // Every count and length set far too large, one at a time.
  int Failed = 0;
  for (std::size_t At = 32; At + 4 <= Data.size(); ++At) {
    TBytes D = Data;
    SetLongWord(D, At, 0x7FFFFFF0);
    THLinkRecord L(xlr::HLINK, D);
    std::string Text = ErrorText([&] { L.GetProperties(); });
    if (Text != "(no failure)") {
      EXPECT_EQ(Text, ErrReadingRecord);
      ++Failed;
    }
  }
  EXPECT_GE(Failed, 6);
  // Cut anywhere: the decoder never reads past the end. Cut inside the
  // moniker's class id, the moniker is one it does not know.
  int Unknown = 0;
  for (std::size_t Size = 32; Size < Data.size(); ++Size) {
    THLinkRecord L(xlr::HLINK, TBytes(Data.begin(), Data.begin() + static_cast<std::ptrdiff_t>(Size)));
    std::string Text = ErrorText([&] { L.GetProperties(); });
    if (Text == "(no failure)" && L.GetProperties().LinkType == hlCurrentWorkbook)
      ++Unknown;
    else
      EXPECT_EQ(Text, ErrReadingRecord) << Size;
  }
  EXPECT_LE(Unknown, 16);
  EXPECT_TBR_ERROR(THLinkRecord(xlr::HLINK, TBytes(31, 0)), "Record with ID 0x1b8 is invalid");
  // A moniker of a kind this reader does not know: no text, no location.
  TBytes Strange = Data;
  SetLongWord(Strange, 28, 0x09);  // the moniker now starts where the description's count is
  THyperLink P = THLinkRecord(xlr::HLINK, Strange).GetProperties();
  EXPECT_EQ(P.LinkType, hlCurrentWorkbook);
  EXPECT_EQ(P.TextMark, u"");
}

// ---------------------------------------------------------------- the list

namespace {

void Fill(THLinkList& L, std::initializer_list<TXlsCellRange> Ranges) {
  int n = 0;
  for (const TXlsCellRange& R : Ranges)
    L.Add(THLinkRecord::CreateNew(R, Link(hlUrl, u"http://" + Utf8ToWide(std::to_string(n++)) + u".test/")));
}

std::vector<TXlsCellRange> RangesOf(const THLinkList& L) {
  std::vector<TXlsCellRange> Out;
  for (std::size_t i = 0; i < L.Count(); ++i) Out.push_back(L[i]->CellRange());
  return Out;
}

}  // namespace

TEST(XlsHyperLinkList, SavesSortedAndByRange) {
  THLinkList L;
  Fill(L, {{5, 9, 5, 9}, {0, 2, 0, 2}, {1, 2, 1, 2}, {0, 30, 3, 30}});
  TMemoryStream Out;
  L.SaveToStream(Out);
  EXPECT_EQ(L.TotalSize(), Out.Size());
  std::vector<std::pair<int, int>> Order;
  for (std::size_t Pos = 0; Pos < Out.Bytes().size(); Pos += 4 + GetWord(Out.Bytes(), Pos + 2))
    Order.push_back({GetWord(Out.Bytes(), Pos + 4), GetWord(Out.Bytes(), Pos + 8)});
  EXPECT_EQ(Order, (std::vector<std::pair<int, int>>{{2, 0}, {2, 1}, {9, 5}, {30, 0}}));
  TXlsCellRange Part{0, 0, 2, 10};
  TMemoryStream Some;
  L.SaveRangeToStream(Some, Part);
  EXPECT_EQ(L.TotalRangeSize(Part), Some.Size());
  EXPECT_EQ(Some.Size(), Saved(*L[1]).size() + Saved(*L[2]).size());
}

TEST(XlsHyperLinkList, RowAndColumnEdits) {
  TSheetInfo Here{0, 0};
  // Two copies of rows 4..5 (columns 0..3) inserted below them.
  THLinkList A;
  Fill(A, {{1, 4, 1, 4}, {1, 6, 1, 8}, {5, 6, 5, 6}, {0, 1, 0, 1}});
  A.ArrangeInsertRowsAndCols({0, 4, 3, 5}, 2, 0, Here);
  EXPECT_EQ(RangesOf(A), (std::vector<TXlsCellRange>{{1, 8, 1, 8}, {1, 10, 1, 12}, {5, 6, 5, 6}, {0, 1, 0, 1}}));
  // Another sheet: nothing moves.
  A.ArrangeInsertRowsAndCols({0, 0, 255, 0}, 1, 0, TSheetInfo{0, 1});
  EXPECT_EQ(A[0]->CellRange(), (TXlsCellRange{1, 8, 1, 8}));
  // Past the last row: the counter's failure.
  THLinkList B;
  Fill(B, {{0, 65535, 0, 65535}});
  EXPECT_TBR_ERROR(B.ArrangeInsertRowsAndCols({0, 0, 0, 0}, 1, 0, Here),
                   "Too many entries for this kind of record (65536 out of a maximum of 65535)");

  // Copies of the links inside rows 1..2 to rows 10.. (two blocks).
  THLinkList C;
  Fill(C, {{0, 1, 0, 2}, {0, 5, 0, 5}});
  C.CopyRowsAndCols({0, 1, 255, 2}, 10, 0, 2, 0);
  EXPECT_EQ(RangesOf(C), (std::vector<TXlsCellRange>{{0, 1, 0, 2}, {0, 5, 0, 5}, {0, 10, 0, 11}, {0, 12, 0, 13}}));

  // Deleting rows 3..5: links inside go, later ones move up, one reaching
  // into the band is cut.
  THLinkList D;
  Fill(D, {{0, 3, 0, 5}, {0, 8, 0, 9}, {0, 1, 0, 4}, {0, 0, 0, 0}});
  D.DeleteRowsAndCols(3, 3, 0, 0, Here);
  EXPECT_EQ(RangesOf(D), (std::vector<TXlsCellRange>{{0, 5, 0, 6}, {0, 1, 0, 2}, {0, 0, 0, 0}}));
  D.DeleteRowsAndCols(0, 0, 0, 1, Here);
  EXPECT_EQ(D.Count(), 0u);
}
