// The Escher record tree and the drawings: fixtures written by WriteExcel and
// LibreOffice (tests/data/make-tabrune-drawing-fixtures) read back as
// written, and hand-made records for the checks and the edge cases.
#include <gtest/gtest.h>

#include <random>
#include <zlib.h>

#include "TbrDrawingTestSupport.h"
#include "UEscherGraphToBSE.h"

using namespace tbrtest;

namespace {

// ---------------------------------------------------------------- building records by hand

TBytes Esc(int Version, int Instance, std::uint16_t Type, const TBytes& Data) {
  // Builds one Escher record: an 8-byte header followed by Data. The first word packs Version into
  // the low 4 bits and Instance above them, the second word holds Type, and the longword at offset
  // 4 holds the data length. For example, Esc(2, 6, T, D) starts with the word 0x0062.
  TBytes Out(8);
  // Version is not masked, so it must stay below 16 or it spills into the instance bits. Instance
  // keeps only what fits in the upper 12 bits of the word.
  SetWord(Out, 0, static_cast<std::uint16_t>(Version | (Instance << 4)));
  SetWord(Out, 2, Type);
  SetLongWord(Out, 4, static_cast<std::uint32_t>(Data.size()));
  Append(Out, Data);
  return Out;
}

// Containers carry version 0xF and instance 0. Their length is the sum of the children's full
// sizes, headers included, so nesting Container calls yields consistent lengths all the way up.
TBytes Container(std::uint16_t Type, std::initializer_list<TBytes> Children) {
  return Esc(0xF, 0, Type, Concat(Children));
}

// Little-endian encodings with the low byte first, e.g. Le16(0x1234) gives {0x34, 0x12} and
// Le32(1026) gives {0x02, 0x04, 0, 0}.
TBytes Le32(std::uint32_t V) { return {std::uint8_t(V), std::uint8_t(V >> 8), std::uint8_t(V >> 16), std::uint8_t(V >> 24)}; }
TBytes Le16(std::uint16_t V) { return {std::uint8_t(V), std::uint8_t(V >> 8)}; }

// A picture entry holding Picture as a bitmap blip of the given type.
TBytes BSE(std::uint8_t WinType, std::uint16_t BlipType, int BlipInstance, const TBytes& Picture, int Digests = 1,
           std::uint32_t Refs = 1) {
  // The embedded picture record's data is Digests × 16 filler bytes, one 0xFF tag byte and then
  // the picture. With one digest and the 11-byte Png this is 16 + 1 + 11 = 28 bytes.
  TBytes Blip(16 * Digests, 0xAB);
  Blip.push_back(0xFF);  // tag
  Append(Blip, Picture);
  // The 36-byte entry head sets byte 0 to WinType and byte 1 to 4. Bytes 2..17 hold an identifier,
  // the longword at 20 holds the embedded record's full size, and the longword at 24 holds the
  // reference count Refs.
  TBytes Head(36, 0);
  Head[0] = WinType;
  Head[1] = 4;
  // The identifier bytes are i + picture size, truncated to 8 bits. Pictures of different sizes
  // therefore get different identifiers; for the 11-byte Png they run 11, 12, …, 26.
  for (int i = 0; i < 16; ++i) Head[2 + i] = static_cast<std::uint8_t>(i + Picture.size());
  // The + 8 counts the embedded record's own header, so for the Png with one digest this stores 28
  // + 8 = 36.
  SetLongWord(Head, 20, static_cast<std::uint32_t>(Blip.size() + 8));
  SetLongWord(Head, 24, Refs);
  // The entry is version 2 with instance WinType, and its data is the head followed by the
  // embedded record. The picture therefore starts at data offset 36 + 8 + 16 × Digests + 1, which
  // is 61 for one digest; BytesStartWhereTheBlipSays checks this offset directly.
  return Esc(2, WinType, esc::BSE, Concat({Head, Esc(0, BlipInstance, BlipType, Blip)}));
}

TBytes Group(std::initializer_list<TBytes> Entries) {
  // The Dgg data is six fixed longwords (24 bytes), so the whole Dgg record takes 32 bytes.
  // HeaderSplitAcrossContinueIsReadWhole counts on that 32 when it chooses its cut.
  TBytes Dgg = Esc(0, 0, esc::Dgg, Concat({Le32(2050), Le32(2), Le32(3), Le32(1), Le32(1), Le32(3)}));
  // The store container's instance is the number of entries passed in, and its data is the entries
  // back to back. Store indexes used by shapes count from 1 in this order.
  return Container(esc::DggContainer, {Dgg, Esc(0xF, static_cast<int>(Entries.size()), esc::BStoreContainer,
                                                Concat(Entries))});
}

// Field order is Flag, Col1, its offset, Row1, its offset, Col2, offset, Row2, offset, with every
// offset left at 0. TClientAnchor initialisers in the later tests use the same order.
TBytes Anchor(int Col1, int Row1, int Col2, int Row2, int Flag = 2) {
  return Esc(0, 0, esc::ClientAnchor,
             Concat({Le16(Flag), Le16(Col1), Le16(0), Le16(Row1), Le16(0), Le16(Col2), Le16(0), Le16(Row2), Le16(0)}));
}

// A picture shape is an SpContainer holding four records in a fixed order. First comes an Sp with
// the shape Id, then an OPT with one property whose value is StoreIndex, then the anchor. Last is
// an empty ClientData record, which DrawingRecords looks for to cut the stream. The DamagedTrees
// case with index 7 shows StoreIndex is checked against the store.
TBytes PictureShape(std::uint32_t Id, std::uint32_t StoreIndex, const TBytes& AnchorBytes) {
  return Container(esc::SpContainer, {Esc(2, 0x4B, esc::Sp, Concat({Le32(Id), Le32(0xA00)})),
                                      Esc(3, 1, esc::OPT, Concat({Le16(0x4104), Le32(StoreIndex)})), AnchorBytes,
                                      Esc(0, 0, esc::ClientData, {})});
}

TBytes ObjRecord(int Id) {
  // A fixed 10-byte pattern with the object Id in byte 6, then 16 zero bytes, for 26 bytes of OBJ
  // data in all. Only one byte holds the Id, so ids above 255 would be truncated.
  TBytes D{0x15, 0x00, 0x12, 0x00, 0x08, 0x00, static_cast<std::uint8_t>(Id), 0x00, 0x11, 0x60};
  Append(D, TBytes(16, 0));
  return RecordBytes(xlr::OBJ, D);
}

TBytes Drawing(std::initializer_list<TBytes> Shapes) {
  // The shapes sit inside a group container, which sits next to a Dg record (instance 1, two
  // longwords) inside the DgContainer. The Dg record takes 16 bytes, so the group container's
  // header starts at offset 8 + 16.
  TBytes Patriarch = Container(esc::SpgrContainer, Shapes);
  return Container(esc::DgContainer, {Esc(0, 1, esc::Dg, Concat({Le32(3), Le32(1026)})), Patriarch});
}

// The BIFF records of a drawing whose shapes each end with client data:
// MSODRAWING up to the end of each client-data record, then its OBJ.
TBytes DrawingRecords(const TBytes& Tree, int Objects) {
  // Obj counts the OBJ records written so far; OBJ ids run from 1.
  TBytes Out;
  std::size_t Pos = 0;
  int Obj = 1;
  // Cut after every empty client-data record (its 8-byte header).
  const TBytes Marker = Esc(0, 0, esc::ClientData, {});
  // Each pass writes one MSODRAWING record covering the tree from Pos to just past the next empty
  // ClientData record, or to the end when none is left. For two picture shapes and Objects = 2
  // this gives MSODRAWING, OBJ 1, MSODRAWING, OBJ 2. A tree with no ClientData becomes a single
  // MSODRAWING with no OBJ.
  while (Pos < Tree.size()) {
    // The search starts at Pos, so a marker already consumed is never found again and the loop
    // always advances.
    auto It = std::search(Tree.begin() + static_cast<std::ptrdiff_t>(Pos), Tree.end(), Marker.begin(), Marker.end());
    // End points past the marker's 8 bytes, which keeps the empty ClientData record inside the
    // piece that precedes its OBJ.
    std::size_t End = It == Tree.end() ? Tree.size() : static_cast<std::size_t>(It - Tree.begin()) + Marker.size();
    Append(Out, RecordBytes(xlr::MSODRAWING, TBytes(Tree.begin() + static_cast<std::ptrdiff_t>(Pos),
                                                    Tree.begin() + static_cast<std::ptrdiff_t>(End))));
    // An OBJ follows a cut only when a marker was found and fewer than Objects have been written.
    // A final piece without a marker, and any markers beyond Objects, get none.
    if (It != Tree.end() && Obj <= Objects) Append(Out, ObjRecord(Obj++));
    Pos = End;
  }
  return Out;
}

// Loads a drawing group from the records in Bytes (the first one is the caller's).
void LoadGroup(TDrawingGroup& G, const TBytes& Bytes) {
  // The first record is read here and handed to LoadFromStream with the stream already past it, so
  // any following CONTINUE or MSODRAWINGGROUP records are read from S. ASSERT_TRUE only returns
  // from this helper; the calling test goes on.
  auto S = StreamOf(Bytes);
  TRecordHeader H;
  ASSERT_TRUE(ReadRecordHeader(*S, H));
  auto First = LoadRecord(*S, H);
  G.LoadFromStream(*S, *First);
}

void LoadDrawing(TDrawing& D, const TBytes& Bytes) {
  // Same shape as LoadGroup, for a sheet's MSODRAWING stream.
  auto S = StreamOf(Bytes);
  TRecordHeader H;
  ASSERT_TRUE(ReadRecordHeader(*S, H));
  auto First = LoadRecord(*S, H);
  D.LoadFromStream(*S, *First, nullptr);
}

TBytes PictureBytes(const TDrawing& D, std::size_t Index, TXlsImgTypes& Kind) {
  // The picture at Index is written to an in-memory stream and returned as bytes, with its kind
  // reported through Kind.
  TMemoryStream Out;
  D.SaveImageToStream(Index, Out, Kind);
  return Out.Bytes();
}

// Eleven bytes used as picture content throughout; their length feeds the identifier built in BSE.
const TBytes Png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3};

}  // namespace

