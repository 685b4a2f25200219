// Workbooks opened through the import component for the tests.
#pragma once

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <string>

#include "TbrWorkbookFixture.h"
#include "UTbrMessages.h"
#include "UTabruneImport.h"
#include "XLSAdapter.h"

namespace tbrtest {

// A compound file whose "Workbook" stream holds Workbook.
inline TBytes CompoundOf(const TBytes& Workbook) {
  TMemoryStream Out;
  {
    TOle2Storage S("", &Out, TOle2Storage::omCreate);
    {
      TOle2Stream W(S, u"Workbook");
      W.WriteBuffer(Workbook.data(), static_cast<std::int64_t>(Workbook.size()));
    }
    S.Commit();
  }
  return Out.Bytes();
}

// An import component with its adapter.
struct TImportRig {
  TXLSAdapter Adapter;
  TTabruneImport Import;
  TImportRig() { Import.SetAdapter(&Adapter); }

  // Opens a compound file.
  void Open(const TBytes& File) {
    auto S = StreamOf(File);
    Import.OpenStream(*S);
  }
  // Opens a bare "Workbook" stream (wrapped in a compound file first).
  void OpenWorkbookStream(const TBytes& Workbook) { Open(CompoundOf(Workbook)); }
  TExcelFile& File() { return *Import.File(); }
  TWorkbook& Book() { return *static_cast<TXLSFile*>(Import.File())->Workbook(); }
};

// The "Workbook" stream of a compound file.
inline TBytes WorkbookStreamOf(const TBytes& File) {
  auto S = StreamOf(File);
  TOle2Storage Storage("", S.get(), TOle2Storage::omRead);
  TOle2Stream W(Storage, u"Workbook");
  TBytes Out(static_cast<std::size_t>(W.GetSize()));
  W.ReadBuffer(Out.data(), static_cast<std::int64_t>(Out.size()));
  return Out;
}

// A workbook loaded with parts left out is not saved: the save fails with
// the text that says so and writes nothing.
inline void ExpectSaveRefused(TImportRig& Rig) {
  TMemoryStream Out;
  try {
    Rig.File().Save("", &Out);
    ADD_FAILURE() << "saved";
  } catch (const ETbrError& E) {
    EXPECT_STREQ(E.what(), ErrPartsLeftOut);
  }
  EXPECT_EQ(Out.Size(), 0);
}

// The formula text of a cell, or the failure that writing it gives.
inline std::string FormulaTextOf(const TCellList& Cells, int Row, int Col) {
  try {
    return WideToUtf8(Cells.GetFormula(Row, Col));
  } catch (const std::exception& E) {
    return std::string("failure: ") + E.what();
  }
}

// Both workbooks have the same sheets (names, kinds) and, in each
// worksheet, the same cells with the same values and formula texts.
inline void ExpectSameCells(TWorkbook& A, TWorkbook& B) {
  ASSERT_EQ(A.SheetCount(), B.SheetCount());
  for (int s = 0; s < A.SheetCount(); ++s) {
    SCOPED_TRACE("sheet " + std::to_string(s));
    EXPECT_EQ(A.Globals().SheetName(s), B.Globals().SheetName(s));
    ASSERT_EQ(A.IsWorkSheet(s), B.IsWorkSheet(s));
    if (!A.IsWorkSheet(s)) continue;
    const TCellList& CA = A.WorkSheets(s).Cells().CellList();
    const TCellList& CB = B.WorkSheets(s).Cells().CellList();
    const std::size_t Rows = std::max(CA.Count(), CB.Count());
    for (std::size_t r = 0; r < Rows; ++r) {
      const TCellRecordList* RA = r < CA.Count() ? CA.RowCells(static_cast<int>(r)) : nullptr;
      const TCellRecordList* RB = r < CB.Count() ? CB.RowCells(static_cast<int>(r)) : nullptr;
      const std::size_t NA = RA ? RA->Count() : 0, NB = RB ? RB->Count() : 0;
      ASSERT_EQ(NA, NB) << "cells in row " << r;
      for (std::size_t i = 0; i < NA; ++i) {
        const int Row = static_cast<int>(r), Col = RA->Items(i)->Column();
        SCOPED_TRACE("row " + std::to_string(Row) + " column " + std::to_string(Col));
        ASSERT_EQ(RB->Items(i)->Column(), Col);
        const TXlsCellValue VA = CA.GetValue(Row, Col), VB = CB.GetValue(Row, Col);
        EXPECT_EQ(VA.Value, VB.Value);
        EXPECT_EQ(VA.IsFormula, VB.IsFormula);
        EXPECT_EQ(FormulaTextOf(CA, Row, Col), FormulaTextOf(CB, Row, Col));
      }
    }
  }
}

// What a load says of workbook records (of Format) without a compound file.
inline std::string BareRecordsText(const std::string& Format) {
  return "The file holds an Excel workbook's records (" + Format +
         ") without their compound file, which this program does not preview";
}

// The workbook fixtures a load refuses (by their path under
// tests/data/tabrune), with the text each is refused with: workbooks of
// older formats, and workbook records without a compound file.
inline const std::map<std::string, std::string>& RefusedFixtures() {
  static const std::map<std::string, std::string> Texts = [] {
    const std::string Older = "The file is a workbook in an older Excel format (";
    const std::string End = "), which this program does not preview";
    return std::map<std::string, std::string>{
        {"salvage/biff2.xls", Older + "Excel 2.x" + End},
        {"salvage/as3xls_BIFF2.xls", Older + "Excel 2.x" + End},
        {"salvage/biff3.xls", Older + "Excel 3.0" + End},
        {"salvage/biff4.xls", Older + "Excel 4.0" + End},
        {"salvage/biff5.xls", Older + "Excel 5.0/95" + End},
        {"salvage/biff5-0580.xls", Older + "Excel 5.0/95" + End},
        {"salvage/biff5-bare.xls", Older + "Excel 5.0/95" + End},
        {"salvage/bof-version0-bare.xls", BareRecordsText("Excel 5.0 or later")},
    };
  }();
  return Texts;
}

}  // namespace tbrtest
