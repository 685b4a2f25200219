/*
 * Tests the BIFF record loader: reading headers, loading each record through a class table,
 * gathering CONTINUE records into a chain behind the record they extend, and attaching follower
 * records (ARRAY or TABLE to a formula, SCREENTIP to a hyperlink). The test classes are registered
 * over the base classes in one shared table, and LoadAll and LoadError drive the loader over whole
 * streams. Failing cases compare error texts. The last two tests check that a TRecordStream,
 * reading in place or through a small moving window over another stream, yields exactly what a
 * memory stream does.
 */
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "TbrTestSupport.h"
#include "UXlsRecordLoader.h"

using namespace tbrtest;

namespace {

// Stand-ins for the formula and hyperlink classes, which take followers.
class TTestFormula : public TCellRecord {
public:
  TTestFormula(std::uint16_t Id, TRecordData Data) : TCellRecord(Id, std::move(Data)) {}
  TBR_RECORD_CLONE(TTestFormula)
  bool TakesFollower(std::uint16_t Id) const override { return Id == xlr::TABLE || Id == xlr::ARRAY; }
  // Wraps each follower in a shared_ptr and appends it, so a formula keeps every ARRAY or TABLE in
  // load order; each follower keeps its own CONTINUE chain.
  void AttachFollower(std::unique_ptr<TBaseRecord> F) override { Followers.push_back(std::shared_ptr<TBaseRecord>(std::move(F))); }
  // Returning true lets a STRING record come right after this formula without the loader failing
  // ("STRING after FORMULA" in FollowersInTheWrongPlaceFail).
  bool AcceptsStringRecord() const override { return true; }
  std::vector<std::shared_ptr<TBaseRecord>> Followers;
};

// Takes only a SCREENTIP as follower and holds just one; a second SCREENTIP would replace the
// first in Tip.
class TTestLink : public TBaseRecord {
public:
  TTestLink(std::uint16_t Id, TRecordData Data) : TBaseRecord(Id, std::move(Data)) {}
  TBR_RECORD_CLONE(TTestLink)
  bool TakesFollower(std::uint16_t Id) const override { return Id == xlr::SCREENTIP; }
  void AttachFollower(std::unique_ptr<TBaseRecord> F) override { Tip = std::shared_ptr<TBaseRecord>(std::move(F)); }
  std::shared_ptr<TBaseRecord> Tip;
};

// Array and table records accept a STRING record after them.
class TTestArray : public TBaseRecord {
public:
  // Registered for both ARRAY and TABLE so a STRING right after either of them loads.
  TTestArray(std::uint16_t Id, TRecordData Data) : TBaseRecord(Id, std::move(Data)) {}
  TBR_RECORD_CLONE(TTestArray)
  bool AcceptsStringRecord() const override { return true; }
};

// Built once on first use: the base classes first, then FORMULA, HLINK, ARRAY and TABLE overridden
// by the test classes, and NUMBER and BLANK as TCellRecord, so NUMBER takes no followers and a
// 3-byte BLANK is refused in Refusals.
const TRecordClassTable& TestClasses() {
  static const TRecordClassTable Table = [] {
    TRecordClassTable T;
    RegisterXlsBaseRecordClasses(T);
    T.Register<TTestFormula>(xlr::FORMULA);
    T.Register<TTestLink>(xlr::HLINK);
    T.Register<TTestArray>(xlr::ARRAY);
    T.Register<TTestArray>(xlr::TABLE);
    T.Register<TCellRecord>(xlr::NUMBER);
    T.Register<TCellRecord>(xlr::BLANK);
    return T;
  }();
  return Table;
}

// Loads every record of the bytes.
std::vector<std::unique_ptr<TBaseRecord>> LoadAll(const TBytes& Bytes, const TRecordClassTable& Classes = TestClasses()) {
  // Loads records until ReadRecordHeader finds no full header; any loader error propagates to the
  // caller.
  auto S = StreamOf(Bytes);
  std::vector<std::unique_ptr<TBaseRecord>> Records;
  TRecordHeader H;
  while (ReadRecordHeader(*S, H)) Records.push_back(LoadRecord(*S, H, Classes));
  return Records;
}

// Returns the text of the error thrown while loading, or "(no failure)" when loading completes, as
// the table in FollowersInTheWrongPlaceFail compares.
std::string LoadError(const TBytes& Bytes) {
  return ErrorText([&] { LoadAll(Bytes); });
}

}  // namespace

