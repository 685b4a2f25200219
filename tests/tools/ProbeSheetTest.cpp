// qb-probe sheet: the listing of a workbook's cells and of what else its
// sheets hold.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "CompoundFile.h"
#include "ProbeRun.h"

using namespace probetest;

namespace {

std::string Tabrune(const std::string& Name) { return qbtest::DataPath("tabrune/" + Name); }

std::string Record(std::uint16_t Id, const std::string& Data) {
  std::string R{static_cast<char>(Id), static_cast<char>(Id >> 8), static_cast<char>(Data.size()),
                static_cast<char>(Data.size() >> 8)};
  return R + Data;
}

// A committed record's lines, split at tabs, without its comments.
std::vector<std::vector<std::string>> Records(const std::string& Path) {
  std::vector<std::vector<std::string>> Out;
  std::ifstream In(Path);
  for (std::string Line; std::getline(In, Line);) {
    if (Line.empty() || Line[0] == '#') continue;
    Out.push_back(Fields(Line));
  }
  return Out;
}

// A number workbook's listing: each cell's text by "sheet cell"; every line
// must be a number cell's.
std::map<std::string, std::string> NumberTexts(const std::string& Out) {
  std::map<std::string, std::string> Listed;
  for (const std::string& Line : Lines(Out)) {
    const auto F = Fields(Line);
    EXPECT_EQ(F.size(), 5u) << Line;
    if (F.size() != 5u) continue;
    EXPECT_EQ(F[2], "number") << Line;
    Listed[F[0] + ' ' + F[1]] = F[3];
  }
  return Listed;
}

// "A1" for row 0, column 0.
std::string Cell(int Row, int Col) { return std::string(1, static_cast<char>('A' + Col)) + std::to_string(Row + 1); }

std::string Sha1(const std::string& Bytes) {
  return QCryptographicHash::hash(QByteArray(Bytes.data(), static_cast<qsizetype>(Bytes.size())),
                                  QCryptographicHash::Sha1)
      .toHex()
      .toStdString();
}

}  // namespace

TEST(ProbeSheet, ListsCellsAndMergedRangesSheetBySheet) {
  qbtest::TTempDir Dir;
  const TRun R = RunProbe(Dir, {"sheet", Tabrune("book-charts.xls")});
  ASSERT_EQ(R.Status, 0) << R.Err;
  const auto L = Lines(R.Out);
  const std::vector<std::string> Expected = {
      "Data\tA1\ttext\tMonth\t",       "Data\tB1\ttext\tSales\t",         "Data\tA2\ttext\tJan\t",
      "Data\tB2\tnumber\t10.5\t",      "Data\tD2\ttext\tMerged title\t",  "Data\tA3\ttext\tFeb\t",
      "Data\tB3\tnumber\t20.5\t",      "Data\tA4\ttext\tMar\t",           "Data\tB4\tnumber\t30.5\t",
      "Data\tA5\ttext\tApr\t",         "Data\tB5\tnumber\t40.5\t",        "Data\tB6\tnumber\t105\t=SUM(B2:B5)",
      "Data\tA8\ttext\tshort row\t",   "Data\tmerge\tD2:F3",              "Plain\tA1\ttext\tEmbedded chart below\t",
      "Plain\tA2\tnumber\t42\t"};
  EXPECT_EQ(L, Expected);
}

TEST(ProbeSheet, ShownTextOrStoredValue) {
  qbtest::TTempDir Dir;
  const TRun Shown = RunProbe(Dir, {"sheet", Tabrune("book-lo.xls")});
  ASSERT_EQ(Shown.Status, 0) << Shown.Err;
  const TRun Raw = RunProbe(Dir, {"sheet", "--raw", Tabrune("book-lo.xls")});
  ASSERT_EQ(Raw.Status, 0) << Raw.Err;
  EXPECT_TRUE(Has(Lines(Shown.Out), "First\tC2\tnumber\t50.00%\t"));
  EXPECT_TRUE(Has(Lines(Raw.Out), "First\tC2\tnumber\t0.5\t"));
  EXPECT_TRUE(Has(Lines(Shown.Out), "First\tB3\tboolean\tFALSE\t"));
  EXPECT_TRUE(Has(Lines(Shown.Out), "First\tC3\tnumber\t5\t=C1*4"));
  EXPECT_TRUE(Has(Lines(Shown.Out), "Hidden one\tA1\ttext\tnot shown\t"));
  EXPECT_TRUE(Has(Lines(Shown.Out), "First\tmerge\tD4:F4"));
}

