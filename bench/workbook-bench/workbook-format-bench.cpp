// workbook-format-bench FILE...: how the time to show a cell through its
// number format grows with the format's length. Each FILE (the workbooks
// whose cells share one format of 8,000 characters,
// tests/data/tabrune/long-format-*.xls) is opened, and every cell of its
// first sheet is shown through the first 1,000, 2,000, 4,000 and 8,000
// characters of its own format. Then formats made of each printable ASCII
// character, and of a few longer units ("[h]", "AM/PM", "[$€-407]", ...),
// repeated to the same lengths, each showing a number, a negative number,
// 0, a date and a text. For each it prints the time per character of
// format at each length and the ratio of the 8,000-character time per
// character to the 1,000-character one: about 1 (or below, once a cell's
// text reaches the most a cell holds and the rest is not made) when the
// work grows in proportion to the format.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "UExcelAdapter.h"
#include "UTbrNumberFormat.h"
#include "UTbrValueText.h"

namespace {

using TClock = std::chrono::steady_clock;

constexpr std::size_t Lengths[] = {1000, 2000, 4000, 8000};

struct TCell {
  TVariant Value;
  std::u16string Format;
};

// Keeps the compiler from dropping the work.
volatile std::size_t Sink = 0;

// Nanoseconds one pass over Cells takes, each shown through the first Length
// characters of its format: the best of five runs, each run repeating the
// pass until it took at least 5 ms.
double PassNs(const std::vector<TCell>& Cells, std::size_t Length) {
  std::vector<std::u16string> Formats;
  Formats.reserve(Cells.size());
  for (const TCell& C : Cells) Formats.push_back(C.Format.substr(0, Length));
  auto Pass = [&] {
    for (std::size_t i = 0; i < Cells.size(); ++i) {
      int Color = 0;
      Sink = Sink + XlsFormatValue(Cells[i].Value, Formats[i], Color, false, LocaleSettings::EnUS()).size();
    }
  };
  Pass();  // warm
  int Repeats = 1;
  double Best = 0;
  for (int Run = 0; Run < 5; ++Run) {
    double Ns = 0;
    for (;;) {
      const auto Start = TClock::now();
      for (int k = 0; k < Repeats; ++k) Pass();
      Ns = std::chrono::duration<double, std::nano>(TClock::now() - Start).count();
      if (Ns >= 5e6) break;
      Repeats *= 2;
    }
    const double PerPass = Ns / Repeats;
    if (Run == 0 || PerPass < Best) Best = PerPass;
  }
  return Best;
}

struct TFigures {
  std::string Name;
  std::size_t Cells = 0;
  double PerChar[std::size(Lengths)] = {};  // ns per character per cell
  double Ratio() const { return PerChar[std::size(Lengths) - 1] / PerChar[0]; }
};

TFigures Measure(std::string Name, const std::vector<TCell>& Cells) {
  TFigures F;
  F.Name = std::move(Name);
  F.Cells = Cells.size();
  for (std::size_t k = 0; k < std::size(Lengths); ++k)
    F.PerChar[k] = PassNs(Cells, Lengths[k]) / static_cast<double>(Lengths[k] * Cells.size());
  return F;
}

void Print(const TFigures& F) {
  std::printf("%-34s %5zu", F.Name.c_str(), F.Cells);
  for (double P : F.PerChar) std::printf(" %8.2f", P);
  std::printf(" %8.2f\n", F.Ratio());
}

void Header(const char* What) {
  std::printf("%-34s %5s", What, "cells");
  for (std::size_t L : Lengths) std::printf(" %8zu", L);
  std::printf(" %8s\n", "8000:1000");
}

// The cells of a workbook's first sheet, each with its number format.
std::vector<TCell> WorkbookCells(const char* File) {
  TWorkbook Book;
  TXlsStorageList Others;
  OpenWorkbook(File, nullptr, Book, Others);
  std::vector<TCell> Out;
  for (int s = 0; s < Book.SheetCount() && Out.empty(); ++s) {
    if (!Book.IsWorkSheet(s)) continue;
    TWorkbookGlobals& G = Book.Globals();
    const TCellList& List = Book.WorkSheets(s).Cells().CellList();
    for (std::size_t r = 0; r < List.Count(); ++r) {
      const TCellRecordList* Row = List.RowCells(static_cast<int>(r));
      for (std::size_t c = 0; Row && c < Row->Count(); ++c) {
        const TCellRecord& Cell = *Row->Items(c);
        const std::size_t XF = static_cast<std::size_t>(Cell.XF());
        Out.push_back({Cell.GetValue(), XF < G.XF().Count() ? G.Formats().GetFormat(G.XF().Items(XF)->FormatIndex())
                                                            : std::u16string()});
      }
    }
  }
  return Out;
}

std::u16string Repeated(std::u16string_view Unit, std::size_t Length) {
  std::u16string S;
  while (S.size() < Length) S += Unit;
  S.resize(Length);
  return S;
}

// A unit in quotes, as UTF-8 (the units are of the Basic Multilingual Plane).
std::string Printable(std::u16string_view S) {
  std::string Out = "\"";
  for (const char16_t C : S) {
    if (C < 0x80) {
      Out += static_cast<char>(C);
    } else if (C < 0x800) {
      Out += static_cast<char>(0xC0 | (C >> 6));
      Out += static_cast<char>(0x80 | (C & 0x3F));
    } else {
      Out += static_cast<char>(0xE0 | (C >> 12));
      Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
      Out += static_cast<char>(0x80 | (C & 0x3F));
    }
  }
  return Out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::printf("time to show a cell through a format, in ns per character of format, at each length\n");
    Header("workbook (its own format)");
    for (int i = 1; i < argc; ++i) {
      const std::vector<TCell> Cells = WorkbookCells(argv[i]);
      if (Cells.empty() || Cells[0].Format.size() < Lengths[std::size(Lengths) - 1]) {
        std::fprintf(stderr, "workbook-format-bench: %s has no format of 8,000 characters\n", argv[i]);
        return 1;
      }
      const std::string Name = argv[i];
      Print(Measure(Name.substr(Name.rfind('/') + 1) + " " + Printable(Cells[0].Format.substr(0, 1)) + " x 8000", Cells));
    }

    std::vector<std::u16string> Units;
    for (char16_t C = 0x20; C < 0x7F; ++C) Units.emplace_back(1, C);
    for (const char16_t* U : {u"\u20AC", u"[a", u"[h]", u"[>1]", u"[Red]", u"[$\u20AC-407]", u"\"a", u"\\a", u"_a",
                              u"*a", u"s.0", u"ss.00", u"h:m", u"m:s", u"AM/PM", u"A/P", u"0.", u"#,", u"0E+", u"E+0",
                              u"%0", u"@\"a\"", u";[>1]", u"[>1];0", u"yyyy", u"dddddd", u"mmm ", u"c ", u"0 \u00B0C"})
      Units.emplace_back(U);
    const TVariant Values[] = {TVariant(1234.5), TVariant(-0.25), TVariant(0.0), TVariant::Date(38051.75),
                               TVariant(u"text")};
    std::vector<TFigures> All;
    for (const std::u16string& U : Units) {
      std::vector<TCell> Cells;
      for (const TVariant& V : Values) Cells.push_back({V, Repeated(U, Lengths[std::size(Lengths) - 1])});
      All.push_back(Measure(Printable(U), Cells));
    }
    std::sort(All.begin(), All.end(), [](const TFigures& A, const TFigures& B) { return A.Ratio() > B.Ratio(); });
    std::printf("\n%zu formats of one unit repeated, each showing 5 values; the ten whose time per character grew most:\n",
                All.size());
    Header("unit");
    for (std::size_t k = 0; k < std::min<std::size_t>(10, All.size()); ++k) Print(All[k]);
    double Slowest = 0;
    for (const TFigures& F : All) Slowest = std::max(Slowest, F.PerChar[std::size(Lengths) - 1]);
    std::printf("8000:1000 over all units: median %.2f, largest %.2f; slowest at 8,000 characters: %.2f ns a character\n",
                All[All.size() / 2].Ratio(), All.front().Ratio(), Slowest);
    return 0;
  } catch (const std::exception& E) {
    std::fprintf(stderr, "workbook-format-bench: %s\n", E.what());
    return 1;
  }
}