// ---------------------------------------------------------------- fixtures

TEST(XlsDrawingFixture, WriteExcelPicturesComeOutByteForByte) {
  TFixtureBook Book;
  Book.Load(ReadDataFile("drawings-we.biff"));
  // The WriteExcel fixture has two sheets.
  ASSERT_EQ(Book.Sheets.size(), 2u);
  ASSERT_NE(Book.Group.Cache().BStore, nullptr);
  // The PNG shown on both sheets is one entry with two references.
  TEscherBStoreRecord* Store = Book.Group.Cache().BStore;
  ASSERT_EQ(Store->Count(), 3u);
  EXPECT_EQ(Store->Entry(1)->References(), 2u);

  // Each "picture" row gives the sheet, the anchor's first row, its first column and the data file
  // holding the expected bytes.
  auto Expect = ReadExpect("drawings-we.expect");
  std::map<int, std::size_t> Seen;
  int Pictures = 0;
  for (auto [It, End] = Expect.equal_range("picture"); It != End; ++It) {
    const auto& F = It->second;
    int Sheet = std::stoi(F[0]);
    // Seen numbers the pictures of each sheet in the order of the expect rows. The expect file
    // must therefore list each sheet's pictures in the order the drawing holds them.
    std::size_t Index = Seen[Sheet]++;
    TDrawing& D = Book.Sheets[static_cast<std::size_t>(Sheet)]->Drawing;
    ASSERT_LT(Index, D.PictureCount());
    TClientAnchor A = D.GetAnchor(Index);
    EXPECT_EQ(A.Row1, std::stoi(F[1])) << F[3];
    EXPECT_EQ(A.Col1, std::stoi(F[2])) << F[3];
    EXPECT_EQ(D.ImageFirstRow(Index), std::stoi(F[1]));
    TXlsImgTypes Kind;
    EXPECT_EQ(PictureBytes(D, Index, Kind), ReadDataFile(F[3])) << F[3];
    // Only PNG and bitmap files appear in this fixture, so the file extension decides the expected
    // kind.
    EXPECT_EQ(Kind, F[3].ends_with(".png") ? xli_Png : xli_Bmp);
    ++Pictures;
  }
  EXPECT_EQ(Pictures, 4);
  // The sheet's index is its position in Book.Sheets. Seen's operator[] gives 0 to sheets with no
  // rows, so a sheet holding a picture missing from the expect file fails here.
  for (const auto& S : Book.Sheets) EXPECT_EQ(Seen[static_cast<int>(&S - &Book.Sheets[0])], S->Drawing.PictureCount());
}

TEST(XlsDrawingFixture, NotesFindTheirCommentText) {
  for (const char* Name : {"drawings-we", "drawings-lo"}) {
    SCOPED_TRACE(Name);
    TFixtureBook Book;
    Book.Load(ReadDataFile(std::string(Name) + ".biff"));
    auto Expect = ReadExpect(std::string(Name) + ".expect");
    std::size_t Notes = 0;
    // Each "note" row gives the sheet, row, column and UTF-8 text; Notes counts the rows.
    for (auto [It, End] = Expect.equal_range("note"); It != End; ++It, ++Notes) {
      const auto& F = It->second;
      const TNoteList& List = Book.Sheets[std::stoul(F[0])]->Notes;
      ASSERT_NE(List.Find(std::stoi(F[1]), std::stoi(F[2])), nullptr) << F[3];
      // GetText returns wide text, so it is converted to UTF-8 before comparing with the expect
      // field.
      EXPECT_EQ(WideToUtf8(List.GetText(std::stoi(F[1]), std::stoi(F[2]))), F[3]);
    }
    EXPECT_GE(Notes, 2u);
    std::size_t Listed = 0;
    for (const auto& S : Book.Sheets) Listed += S->Notes.Count();
    // The total across all sheets must equal the expected rows, so an extra note found on any
    // sheet fails the test.
    EXPECT_EQ(Listed, Notes);
  }
}

