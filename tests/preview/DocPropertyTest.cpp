// Document properties: documents LibreOffice wrote, compared with what
// python3-olefile read from them (tests/data/preview/*.props), and crafted
// property sets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <algorithm>
#include <sstream>

#include "CompoundFile.h"
#include "CompoundWriter.h"
#include "DocPropertyUnit.h"
#include "LEReader.h"
#include "LocaleFormats.h"
#include "TestSupport.h"

namespace {

// Gives lower-case hex of each byte, high nibble first, so texts compare with the oracle's hex
// strings; for example, byte 0xE9 gives "e9".
std::string Hex(const std::string& Bytes) {
  static const char* Digits = "0123456789abcdef";
  std::string H;
  for (unsigned char C : Bytes) {
    H += Digits[C >> 4];
    H += Digits[C & 15];
  }
  return H;
}

// Holds one oracle line after its identifier: the kind (text, wtext, int, time or seconds), the
// value, and the shown form used for texts, all kept as the strings the file holds.
struct TOracleValue {
  std::string Kind, Value, Shown;
};

// Parses Document's .props fixture, one tab-separated line per property: identifier, kind, value,
// shown. A later line with the same identifier replaces the earlier one. A missing file gives an
// empty map, which the callers' size asserts catch, and std::stoul throws on a non-numeric
// identifier.
std::map<std::uint32_t, TOracleValue> ReadOracle(const std::string& Document) {
  std::map<std::uint32_t, TOracleValue> Result;
  std::ifstream F(qbtest::DataPath("preview/" + Document + ".props"));
  std::string Line;
  while (std::getline(F, Line)) {
    std::istringstream L(Line);
    std::string Id;
    TOracleValue V;
    std::getline(L, Id, '\t');
    std::getline(L, V.Kind, '\t');
    std::getline(L, V.Value, '\t');
    std::getline(L, V.Shown, '\t');
    Result[static_cast<std::uint32_t>(std::stoul(Id))] = V;
  }
  return Result;
}

// A document of the fixtures as a file (the presentation is kept compressed).
std::string DocumentFile(const qbtest::TTempDir& Dir, const std::string& Document) {
  // Only .ppt fixtures are stored gzip-compressed; they are unpacked into Dir under their own
  // name, while other documents are read in place.
  if (!Document.ends_with(".ppt")) return qbtest::DataPath("preview/" + Document);
  const std::string Path = Dir.File(Document);
  qbtest::WriteFileBytes(Path, qbtest::ReadGzipFile(qbtest::DataPath("preview/" + Document + ".gz")));
  return Path;
}

// The local zone pinned to UTC while it lives.
class TUtcZone {
public:
  // Records whether TZ was set and its old value, so the destructor can restore it or unset it;
  // tzset makes the C library reread TZ after each change.
  TUtcZone() {
    const char* Old = std::getenv("TZ");
    FHad = Old != nullptr;
    if (FHad) FOld = Old;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  ~TUtcZone() {
    if (FHad) setenv("TZ", FOld.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

private:
  bool FHad = false;
  std::string FOld;
};

// A property set in the standard layout, built value by value.
class TSetBuilder {
public:
  // Keeps values in insertion order and writes them in that order, so duplicate or out-of-range
  // identifiers reach the stream exactly as given.
  void Add(std::uint32_t Id, std::uint32_t Type, const std::vector<std::uint8_t>& Value) {
    FProps.push_back({Id, Type, Value});
  }
  // Lays out a text as a 4-byte count that includes the terminating zero, then the bytes, the
  // zero, and padding to a multiple of 4. For example, "Caf\xE9" gives count 5 and 12 bytes in
  // all, and an empty text gives count 1 and 8 bytes.
  void AddText(std::uint32_t Id, const std::string& Text, std::uint32_t Type = VT_LPSTR) {
    std::vector<std::uint8_t> V = Le(static_cast<std::uint32_t>(Text.size() + 1), 4);
    V.insert(V.end(), Text.begin(), Text.end());
    V.push_back(0);
    while (V.size() % 4) V.push_back(0);
    Add(Id, Type, V);
  }
  // Returns the low N bytes of V, least significant first; Le(1252, 4) gives E4 04 00 00.
  static std::vector<std::uint8_t> Le(std::uint64_t V, int N) {
    std::vector<std::uint8_t> B;
    for (int i = 0; i < N; ++i) B.push_back(static_cast<std::uint8_t>(V >> (8 * i)));
    return B;
  }
  // The header takes 28 bytes: byte-order mark, version, a zero class identifier and a section
  // count of one. Then come the 16-byte format identifier and the section offset 48. The section
  // holds its size, the count, an identifier/offset pair per property, and each type followed by
  // its value, with offsets counted from the section start.
  std::vector<std::uint8_t> Build() const {
    std::vector<std::uint8_t> Section = Le(0, 4);  // size, filled in below
    Append(Section, Le(FProps.size(), 4));
    // Values start after the size, the count and the 8-byte entries, so with two properties the
    // first value is at 8 + 2*8 = 24. Each value takes its 4-byte type plus its bytes.
    std::size_t Offset = 8 + FProps.size() * 8;
    for (const auto& P : FProps) {
      Append(Section, Le(P.Id, 4));
      Append(Section, Le(Offset, 4));
      Offset += 4 + P.Value.size();
    }
    for (const auto& P : FProps) {
      Append(Section, Le(P.Type, 4));
      Append(Section, P.Value);
    }
    // The size is patched in last, once the section is complete, and it counts the size field
    // itself.
    PutLE(Section, 0, Section.size(), 4);
    std::vector<std::uint8_t> Stream = {0xFE, 0xFF, 0, 0, 2, 0, 2, 0};
    Stream.resize(24, 0);  // class identifier
    Append(Stream, Le(1, 4));
    Append(Stream, std::vector<std::uint8_t>(FMTID_SummaryInformation.begin(), FMTID_SummaryInformation.end()));
    Append(Stream, Le(48, 4));
    Append(Stream, Section);
    return Stream;
  }

private:
  struct TProp {
    std::uint32_t Id, Type;
    std::vector<std::uint8_t> Value;
  };
  static void Append(std::vector<std::uint8_t>& A, const std::vector<std::uint8_t>& B) { A.insert(A.end(), B.begin(), B.end()); }
  std::vector<TProp> FProps;
};

// An empty vector is not passed to WriteBuffer, so the stream stays empty.
TMemoryStream StreamOf(const std::vector<std::uint8_t>& Bytes) {
  TMemoryStream S;
  if (!Bytes.empty()) S.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
  return S;
}

// The summary stream's name begins with the control character 5.
const std::string SummaryName = std::string(1, '\x05') + "SummaryInformation";

}  // namespace

// Each property the oracle lists must be present with the same alternative and value. Texts
// compare as hex bytes and integers as numbers. FILETIME values (100 ns units) are divided by 10
// to get the oracle's microseconds for times and by 10^7 to get seconds for durations.
TEST(DocProperty, SummaryEqualsOlefilesMetadata) {
  qbtest::TTempDir Dir;
  for (const char* Document : {"plain.doc", "long.doc", "table.doc", "nonascii.doc", "slides.ppt"}) {
    SCOPED_TRACE(Document);
    const auto Oracle = ReadOracle(Document);
    // Requiring more than eight entries keeps a missing or empty oracle file from passing with
    // nothing checked.
    ASSERT_GT(Oracle.size(), 8u);
    TDocProperty P;
    P.FileName = DocumentFile(Dir, Document);
    ASSERT_TRUE(P.Read());
    std::map<std::uint32_t, const TDocPropertyRecord*> Ours;
    // Indexing by identifier means that, for a repeated identifier, only its last record is
    // checked.
    for (const auto& R : P.Items) Ours[R.PropId] = &R;

    for (const auto& [Id, Expected] : Oracle) {
      SCOPED_TRACE(Id);
      ASSERT_TRUE(Ours.count(Id));
      const TPropertyValue& V = Ours[Id]->Value;
      if (Expected.Kind == "text") {
        ASSERT_TRUE(std::holds_alternative<std::string>(V));
        EXPECT_EQ(Hex(std::get<std::string>(V)), Expected.Value);
      } else if (Expected.Kind == "int") {
        ASSERT_TRUE(std::holds_alternative<std::int32_t>(V));
        EXPECT_EQ(std::get<std::int32_t>(V), std::stol(Expected.Value));
      } else if (Expected.Kind == "time") {
        ASSERT_TRUE(std::holds_alternative<TFileTime>(V));
        EXPECT_EQ(std::get<TFileTime>(V).Value / 10, std::stoull(Expected.Value));
      } else if (Expected.Kind == "seconds") {
        ASSERT_TRUE(std::holds_alternative<TFileTime>(V));
        EXPECT_EQ(std::get<TFileTime>(V).Value / 10000000, std::stoull(Expected.Value));
      } else {
        ADD_FAILURE() << "kind " << Expected.Kind;
      }
    }
    // And nothing shown that the oracle did not see.
    for (const auto& R : P.Items) {
      // Only identifiers 1 to 19, except 17, must also appear in the oracle; 0, 17 and 20 upward
      // are not checked here.
      const bool Shown = R.PropId >= 1 && R.PropId < 20 && R.PropId != 17;
      EXPECT_TRUE(!Shown || Oracle.count(R.PropId)) << R.PropId;
    }
  }
}

TEST(DocProperty, LinesOfTheDocuments) {
  // Times are shown in local time, so pinning the zone to UTC fixes the expected texts.
  TUtcZone Utc;
  // Expected date-time text goes through the same conversion the viewer uses, so the comparison
  // does not depend on the locale's format.
  auto Time = [](int Y, int Mo, int D, int H, int Mi, int S) {
    TDateTime Date, Of;
    EXPECT_TRUE(TryEncodeDate(Y, Mo, D, Date));
    EXPECT_TRUE(TryEncodeTime(H, Mi, S, 0, Of));
    return platform::DateTimeToLocaleText(Date + Of);  // days count on through 1899 and before
  };
  TDocProperty P;
  P.FileName = qbtest::DataPath("preview/plain.doc");
  // This stale entry must be replaced by GetLines, not appended to.
  std::vector<std::string> Lines = {"stale"};
  ASSERT_TRUE(P.GetLines(Lines));
  const std::vector<std::string> Expected = {
      "Title=Plain letter", "Subject=Fixtures", "Author=Ada Lovelace", "Keywords=plain, letter",
      "Comments=A short letter.", "Saved By=Ada Lovelace", "Revision Number=3",
      "Editing Time=0:12:30",  // a duration
      "Last Printed=",         // never printed: 0
      "Create Time=" + Time(2021, 3, 4, 5, 6, 7),
      "Saved Time=" + Time(2021, 3, 5, 6, 7, 8)};
  EXPECT_EQ(Lines, Expected);
  EXPECT_EQ(P.CodePage(), 65001);

  // Texts in the set's code page (here UTF-8).
  P.FileName = qbtest::DataPath("preview/nonascii.doc");
  // Lines is reused, so GetLines must replace the previous document's lines.
  ASSERT_TRUE(P.GetLines(Lines));
  ASSERT_GE(Lines.size(), 5u);
  EXPECT_EQ(Lines[0], "Title=Café menu");
  EXPECT_EQ(Lines[2], "Author=Zoë Ångström");
  EXPECT_EQ(Lines[4], "Comments=Prix en €");
}

// Inverse of Hex: two digits per byte, with a trailing odd digit dropped; std::stoi throws on a
// pair that is not hex.
std::string FromHex(const std::string& Hex) {
  std::string Bytes;
  for (std::size_t i = 0; i + 1 < Hex.size(); i += 2) Bytes += static_cast<char>(std::stoi(Hex.substr(i, 2), nullptr, 16));
  return Bytes;
}

// Sets stored under other code pages (and as UTF-16): each text shows as
// olefile's bytes decoded by Python's codec of the set's code page, the
// editing time as a duration, a time never set as nothing. Mac Roman,
// KOI8-R, ISO-8859-5 and GB18030 are known to the platform's converter by
// names of their own.
TEST(DocProperty, CodePagesAsOlefileReadsThem) {
  TUtcZone Utc;
  for (const char* Document : {"cp1250.ppt", "cp1251.ppt", "cp1253.ppt", "cp1255.ppt", "cp932.ppt", "cp936.ppt",
                               "cp1200.ppt", "cp10000.ppt", "cp20866.ppt", "cp28595.ppt", "cp54936.ppt"}) {
    SCOPED_TRACE(Document);
    const auto Oracle = ReadOracle(Document);
    ASSERT_GT(Oracle.size(), 10u);
    std::set<std::string> Expected;
    // Builds the line the viewer should show for each oracle entry. The set ignores order, and the
    // size check below catches repeated lines.
    for (const auto& [Id, V] : Oracle) {
      std::string Value;
      if (V.Kind == "text") {
        ASSERT_FALSE(V.Shown.empty());
        Value = FromHex(V.Shown);
      } else if (V.Kind == "wtext") {
        // For wtext, the expected text is the hex of the oracle's value itself, not its shown
        // form.
        Value = FromHex(V.Value);
        while (!Value.empty() && Value.back() == '\0') Value.pop_back();  // olefile keeps the zero
      } else if (V.Kind == "int") {
        Value = V.Value;
      } else if (V.Kind == "time") {
        // Oracle times are microseconds since 1601-01-01. Only whole seconds are added, as a
        // fraction of a day, so 86400000000 µs adds exactly one day. Zero means never set and
        // leaves the value empty.
        const std::uint64_t Micro = std::stoull(V.Value);
        TDateTime Date;
        ASSERT_TRUE(TryEncodeDate(1601, 1, 1, Date));
        if (Micro != 0) Value = platform::DateTimeToLocaleText(Date + static_cast<double>(Micro / 1000000) / 86400);
      } else if (V.Kind == "seconds") {
        const std::uint64_t Seconds = std::stoull(V.Value);
        // Durations print as H:MM:SS with unbounded hours; for example, 450 seconds gives 0:07:30.
        Value = std::to_string(Seconds / 3600) + ":" + (Seconds / 60 % 60 < 10 ? "0" : "") +
                std::to_string(Seconds / 60 % 60) + ":" + (Seconds % 60 < 10 ? "0" : "") + std::to_string(Seconds % 60);
      }
      if (Id == 1) continue;  // the code page: a 16-bit value, no line
      Expected.insert(SummaryPropertyName(Id) + "=" + Value);
    }
    TDocProperty P;
    P.FileName = qbtest::DataPath(std::string("preview/") + Document);
    std::vector<std::string> Lines;
    ASSERT_TRUE(P.GetLines(Lines));
    EXPECT_EQ(std::set<std::string>(Lines.begin(), Lines.end()), Expected);
    // Equal sizes show that no line is repeated, which the set comparison alone would miss.
    EXPECT_EQ(Lines.size(), Expected.size());
  }
  // Spot checks on decoded texts and values, independent of the oracle.
  TDocProperty P;
  P.FileName = qbtest::DataPath("preview/cp1251.ppt");
  std::vector<std::string> Lines;
  ASSERT_TRUE(P.GetLines(Lines));
  EXPECT_NE(std::find(Lines.begin(), Lines.end(), "Author=Кудрицкая"), Lines.end());
  EXPECT_NE(std::find(Lines.begin(), Lines.end(), "Editing Time=0:07:00"), Lines.end());
  EXPECT_NE(std::find(Lines.begin(), Lines.end(), "Last Printed="), Lines.end());
  P.FileName = qbtest::DataPath("preview/cp10000.ppt");
  ASSERT_TRUE(P.GetLines(Lines));
  EXPECT_NE(std::find(Lines.begin(), Lines.end(), "Title=Modèles de lettres"), Lines.end());
}

TEST(DocProperty, Durations) {
  // DurationText takes 100 ns units and drops the fraction of a second: seven minutes is 4.2e9
  // units, and 9999999 extra units stay below one second.
  EXPECT_EQ(DurationText(0), "0:00:00");
  EXPECT_EQ(DurationText(7ull * 60 * 10000000), "0:07:00");
  EXPECT_EQ(DurationText((27ull * 3600 + 5 * 60 + 9) * 10000000 + 9999999), "27:05:09");
  // With all bits set, 18446744073709551615 / 10^7 = 1844674407370 s, which is 512409557 h 36 min
  // 10 s.
  EXPECT_EQ(DurationText(~0ull), "512409557:36:10");
}

TEST(DocProperty, TypesAndIdentifiers) {
  TUtcZone Utc;
  TSetBuilder B;
  B.Add(1, VT_I2, TSetBuilder::Le(1252, 4));                 // code page: no name, type 2: no line
  B.Add(0, VT_I4, TSetBuilder::Le(7, 4));                    // no name, but a value: "=7"
  B.AddText(2, "  Spaced title  ");                           // trimmed
  B.Add(3, VT_I2, TSetBuilder::Le(5, 4));                    // 16-bit: the name alone
  B.AddText(4, "Caf\xE9");                                    // Windows-1252
  B.AddText(5, "bstr", VT_BSTR);                              // type 8: the name alone
  B.Add(6, VT_BOOL, TSetBuilder::Le(0xFFFF, 4));             // boolean: the name alone
  B.Add(7, VT_CLSID, std::vector<std::uint8_t>(16, 0x11));   // not enumerated
  B.Add(8, 99, {});                                           // unknown type: not enumerated
  B.Add(12, VT_FILETIME, TSetBuilder::Le(132585984000000000ull, 8));  // 2021-02-24 00:00:00 UTC
  B.Add(14, VT_I4, TSetBuilder::Le(static_cast<std::uint32_t>(-3), 4));
  B.AddText(25, "ignored");                                   // identifiers from 20 up
  B.AddText(9, "");                                           // a name and no value
  qbtest::TTempDir Dir;
  const std::string Path = Dir.File("crafted.ppt");
  // The crafted set is the file's only stream.
  ASSERT_TRUE(WriteCompoundFile(Path, {{SummaryName, B.Build()}}));

  TDocProperty P;
  P.FileName = Path;
  std::vector<std::string> Lines;
  ASSERT_TRUE(P.GetLines(Lines));
  TDateTime Created;
  ASSERT_TRUE(TryEncodeDateTime(2021, 2, 24, 0, 0, 0, 0, Created));
  // Lines follow insertion order. Identifier 1, the class-identifier value, type 99 and identifier
  // 25 give no line. An I2, BSTR or boolean value gives its name with nothing after the equals
  // sign, as does the empty text of identifier 9.
  const std::vector<std::string> Expected = {"=7",         "Title=Spaced title", "Subject=", "Author=Café",
                                             "Keywords=",  "Comments=",          "Create Time=" + platform::DateTimeToLocaleText(Created),
                                             "Number of Pages=-3", "Revision Number="};
  EXPECT_EQ(Lines, Expected);

  std::vector<std::uint32_t> Types;
  for (const auto& R : P.Items) Types.push_back(R.VarType);
  // Items holds 11 of the 13 records in order. The class-identifier and type-99 records are left
  // out, while identifiers 1 and 25 are kept even though they give no line.
  EXPECT_EQ(Types, (std::vector<std::uint32_t>{2, 3, 30, 2, 30, 8, 11, 64, 3, 30, 30}));
  // Index 6 is identifier 6's boolean, where 0xFFFF reads as true.
  EXPECT_EQ(std::get<bool>(P.Items[6].Value), true);
}

TEST(DocProperty, MalformedSetsGiveFalse) {
  TSetBuilder B;
  B.AddText(2, "Title");
  B.Add(14, VT_I4, TSetBuilder::Le(3, 4));
  // Every malformed case below starts from this two-property stream, which must load as is.
  const std::vector<std::uint8_t> Good = B.Build();
  {
    TPropertySet Set(TGuid{}, FMTID_SummaryInformation);
    TMemoryStream S = StreamOf(Good);
    ASSERT_TRUE(Set.Load(S));
    EXPECT_EQ(Set.Items.size(), 2u);
    EXPECT_EQ(Set.FormatId, FMTID_SummaryInformation);
  }
  // Section offset as Build writes it; every case below overwrites one little-endian field of the
  // good stream or cuts the stream short.
  const std::size_t Section = 48;
  struct TCase {
    const char* Name;
    std::size_t At;  // where in the stream
    std::uint64_t Value;
    int Bytes;
    std::size_t Cut = 0;  // the stream cut to this size when not 0
  };
  // Byte 44 is the section offset, Section is the section size and Section+4 the count. Section+12
  // is the first value's offset. Section+28, past 8 header bytes, two 8-byte entries and the
  // 4-byte type, is the first text's length.
  const TCase Cases[] = {
      {"section offset past the end", 44, 0xFFFFFFF0, 4},
      {"section offset at the last bytes", 44, Good.size() - 2, 4},
      {"section size past the end", Section, 0x7FFFFFFF, 4},
      {"empty section", Section, 0, 4},
      {"section size below its count", Section, 6, 4},
      {"count past the section", Section + 4, 0x10000000, 4},
      {"count just past the section", Section + 4, 7, 4},
      {"value offset past the section", Section + 12, 0xFFFFFF00, 4},
      {"value offset at the section's end", Section + 12, Good.size() - Section, 4},
      {"text length past the section", Section + 8 + 16 + 4, 0x7FFFFFF0, 4},
      {"text length of all ones", Section + 8 + 16 + 4, 0xFFFFFFFF, 4},
      {"stream shorter than its header", 0, 0, 0, 40},
      {"stream cut inside the section", 0, 0, 0, Good.size() - 3},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto Bytes = Good;
    // Writes Value as Bytes little-endian bytes at At; the cut-only cases have Bytes 0 and skip
    // this.
    if (C.Bytes) PutLE(Bytes, C.At, C.Value, static_cast<std::size_t>(C.Bytes));
    if (C.Cut) Bytes.resize(C.Cut);
    TPropertySet Set(TGuid{}, FMTID_SummaryInformation);
    TMemoryStream S = StreamOf(Bytes);
    EXPECT_FALSE(Set.Load(S));
    // A failed Load must leave no partly read items.
    EXPECT_TRUE(Set.Items.empty());

    // Through a file, as the viewer reads it.
    qbtest::TTempDir Dir;
    const std::string Path = Dir.File("crafted.ppt");
    // The same damaged stream is also read through a compound file.
    ASSERT_TRUE(WriteCompoundFile(Path, {{SummaryName, Bytes}}));
    TDocProperty P;
    P.FileName = Path;
    // A failing GetLines is expected to leave the caller's lines untouched.
    std::vector<std::string> Lines = {"kept"};
    EXPECT_FALSE(P.GetLines(Lines));
    EXPECT_EQ(Lines, std::vector<std::string>{"kept"});
  }
}

TEST(DocProperty, FilesWithoutASummaryGiveFalse) {
  qbtest::TTempDir Dir;
  const std::string NoSummary = Dir.File("nosummary.ppt"), Text = Dir.File("text.ppt");
  // A compound file without a summary stream, a plain text file and a missing path must all fail
  // to read and yield no items.
  ASSERT_TRUE(WriteCompoundFile(NoSummary, {{"PowerPoint Document", std::vector<std::uint8_t>(100, 1)}}));
  qbtest::WriteTextFile(Text, "not a compound file");
  for (const std::string& Path : {NoSummary, Text, std::string("/nonexistent/slides.ppt")}) {
    TDocProperty P;
    P.FileName = Path;
    EXPECT_FALSE(P.Read()) << Path;
    EXPECT_TRUE(P.Items.empty());
  }
}

// Real summary streams changed at random a few hundred times.
TEST(DocProperty, MutatedSetsNeverCrash) {
  std::vector<std::vector<std::uint8_t>> Originals;
  for (const char* Document : {"plain.doc", "cp54936.ppt", "cp10000.ppt"}) {
    // Each original is read into a new element of Originals.
    ASSERT_TRUE(platform::ReadCompoundStream(qbtest::DataPath(std::string("preview/") + Document), SummaryName,
                                             Originals.emplace_back()));
  }
  // The fixed seed makes all 400 rounds repeat identically, so a failing round can be reproduced.
  std::mt19937 Random(4711);
  for (int Round = 0; Round < 400; ++Round) {
    auto Bytes = Originals[Round % Originals.size()];
    // Each round makes 1 to 6 byte changes. Half of them write a random byte, and the rest write
    // 0xFF or 0x00 equally often.
    const int Changes = 1 + static_cast<int>(Random() % 6);
    for (int c = 0; c < Changes; ++c) {
      const std::size_t At = Random() % Bytes.size();
      Bytes[At] = Random() % 2 ? static_cast<std::uint8_t>(Random()) : (Random() % 2 ? 0xFF : 0x00);
    }
    // About one round in ten also cuts the stream to a random shorter length, possibly zero.
    if (Random() % 10 == 0) Bytes.resize(Random() % Bytes.size());
    TPropertySet Set(TGuid{}, FMTID_SummaryInformation);
    TMemoryStream S = StreamOf(Bytes);
    // Only sets that load are enumerated; the test passes as long as loading and formatting
    // finish.
    if (!Set.Load(S)) continue;
    // Every value is formatted under each of these code pages, whatever code page the set
    // declares.
    Set.Enumerate(0, [](std::uint32_t Type, std::uint32_t Id, std::int32_t, const TPropertyValue& V) {
      for (std::uint16_t Page : {65001, 1200, 932, 1251, 10000, 50220, 54936, 65000})
        PropertyValueText({Type, Id, V, 0}, Page);
    });
  }
}
