// A workbook stream written by a real spreadsheet program, its records as
// python3-xlrd lists them (tests/data/make-tabrune-fixtures).
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "TbrTestSupport.h"
#include "UXlsRecordLoader.h"

using namespace tbrtest;

namespace {

TBytes ReadFixture(const std::string& Name) {
  std::ifstream F(std::string(QB_TEST_DATA) + "/tabrune/" + Name, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(F), {});
}

struct TListed {
  std::int64_t Offset;
  std::uint16_t Id;
  std::size_t Size;
};

std::vector<TListed> ReadListing() {
  std::ifstream F(std::string(QB_TEST_DATA) + "/tabrune/book.records");
  std::vector<TListed> Out;
  std::string Line;
  while (std::getline(F, Line)) {
    if (Line.empty() || Line[0] == '#') continue;
    std::istringstream In(Line);
    TListed L;
    unsigned Id;
    In >> L.Offset >> std::hex >> Id >> std::dec >> L.Size;
    L.Id = static_cast<std::uint16_t>(Id);
    Out.push_back(L);
  }
  return Out;
}

}  // namespace

TEST(XlsFixture, RecordsMatchTheListing) {
  TBytes Stream = ReadFixture("book.biff");
  std::vector<TListed> Listed = ReadListing();
  ASSERT_FALSE(Stream.empty());
  ASSERT_GT(Listed.size(), 50u);

  auto S = StreamOf(Stream);
  std::vector<std::unique_ptr<TBaseRecord>> Records;
  TRecordHeader H;
  while (ReadRecordHeader(*S, H)) Records.push_back(LoadRecord(*S, H));
  EXPECT_EQ(S->Position(), static_cast<std::int64_t>(Stream.size()));

  // Every listed record is a loaded record or a link of its chain, in order.
  std::size_t k = 0;
  TMemoryStream Expected;
  int Chains = 0;
  for (const auto& R : Records) {
    bool Dropped = dynamic_cast<TIgnoreRecord*>(R.get()) != nullptr;
    for (const TBaseRecord* Link = R.get(); Link; Link = Link->Continue(), ++k) {
      ASSERT_LT(k, Listed.size());
      EXPECT_EQ(Link->Id(), Listed[k].Id) << "record " << k;
      EXPECT_EQ(Link->DataSize(), Listed[k].Size) << "record " << k;
      if (Link != R.get()) ++Chains;
      if (Dropped) continue;
      TBytes Bytes(Stream.begin() + Listed[k].Offset, Stream.begin() + Listed[k].Offset + 4 + Listed[k].Size);
      if (Link->Id() == xlr::FORMULA) {
        // A formula keeps its result and asks to be calculated on load.
        Bytes[4 + 14] |= 0x02;
        std::fill(Bytes.begin() + 4 + 16, Bytes.begin() + 4 + 20, 0);
      }
      WriteRecordBytes(Expected, Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
    }
  }
  EXPECT_EQ(k, Listed.size());
  EXPECT_GE(Chains, 1) << "the long text continues its shared string table";

  // Written back, the stream is the same bytes less the dropped records
  // (and the formulas' calculation flags).
  TMemoryStream Out;
  std::int64_t Total = 0;
  for (const auto& R : Records) {
    R->SaveToStream(Out);
    Total += R->TotalSize();
  }
  EXPECT_EQ(Out.Bytes(), Expected.Bytes());
  EXPECT_EQ(Total, Out.Size());
}

// The loader and the string readers on damaged copies of the fixture: no
// crash, hang or unbounded allocation, only clean failures.
TEST(XlsFixture, SeededMutations) {
  const TBytes Original = ReadFixture("book.biff");
  ASSERT_FALSE(Original.empty());
  std::mt19937 Random(20240516);
  for (int Round = 0; Round < 300; ++Round) {
    TBytes Bytes = Original;
    MutateBytes(Bytes, Random);
    auto S = StreamOf(Bytes);
    try {
      TRecordHeader H;
      while (ReadRecordHeader(*S, H)) {
        auto R = LoadRecord(*S, H);
        // Read whatever strings the data might hold.
        for (std::size_t Off = 0; Off < R->DataSize(); Off += 7) {
          const TBaseRecord* Cur = R.get();
          std::size_t Pos = Off;
          try {
            ReadBiffStringAcross(Cur, Pos, (Off & 1) != 0);
          } catch (const ETbrError&) {
          }
          std::u16string T;
          try {
            ReadBiffString((Off & 2) != 0, R->Data(), Off, T);
          } catch (const ETbrError&) {
          }
        }
        TMemoryStream Out;
        R->SaveToStream(Out);
        EXPECT_EQ(Out.Size(), R->TotalSize());
      }
    } catch (const ETbrError&) {
    }
  }
}
