// Formulas written by python3-xlwt, Spreadsheet::WriteExcel and LibreOffice,
// read back to text and compared with what gnumeric reads from the same
// files (tests/data/make-tabrune-formula-fixtures); then parsed again.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "FormulaTestSupport.h"
#include "TbrWorkbookFixture.h"
#include "UXlsEncodeFormula.h"
#include "UXlsFormula.h"
#include "UXlsRecordLoader.h"

using namespace tbrtest;

namespace {

struct TOracleLine {
  bool IsName = false;
  std::string Where;  // sheet index or name
  int Row = 0, Col = 0;
  std::string Expected, Gnumeric;
};

std::vector<TOracleLine> ReadOracle(const std::string& Writer) {
  std::ifstream F(std::string(QB_TEST_DATA) + "/tabrune/formulas-" + Writer + ".oracle");
  std::vector<TOracleLine> Out;
  std::string Line;
  while (std::getline(F, Line)) {
    if (Line.empty() || Line[0] == '#') continue;
    std::vector<std::string> Fields;
    std::istringstream In(Line);
    for (std::string Field; std::getline(In, Field, '\t');) Fields.push_back(Field);
    if (Fields.size() != 6) continue;
    TOracleLine L;
    L.IsName = Fields[0] == "name";
    L.Where = Fields[1];
    if (!L.IsName) {
      L.Row = std::stoi(Fields[2]);
      L.Col = std::stoi(Fields[3]);
    }
    L.Expected = Fields[4];
    L.Gnumeric = Fields[5];
    Out.push_back(L);
  }
  return Out;
}

// Letter case and spaces outside strings do not count.
std::string Comparable(const std::string& Text) {
  std::string Out;
  bool InString = false;
  for (char C : Text) {
    if (C == '"') InString = !InString;
    if (!InString && C == ' ') continue;
    Out += !InString && C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C;
  }
  return Out;
}

// A workbook stream loaded the way the reader loads it, with just enough of
// the workbook around the formulas: the sheet names, the external
// references and the names of the globals, and each sheet's formula cells.
class TFixtureBook : public TFormulaCells, public TSheetNameSource {
public:
  explicit TFixtureBook(const TBytes& Stream) {
    auto S = StreamOf(Stream);
    TRecordHeader H;
    int Sheet = -1;  // the globals
    TFormulaRecord* LastFormula = nullptr;
    while (ReadRecordHeader(*S, H)) {
      std::unique_ptr<TBaseRecord> R = LoadRecord(*S, H);
      if (R->Id() == xlr::EOF_) {
        ++Sheet;
        continue;
      }
      if (Sheet < 0) {
        switch (R->Id()) {
          case xlr::BOUNDSHEET: {
            std::u16string Name;
            ReadBiffString(false, R->Data(), 6, Name);
            FSheetNames.push_back(Name);
            break;
          }
          case xlr::SUPBOOK: Refs.AddSupBook(std::move(R)); break;
          case xlr::EXTERNNAME: Refs.AddExternName(std::move(R)); break;
          case xlr::EXTERNSHEET: Refs.AddExternSheet(*R); break;
          case xlr::NAME: NameRecords.Add(std::move(R)); break;
          default: break;
        }
        continue;
      }
      if (auto* F = dynamic_cast<TFormulaRecord*>(R.get())) {
        R.release();
        LastFormula = F;
        Formulas[{Sheet, F->Row(), F->Column()}].reset(F);
      } else if (auto* Shared = dynamic_cast<TShrFmlaRecord*>(R.get())) {
        if (LastFormula) Shared->SetKey(static_cast<std::uint32_t>(LastFormula->Row() + LastFormula->Column() * 65536));
        R.release();
        SharedFormulas[{Sheet, Shared->Key()}].reset(Shared);
      }
    }
  }

  // TFormulaCells: the sheet being read.
  TConstBytes GetArrayData(int Row, int Col) const override {
    auto It = Formulas.find({CurrentSheet, Row, Col});
    if (It == Formulas.end() || !It->second->ArrayRecord()) TbrRaise(ErrBadFormula, Row, Col, 1);
    return It->second->ArrayRecord()->Data();
  }
  TConstBytes GetTableData(int Row, int Col) const override {
    auto It = Formulas.find({CurrentSheet, Row, Col});
    if (It == Formulas.end() || !It->second->TableRecord()) TbrRaise(ErrBadFormula, Row, Col, 1);
    return It->second->TableRecord()->Data();
  }
  TReferences* References() const override { return &Refs; }
  const TSheetNameSource* Sheets() const override { return this; }
  // TSheetNameSource.
  int SheetCount() const override { return static_cast<int>(FSheetNames.size()); }
  std::u16string SheetName(int Sheet) const override { return FSheetNames.at(static_cast<std::size_t>(Sheet)); }