TEST(ProbeSheet, NotesLinksAndPictures) {
  qbtest::TTempDir Dir;
  const std::string Book = Dir.File("drawings.xls");
  WriteWorkbookFile(Book, ReadBytes(Tabrune("drawings-we.biff")));
  const TRun R = RunProbe(Dir, {"sheet", Book});
  ASSERT_EQ(R.Status, 0) << R.Err;
  const auto L = Lines(R.Out);
  const std::string Png = ReadBytes(Tabrune("tiny.png")), Bmp = ReadBytes(Tabrune("tiny.bmp")),
                    Noise = ReadBytes(Tabrune("noise.png"));
  for (const std::string& Line :
       {std::string("Notes\tnote\tB2\tNote one"), std::string("Notes\tnote\tD5\tΣημείωση δύο"),
        std::string("Second\tnote\tA2\tSecond sheet note"), std::string("Notes\tmerge\tB8:D10"),
        std::string("Notes\tlink\tA3\thttp://www.example.com/page\t"), std::string("Notes\tlink\tA4\t#Second!B2\t"),
        std::string("Notes\tlink\tA6\tc:\\\\temp\\\\foo.xls#Sheet1!A1\t"),
        "Notes\tpicture\tE2\t" + std::to_string(Png.size()) + "\t" + Sha1(Png),
        "Notes\tpicture\tH12\t" + std::to_string(Bmp.size()) + "\t" + Sha1(Bmp),
        "Second\tpicture\tC9\t" + std::to_string(Noise.size()) + "\t" + Sha1(Noise)})
    EXPECT_TRUE(Has(L, Line)) << Line;
}

TEST(ProbeSheet, FieldsAreEscaped) {
  qbtest::TTempDir Dir;
  const std::string Book = Dir.File("escaped.xls");
  auto Word = [](int V) { return std::string{static_cast<char>(V), static_cast<char>(V >> 8)}; };
  std::string Bof(16, '\0');
  Bof[1] = 0x06;
  const std::string Text = "a\tb\\c\r\nd";
  const std::string Stream =
      Record(0x0809, std::string(Bof).replace(2, 2, Word(0x0005))) +
      Record(0x0085, std::string(4, '\0') + Word(0) + std::string{2, 0} + "T\t") + Record(0x000A, "") +
      Record(0x0809, std::string(Bof).replace(2, 2, Word(0x0010))) +
      Record(0x0204, Word(0) + Word(0) + Word(15) + Word(static_cast<int>(Text.size())) + std::string(1, '\0') + Text) +
      Record(0x000A, "");
  WriteWorkbookFile(Book, Stream);
  const TRun R = RunProbe(Dir, {"sheet", Book});
  ASSERT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(R.Out, "T\\t\tA1\ttext\ta\\tb\\\\c\\r\\nd\t\n");
}

TEST(ProbeSheet, WhatIsNotAWorkbookFails) {
  qbtest::TTempDir Dir;
  const std::string Text = Dir.File("plain.txt");
  std::ofstream(Text) << "a;b\n1;2\n";
  // Opened as the preview opens them: as a stream, which the compound-file
  // layer refuses.
  const std::string NotCsv = Dir.File("notes.csv.xls");
  std::ofstream(NotCsv) << "a,b\n";
  const TFailureCase Cases[] = {
      {{"sheet", Text}, 1, "qb-probe sheet: "},
      {{"sheet", Tabrune("book.biff")}, 1, "qb-probe sheet: "},
      {{"sheet", NotCsv}, 1, "qb-probe sheet: "},
      {{"sheet", Dir.File("missing.xls")}, 1, "missing.xls"},
      {{"sheet"}, 2, "expected 1 argument"},
      {{"sheet", "--columns", Text}, 2, "unknown option --columns"},
  };
  ExpectFailures(Dir, Cases);
}