TEST(XlsDrawingFixture, LibreOfficePictureAndEmptyDrawing) {
  TFixtureBook Book;
  Book.Load(ReadDataFile("drawings-lo.biff"));
  ASSERT_EQ(Book.Sheets.size(), 2u);
  TDrawing& D = Book.Sheets[0]->Drawing;
  ASSERT_EQ(D.PictureCount(), 1u);
  TXlsImgTypes Kind;
  EXPECT_EQ(PictureBytes(D, 0, Kind), ReadDataFile("tiny.png"));
  EXPECT_EQ(Kind, xli_Png);
  EXPECT_EQ(D.GetAnchor(0).Row1, 1);
  EXPECT_EQ(D.GetAnchor(0).Col1, 2);
  EXPECT_EQ(D.ImageName(0), u"Tiny");  // the frame's name in the document
  // The second sheet has a drawing that loaded something but holds no pictures, so Empty() and
  // PictureCount() answer different questions.
  EXPECT_FALSE(Book.Sheets[1]->Drawing.Empty());
  EXPECT_EQ(Book.Sheets[1]->Drawing.PictureCount(), 0u);
}

// Written back, the drawing group and each drawing (with their OBJ and TXO
// records between) are the bytes that were read; the group's second piece
// is written as MSODRAWINGGROUP, not CONTINUE.
TEST(XlsDrawingFixture, SavedDrawingsAreTheBytesRead) {
  for (const char* Name : {"drawings-we.biff", "drawings-lo.biff"}) {
    SCOPED_TRACE(Name);
    TBytes Bytes = ReadDataFile(Name);
    TFixtureBook Book;
    Book.Load(Bytes);
    // Range copies the original bytes between offsets recorded while loading. When the range
    // starts with MSODRAWINGGROUP, every CONTINUE record after the first is relabelled, because
    // the saved group writes those pieces under MSODRAWINGGROUP. Drawing ranges start with
    // MSODRAWING and pass through unchanged.
    auto Range = [&](std::int64_t From, std::int64_t To) {
      TBytes R(Bytes.begin() + From, Bytes.begin() + To);
      // Pieces after the first go out under the record's own id.
      for (std::size_t Pos = 0; Pos + 4 <= R.size(); Pos += 4 + GetWord(R, Pos + 2))
        if (Pos > 0 && GetWord(R, Pos) == xlr::CONTINUE && GetWord(R, 0) == xlr::MSODRAWINGGROUP)
          SetWord(R, Pos, xlr::MSODRAWINGGROUP);
      return R;
    };
    TMemoryStream G;
    Book.Group.SaveToStream(G);
    EXPECT_EQ(G.Bytes(), Range(Book.GroupStart, Book.GroupEnd));
    // TotalSize must predict the saved size exactly, including the record headers.
    EXPECT_EQ(Book.Group.TotalSize(), G.Size());
    for (const auto& S : Book.Sheets) {
      TMemoryStream Out;
      S->Drawing.SaveToStream(Out);
      EXPECT_EQ(Out.Bytes(), Range(S->DrawingStart, S->DrawingEnd));
      EXPECT_EQ(S->Drawing.TotalSize(), Out.Size());
    }
  }
}

// A text box's TXO replaced by an OBJ: the note's drawing fails to load.
TEST(XlsDrawingFixture, ObjectWhereTheTextBelongsFails) {
  TBytes Bytes = ReadDataFile("drawings-we.biff");
  // Walks record by record from the stream's start, stepping by 4 plus each record's length, to
  // the first TXO. ASSERT_LT makes sure one was found before it is relabelled.
  std::size_t Pos = 0;
  while (Pos + 4 <= Bytes.size() && GetWord(Bytes, Pos) != xlr::TXO) Pos += 4 + GetWord(Bytes, Pos + 2);
  ASSERT_LT(Pos + 4, Bytes.size());
  SetWord(Bytes, Pos, xlr::OBJ);
  TFixtureBook Book;
  EXPECT_TBR_ERROR(Book.Load(Bytes), ErrExcelInvalid);
}

// ---------------------------------------------------------------- the tree

TEST(EscherRecords, HeaderSplitAcrossContinueIsReadWhole) {
  // The store holds one entry, so that entry has index 1.
  TBytes Tree = Group({BSE(6, esc::BlipPNG, 0x6E0, Png)});
  // Cut inside the BSE's header: 8 (root) + 32 (Dgg) + 8 (store) + 3.
  const std::size_t Cut = 8 + 32 + 8 + 3;
  // The first piece ends three bytes into the BSE's header and the rest follows as CONTINUE. The
  // header therefore has to be joined across the two records before the tree can be read.
  TBytes Records = Concat({RecordBytes(xlr::MSODRAWINGGROUP, TBytes(Tree.begin(), Tree.begin() + Cut)),
                           RecordBytes(xlr::CONTINUE, TBytes(Tree.begin() + Cut, Tree.end()))});
  TDrawingGroup G;
  LoadGroup(G, Records);
  ASSERT_TRUE(G.Root()->Loaded());
  ASSERT_NE(G.Cache().BStore->Entry(1), nullptr);
  TMemoryStream Out;
  TXlsImgTypes Kind;
  // Writing the graphic drops the digest and tag, which leaves exactly the bytes passed to BSE.
  G.Cache().BStore->Entry(1)->SaveGraphicToStream(Out, Kind);
  EXPECT_EQ(Out.Bytes(), Png);
}

TEST(EscherRecords, GroupReadFromConsecutiveRecordsOnly) {
  TBytes Tree = Group({BSE(6, esc::BlipPNG, 0x6E0, Png)});
  // The split falls at 30 bytes, inside the Dgg record that spans offsets 8..40, so neither piece
  // is a whole tree on its own.
  TBytes A(Tree.begin(), Tree.begin() + 30), B(Tree.begin() + 30, Tree.end());
  TDrawingGroup G;
  // Two MSODRAWINGGROUP records in a row are read as one tree.
  LoadGroup(G, Concat({RecordBytes(xlr::MSODRAWINGGROUP, A), RecordBytes(xlr::MSODRAWINGGROUP, B)}));
  EXPECT_TRUE(G.Root()->Loaded());
  TDrawingGroup H;
  // Any other record between the pieces stops the join and the load fails. The group is left with
  // no root.
  EXPECT_TBR_ERROR(
      LoadGroup(H, Concat({RecordBytes(xlr::MSODRAWINGGROUP, A), RecordBytes(0x0042, {1, 0}),
                           RecordBytes(xlr::MSODRAWINGGROUP, B)})),
      ErrExcelInvalid);
  EXPECT_EQ(H.Root(), nullptr);
  // Cut short: the stream ends before the tree is whole.
  TDrawingGroup Cut;
  // With only the first piece present, the stream ends inside the tree.
  EXPECT_TBR_ERROR(LoadGroup(Cut, RecordBytes(xlr::MSODRAWINGGROUP, A)), ErrLoadingEscher);
  TDrawingGroup Twice;
  LoadGroup(Twice, RecordBytes(xlr::MSODRAWINGGROUP, Tree));
  // A group that already holds a tree refuses to load a second one.
  EXPECT_TBR_ERROR(LoadGroup(Twice, RecordBytes(xlr::MSODRAWINGGROUP, Tree)), ErrExcelInvalid);
}

