// Damaged workbooks: every record of the fixtures cut short in turn, files
// cut at every 512-byte boundary, and seeded random damage. Whatever the
// damage, a load ends in a workbook or in a clear failure (run under the
// sanitizers, that also means no bad memory access).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <typeinfo>

#include "CompoundFile.h"
#include "TbrBookBuilder.h"
#include "TbrWorkbookFixture.h"
#include "UXlsRecordLoader.h"

using namespace tbrtest;

namespace {

const char* const Streams[] = {"book.biff", "cells-lo.biff", "drawings-we.biff", "drawings-lo.biff",
                               "formulas-lo.biff", "formats.biff"};
const char* const Files[] = {"book-charts.xls",
                             "book-lo.xls",
                             // drawings laid out in other ways
                             "salvage/drawing-continue-chart.xls",
                             "salvage/drawing-continue-after-runs.xls",
                             "salvage/drawing-container-version0.xls",
                             // shared-string tables and compound-file headers that miscount
                             "salvage/sst-count-larger.xls",
                             "salvage/sst-count-smaller.xls",
                             "salvage/sst-string-cut.xls",
                             "salvage/compound-minifat-count.xls"};

// The workbook files read with parts left out, and the like: every file
// of the folder, so that fixtures added there are damaged too.
std::vector<std::string> SalvageFiles() {
  std::vector<std::string> Names;
  for (const auto& E : std::filesystem::directory_iterator(std::string(QB_TEST_DATA) + "/tabrune/salvage"))
    if (E.path().extension() == ".xls") Names.push_back("salvage/" + E.path().filename().string());
  std::sort(Names.begin(), Names.end());
  return Names;
}

TBytes WorkbookStreamOf(const std::string& XlsName) {
  const TBytes File = ReadDataFile(XlsName);
  auto Compound = platform::TCompoundFile::OpenMemory(File);
  auto S = Compound->OpenStream("Workbook");
  TBytes Out(static_cast<std::size_t>(S->Size()));
  S->ReadBuffer(Out.data(), static_cast<std::int64_t>(Out.size()));
  return Out;
}

// A loaded workbook holds no more than its bytes could describe: a sheet
// takes a 12-byte BOUNDSHEET record at the least, a cell 2 bytes (of a
// MULBLANK), a picture an 8-byte record header; and its cells lie inside
// the sheet's 65,536 rows and 256 columns.
void ExpectSaneCounts(TWorkbook& Book, std::size_t Bytes) {
  EXPECT_LE(static_cast<std::size_t>(Book.SheetCount()), Bytes / 12);
  for (int s = 0; s < Book.SheetCount(); ++s) {
    if (!Book.IsWorkSheet(s)) continue;
    TWorkSheet& W = Book.WorkSheets(s);
    const TCellList& L = W.Cells().CellList();
    EXPECT_LE(L.Count(), 65536u);
    std::size_t Cells = 0;
    for (std::size_t r = 0; r < L.Count(); ++r)
      if (const TCellRecordList* Row = L.RowCells(static_cast<int>(r))) {
        Cells += Row->Count();
        for (std::size_t i = 0; i < Row->Count(); ++i) {
          EXPECT_EQ(Row->Items(i)->Row(), static_cast<int>(r));
          EXPECT_LT(Row->Items(i)->Column(), 256);
        }
      }
    EXPECT_LE(Cells, Bytes / 2);
    EXPECT_LE(W.Drawing().PictureCount(), Bytes / 8);
  }
}

// Loads the bytes; on success checks the counts, reads what the sheets hold
// and saves the workbook. Any failure must be an exception of the reader
// or the streams, and leaves the workbook empty.
bool LoadAndUse(const TBytes& Bytes, bool AsFile) {
  TWorkbook Book;
  try {
    auto S = StreamOf(Bytes);
    if (AsFile) {
      TXlsStorageList Others;
      OpenWorkbook("", S.get(), Book, Others);
    } else {
      Book.LoadFromStream(*S);
    }
  } catch (const std::exception& E) {
    EXPECT_TRUE(dynamic_cast<const ETbrError*>(&E) || dynamic_cast<const EStreamError*>(&E) ||
                dynamic_cast<const platform::EOleError*>(&E))
        << typeid(E).name() << ": " << E.what();
    EXPECT_FALSE(Book.Loaded());
    EXPECT_EQ(Book.SheetCount(), 0);
    return false;
  }
  ExpectSaneCounts(Book, Bytes.size());
  for (int s = 0; s < Book.SheetCount(); ++s) {
    if (!Book.IsWorkSheet(s)) continue;
    TWorkSheet& W = Book.WorkSheets(s);
    const TCellList& L = W.Cells().CellList();
    for (std::size_t r = 0; r < L.Count(); ++r)
      if (const TCellRecordList* Row = L.RowCells(static_cast<int>(r)))
        for (std::size_t i = 0; i < Row->Count(); ++i) {
          const TCellRecord* C = Row->Items(i);
          try {
            (void)L.GetValue(C->Row(), C->Column());
            (void)L.GetFormula(C->Row(), C->Column());
          } catch (const std::exception&) {
          }
        }
    for (std::size_t i = 0; i < W.Drawing().PictureCount(); ++i) {
      TMemoryStream Picture;
      TXlsImgTypes Kind;
      try {
        W.Drawing().SaveImageToStream(i, Picture, Kind);
      } catch (const std::exception&) {
      }
    }
    (void)W.MaxCol();
  }
  try {
    TMemoryStream Out;
    Book.SaveToStream(Out);
  } catch (const std::exception&) {
  }
  return true;
}

// The offsets of the records of a workbook stream.
std::vector<std::size_t> RecordStarts(const TBytes& Bytes) {
  std::vector<std::size_t> Starts;
  for (std::size_t At = 0; At + 4 <= Bytes.size(); At += 4 + GetWord(Bytes, At + 2)) Starts.push_back(At);
  return Starts;
}

}  // namespace