  // The text of the formula cell, a shared formula's first cell with the
  // shared tokens taken in.
  std::u16string CellText(int Sheet, int Row, int Col) {
    CurrentSheet = Sheet;
    auto It = Formulas.find({Sheet, Row, Col});
    if (It == Formulas.end()) return u"(no formula)";
    const TFormulaRecord* F = It->second.get();
    std::unique_ptr<TBaseRecord> Mixed;
    std::uint32_t Key;
    if (F->IsExp(Key)) {
      auto Shared = SharedFormulas.find({Sheet, Key});
      if (Shared != SharedFormulas.end()) {
        Mixed = F->Clone();
        static_cast<TFormulaRecord&>(*Mixed).MixShared(Shared->second->Data());
        F = static_cast<const TFormulaRecord*>(Mixed.get());
      }
    }
    std::u16string Text;
    RPNToString(F->Data(), 22, &Names, Text, this);
    return Text;
  }

  const TNameRecord* FindName(const std::u16string& Text) const {
    for (std::size_t i = 0; i < NameRecords.Count(); ++i)
      if (NameRecordText(*NameRecords[i]) == Text) return NameRecords[i];
    return nullptr;
  }

  mutable TReferences Refs;
  TNameRecordList NameRecords;
  TNameListNames Names{NameRecords};
  std::map<std::tuple<int, int, int>, std::unique_ptr<TFormulaRecord>> Formulas;
  std::map<std::pair<int, std::uint32_t>, std::unique_ptr<TShrFmlaRecord>> SharedFormulas;
  int CurrentSheet = 0;

private:
  std::vector<std::u16string> FSheetNames;
};

const char* const Writers[] = {"xlwt", "writeexcel", "lo"};

}  // namespace

TEST(FormulaFixtures, TextAsGnumericReadsIt) {
  for (const char* Writer : Writers) {
    SCOPED_TRACE(Writer);
    TFixtureBook Book(ReadDataFile(std::string("formulas-") + Writer + ".biff"));
    std::vector<TOracleLine> Oracle = ReadOracle(Writer);
    ASSERT_GE(Oracle.size(), 20u);
    for (const TOracleLine& L : Oracle) {
      std::u16string Text;
      if (L.IsName) {
        const TNameRecord* N = Book.FindName(Utf8ToWide(L.Where));
        ASSERT_NE(N, nullptr) << L.Where;
        Text = NameFormulaText(*N, &Book.Names, &Book);
      } else {
        Text = Book.CellText(std::stoi(L.Where), L.Row, L.Col);
      }
      EXPECT_EQ(Comparable(WideToUtf8(Text)), Comparable(L.Expected))
          << (L.IsName ? L.Where : "cell " + L.Where + "/" + std::to_string(L.Row) + "/" + std::to_string(L.Col))
          << " gnumeric: " << L.Gnumeric;
    }
  }
}

// Text to tokens to text gives the same text, except where the text holds
// what the parser does not write: array constants and array formulas, and
// the intersection operator.
TEST(FormulaFixtures, RoundTrip) {
  const std::map<std::string, std::string> NotWritten = {
      {"lo 0/4", "Writing array formulas is not yet supported"},
      {"lo 0/10", "Unexpected char \" \" at pos 7 on formula: \"=A1:B2 B1:C3\""},
      {"lo 0/21", "Formula must start with \"=\": \"{=TRANSPOSE(A1:B1)}\""},
      {"lo 0/22", "Formula must start with \"=\": \"{=TRANSPOSE(A1:B1)}\""},
  };
  int RoundTrips = 0;
  for (const char* Writer : Writers) {
    SCOPED_TRACE(Writer);
    TFixtureBook Book(ReadDataFile(std::string("formulas-") + Writer + ".biff"));
    for (const TOracleLine& L : ReadOracle(Writer)) {
      std::u16string Text;
      std::string Key = std::string(Writer) + " " + L.Where;
      if (L.IsName) {
        Text = NameFormulaText(*Book.FindName(Utf8ToWide(L.Where)), &Book.Names, &Book);
      } else {
        Text = Book.CellText(std::stoi(L.Where), L.Row, L.Col);
        Key += "/" + std::to_string(L.Row);
      }
      std::string Got;
      try {
        TParseString P(Text, &Book, &Book.Names);
        P.Parse();
        Got = WideToUtf8(Decode(P.Result(), Book.Names, &Book));
        ++RoundTrips;
      } catch (const ETbrError& E) {
        Got = E.what();
      }
      auto Excluded = NotWritten.find(Key);
      EXPECT_EQ(Got, Excluded != NotWritten.end() ? Excluded->second : WideToUtf8(Text)) << Key;
    }
  }
  EXPECT_GE(RoundTrips, 100);
}

// Every formula of the fixtures reads, not only those gnumeric lists.
TEST(FormulaFixtures, EveryFormulaReads) {
  for (const char* Writer : Writers) {
    SCOPED_TRACE(Writer);
    TFixtureBook Book(ReadDataFile(std::string("formulas-") + Writer + ".biff"));
    EXPECT_GE(Book.Formulas.size(), 25u);
    for (const auto& [Cell, F] : Book.Formulas) {
      auto [Sheet, Row, Col] = Cell;
      std::u16string Text;
      EXPECT_NO_THROW(Text = Book.CellText(Sheet, Row, Col)) << Sheet << "/" << Row << "/" << Col;
      EXPECT_EQ(Text.substr(0, 1) == u"=" || Text.substr(0, 2) == u"{=", true) << WideToUtf8(Text);
    }
    for (std::size_t i = 0; i < Book.NameRecords.Count(); ++i)
      EXPECT_NO_THROW(NameFormulaText(*Book.NameRecords[i], &Book.Names, &Book));
  }
}