TEST(EscherRecords, DuplicatedSingletonsFail) {
  // Both singletons get minimal bodies (a zero-filled Dgg and an empty store) so that only the
  // duplication can be at fault.
  TBytes Dgg = Esc(0, 0, esc::Dgg, TBytes(16, 0));
  TBytes Store = Esc(0xF, 0, esc::BStoreContainer, {});
  struct {
    TBytes Tree;
    const char* Error;
  } Cases[] = {
      {Container(esc::DggContainer, {Dgg, Store, Store}), ErrBStoreDuplicated},
      {Container(esc::DggContainer, {Dgg, Dgg}), ErrDuplicatedDgg},
  };
  for (const auto& C : Cases) {
    TDrawingGroup G;
    EXPECT_TBR_ERROR(LoadGroup(G, RecordBytes(xlr::MSODRAWINGGROUP, C.Tree)), C.Error);
  }
  TBytes Dg = Esc(0, 1, esc::Dg, TBytes(8, 0));
  TBytes Solver = Esc(0xF, 0, esc::SolverContainer, {});
  struct {
    TBytes Tree;
    const char* Error;
  } Sheet[] = {
      {Container(esc::DgContainer, {Dg, Dg}), ErrDgDuplicated},
      {Container(esc::DgContainer, {Dg, Solver, Solver}), ErrDuplicatedSolverContainer},
      {Container(esc::DgContainer, {Dg, Esc(0, 0, esc::AlignRule, TBytes(8, 0))}),
       "This file has a not implemented kind of record: Align Rule"},
  };
  // One group serves all the drawing cases; each case uses a fresh TDrawing, which must be empty
  // again after its failed load.
  TDrawingGroup G;
  for (const auto& C : Sheet) {
    TDrawing D(&G, TestClientClasses());
    EXPECT_TBR_ERROR(LoadDrawing(D, RecordBytes(xlr::MSODRAWING, C.Tree)), C.Error);
    EXPECT_TRUE(D.Empty());
  }
}

// Lengths, depth, fixed sizes, store indexes and name offsets are checked.
TEST(EscherRecords, DamagedTreesFailCleanly) {
  TBytes Good = Drawing({PictureShape(1025, 1, Anchor(1, 1, 2, 2))});
  // Overwrites the length field of the header that starts at offset At. An offset of 0 targets the
  // root, and 8 + 16 targets the shape group container that follows the Dg record.
  auto WithLength = [](TBytes T, std::size_t At, std::uint32_t Len) {
    SetLongWord(T, At + 4, Len);
    return T;
  };
  // MaxDepth + 1 containers around one record put the innermost record beyond the allowed depth
  // once wrapped in the DgContainer.
  TBytes Deep = Esc(0, 0, 0xF00F, {});
  for (int i = 0; i < esc::MaxDepth + 1; ++i) Deep = Container(0xF004, {Deep});
  // The property's value is 40, but only two bytes of data follow the property table.
  TBytes BadName = Esc(3, 1, esc::OPT, Concat({Le16(0xC380), Le32(40), Le16('a')}));
  // Instance 5 claims five properties, while the data holds only one 6-byte property.
  TBytes ManyProps = Esc(3, 5, esc::OPT, Concat({Le16(0x4104), Le32(1)}));
  struct {
    const char* What;
    TBytes Tree;
  } Cases[] = {
      {"root longer than the stream", WithLength(Good, 0, 0x7FFFFFF0)},
      {"child longer than its parent", WithLength(Good, 8 + 16, 1000)},
      {"nesting too deep", Container(esc::DgContainer, {Deep})},
      {"short shape", Container(esc::DgContainer, {Esc(2, 0, esc::Sp, TBytes(4, 0))})},
      {"short anchor", Container(esc::DgContainer, {Esc(0, 0, esc::ClientAnchor, TBytes(16, 0))})},
      {"short drawing data", Container(esc::DgContainer, {Esc(0, 0, esc::Dg, TBytes(6, 0))})},
      {"picture index beyond the store", Drawing({PictureShape(1025, 7, Anchor(1, 1, 2, 2))})},
      {"name beyond the data", Container(esc::DgContainer, {BadName})},
      {"more properties than data", Container(esc::DgContainer, {ManyProps})},
      {"root not a container", Esc(0, 0, esc::Dg, TBytes(8, 0))},
  };
  TDrawingGroup G;
  // The store has one entry, so the shape pointing at index 7 refers past it.
  LoadGroup(G, RecordBytes(xlr::MSODRAWINGGROUP, Group({BSE(6, esc::BlipPNG, 0x6E0, Png)})));
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    TDrawing D(&G, TestClientClasses());
    // Each case must fit the builder's records. An empty Records would mean a tree too large to
    // cut, and ASSERT_FALSE catches that before loading.
    TBytes Records = C.Tree.size() <= MaxRecordDataWrite ? DrawingRecords(C.Tree, 1) : TBytes{};
    ASSERT_FALSE(Records.empty());
    // Every kind of damage is reported as ErrLoadingEscher rather than some other error, and the
    // drawing is left empty.
    EXPECT_TBR_ERROR(LoadDrawing(D, Records), ErrLoadingEscher);
    EXPECT_TRUE(D.Empty());
  }
}

TEST(EscherRecords, SheetDrawingWaitsForItsObjects) {
  TDrawingGroup G;
  LoadGroup(G, RecordBytes(xlr::MSODRAWINGGROUP, Group({BSE(6, esc::BlipPNG, 0x6E0, Png)})));
  // Anchor takes the column first, so these shapes start on rows 9 and 2.
  TBytes Tree = Drawing({PictureShape(1025, 1, Anchor(3, 9, 4, 10)), PictureShape(1026, 1, Anchor(1, 2, 2, 3))});
  TBytes Records = DrawingRecords(Tree, 2);
  TDrawing D(&G, TestClientClasses());
  LoadDrawing(D, Records);
  ASSERT_EQ(D.PictureCount(), 2u);
  // Picture indexes follow the order in the tree, not the rows: index 0 is the shape on row 9.
  EXPECT_EQ(D.ImageFirstRow(0), 9);
  EXPECT_EQ(D.ImageFirstRow(1), 2);
  // The OBJ records carry ids 1 and 2, so the highest object id seen is 2.
  EXPECT_EQ(D.Cache().MaxObjId, 2);
  EXPECT_NE(D.FindObjShape(2), nullptr);
  TMemoryStream Out;
  D.SaveToStream(Out);
  // Saving rebuilds the same MSODRAWING and OBJ sequence byte for byte, including where the tree
  // was cut.
  EXPECT_EQ(Out.Bytes(), Records);
  EXPECT_TBR_ERROR(D.GetAnchor(2), "Index out of range");

  // A TXO where the OBJ belongs, or a drawing record with data left before
  // the OBJ, fails.
  TBytes WrongObject = Records;
  // The first OBJ starts right after the first MSODRAWING: 4 header bytes plus that record's
  // length.
  std::size_t ObjAt = 4 + GetWord(Records, 2);
  SetWord(WrongObject, ObjAt, xlr::TXO);
  TDrawing E(&G, TestClientClasses());
  EXPECT_TBR_ERROR(LoadDrawing(E, WrongObject), ErrExcelInvalid);
  TDrawing F(&G, TestClientClasses());
  // The whole tree in one MSODRAWING leaves data after the first ClientData before any OBJ can
  // come.
  EXPECT_TBR_ERROR(LoadDrawing(F, RecordBytes(xlr::MSODRAWING, Tree)), ErrExcelInvalid);
}