// An empty record still counts its 4-byte header in TotalSize, and loading it must not read into
// the next header.
TEST(XlsLoader, EmptyRecordAndEndOfStream) {
  auto S = StreamOf(Concat({RecordBytes(0x1002, {}), RecordBytes(0x0004, {7})}));
  TRecordHeader H;
  ASSERT_TRUE(ReadRecordHeader(*S, H));
  auto A = LoadRecord(*S, H, TestClasses());
  EXPECT_EQ(A->DataSize(), 0u);
  EXPECT_EQ(A->TotalSize(), 4);
  EXPECT_EQ(S->Position(), 4) << "left at the next header";
  ASSERT_TRUE(ReadRecordHeader(*S, H));
  auto B = LoadRecord(*S, H, TestClasses());
  EXPECT_EQ(B->Data()[0], 7);
  EXPECT_FALSE(ReadRecordHeader(*S, H));
}

// The stream ends with 2 stray bytes after a 5-byte record (4 header + 1 data). Neither the
// loader, looking for a CONTINUE, nor ReadRecordHeader may consume them: the position stays at 5
// both times.
TEST(XlsLoader, PartialHeaderIsPutBack) {
  auto S = StreamOf(Concat({RecordBytes(0x1002, {1}), {0x3C, 0x00}}));
  TRecordHeader H;
  ASSERT_TRUE(ReadRecordHeader(*S, H));
  auto R = LoadRecord(*S, H, TestClasses());
  EXPECT_EQ(R->Continue(), nullptr);
  EXPECT_EQ(S->Position(), 5);
  EXPECT_FALSE(ReadRecordHeader(*S, H));
  EXPECT_EQ(S->Position(), 5);
}

// Three CONTINUE records, one of them empty, become three links behind the formula. TotalSize = 4
// headers × 4 + 22 formula bytes + 1 + 0 + 2 = 41, and the NUMBER after them is a record of its
// own.
TEST(XlsLoader, ContinueRecordsFormAChain) {
  auto Records = LoadAll(Concat({RecordBytes(xlr::FORMULA, TBytes(22)), RecordBytes(xlr::CONTINUE, {1}),
                                 RecordBytes(xlr::CONTINUE, {}), RecordBytes(xlr::CONTINUE, {2, 3}),
                                 RecordBytes(xlr::NUMBER, TBytes(14))}));
  ASSERT_EQ(Records.size(), 2u);
  const TBaseRecord* F = Records[0].get();
  EXPECT_NE(dynamic_cast<const TTestFormula*>(F), nullptr);
  int Links = 0;
  for (const TBaseRecord* L = F->Continue(); L; L = L->Continue()) {
    EXPECT_NE(dynamic_cast<const TContinueRecord*>(L), nullptr);
    ++Links;
  }
  EXPECT_EQ(Links, 3);
  EXPECT_EQ(F->TotalSize(), 4 * 4 + 22 + 3);
  EXPECT_EQ(Records[1]->Id(), xlr::NUMBER);
}