// The decoder under seeded damage: the fixtures' formulas with bytes
// changed, and whole streams damaged before they load. A clean failure
// that leaves the text as it was, or a formula text no longer than its
// tokens can say; never a crash, a hang or an unbounded allocation.
TEST(FormulaFixtures, SeededMutations) {
  std::mt19937 Random(20261218);
  int Texts = 0, Failures = 0, BooksLoaded = 0, CellTexts = 0;
  // A token byte stands for fewer than 256 characters (of a string, a name,
  // a run of blanks); the text adds its "=".
  auto ExpectFormulaText = [](const std::u16string& Text, std::size_t TokenBytes) {
    EXPECT_TRUE(Text.starts_with(u"=") || Text.starts_with(u"{=")) << WideToUtf8(Text);
    EXPECT_LE(Text.size(), 256 * (TokenBytes + 1)) << WideToUtf8(Text);
  };
  auto Damage = [&](TBytes& Bytes, std::size_t From) {
    if (Bytes.size() <= From) return;
    int Changes = 1 + static_cast<int>(Random() % 4);
    for (int c = 0; c < Changes; ++c) {
      std::size_t At = From + Random() % (Bytes.size() - From);
      switch (Random() % 4) {
        case 0: Bytes[At] = static_cast<std::uint8_t>(Random()); break;
        case 1: Bytes[At] ^= static_cast<std::uint8_t>(1u << (Random() % 8)); break;
        case 2: Bytes[At] = 0xFF; break;
        case 3: Bytes.resize(At + 1); break;
      }
    }
  };
  for (const char* Writer : Writers) {
    TBytes Stream = ReadDataFile(std::string("formulas-") + Writer + ".biff");
    TFixtureBook Book(Stream);
    // Each formula's data from its token count on, damaged.
    for (const auto& [Cell, F] : Book.Formulas) {
      Book.CurrentSheet = std::get<0>(Cell);
      TBytes Original(F->Data().begin() + 20, F->Data().end());
      for (int Round = 0; Round < 40; ++Round) {
        TBytes Bytes = Original;
        Damage(Bytes, 0);
        std::u16string Text = u"as it was";
        try {
          RPNToString(Bytes, 2, &Book.Names, Text, &Book);
        } catch (const ETbrError&) {
          EXPECT_EQ(Text, u"as it was");
          ++Failures;
          continue;
        }
        ExpectFormulaText(Text, Bytes.size());
        ++Texts;
      }
    }
    // Whole streams.
    for (int Round = 0; Round < 150; ++Round) {
      TBytes Bytes = Stream;
      Damage(Bytes, 0);
      try {
        TFixtureBook Damaged(Bytes);
        ++BooksLoaded;
        for (const auto& [Cell, F] : Damaged.Formulas) {
          try {
            ExpectFormulaText(Damaged.CellText(std::get<0>(Cell), std::get<1>(Cell), std::get<2>(Cell)),
                              F->Data().size());
            ++CellTexts;
          } catch (const ETbrError&) {
          }
        }
        for (std::size_t i = 0; i < Damaged.NameRecords.Count(); ++i) {
          try {
            NameFormulaText(*Damaged.NameRecords[i], &Damaged.Names, &Damaged);
          } catch (const ETbrError&) {
          }
        }
      } catch (const ETbrError&) {
      }
    }
  }
  // The damage reaches both ways.
  EXPECT_GT(Texts, 0);
  EXPECT_GT(Failures, 0);
  EXPECT_GT(BooksLoaded, 0);
  EXPECT_GT(CellTexts, 0);
}

// The same formulas through the cell store's formula text: the shared
// formulas taken in by the sheet, the array formulas found with their
// cells. This cell store knows no external references, so formulas that
// need them (3-D references, add-in calls) are left to the tests above.
TEST(FormulaFixtures, ThroughTheCellStore) {
  int Compared = 0;
  for (const char* Writer : Writers) {
    SCOPED_TRACE(Writer);
    TWorkbookFixture Book;
    Book.Load(ReadDataFile(std::string("formulas-") + Writer + ".biff"));
    for (const TOracleLine& L : ReadOracle(Writer)) {
      if (L.IsName || L.Expected.find('!') != std::string::npos) continue;
      std::u16string Text;
      try {
        Text = Book.Sheets.at(std::stoul(L.Where))->Cells->CellList().GetFormula(L.Row, L.Col);
      } catch (const ETbrError& E) {
        EXPECT_STREQ(E.what(), ErrReferencesNil) << L.Expected;
        continue;
      }
      EXPECT_EQ(Comparable(WideToUtf8(Text)), Comparable(L.Expected)) << L.Where << "/" << L.Row;
      ++Compared;
    }
  }
  EXPECT_GE(Compared, 70);
}