TEST(ProbeSheet, DelimitedTextIsReadByItsName) {
  qbtest::TTempDir Dir;
  for (const char* Name : {"plain.csv", "UPPER.CSV"}) {
    const std::string Path = Dir.File(Name);
    std::ofstream(Path, std::ios::binary) << "a,\"b,c\"\r\n1.5,TRUE\r\n";
    const TRun R = RunProbe(Dir, {"sheet", "--raw", Path});
    ASSERT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(R.Out,
              "Sheet\tA1\ttext\ta\t\nSheet\tB1\ttext\tb,c\t\nSheet\tA2\tnumber\t1.5\t\n"
              "Sheet\tB2\tboolean\tTRUE\t\n")
        << Name;
    EXPECT_EQ(R.Err, "");
  }
  // What does not fit the sheet is said.
  const TRun Wide = RunProbe(Dir, {"sheet", Tabrune("csv/wide-row.csv")});
  ASSERT_EQ(Wide.Status, 0) << Wide.Err;
  EXPECT_NE(Wide.Err.find("44 fields beyond column 256 left out"), std::string::npos) << Wide.Err;
  EXPECT_NE(Wide.Out.find("Sheet\tIV1\ttext\tc256\t\n"), std::string::npos);
  EXPECT_EQ(Wide.Out.find("c257"), std::string::npos);
  const TRun Long = RunProbe(Dir, {"sheet", Tabrune("csv/long-file.csv")});
  ASSERT_EQ(Long.Status, 0) << Long.Err;
  EXPECT_NE(Long.Err.find("beyond row 65536"), std::string::npos) << Long.Err;
  EXPECT_NE(Long.Out.find("Sheet\tA65536\ttext\tlast kept\t\n"), std::string::npos);
}

// A workbook loaded with parts left out is listed; what was left out is
// said on the error output, as the preview says it.
TEST(ProbeSheet, SaysWhatWasLeftOut) {
  qbtest::TTempDir Dir;
  const TRun R = RunProbe(Dir, {"sheet", Tabrune("salvage/cut-label.xls")});
  EXPECT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(R.Err, "qb-probe: Only part of the file is shown; left out: 1 damaged cell\n");
  EXPECT_TRUE(Has(Lines(R.Out), "Data\tA1\tnumber\t3.5\t"));
  const TRun Whole = RunProbe(Dir, {"sheet", Tabrune("book-lo.xls")});
  EXPECT_EQ(Whole.Err, "");
}

// A formula whose text cannot be written carries the error in its text
// column; the other cells are listed.
TEST(ProbeSheet, FormulaWithoutTextShowsItsErrorAndGoesOn) {
  qbtest::TTempDir Dir;
  const TRun R = RunProbe(Dir, {"sheet", "--raw", Tabrune("salvage/formula-text.xls")});
  ASSERT_EQ(R.Status, 0) << R.Err;
  const std::vector<std::string> Out = Lines(R.Out);
  int Errors = 0, Formulas = 0;
  for (const std::string& L : Out) {
    const std::size_t Tab = L.rfind('\t');
    const std::string Text = L.substr(Tab + 1);
    if (L.rfind("Data\tA9\t", 0) == 0) {
      EXPECT_NE(Text.find("32931"), std::string::npos) << L;
      ++Errors;
    } else if (L.rfind("Data\tA12\t", 0) == 0) {
      EXPECT_EQ(Text, "Error reading formula, Token Id: 0x18 is not supported") << L;
      ++Errors;
    } else if (!Text.empty() && Text[0] == '=') {
      ++Formulas;
    }
  }
  EXPECT_EQ(Errors, 2);
  EXPECT_GT(Formulas, 20);
}