// Eight stream records load as four: the first FORMULA takes the ARRAY together with the ARRAY's
// CONTINUE, the second takes the TABLE, the STRING stands alone and the HLINK takes the SCREENTIP.
TEST(XlsLoader, FollowersOfFormulasAndHyperlinks) {
  auto Records = LoadAll(Concat({RecordBytes(xlr::FORMULA, TBytes(22)), RecordBytes(xlr::ARRAY, {1, 2}),
                                 RecordBytes(xlr::CONTINUE, {3}), RecordBytes(xlr::FORMULA, TBytes(22)),
                                 RecordBytes(xlr::TABLE, TBytes(16)), RecordBytes(xlr::STRING, {1, 0, 0, 'x'}),
                                 RecordBytes(xlr::HLINK, {5}), RecordBytes(xlr::SCREENTIP, {6})}));
  ASSERT_EQ(Records.size(), 4u);
  auto* F = dynamic_cast<TTestFormula*>(Records[0].get());
  ASSERT_NE(F, nullptr);
  ASSERT_EQ(F->Followers.size(), 1u);
  EXPECT_EQ(F->Followers[0]->Id(), xlr::ARRAY);
  // The CONTINUE belongs to the ARRAY's chain, so the formula's own chain stays empty.
  ASSERT_NE(F->Followers[0]->Continue(), nullptr) << "the follower keeps its own chain";
  EXPECT_EQ(F->Continue(), nullptr);
  auto* G = dynamic_cast<TTestFormula*>(Records[1].get());
  ASSERT_NE(G, nullptr);
  ASSERT_EQ(G->Followers.size(), 1u);
  EXPECT_EQ(G->Followers[0]->Id(), xlr::TABLE);
  // The STRING record is returned on its own, for the worksheet to handle.
  auto* S = dynamic_cast<TStringRecord*>(Records[2].get());
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->Value(), u"x");
  auto* L = dynamic_cast<TTestLink*>(Records[3].get());
  ASSERT_NE(L, nullptr);
  ASSERT_NE(L->Tip, nullptr);
  EXPECT_EQ(L->Tip->Id(), xlr::SCREENTIP);
}