TEST(XlsWorkbookDamage, EveryRecordCutShortInTurn) {
  std::vector<TBytes> Inputs;
  for (const char* Name : Streams) Inputs.push_back(ReadDataFile(Name));
  for (const char* Name : Files) Inputs.push_back(WorkbookStreamOf(Name));
  std::set<std::uint16_t> Ids;
  for (const TBytes& Whole : Inputs) {
    for (std::size_t At : RecordStarts(Whole)) {
      const std::size_t Size = GetWord(Whole, At + 2);
      if (Size == 0) continue;
      Ids.insert(GetWord(Whole, At));
      // The record keeps half of its data; what follows it is unchanged.
      const std::size_t Keep = Size / 2;
      TBytes Cut(Whole.begin(), Whole.begin() + static_cast<std::ptrdiff_t>(At + 4 + Keep));
      SetWord(Cut, At + 2, static_cast<std::uint16_t>(Keep));
      Cut.insert(Cut.end(), Whole.begin() + static_cast<std::ptrdiff_t>(At + 4 + Size), Whole.end());
      LoadAndUse(Cut, false);
    }
  }
  // The fixtures hold the record kinds the reader interprets.
  for (std::uint16_t Id : {xlr::BOF, xlr::BOUNDSHEET, xlr::SST, xlr::LABELSST, xlr::FORMULA, xlr::ROW, xlr::WINDOW1,
                           xlr::WINDOW2, xlr::XF, xlr::FONT, xlr::FORMAT, xlr::MSODRAWING, xlr::MSODRAWINGGROUP,
                           xlr::OBJ, xlr::TXO, xlr::NOTE, xlr::HLINK, xlr::MERGEDCELLS, xlr::COLINFO, xlr::SETUP,
                           xlr::MULRK, xlr::DEFCOLWIDTH, xlr::DIMENSIONS, xlr::NAME, xlr::SUPBOOK, xlr::EXTERNSHEET})
    EXPECT_TRUE(Ids.count(Id)) << std::hex << Id;
}

TEST(XlsWorkbookDamage, FilesCutAtEvery512ByteBoundaryFail) {
  for (const char* Name : Files) {
    const TBytes File = ReadDataFile(Name);
    ASSERT_TRUE(LoadAndUse(File, true)) << Name;
    TWorkbook Whole;
    TXlsStorageList Others;
    OpenWorkbook("", StreamOf(File).get(), Whole, Others);
    for (std::size_t Cut = 0; Cut < File.size(); Cut += 512) {
      const TBytes Part(File.begin(), File.begin() + static_cast<std::ptrdiff_t>(Cut));
      if (!LoadAndUse(Part, true)) continue;
      // A cut that leaves the whole "Workbook" stream loads it whole (the
      // compound-file library leaves out elements whose data it lost).
      TWorkbook Book;
      TXlsStorageList PartOthers;
      OpenWorkbook("", StreamOf(Part).get(), Book, PartOthers);
      EXPECT_EQ(SavedBytes(Book), SavedBytes(Whole)) << Name << " cut at " << Cut;
      EXPECT_LE(PartOthers.size(), Others.size()) << Name << " cut at " << Cut;
    }
  }
  for (const char* Name : Streams) {
    const TBytes Stream = ReadDataFile(Name);
    for (std::size_t Cut = 0; Cut < Stream.size(); Cut += 512)
      EXPECT_FALSE(LoadAndUse(TBytes(Stream.begin(), Stream.begin() + static_cast<std::ptrdiff_t>(Cut)), false))
          << Name << " cut at " << Cut;
  }
}

TEST(XlsWorkbookDamage, SeededMutations) {
  std::mt19937 Random(20240520);
  int Loaded = 0, Rounds = 0;
  for (const char* Name : Streams) {
    const TBytes Original = ReadDataFile(Name);
    for (int i = 0; i < 60; ++i, ++Rounds) {
      TBytes Bytes = Original;
      MutateBytes(Bytes, Random);
      Loaded += LoadAndUse(Bytes, false) ? 1 : 0;
    }
  }
  std::vector<std::string> AllFiles(std::begin(Files), std::end(Files));
  const std::vector<std::string> Salvage = SalvageFiles();
  ASSERT_FALSE(Salvage.empty());
  for (const std::string& Name : Salvage)
    if (std::find(AllFiles.begin(), AllFiles.end(), Name) == AllFiles.end()) AllFiles.push_back(Name);
  for (const std::string& Name : AllFiles) {
    const TBytes Original = ReadDataFile(Name);
    for (int i = 0; i < 60; ++i, ++Rounds) {
      TBytes Bytes = Original;
      MutateBytes(Bytes, Random);
      Loaded += LoadAndUse(Bytes, true) ? 1 : 0;
    }
  }
  // Some of the damage leaves a workbook that loads, so the checks above
  // ran on damaged workbooks too.
  EXPECT_GT(Loaded, 0) << Rounds << " rounds";
}
