// A workbook stream from tests/data/tabrune fed record by record to the cell,
// string, formula and format classes, the way the workbook and its sheets
// route them, and the oracle's listing of its cells.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TbrTestSupport.h"
#include "UXlsRecordLoader.h"
#include "UXlsRowColEntries.h"

namespace tbrtest {

inline TBytes ReadDataFile(const std::string& Name) {
  std::ifstream F(std::string(QB_TEST_DATA) + "/tabrune/" + Name, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(F), {});
}

// Undoes the listing's escapes (\\ \t \n \r).
inline std::string Unescape(const std::string& S) {
  std::string Out;
  for (std::size_t i = 0; i < S.size(); ++i) {
    if (S[i] != '\\' || i + 1 == S.size()) {
      Out += S[i];
      continue;
    }
    char C = S[++i];
    Out += C == 't' ? '\t' : C == 'n' ? '\n' : C == 'r' ? '\r' : C;
  }
  return Out;
}

inline std::vector<std::string> SplitTabs(const std::string& Line) {
  std::vector<std::string> F;
  std::size_t Start = 0;
  while (true) {
    std::size_t Tab = Line.find('\t', Start);
    F.push_back(Line.substr(Start, Tab == std::string::npos ? std::string::npos : Tab - Start));
    if (Tab == std::string::npos) return F;
    Start = Tab + 1;
  }
}

// Lines of a listing split at tabs, the comment lines at its top left out
// (a format such as "#,##0" may begin a line further down).
inline std::vector<std::vector<std::string>> ReadListingFile(const std::string& Name) {
  std::ifstream F(std::string(QB_TEST_DATA) + "/tabrune/" + Name);
  std::vector<std::vector<std::string>> Out;
  std::string Line;
  bool Header = true;
  while (std::getline(F, Line)) {
    if (Header && !Line.empty() && Line[0] == '#') continue;
    Header = false;
    if (!Line.empty()) Out.push_back(SplitTabs(Line));
  }
  return Out;
}

// One cell as python3-xlrd read it.
struct TOracleCell {
  std::string Sheet;
  int Row = 0, Col = 0;
  int Type = 0;  // 1 text 2 number 3 date 4 Boolean 5 error 6 blank
  std::string Value;
  int XF = 0;
  std::string Format;
};

inline std::vector<TOracleCell> ReadOracleCells(const std::string& Name) {
  std::vector<TOracleCell> Out;
  for (const auto& F : ReadListingFile(Name + ".cells")) {
    if (F.size() < 7) continue;
    Out.push_back({F[0], std::stoi(F[1]), std::stoi(F[2]), std::stoi(F[3]), Unescape(F[4]), std::stoi(F[5]),
                   Unescape(F[6])});
  }
  return Out;
}

struct TFixtureSheet {
  std::string Name;
  TColInfoList ColInfo;
  std::unique_ptr<TCells> Cells;
};

// The records of a workbook stream routed as the workbook does: the globals'
// SST, formats and fonts, and each worksheet's cells.
class TWorkbookFixture {
public:
  TSST SST;
  TNameRecordList Names;
  bool Date1904 = false;
  std::vector<std::unique_ptr<TBaseRecord>> XFs, Fonts, Formats;
  std::vector<std::unique_ptr<TFixtureSheet>> Sheets;

  // Loads Bytes; failures pass on.
  void Load(const TBytes& Bytes) {
    auto S = StreamOf(Bytes);
    TRecordHeader H;
    std::vector<std::string> SheetNames;
    TFixtureSheet* Sheet = nullptr;
    TFormulaRecord* LastFormula = nullptr;
    TShrFmlaRecordList Shared;
    int Substream = -1;
    while (ReadRecordHeader(*S, H)) {
      std::unique_ptr<TBaseRecord> R = LoadRecord(*S, H);
      switch (R->Id()) {
        case xlr::BOF:
          ++Substream;
          if (Substream > 0) {
            Sheets.push_back(std::make_unique<TFixtureSheet>());
            Sheet = Sheets.back().get();
            Sheet->Name = Substream - 1 < static_cast<int>(SheetNames.size()) ? SheetNames[Substream - 1] : "";
            Sheet->Cells = std::make_unique<TCells>(&Sheet->ColInfo, TCellsContext{&SST, &Names, nullptr});
            LastFormula = nullptr;
            Shared.Clear();
          }
          continue;
        case xlr::EOF_:
          if (Sheet) {
            Sheet->Cells->CellList().MixSharedFormulas(Shared);
            Sheet->Cells->FixRows();
          }
          Sheet = nullptr;
          continue;
        case xlr::BOUNDSHEET: {
          std::u16string Name;
          ReadBiffString(false, R->Data(), 6, Name);
          SheetNames.push_back(WideToUtf8(Name));
          continue;
        }
        case xlr::SST:
          SST.Load(*R);
          continue;
        case xlr::DATEMODE1904:
          Date1904 = R->GetWord(0) == 1;
          continue;
        case xlr::XF:
          XFs.push_back(std::move(R));
          continue;
        case xlr::FONT:
          Fonts.push_back(std::move(R));
          continue;
        case xlr::FORMAT:
          Formats.push_back(std::move(R));
          continue;
        case xlr::NAME:
          Names.Add(std::move(R));
          continue;
        default:
          break;
      }
      if (!Sheet) continue;
      if (auto* F = dynamic_cast<TFormulaRecord*>(R.get())) LastFormula = F;
      if (auto* L = dynamic_cast<TLabelSSTRecord*>(R.get()); L && !L->AttachToSST(SST))
        throw ETbrError(ErrExcelInvalid);
      if (auto* M = dynamic_cast<TMultipleValueRecord*>(R.get())) {
        Sheet->Cells->AddMultiple(*M);
      } else if (dynamic_cast<TCellRecord*>(R.get())) {
        Sheet->Cells->AddCell(std::unique_ptr<TCellRecord>(static_cast<TCellRecord*>(R.release())));
      } else if (dynamic_cast<TRowRecord*>(R.get())) {
        Sheet->Cells->AddRow(std::unique_ptr<TRowRecord>(static_cast<TRowRecord*>(R.release())));
      } else if (R->Id() == xlr::COLINFO) {
        Sheet->ColInfo.LoadFromRecord(*R);
      } else if (auto* Shr = dynamic_cast<TShrFmlaRecord*>(R.get())) {
        if (!LastFormula) throw ETbrError(ErrExcelInvalid);
        Shr->SetKey(static_cast<std::uint32_t>(LastFormula->Row()) +
                    static_cast<std::uint32_t>(LastFormula->Column()) * 65536u);
        R.release();
        Shared.Add(std::unique_ptr<TBaseRecord>(Shr));
      } else if (auto* Str = dynamic_cast<TStringRecord*>(R.get())) {
        if (!LastFormula) throw ETbrError(ErrExcelInvalid);
        LastFormula->SetFormulaValue(TVariant(Str->Value()));
      }
    }
    // The cells have taken their strings by their file positions.
    SST.Sort();
  }

  TFixtureSheet* SheetNamed(const std::string& Name) const {
    for (const auto& S : Sheets)
      if (S->Name == Name) return S.get();
    return nullptr;
  }
};

}  // namespace tbrtest