// A follower must come right after a record that takes it: a CONTINUE in between, an ARRAY taken
// by a formula, or a class that refuses it makes the load fail. A TABLE or STRING at the very
// start of the stream loads.
TEST(XlsLoader, FollowersInTheWrongPlaceFail) {
  const TBytes Number = RecordBytes(xlr::NUMBER, TBytes(14));
  const TBytes Formula = RecordBytes(xlr::FORMULA, TBytes(22));
  struct {
    const char* Name;
    TBytes Stream;
    bool Ok;
  } Cases[] = {
      {"TABLE after NUMBER", Concat({Number, RecordBytes(xlr::TABLE, TBytes(16))}), false},
      {"ARRAY after NUMBER", Concat({Number, RecordBytes(xlr::ARRAY, TBytes(12))}), false},
      {"SCREENTIP after NUMBER", Concat({Number, RecordBytes(xlr::SCREENTIP, {1})}), false},
      {"SCREENTIP after FORMULA", Concat({Formula, RecordBytes(xlr::SCREENTIP, {1})}), false},
      {"TABLE first", RecordBytes(xlr::TABLE, TBytes(16)), true},
      {"STRING after NUMBER", Concat({Number, RecordBytes(xlr::STRING, {0, 0, 0})}), false},
      {"STRING after FORMULA", Concat({Formula, RecordBytes(xlr::STRING, {0, 0, 0})}), true},
      {"STRING after ARRAY", Concat({RecordBytes(xlr::ARRAY, {1}), RecordBytes(xlr::STRING, {0, 0, 0})}), true},
      {"STRING after the ARRAY of a FORMULA", Concat({Formula, RecordBytes(xlr::ARRAY, {1}), RecordBytes(xlr::STRING, {0, 0, 0})}), true},
      {"STRING after ARRAY and CONTINUE", Concat({RecordBytes(xlr::ARRAY, {1}), RecordBytes(xlr::CONTINUE, {}), RecordBytes(xlr::STRING, {0, 0, 0})}), false},
      {"STRING after FORMULA and CONTINUE", Concat({Formula, RecordBytes(xlr::CONTINUE, {}), RecordBytes(xlr::STRING, {0, 0, 0})}), false},
      {"TABLE after FORMULA and CONTINUE", Concat({Formula, RecordBytes(xlr::CONTINUE, {}), RecordBytes(xlr::TABLE, TBytes(16))}), false},
      {"TABLE after the ARRAY of a FORMULA", Concat({Formula, RecordBytes(xlr::ARRAY, {1}), RecordBytes(xlr::TABLE, TBytes(16))}), false},
      {"STRING first", RecordBytes(xlr::STRING, {0, 0, 0}), true},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(LoadError(C.Stream), C.Ok ? "(no failure)" : "Error reading Excel records. File invalid") << C.Name;
}

// An id with no registered class loads as a plain TBaseRecord with its CONTINUE chain, and saving
// the records gives back the input bytes exactly.
TEST(XlsLoader, UnknownRecordsAreKeptAsRead) {
  TBytes Bytes = Concat({RecordBytes(0x1002, {1, 2, 3, 4}), RecordBytes(0x0867, {5}), RecordBytes(xlr::CONTINUE, {6})});
  auto Records = LoadAll(Bytes);
  ASSERT_EQ(Records.size(), 2u);
  const TBaseRecord& First = *Records[0];
  EXPECT_EQ(typeid(First), typeid(TBaseRecord));
  TMemoryStream Out;
  for (const auto& R : Records) R->SaveToStream(Out);
  EXPECT_EQ(Out.Bytes(), Bytes);
}

// Each of these ids loads as a TIgnoreRecord whose TotalSize is 0, so it adds nothing when records
// are written back.
TEST(XlsLoader, DroppedRecords) {
  for (std::uint16_t Id : {xlr::XCT, xlr::CRN, xlr::DBCELL, xlr::MSODRAWINGSELECTION, xlr::EXTSST, xlr::RECALCID, xlr::INDEX}) {
    auto Records = LoadAll(RecordBytes(Id, {1, 2}));
    ASSERT_EQ(Records.size(), 1u);
    EXPECT_NE(dynamic_cast<TIgnoreRecord*>(Records[0].get()), nullptr) << Id;
    EXPECT_EQ(Records[0]->TotalSize(), 0);
  }
}

// FILEPASS gives the password message; a header declaring 5 data bytes with only 2 present, and a
// header after a CONTINUE declaring 9 bytes with none, give the invalid-file message; a 3-byte
// BLANK is refused by its class.
TEST(XlsLoader, Refusals) {
  EXPECT_EQ(LoadError(Concat({RecordBytes(0x1002, {}), RecordBytes(xlr::FILEPASS, TBytes(54))})),
            "File is password protected");
  EXPECT_EQ(LoadError(Concat({RecordBytes(0x1002, {}), {0x02, 0x10, 5, 0, 1, 2}})),
            "Error reading Excel records. File invalid");
  EXPECT_EQ(LoadError(RecordBytes(xlr::BLANK, {1, 2, 3})), "Record with ID 0x201 is invalid");
  EXPECT_EQ(LoadError(Concat({RecordBytes(xlr::FORMULA, TBytes(22)), RecordBytes(xlr::CONTINUE, {1}), {0x3C, 0, 9, 0}})),
            "Error reading Excel records. File invalid");
}

// Registering the same class for an id again is allowed, a different class for it is a logical
// error. An id with no class gives Find null, while Create still returns a plain TBaseRecord.
TEST(XlsLoader, ClassTable) {
  TRecordClassTable T;
  T.Register<TCellRecord>(xlr::BLANK);
  T.Register<TCellRecord>(xlr::BLANK);  // the same again is harmless
  EXPECT_TBR_ERROR(T.Register<TBaseRowColRecord>(xlr::BLANK), "Tabrune: Logical Error");
  EXPECT_EQ(T.Find(xlr::NUMBER), nullptr);
  EXPECT_NE(dynamic_cast<TCellRecord*>(T.Create(xlr::BLANK, TBytes(6)).get()), nullptr);
  const auto Number = T.Create(xlr::NUMBER, TBytes(6));
  const TBaseRecord& NumberRecord = *Number;
  EXPECT_EQ(typeid(NumberRecord), typeid(TBaseRecord));
  // CONTINUE always makes a TContinueRecord.
  EXPECT_NE(dynamic_cast<TContinueRecord*>(T.Create(xlr::CONTINUE, {}).get()), nullptr);

  // The program's table holds the framework's classes.
  const TRecordClassTable& Program = RecordClasses();
  EXPECT_NE(dynamic_cast<TStringRecord*>(Program.Create(xlr::STRING, TBytes(3)).get()), nullptr);
  EXPECT_NE(dynamic_cast<TIgnoreRecord*>(Program.Create(xlr::DBCELL, {}).get()), nullptr);
  EXPECT_TBR_ERROR(Program.Create(xlr::FILEPASS, {}), "File is password protected");
}

// One record followed by a million empty CONTINUE records must load into a single chain and be
// freed by R.reset(). TotalSize = 4 × (1000000 + 1) headers + 2 data bytes, and the next header
// read is the EOF.
TEST(XlsLoader, MillionContinueRecordsLoadAndFree) {
  const int Links = 1000000;
  TBytes Bytes = RecordBytes(0x0013, {1, 2});  // a record no class reads
  Bytes.reserve(Bytes.size() + 4 * Links + 8);
  for (int i = 0; i < Links; ++i) Append(Bytes, RecordBytes(xlr::CONTINUE, {}));
  Append(Bytes, RecordBytes(xlr::EOF_, {}));
  auto S = StreamOf(Bytes);
  TRecordHeader H;
  ASSERT_TRUE(ReadRecordHeader(*S, H));
  auto R = LoadRecord(*S, H);
  EXPECT_EQ(R->TotalSize(), 4LL * (Links + 1) + 2);
  ASSERT_TRUE(ReadRecordHeader(*S, H));
  EXPECT_EQ(H.Id, xlr::EOF_);
  R.reset();
}

namespace {

// What loading every record of a stream gives: each record's class, id,
// sizes and followers, the error that ended it, and where the stream stopped.
std::string Outcome(TStream& S) {
  std::string Out;
  try {
    TRecordHeader H;
    while (ReadRecordHeader(S, H)) {
      auto R = LoadRecord(S, H, TestClasses());
      const TBaseRecord& Loaded = *R;
      // typeid names are compiler-specific, but both sides of each comparison come from the same
      // program, so they match.
      Out += std::string(typeid(Loaded).name()) + " " + std::to_string(R->Id()) + " " + std::to_string(R->TotalSize());
      auto AddBytes = [&Out](const TBaseRecord& Record) {
        for (std::uint8_t B : Record.Data()) Out += " " + std::to_string(B);
      };
      AddBytes(*R);
      for (const TBaseRecord* L = R->Continue(); L; L = L->Continue()) {
        Out += " +" + std::to_string(L->DataSize());
        AddBytes(*L);
      }
      if (auto* F = dynamic_cast<TTestFormula*>(R.get()))
        for (const auto& G : F->Followers) Out += " follower " + std::to_string(G->Id());
      if (auto* L = dynamic_cast<TTestLink*>(R.get()); L && L->Tip) Out += " tip";
      Out += "; ";
    }
  } catch (const std::exception& E) {
    // Any std::exception ends the listing with its message, and the final position is added after
    // it, so a failing case must fail the same way and stop at the same place in every stream.
    Out += std::string("error: ") + E.what() + "; ";
  }
  return Out + "at " + std::to_string(S.Position());
}

}  // namespace

// Each case is listed once from a memory stream; the in-place TRecordStream and the windowed ones,
// from 1 byte up to 1 << 18, must give the same text. The cases cover stray trailing bytes, chains
// with followers, misplaced followers, truncated records, refusals, and an empty stream.
TEST(XlsLoader, RecordsReadInPlaceAreThoseReadThroughAStream) {
  const TBytes Cases[] = {
      Concat({RecordBytes(0x1002, {}), RecordBytes(0x0004, {7}), {0x3C, 0x00}}),
      Concat({RecordBytes(xlr::FORMULA, TBytes(22)), RecordBytes(xlr::CONTINUE, {1}), RecordBytes(xlr::CONTINUE, {}),
              RecordBytes(xlr::ARRAY, TBytes(14)), RecordBytes(xlr::CONTINUE, {2, 3}), RecordBytes(xlr::STRING, {0, 0, 0}),
              RecordBytes(xlr::NUMBER, TBytes(14))}),
      Concat({RecordBytes(xlr::HLINK, TBytes(30)), RecordBytes(xlr::SCREENTIP, TBytes(10)), RecordBytes(xlr::EOF_, {})}),
      Concat({RecordBytes(xlr::NUMBER, TBytes(14)), RecordBytes(xlr::ARRAY, TBytes(14))}),
      Concat({RecordBytes(xlr::NUMBER, TBytes(14)), RecordBytes(xlr::STRING, TBytes(3))}),
      Concat({RecordBytes(0x1002, {}), {0x02, 0x10, 5, 0, 1, 2}}),
      Concat({RecordBytes(xlr::FORMULA, TBytes(22)), RecordBytes(xlr::CONTINUE, {1}), {0x3C, 0, 9, 0}}),
      RecordBytes(xlr::BLANK, {1, 2, 3}),
      Concat({RecordBytes(0x1002, {}), RecordBytes(xlr::FILEPASS, TBytes(54))}),
      Concat({RecordBytes(0x1002, {1, 2, 3, 4, 5, 6, 7}), RecordBytes(xlr::CONTINUE, {8, 9, 10}),
              RecordBytes(0x1003, {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}), RecordBytes(0x1004, {22})}),
      {},
  };
  for (const TBytes& Bytes : Cases) {
    auto Memory = StreamOf(Bytes);
    const std::string Expected = Outcome(*Memory);
    TRecordStream InPlace(Bytes);
    EXPECT_EQ(Outcome(InPlace), Expected);
    // Through a window over another stream that moves on as records are
    // read, however small: records and peeked headers cross its end.
    for (std::size_t Window : {1, 3, 5, 8, 1 << 18}) {
      auto Source = StreamOf(Bytes);
      TRecordStream Windowed(*Source, Window);
      EXPECT_EQ(Outcome(Windowed), Expected) << "window " << Window;
    }
  }
}

// Each step runs on the memory stream first, then on both record streams. Streams keep their
// position between steps, so the sequence checks size, partial reads, seeks before the start and
// past the end, and reads at the end, each against the memory stream.
TEST(XlsLoader, RecordStreamReadsLikeAMemoryStream) {
  const TBytes Bytes{1, 2, 3, 4, 5};
  auto Memory = StreamOf(Bytes);
  TRecordStream InPlace(Bytes);
  auto Source = StreamOf(Bytes);
  TRecordStream Windowed(*Source, 2);
  auto Both = [&](auto Step) {
    const auto Expected = Step(*Memory);
    EXPECT_EQ(Step(InPlace), Expected);
    EXPECT_EQ(Step(Windowed), Expected);
  };
  Both([](TStream& S) { return S.Size(); });
  Both([](TStream& S) {
    std::uint8_t B[3] = {};
    return std::to_string(S.Read(B, 3)) + ":" + std::to_string(B[0]) + std::to_string(B[2]);
  });
  Both([](TStream& S) { return S.Seek(-1, TSeekOrigin::soCurrent); });
  Both([](TStream& S) { return S.Seek(-10, TSeekOrigin::soCurrent); });
  Both([](TStream& S) { return S.Seek(2, TSeekOrigin::soEnd); });
  Both([](TStream& S) {
    std::uint8_t B[3] = {};
    return S.Read(B, 3);
  });
  Both([](TStream& S) { return S.Seek(-1, TSeekOrigin::soEnd); });
  Both([](TStream& S) {
    std::uint8_t B[3] = {};
    return S.Read(B, 3) * 10 + B[0];
  });
  Both([](TStream& S) { return S.Seek(0, TSeekOrigin::soBeginning); });
  Both([](TStream& S) {
    std::uint8_t B[7] = {};
    return S.Read(B, 7) * 10 + B[4];
  });
  std::uint8_t B = 9;
  EXPECT_EQ(InPlace.Write(&B, 1), 0) << "the bytes are only read";
  EXPECT_EQ(Windowed.Write(&B, 1), 0);
}