// Workbooks of older formats are named, and so are workbook records
// without their compound file; bytes that merely begin as a BOF are not.
TEST(ProbeSheet, NamesOlderFormats) {
  qbtest::TTempDir Dir;
  const std::string Older = "a workbook in an older Excel format ";
  const std::string Bare = "an Excel workbook's records ";
  const std::pair<const char*, std::string> Cases[] = {{"salvage/biff5.xls", Older + "(Excel 5.0/95)"},
                                                       {"salvage/biff4.xls", Older + "(Excel 4.0)"},
                                                       {"salvage/biff3.xls", Older + "(Excel 3.0)"},
                                                       {"salvage/biff2.xls", Older + "(Excel 2.x)"},
                                                       {"salvage/as3xls_BIFF2.xls", Older + "(Excel 2.x)"},
                                                       {"salvage/biff5-0580.xls", Older + "(Excel 5.0/95)"},
                                                       {"salvage/biff5-bare.xls", Older + "(Excel 5.0/95)"},
                                                       {"salvage/bof-version0-bare.xls", Bare + "(Excel 5.0 or later)"},
                                                       {"book.biff", Bare + "(Excel 97-2003)"}};
  for (const auto& [File, Said] : Cases) {
    const TRun R = RunProbe(Dir, {"sheet", Tabrune(File)});
    EXPECT_EQ(R.Status, 1) << File;
    EXPECT_NE(R.Err.find(Said), std::string::npos) << R.Err;
  }
  // Bytes that only begin as an Excel 2.x BOF record would name no format.
  const TRun Junk = RunProbe(Dir, {"sheet", Tabrune("salvage/junk-bof.bin")});
  EXPECT_EQ(Junk.Status, 1);
  EXPECT_EQ(Junk.Err.find("Excel"), std::string::npos) << Junk.Err;
}

// The sheets the preview does not show are named on the error output, apart
// from what was left out; the worksheets are listed.
TEST(ProbeSheet, NamesTheSheetsThePreviewDoesNotShow) {
  qbtest::TTempDir Dir;
  const TRun R = RunProbe(Dir, {"sheet", Tabrune("sheet-kinds.xls")});
  EXPECT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(R.Err, "qb-probe: Not shown: 1 macro sheet, 1 chart sheet\n");
  EXPECT_TRUE(Has(Lines(R.Out), "Plain\tA2\tnumber\t42\t")) << R.Out;
  // A shared-string table with padding after its strings: nothing to say.
  const TRun Padded = RunProbe(Dir, {"sheet", Tabrune("salvage/sst-padding.xls")});
  EXPECT_EQ(Padded.Status, 0) << Padded.Err;
  EXPECT_EQ(Padded.Err, "");
  EXPECT_TRUE(Has(Lines(Padded.Out), "Second\tA1\ttext\tsecond\t")) << Padded.Out;
}

// Drawings that go on in CONTINUE records after a text box or an embedded
// chart, or whose container header carries version 0, are listed whole: as
// the workbook each was made from, with nothing said as left out.
TEST(ProbeSheet, DrawingsOfOtherLayoutsAreListedWhole) {
  qbtest::TTempDir Dir;
  const std::string We = Dir.File("drawings.xls");
  WriteWorkbookFile(We, ReadBytes(Tabrune("drawings-we.biff")));
  const std::pair<const char*, std::string> Cases[] = {{"salvage/drawing-continue-textbox.xls", We},
                                                       {"salvage/drawing-continue-after-runs.xls", We},
                                                       {"salvage/drawing-container-version0.xls", We},
                                                       {"salvage/drawing-continue-chart.xls",
                                                        Tabrune("salvage/drawing-chart.xls")}};
  for (const auto& [File, From] : Cases) {
    const TRun R = RunProbe(Dir, {"sheet", Tabrune(File)});
    const TRun Original = RunProbe(Dir, {"sheet", From});
    EXPECT_EQ(R.Status, 0) << File;
    EXPECT_EQ(R.Err, "") << File;
    EXPECT_NE(R.Out.find("\tpicture\t"), std::string::npos) << File;
    EXPECT_EQ(R.Out, Original.Out) << File;
  }
}

// A shared-string table cut inside a string, and a compound file whose
// header miscounts its small-sector table: the sheets are listed, what was
// left out is said.
TEST(ProbeSheet, ListsWorkbooksWhoseCountsAreWrong) {
  qbtest::TTempDir Dir;
  const TRun Cut = RunProbe(Dir, {"sheet", Tabrune("salvage/sst-string-cut.xls")});
  EXPECT_EQ(Cut.Status, 0) << Cut.Err;
  EXPECT_EQ(Cut.Err,
            "qb-probe: Only part of the file is shown; left out: 2 text cells whose texts are missing, 1 damaged "
            "shared text and those after it\n");
  EXPECT_TRUE(Has(Lines(Cut.Out), "Data\tB2\ttext\tΕλληνικά\t"));
  EXPECT_TRUE(Has(Lines(Cut.Out), "Second\tB1\tnumber\t1\t"));
  const TRun Compound = RunProbe(Dir, {"sheet", Tabrune("salvage/compound-minifat-count.xls")});
  EXPECT_EQ(Compound.Status, 0) << Compound.Err;
  EXPECT_EQ(Compound.Err, "");
  EXPECT_TRUE(Has(Lines(Compound.Out), "Values\tA1\tnumber\t1\t"));
}

