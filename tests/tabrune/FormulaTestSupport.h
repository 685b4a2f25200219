// Token arrays and the workbook around a formula, built by hand for the
// formula conversion tests.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TbrTestSupport.h"
#include "UXlsFormulaParser.h"
#include "UXlsReferences.h"

namespace tbrtest {

inline TBytes W16(int V) { return {static_cast<std::uint8_t>(V), static_cast<std::uint8_t>(V >> 8)}; }

inline TBytes F64(double V) {
  TBytes B(8);
  SetDouble(B, 0, V);
  return B;
}

// Formula data as stored: the u16 token count, the tokens, the additional data.
inline TBytes Formula(const TBytes& Tokens, const TBytes& Extra = {}) {
  return Concat({W16(static_cast<int>(Tokens.size())), Tokens, Extra});
}

// Decodes formula data made by Formula (tokens at offset 2).
inline std::u16string Decode(const TBytes& Data, const TFormulaNames& Names, const TFormulaCells* Cells = nullptr) {
  std::u16string Text;
  RPNToString(Data, 2, &Names, Text, Cells);
  return Text;
}

class TTestNames : public TFormulaNames {
public:
  std::vector<std::u16string> Names;
  int NameCount() const override { return static_cast<int>(Names.size()); }
  std::u16string NameText(int Index) const override { return Names.at(static_cast<std::size_t>(Index)); }
};

class TTestSheets : public TSheetNameSource {
public:
  std::vector<std::u16string> Names;
  int SheetCount() const override { return static_cast<int>(Names.size()); }
  std::u16string SheetName(int Sheet) const override { return Names.at(static_cast<std::size_t>(Sheet)); }
};

// A sheet with its ARRAY and TABLE records by cell, over references and sheets of its own.
class TTestCells : public TFormulaCells {
public:
  mutable TReferences Refs;
  TTestSheets SheetList;
  std::map<std::pair<int, int>, std::unique_ptr<TBaseRecord>> Arrays, Tables;

  TConstBytes GetArrayData(int Row, int Col) const override { return Find(Arrays, Row, Col).Data(); }
  TConstBytes GetTableData(int Row, int Col) const override { return Find(Tables, Row, Col).Data(); }
  TReferences* References() const override { return &Refs; }
  const TSheetNameSource* Sheets() const override { return &SheetList; }

private:
  static const TBaseRecord& Find(const std::map<std::pair<int, int>, std::unique_ptr<TBaseRecord>>& M, int Row,
                                 int Col) {
    auto It = M.find({Row, Col});
    if (It == M.end()) TbrRaise(ErrBadFormula, Row, Col, 1);
    return *It->second;
  }
};

}  // namespace tbrtest