TEST(EscherRecords, TeardownFreesEveryRecordOnce) {
  // Deleting a shape takes it out of every cache; the rest of the drawing
  // and the drawing group are then freed whole (the sanitizers watch).
  TDrawingGroup G;
  // Refs is 2 because both shapes below use entry 1.
  LoadGroup(G, RecordBytes(xlr::MSODRAWINGGROUP, Group({BSE(6, esc::BlipPNG, 0x6E0, Png, 1, 2)})));
  {
    TDrawing D(&G, TestClientClasses());
    LoadDrawing(D, DrawingRecords(Drawing({PictureShape(1025, 1, Anchor(3, 9, 4, 10)),
                                           PictureShape(1026, 1, Anchor(1, 2, 2, 3))}),
                                  2));
    // The cache sizes are taken before the deletion so the drop of exactly one can be checked.
    std::size_t Anchors = D.Cache().Anchor.Count(), Shapes = D.Cache().Shape.Count();
    std::int64_t Before = D.TotalSize();
    // Deleting picture 0 removes its anchor, its shape and its OBJ from the caches. It also lowers
    // the entry's reference count from 2 to 1.
    D.DeleteImage(0);
    EXPECT_EQ(D.PictureCount(), 1u);
    EXPECT_EQ(D.Cache().Anchor.Count(), Anchors - 1);
    EXPECT_EQ(D.Cache().Shape.Count(), Shapes - 1);
    EXPECT_EQ(D.Cache().Obj.Count(), 1u);
    EXPECT_EQ(G.Cache().BStore->Entry(1)->References(), 1u);
    // The removed shape's bytes leave TotalSize, and the container lengths shrink with it.
    EXPECT_LT(D.TotalSize(), Before);
    // The tree's lengths follow: it reads back as saved.
    TMemoryStream Out;
    D.SaveToStream(Out);
    TDrawing Again(&G, TestClientClasses());
    LoadDrawing(Again, Out.Bytes());
    EXPECT_EQ(Again.PictureCount(), 1u);
    // The remaining picture is the one anchored on row 2.
    EXPECT_EQ(Again.ImageFirstRow(0), 2);
    // This removes the last shape using entry 1, so its reference count reaches zero.
    D.DeleteImage(0);
    // The last reference went: the entry left the store. The copy read from
    // the saved bytes points to it still (the stored count did not know it)
    // and can still read it.
    EXPECT_EQ(G.Cache().BStore->Count(), 0u);
    TXlsImgTypes Kind;
    EXPECT_EQ(PictureBytes(Again, 0, Kind), Png);
  }
  // The drawing's teardown leaves the group's store in place; the group frees it when the group
  // itself goes.
  EXPECT_NE(G.Cache().BStore, nullptr);
}

TEST(EscherRecords, SavingNeedsAWholeRecord) {
  TEscherDwgGroupCache Cache;
  // The header claims 10 bytes of data, but nothing was read, so the record is not loaded.
  auto Partial = CreateEscherRecord(TEscherRecordHeader::Make(0, 0, 0xF00F, 10), nullptr, {&Cache, nullptr});
  TEscherWriter W(nullptr, xlr::MSODRAWING);
  // Saving a record that was never loaded fails with ErrEscherNotLoaded.
  EXPECT_TBR_ERROR(Partial->SaveToStream(W), ErrEscherNotLoaded);
}

// ---------------------------------------------------------------- picture bytes

namespace {

TBytes WritePicture(const TBytes& BSEBytes, TXlsImgTypes& Kind) {
  // The BSE's own 8-byte header is skipped; WriteBlipPicture takes only the entry's data.
  TBytes Data(BSEBytes.begin() + 8, BSEBytes.end());
  TMemoryStream Out;
  WriteBlipPicture(Data, Out, Kind);
  return Out.Bytes();
}

TBytes Deflate(const TBytes& In) {
  // compressBound gives the largest possible output. The buffer is then cut to the size compress
  // reports.
  uLongf Size = compressBound(static_cast<uLong>(In.size()));
  TBytes Out(Size);
  compress(Out.data(), &Size, In.data(), static_cast<uLong>(In.size()));
  Out.resize(Size);
  return Out;
}

// A metafile entry: digest(s), the 34-byte metafile header, the data.
TBytes MetafileBSE(std::uint8_t WinType, std::uint16_t BlipType, int Instance, const TBytes& Picture, bool Packed,
                   int Digests = 1) {
  // Packed entries store the deflated picture and non-packed ones store the picture as is. The
  // size fields below let a reader tell the two apart.
  TBytes Stored = Packed ? Deflate(Picture) : Picture;
  // After the digests come a 34-byte header and the stored bytes. That header holds the picture's
  // full size, 24 zero bytes, the stored size and two marker bytes, 4 + 24 + 4 + 2 = 34.
  TBytes Blip(16 * Digests, 0x11);
  Append(Blip, Le32(static_cast<std::uint32_t>(Picture.size())));
  Append(Blip, TBytes(24, 0));
  Append(Blip, Le32(static_cast<std::uint32_t>(Stored.size())));
  Blip.push_back(Packed ? 0 : 0xFE);
  Blip.push_back(0xFE);
  Append(Blip, Stored);
  // Only the head's first byte is set; the embedded record alone carries the picture.
  TBytes Head(36, 0);
  Head[0] = WinType;
  return Esc(2, WinType, esc::BSE, Concat({Head, Esc(0, Instance, BlipType, Blip)}));
}

}  // namespace