// Workbooks whose 912 cells share one format of 8,000 characters, as the
// records of python3-xlrd describe them: a run of "q" or of "." shows as
// itself, "[" without a "]" leaves the value's plain text, and each "c"
// shows the whole date and time (m/d/yyyy h:mm:ss AM/PM), cut at the most a
// cell's text holds, 32,767 characters.
TEST(ProbeSheet, ListsCellsThroughAFormatOf8000Characters) {
  qbtest::TTempDir Dir;
  // Per cell of the "c" workbook: its date and time as python3-xlrd reads them.
  std::map<std::string, std::string> Moments;
  for (const auto& M : Records(Tabrune("long-format-c.xlrd"))) {
    ASSERT_EQ(M.size(), 8u);
    const int Hour = std::stoi(M[5]);
    char Text[64];
    std::snprintf(Text, sizeof Text, "%s/%s/%s %d:%02d:%02d %s", M[3].c_str(), M[4].c_str(), M[2].c_str(),
                  Hour % 12 == 0 ? 12 : Hour % 12, std::stoi(M[6]), std::stoi(M[7]), Hour < 12 ? "AM" : "PM");
    Moments[M[0]] = Text;
  }
  ASSERT_EQ(Moments.size(), 912u);
  const auto Books = Records(Tabrune("long-format.xlrd"));
  ASSERT_EQ(Books.size(), 4u);
  for (const auto& Book : Books) {
    ASSERT_EQ(Book.size(), 7u);
    const std::size_t Length = std::stoul(Book[2]);
    const std::string& Chars = Book[3];
    ASSERT_EQ(Chars.size(), 1u);
    const double First = std::stod(Book[5]);
    const TRun R = RunProbe(Dir, {"sheet", Tabrune(Book[0])});
    ASSERT_EQ(R.Status, 0) << R.Err;
    const auto L = Lines(R.Out);
    ASSERT_EQ(L.size(), std::stoul(Book[4])) << Book[0];
    for (int Row = 0, i = 0; Row < 48; ++Row)
      for (int Col = 0; Col < 19; ++Col, ++i) {
        std::ostringstream Value;
        Value << First + Row * 19 + Col;
        std::string Shown = Chars == "[" ? Value.str() : std::string(Length, Chars[0]);
        if (Chars == "c") {
          Shown.clear();
          while (Shown.size() < 32767) Shown += Moments.at(Cell(Row, Col));
          Shown.resize(32767);
        }
        const std::string Expected = "Long\t" + Cell(Row, Col) + "\tnumber\t" + Shown + "\t";
        if (L[static_cast<std::size_t>(i)] != Expected) {
          ADD_FAILURE() << Book[0] << " line " << i << " (" << L[static_cast<std::size_t>(i)].size() << " bytes): "
                        << L[static_cast<std::size_t>(i)].substr(0, 80);
          break;
        }
      }
  }
}

// Formats whose second section has a condition and the first none, and
// formats with characters beyond ASCII, beside what spreadsheet programs
// show. LibreOffice refuses the conditional ones (rows 1 to 4: it shows them
// as General), so those are compared with Gnumeric, the others with
// LibreOffice. Where we differ from both, the text is given here: the
// Japanese name of General stays General (LibreOffice reads its "G" as an
// era, Gnumeric drops it).
TEST(ProbeSheet, ConditionalSectionsAndLiteralCharacters) {
  qbtest::TTempDir Dir;
  const TRun R = RunProbe(Dir, {"sheet", Tabrune("format-sections.xls")});
  ASSERT_EQ(R.Status, 0) << R.Err;
  const auto L = Lines(R.Out);
  const std::map<std::string, std::string> Ours = {{"A11", "4"},    {"B11", "7"},  {"C11", "1"},
                                                   {"D11", "0"},    {"E11", "-0.5"}, {"F11", "-4"},
                                                   {"G11", "1509927.84"}};
  const auto Shown = Records(Tabrune("format-sections.shown"));
  ASSERT_EQ(Shown.size(), 12u * 7u);
  for (const auto& S : Shown) {
    ASSERT_EQ(S.size(), 5u);
    const int Row = std::stoi(S[0].substr(1));
    const auto Own = Ours.find(S[0]);
    const std::string Text = Own != Ours.end() ? Own->second : Row <= 4 ? S[4] : S[3];
    EXPECT_TRUE(Has(L, "Sections\t" + S[0] + "\tnumber\t" + Text + "\t")) << S[0] << " " << S[1] << " " << S[2];
  }
}