TEST(EscherPictures, BytesStartWhereTheBlipSays) {
  // Twenty bytes used as metafile content, both deflated and stored plain.
  TBytes Emf{1, 0, 0, 0, 'E', 'M', 'F', 0, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  struct {
    const char* What;
    TBytes Entry;
    TXlsImgTypes Kind;
    TBytes Expected;
  } Cases[] = {
      {"PNG, one digest: from data offset 61", BSE(6, esc::BlipPNG, 0x6E0, Png), xli_Png, Png},
      {"PNG, two digests", BSE(6, esc::BlipPNG, 0x6E1, Png, 2), xli_Png, Png},
      {"JPEG", BSE(5, esc::BlipJPEG, 0x46A, {0xFF, 0xD8, 0xFF}), xli_Jpeg, {0xFF, 0xD8, 0xFF}},
      {"EMF inflated", MetafileBSE(2, esc::BlipEMF, 0x3D4, Emf, true), xli_Emf, Emf},
      {"WMF inflated, two digests", MetafileBSE(3, esc::BlipWMF, 0x217, Emf, true, 2), xli_Wmf, Emf},
      {"EMF stored plain", MetafileBSE(2, esc::BlipEMF, 0x3D4, Emf, false), xli_Emf, Emf},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    // Kind starts as xli_Unknown so the check shows WritePicture set it.
    TXlsImgTypes Kind = xli_Unknown;
    EXPECT_EQ(WritePicture(C.Entry, Kind), C.Expected);
    EXPECT_EQ(Kind, C.Kind);
  }
  // At data offset 61 for a PNG with one digest, as stored.
  TBytes Entry = BSE(6, esc::BlipPNG, 0x6E0, Png);
  // The picture sits at 8 + 61 in the full record: the BSE header plus 36 + 8 + 16 + 1.
  EXPECT_EQ(TBytes(Entry.begin() + 8 + 61, Entry.end()), Png);
}

TEST(EscherPictures, BitmapGetsAFileHeader) {
  // 2x1 pixels, 24 bits: header 40 bytes, no palette.
  TBytes Dib = Concat({Le32(40), Le32(2), Le32(1), Le16(1), Le16(24), Le32(0), Le32(8), TBytes(16, 0),
                       TBytes{1, 2, 3, 4, 5, 6, 0, 0}});
  TXlsImgTypes Kind;
  TBytes Out = WritePicture(BSE(7, esc::BlipDIB, 0x7A8, Dib), Kind);
  EXPECT_EQ(Kind, xli_Bmp);
  ASSERT_EQ(Out.size(), 14 + Dib.size());
  EXPECT_EQ(Out[0], 'B');
  EXPECT_EQ(Out[1], 'M');
  // The file header's size field counts the whole file, its 14 bytes included.
  EXPECT_EQ(GetLongWord(Out, 2), Out.size());
  EXPECT_EQ(GetLongWord(Out, 6), 0u);
  // The pixel offset is 14 + 40 = 54 because a 24-bit bitmap has no palette here.
  EXPECT_EQ(GetLongWord(Out, 10), 54u);
  EXPECT_EQ(TBytes(Out.begin() + 14, Out.end()), Dib);
  // With a palette of 2 colours (1 bit), the pixels start after it.
  TBytes Mono = Concat({Le32(40), Le32(1), Le32(1), Le16(1), Le16(1), Le32(0), Le32(4), TBytes(16, 0),
                        TBytes{0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0}, TBytes(4, 0)});
  Out = WritePicture(BSE(7, esc::BlipDIB, 0x7A8, Mono), Kind);
  EXPECT_EQ(GetLongWord(Out, 10), 14u + 40 + 8);
}

TEST(EscherPictures, DamagedEntriesFailCleanly) {
  TBytes Emf(100, 7);
  TBytes Good = MetafileBSE(2, esc::BlipEMF, 0x3D4, Emf, true);
  auto Patch = [](TBytes B, std::size_t At, std::uint32_t V) {
    SetLongWord(B, At, V);
    return B;
  };
  // Offsets below count from the embedded record's header at 44. The digest then takes 16 bytes,
  // the full size is at +0, the stored size at +28 and the data at +34.
  const std::size_t Blip = 8 + 36;  // the embedded header in the entry's bytes
  struct {
    const char* What;
    TBytes Entry;
  } Cases[] = {
      {"no embedded picture", Esc(2, 2, esc::BSE, TBytes(36, 2))},
      {"picture longer than the entry", Patch(Good, Blip + 4, 5000)},
      {"stored size beyond the picture", Patch(Good, Blip + 8 + 16 + 28, 5000)},
      {"inflates beyond its size", Patch(Good, Blip + 8 + 16, 10)},
      {"not deflated data", [&] {
         // Flipping the first two bytes of the compressed stream leaves data that cannot be
         // inflated.
         TBytes B = Good;
         B[Blip + 8 + 16 + 34] ^= 0xFF;
         B[Blip + 8 + 16 + 35] ^= 0xFF;
         return B;
       }()},
  };
  // Every kind of damage fails with ErrEscherProcessing and writes no picture.
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    TXlsImgTypes Kind;
    EXPECT_TBR_ERROR(WritePicture(C.Entry, Kind), ErrEscherProcessing);
  }
}

// ---------------------------------------------------------------- adding pictures

TEST(EscherPictures, PictureToStoreEntry) {
  TEscherDwgGroupCache Cache;
  const TBytes Tiny = ReadDataFile("tiny.png");
  auto Entry = ConvertGraphicToBSE(Tiny, xli_Png, Cache);
  TConstBytes D = Entry->Data();
  // A new PNG entry has instance 6 and version 2, matching the entries that BSE builds by hand.
  EXPECT_EQ(Entry->Instance(), 6);
  EXPECT_EQ(Entry->Version(), 2);
  // The entry's data is the 36-byte head, an 8-byte embedded header, one 16-byte digest, the tag
  // byte and the file.
  EXPECT_EQ(Entry->DataSize(), 36u + 8 + 16 + 1 + Tiny.size());
  EXPECT_EQ(D[0], 6);
  EXPECT_EQ(D[1], 4);
  // The identifier is the picture's MD5 digest (as md5sum gives it).
  const TBytes Md5 = {0x2e, 0x46, 0xc9, 0x70, 0x72, 0x1a, 0x2e, 0x7b, 0x78, 0x2a, 0x48, 0xe0, 0xe0, 0xa3, 0x77, 0x36};
  EXPECT_EQ(TBytes(D.begin() + 2, D.begin() + 18), Md5);
  // The same identifier appears in the head and again as the embedded record's digest, at 36 + 8 =
  // 44.
  EXPECT_EQ(TBytes(D.begin() + 44, D.begin() + 60), Md5);
  EXPECT_EQ(GetWord(D, 18), 0x00FF);
  EXPECT_EQ(GetLongWord(D, 20), 8u + 16 + 1 + Tiny.size());
  // A new entry starts with no references; each shape that uses it adds one.
  EXPECT_EQ(Entry->References(), 0u);
  // The word at 36 begins the embedded header: version 0 with instance 0x6E0 shifted into the
  // upper bits.
  EXPECT_EQ(GetWord(D, 36), 0x6E0 << 4);
  EXPECT_EQ(GetWord(D, 38), esc::BlipPNG);
  TMemoryStream Out;
  TXlsImgTypes Kind;
  Entry->SaveGraphicToStream(Out, Kind);
  EXPECT_EQ(Out.Bytes(), Tiny);
  EXPECT_EQ(Kind, xli_Png);
  // A bitmap file keeps its bitmap; written out it is the same file again.
  const TBytes Bmp = ReadDataFile("tiny.bmp");
  auto BmpEntry = ConvertGraphicToBSE(Bmp, xli_Bmp, Cache);
  // The bitmap file's 14-byte header is not stored; it is rebuilt on output, which is why the
  // bytes written match the file.
  EXPECT_EQ(BmpEntry->DataSize(), 36u + 8 + 16 + 1 + Bmp.size() - 14);
  TMemoryStream BmpOut;
  BmpEntry->SaveGraphicToStream(BmpOut, Kind);
  EXPECT_EQ(BmpOut.Bytes(), Bmp);
  EXPECT_EQ(Kind, xli_Bmp);
  // Metafiles cannot be made into entries from these bytes and fail with ErrCantConvertMetafile.
  for (TXlsImgTypes Meta : {xli_Emf, xli_Wmf})
    EXPECT_TBR_ERROR(ConvertGraphicToBSE(Tiny, Meta, Cache), ErrCantConvertMetafile);
}

TEST(EscherPictures, AddedPicturesShareEqualEntries) {
  // The WriteExcel workbook holds tiny.png already, shown twice.
  TFixtureBook Book;
  Book.Load(ReadDataFile("drawings-we.biff"));
  TEscherBStoreRecord* Store = Book.Group.Cache().BStore;
  ASSERT_EQ(Store->Count(), 3u);
  TDrawing& D = Book.Sheets[1]->Drawing;
  const TBytes Tiny = ReadDataFile("tiny.png");
  // The sheet already held two pictures, so the new one gets index 2. Because an equal entry
  // exists, the store does not grow and entry 1 gains a reference.
  std::size_t A = D.AddImage(Tiny, xli_Png, {0, 5, 0, 20, 0, 6, 0, 22, 0}, 1, u"Added");
  EXPECT_EQ(A, 2u);
  EXPECT_EQ(Store->Count(), 3u);
  EXPECT_EQ(Store->Entry(1)->References(), 3u);
  EXPECT_EQ(D.ImageName(A), u"Added");
  // The stored anchor's flag comes from the fourth argument rather than the anchor's first field:
  // 1 gave 2 here, 2 gave 3 and 0 gave 0 below.
  EXPECT_EQ(D.GetAnchor(A), (TClientAnchor{2, 5, 0, 20, 0, 6, 0, 22, 0}));
  // A new picture makes a new entry; an empty one shows a blank bitmap.
  std::size_t B = D.AddImage(ReadDataFile("tiny.bmp"), xli_Bmp, {0, 1, 0, 30, 0, 2, 0, 31, 0}, 2, u"");
  std::size_t C = D.AddImage({}, xli_Png, {0, 1, 0, 40, 0, 2, 0, 41, 0}, 0, u"Blank");
  // WriteExcel's bitmap entry has two identifiers and another digest: the
  // bitmap gets an entry of its own, and so does the blank one.
  EXPECT_EQ(Store->Count(), 5u);
  EXPECT_EQ(D.GetAnchor(B).Flag, 3);
  EXPECT_EQ(D.GetAnchor(C).Flag, 0);
  TXlsImgTypes Kind;
  TBytes Blank = PictureBytes(D, C, Kind);
  EXPECT_EQ(Kind, xli_Bmp);
  // The blank picture is a 1×1 bitmap: the 14-byte file header plus 54 bytes, made of a 40-byte
  // header, an 8-byte palette and 4 pixel bytes.
  ASSERT_EQ(Blank.size(), 14u + 54);
  EXPECT_EQ(GetLongWord(Blank, 10), 14u + 40 + 8);
  EXPECT_EQ(GetLongWord(Blank, 14 + 4), 1u);  // 1 pixel wide

  // Saved and read again: the pictures and the store are the same.
  TMemoryStream G, S;
  // The group and drawing are saved, then reloaded into a fresh group, so the store indexes in the
  // drawing must still match the saved store.
  Book.Group.SaveToStream(G);
  D.SaveToStream(S);
  TDrawingGroup G2;
  LoadGroup(G2, G.Bytes());
  TDrawing D2(&G2, TestClientClasses());
  LoadDrawing(D2, S.Bytes());
  // Five pictures: the two from the fixture and the three added.
  ASSERT_EQ(D2.PictureCount(), 5u);
  EXPECT_EQ(PictureBytes(D2, A, Kind), Tiny);
  EXPECT_EQ(PictureBytes(D2, B, Kind), ReadDataFile("tiny.bmp"));
  EXPECT_EQ(PictureBytes(D2, C, Kind), Blank);
  EXPECT_EQ(D2.GetAnchor(A), D.GetAnchor(A));
  EXPECT_EQ(D2.ImageName(A), u"Added");

  // Another picture in place of one, then a blank one; the references follow.
  D.AssignImage(A, ReadDataFile("noise.png"), xli_Png);
  EXPECT_EQ(PictureBytes(D, A, Kind), ReadDataFile("noise.png"));
  // Entry 1 loses the reference that picture A held, 3 → 2.
  EXPECT_EQ(Store->Entry(1)->References(), 2u);
  D.ClearImage(A);
  EXPECT_EQ(PictureBytes(D, A, Kind), Blank);
  // Five entries again after ClearImage, so the noise picture's entry did not stay in the store
  // once the shape moved to the blank picture.
  EXPECT_EQ(Store->Count(), 5u);
  // Index 9 is past the five pictures and fails with an index error.
  EXPECT_TBR_ERROR(D.AssignImage(9, Tiny, xli_Png), "Index out of range");
}

// ---------------------------------------------------------------- notes' shapes

TEST(EscherNotes, AddCopyAndDeleteCommentShapes) {
  TDrawingGroup G;
  TDrawing D(&G, TestClientClasses());
  // The arguments are row, column and text. Object ids are handed out from 1 in order of creation.
  int A = D.AddNewComment(4, 2, u"first");
  int B = D.AddNewComment(0, 255, u"Ελληνικά");
  EXPECT_EQ(A, 1);
  EXPECT_EQ(B, 2);
  EXPECT_EQ(D.ObjText(A), u"first");
  EXPECT_EQ(D.ObjText(B), u"Ελληνικά");
  // An id with no object gives empty text rather than an error.
  EXPECT_EQ(D.ObjText(99), u"");
  // The copy's anchor is shifted 10 rows and 1 column. It gets the next object id (3) and a shape
  // id of its own.
  int C = D.CopyObject(A, 10, 1);
  EXPECT_EQ(C, 3);
  EXPECT_EQ(D.ObjText(C), u"first");
  auto AnchorOf = [&](int Id) { return D.FindObjShape(Id)->ClientAnchor()->GetAnchor(); };
  EXPECT_EQ(AnchorOf(C).Row1, AnchorOf(A).Row1 + 10);
  EXPECT_EQ(AnchorOf(C).Col1, AnchorOf(A).Col1 + 1);
  EXPECT_NE(D.FindObjShape(C)->SP()->ShapeId(), D.FindObjShape(A)->SP()->ShapeId());
  D.DeleteObject(A);
  EXPECT_EQ(D.FindObjShape(A), nullptr);
  // Deleting an id that is already gone fails with ErrLoadingEscher.
  EXPECT_TBR_ERROR(D.DeleteObject(A), ErrLoadingEscher);
  // Rows run 0..65535 and columns 0..255; values outside those ranges fail with the value named in
  // the message.
  EXPECT_TBR_ERROR(D.AddNewComment(65536, 0, u"x"), "Invalid Row (65536)");
  EXPECT_TBR_ERROR(D.AddNewComment(0, 256, u"x"), "Invalid Column (256)");

  // Saved and read again, the notes' shapes and texts are there.
  TMemoryStream Out;
  D.SaveToStream(Out);
  EXPECT_EQ(D.TotalSize(), Out.Size());
  TDrawing E(&G, TestClientClasses());
  LoadDrawing(E, Out.Bytes());
  EXPECT_EQ(E.ObjText(B), u"Ελληνικά");
  EXPECT_EQ(E.ObjText(C), u"first");
  // Ids 2 and 3 remain after A was deleted, so the highest id read back is 3.
  EXPECT_EQ(E.Cache().MaxObjId, 3);
  EXPECT_EQ(E.PictureCount(), 0u);

  TDrawing Copy(&G, TestClientClasses());
  // The copy saves the same bytes, shape ids and object ids included.
  Copy.CopyFrom(E);
  EXPECT_EQ(Copy.ObjText(C), u"first");
  TMemoryStream Again;
  Copy.SaveToStream(Again);
  EXPECT_EQ(Again.Bytes(), Out.Bytes());
}