// Sections chosen by conditions, written or implied, with the minus sign
// kept or dropped; "%" signs apart from the digits, which multiply; system
// date and time codes in quotes, which are text (format-signs.xls). Every
// cell shows what Gnumeric shows.
TEST(ProbeSheet, SignsOfConditionalSectionsAndPercentsAsGnumericShowsThem) {
  qbtest::TTempDir Dir;
  const TRun R = RunProbe(Dir, {"sheet", Tabrune("format-signs.xls")});
  ASSERT_EQ(R.Status, 0) << R.Err;
  std::map<std::string, std::string> Listed = NumberTexts(R.Out);
  const auto Shown = Records(Tabrune("format-signs.shown"));
  ASSERT_EQ(Shown.size(), 39u * 9u + 15u * 4u + 2u * 4u);
  for (const auto& S : Shown) {
    ASSERT_EQ(S.size(), 6u);
    const std::string Key = S[0] + ' ' + S[1];
    ASSERT_TRUE(Listed.count(Key)) << Key;
    EXPECT_EQ(Listed[Key], S[5]) << Key << " " << S[2] << " " << S[3];
  }
}

// Units written beside the digits, and sections chosen by conditions or
// holding General, beside what LibreOffice and Gnumeric show
// (format-units.xls). No number's text holds a date or a time taken from
// its value. The units follow LibreOffice, or show the value's plain text
// where it does not (a letter that is no date code, "cc", "t", fractions);
// a "/" with digits on one side only shows as written, where LibreOffice
// reads a fraction. The sign cases follow Gnumeric where a section carries
// a condition (LibreOffice refuses those formats), LibreOffice elsewhere;
// a section that shows nothing gets no minus sign (Gnumeric: "-").
TEST(ProbeSheet, UnitsBesideDigitsAndTheSignsOfSections) {
  qbtest::TTempDir Dir;
  const TRun R = RunProbe(Dir, {"sheet", Tabrune("format-units.xls")});
  ASSERT_EQ(R.Status, 0) << R.Err;
  std::map<std::string, std::string> Listed = NumberTexts(R.Out);
  const std::set<std::string> PlainText = {"0.0 \u00B0F", "0 cc", "0 ccc", "0 t", "# ?/?", "0/0"};
  const std::map<std::string, std::string> Ours = {{"Units A45", "4 km/h"}, {"Units B45", "0 km/h"},
                                                   {"Units C45", "-2 km/h"}, {"Units D45", "1235 km/h"},
                                                   {"Signs C12", ""},       {"Signs D12", ""}};
  const std::set<std::string> TimeFormats = {"[h]:mm:ss.00", "mm:ss.0", "[mm]:ss.00"};
  const auto Shown = Records(Tabrune("format-units.shown"));
  ASSERT_EQ(Shown.size(), 48u * 4u + 17u * 6u);
  for (const auto& S : Shown) {
    ASSERT_EQ(S.size(), 6u);
    const std::string Key = S[0] + ' ' + S[1], &Format = S[2];
    ASSERT_TRUE(Listed.count(Key)) << Key;
    const std::string& Got = Listed[Key];
    std::string Expected = S[4];
    if (Ours.count(Key)) {
      Expected = Ours.at(Key);
    } else if (PlainText.count(Format)) {
      Expected = S[3].substr(0, S[3].size() - (S[3].ends_with(".0") ? 2 : 0));
    } else if (Format.find("[<") != std::string::npos || Format.find("[>") != std::string::npos) {
      Expected = S[5];
    }
    EXPECT_EQ(Got, Expected) << Key << " " << Format << " " << S[3];
    if (S[0] == "Units" && !TimeFormats.count(Format)) {
      for (const char* Date : {"1899", "1900", "1903", "AM", "PM", "12:00"})
        EXPECT_EQ(Got.find(Date), std::string::npos) << Key << " " << Format << ": " << Got;
    }
  }
}