TEST(EscherNotes, AnchorsFollowRowEdits) {
  TDrawingGroup G;
  TDrawing D(&G, TestClientClasses());
  int A = D.AddNewComment(10, 3, u"a");  // anchored rows 9..13, columns 4..6, flags 3: stays
  TClientAnchor Before = D.FindObjShape(A)->ClientAnchor()->GetAnchor();
  TSheetInfo Here{0, 0};
  // Rows 5 and 6 are inserted above the note, but its flag keeps the anchor where it is.
  D.ArrangeInsertRowsAndCols(5, 2, 0, 0, Here);
  EXPECT_EQ(D.FindObjShape(A)->ClientAnchor()->GetAnchor(), Before);

  struct {
    const char* What;
    TClientAnchor Start;
    int RowPos, RowCount, ColPos, ColCount;
    TClientAnchor End;
  } Cases[] = {
      {"move and size: corners below move", {0, 1, 5, 10, 5, 2, 5, 20, 5}, 15, 3, 0, 0, {0, 1, 5, 10, 5, 2, 5, 23, 5}},
      {"move only: the last corner follows the first", {2, 1, 5, 10, 5, 2, 5, 20, 5}, 5, 3, 0, 0,
       {2, 1, 5, 13, 5, 2, 5, 23, 5}},
      {"deleted rows above: corner lands on the band", {0, 1, 5, 10, 5, 2, 5, 20, 5}, 8, -5, 0, 0,
       {0, 1, 5, 8, 0, 2, 5, 15, 5}},
      {"columns clamp at 255", {0, 250, 5, 1, 0, 254, 5, 2, 0}, 0, 0, 100, 10, {0, 255, 5, 1, 0, 255, 5, 2, 0}},
      {"nothing inserted", {0, 1, 0, 1, 0, 2, 0, 2, 0}, 0, 0, 0, 0, {0, 1, 0, 1, 0, 2, 0, 2, 0}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    TDrawing E(&G, TestClientClasses());
    int Id = E.AddNewComment(1, 1, u"x");
    TEscherClientAnchorRecord* R = E.FindObjShape(Id)->ClientAnchor();
    R->SetAnchor(C.Start);
    E.ArrangeInsertRowsAndCols(C.RowPos, C.RowCount, C.ColPos, C.ColCount, Here);
    EXPECT_EQ(R->GetAnchor(), C.End);
  }

  // An insertion in another sheet moves nothing.
  TDrawing Other(&G, TestClientClasses());
  int O = Other.AddNewComment(1, 1, u"x");
  Other.FindObjShape(O)->ClientAnchor()->SetAnchor({0, 1, 0, 5, 0, 2, 0, 6, 0});
  // The sheet info names another sheet, so neither the rows nor the columns of this drawing move.
  Other.ArrangeInsertRowsAndCols(0, 3, 0, 3, TSheetInfo{0, 1});
  EXPECT_EQ(Other.FindObjShape(O)->ClientAnchor()->GetAnchor(), (TClientAnchor{0, 1, 0, 5, 0, 2, 0, 6, 0}));

  // Deleting rows removes the shapes that lie inside them.
  TDrawing F(&G, TestClientClasses());
  int Inside = F.AddNewComment(20, 0, u"in");   // rows 19..23
  int Outside = F.AddNewComment(40, 0, u"out");  // rows 39..43, made to move with the cells
  F.FindObjShape(Outside)->ClientAnchor()->SetAnchor({0, 1, 0, 39, 0, 3, 0, 43, 0});
  // Deleting rows 18..27 removes the note lying within them and moves the one on row 39 up by 10
  // to 29.
  F.DeleteRowsAndCols(18, 10, 0, 0, Here);
  EXPECT_EQ(F.FindObjShape(Inside), nullptr);
  ASSERT_NE(F.FindObjShape(Outside), nullptr);
  EXPECT_EQ(F.FindObjShape(Outside)->ClientAnchor()->GetAnchor().Row1, 29);
}

// ---------------------------------------------------------------- mutations

// The fixtures' streams changed at random: loading, reading every picture,
// note and link, and saving either works or fails with the reader's error.
TEST(XlsDrawingFixture, SeededMutations) {
  // A fixed seed makes every run apply the same mutations.
  std::mt19937 Rng(19);
  for (const char* Name : {"drawings-we.biff", "drawings-lo.biff"}) {
    const TBytes Original = ReadDataFile(Name);
    ASSERT_FALSE(Original.empty());
    for (int Round = 0; Round < 300; ++Round) {
      TBytes Bytes = Original;
      // Each round makes 1 to 8 changes to a fresh copy of the fixture.
      int Changes = 1 + static_cast<int>(Rng() % 8);
      for (int i = 0; i < Changes; ++i) {
        std::size_t At = Rng() % Bytes.size();
        // A change either writes a random byte, flips one bit, or sets the byte to 0xFF or 0x00.
        switch (Rng() % 3) {
          case 0: Bytes[At] = static_cast<std::uint8_t>(Rng()); break;
          case 1: Bytes[At] ^= static_cast<std::uint8_t>(1u << (Rng() % 8)); break;
          default: Bytes[At] = (Rng() % 2) ? 0xFF : 0x00; break;
        }
      }
      // Any ETbrError from loading or saving ends the round quietly. Any other exception, or a
      // crash, fails the test.
      try {
        TFixtureBook Book;
        Book.Load(Bytes);
        TMemoryStream Out;
        Book.Group.SaveToStream(Out);
        for (const auto& S : Book.Sheets) {
          for (std::size_t i = 0; i < S->Drawing.PictureCount(); ++i) {
            S->Drawing.GetAnchor(i);
            S->Drawing.ImageName(i);
            TXlsImgTypes Kind;
            try {
              // A failing picture is caught here so the remaining pictures and the sheet's other
              // parts are still exercised.
              S->Drawing.SaveImageToStream(i, Out, Kind);
            } catch (const ETbrError&) {
            }
          }
          // Rows with no notes come back null and are skipped.
          for (std::size_t r = 0; r < S->Notes.RowCount(); ++r)
            if (TNoteRecordList* Row = S->Notes.Row(r))
              for (std::size_t i = 0; i < Row->Count(); ++i) Row->Items(i)->GetText();
          S->Notes.SaveToStream(Out);
          S->Ranges.SaveToStream(Out);
          S->HBreaks.SaveToStream(Out);
          S->VBreaks.SaveToStream(Out);
          for (std::size_t i = 0; i < S->Links.Count(); ++i) {
            // Errors from one link's properties are caught so the following links and the saves
            // still run.
            try {
              S->Links[i]->GetProperties();
            } catch (const ETbrError&) {
            }
          }
          S->Drawing.SaveToStream(Out);
          S->Links.SaveToStream(Out);
        }
      } catch (const ETbrError&) {
      }
    }
  }
}
