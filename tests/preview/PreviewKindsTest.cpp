// Which viewer a file goes to, and what the hex and text viewers are given.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "PreviewKinds.h"
#include "SysUtils.h"
#include "TestSupport.h"

namespace {

// Builds a patterned stream: byte i is (i * 7 + Seed) mod 256, so Seed 3 gives 3, 10, 17, and so
// on. Size 0 skips the write and leaves the stream empty.
TMemoryStream StreamOf(std::size_t Size, std::uint8_t Seed = 0) {
  TMemoryStream S;
  std::vector<std::uint8_t> Bytes(Size);
  for (std::size_t i = 0; i < Size; ++i) Bytes[i] = static_cast<std::uint8_t>(i * 7 + Seed);
  if (Size) S.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Size));
  return S;
}

// An empty text writes nothing, so the stream stays empty.
TMemoryStream StreamOf(const std::string& Text) {
  TMemoryStream S;
  if (!Text.empty()) S.WriteBuffer(Text.data(), static_cast<std::int64_t>(Text.size()));
  return S;
}

// A stream whose reads fail, as a found file on an unreadable sector does.
class TFailingStream : public TMemoryStream {
public:
  // Every read reports zero bytes even though the stream holds data, so the readers meet a short
  // read.
  std::int64_t Read(void*, std::int64_t) override { return 0; }
};

}  // namespace

TEST(PreviewKinds, EveryExtensionOfTheTable) {
  struct TCase {
    const char* Ext;
    std::uint8_t Kind;
  };
  // "TX" and "DOCX" sit next to known extensions but are not in the table, and they go to hex, as
  // do "TIF" and no extension at all.
  const TCase Cases[] = {
      {"TXT", pkText},        {"INI", pkText},        {"INF", pkText},       {"LOG", pkText},
      {"BAT", pkText},        {"GIF", pkGifPng},      {"PNG", pkGifPng},     {"XLS", pkSpreadsheet},
      {"CSV", pkSpreadsheet}, {"DOC", pkWord},        {"PPT", pkProperties}, {"BMP", pkPicture},
      {"JPG", pkPicture},     {"JPEG", pkPicture},    {"ICO", pkPicture},    {"EMF", pkPicture},
      {"WMF", pkPicture},     {"EXE", pkHex},         {"DOCX", pkHex},       {"TX", pkHex},
      {"TIF", pkHex},         {"", pkHex},
  };
  for (const auto& C : Cases) {
    const std::string Upper = C.Ext, Lower = LowerCase(C.Ext);
    SCOPED_TRACE(Upper);
    // From the extension given, with or without its dot, in any case ...
    EXPECT_EQ(GetPreviewKind("ignored.zzz", "." + Upper), C.Kind);
    if (!Upper.empty()) {
      EXPECT_EQ(GetPreviewKind("ignored.zzz", Lower), C.Kind);
    }
    // ... or from the name when no extension is given.
    const std::uint8_t FromName = Upper.empty() ? std::uint8_t(pkHex) : C.Kind;
    // With no extension argument, the kind comes from the name's last extension. For the empty
    // case "File." has nothing after its dot and gives hex.
    EXPECT_EQ(GetPreviewKind("File." + Lower, ""), FromName);
    EXPECT_EQ(GetPreviewKind("a.b.c." + Upper, ""), FromName);
  }
  EXPECT_EQ(GetPreviewKind("README", ""), pkHex);
  // Only the last extension counts, so ".gz" sends the file to hex despite the ".txt" before it.
  EXPECT_EQ(GetPreviewKind("archive.txt.gz", ""), pkHex);
  EXPECT_EQ(GetPreviewKind("dir.txt\\file", ""), pkHex);
  EXPECT_EQ(GetPreviewKind("Photo.JpEg", ""), pkPicture);
}

TEST(PreviewKinds, DataPathsAndRoutes) {
  struct TCase {
    std::uint8_t Kind;
    bool NeedsFile;
    std::uint8_t Route;
  };
  // Kinds 0 and 8 lie outside the known ones: they need no file and go to the hex route. Only the
  // word, properties and picture kinds need a file on disk.
  const TCase Cases[] = {
      {pkHex, false, pkHex},   {pkText, false, pkText},     {pkGifPng, false, pkGifPng},
      {pkSpreadsheet, false, pkSpreadsheet}, {pkWord, true, pkWord}, {pkProperties, true, pkProperties},
      {pkPicture, true, pkPicture}, {0, false, pkHex}, {8, false, pkHex},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(int(C.Kind));
    EXPECT_EQ(PreviewNeedsFile(C.Kind), C.NeedsFile);
    EXPECT_EQ(PreviewRoute(C.Kind), C.Route);
  }
  // The copy's name is the given folder, a fixed stem and the extension exactly as passed.
  EXPECT_EQ(TempCopyName("/dest/Temp/", ".Doc"), "/dest/Temp/JDKLSOES_482429423233_238923.Doc");
}

// 307,200 is 300 x 1,024. The sizes test the edges on either side of that limit.
TEST(PreviewKinds, HexViewerHoldsAtMostTheFirst300KB) {
  for (std::size_t Size : {0, 1, 307199, 307200, 307201, 400000}) {
    SCOPED_TRACE(Size);
    TMemoryStream S = StreamOf(Size, 3);
    S.SetPosition(static_cast<std::int64_t>(Size / 2));  // wherever the stream was left
    const auto Bytes = ReadHexPreview(S);
    ASSERT_EQ(Bytes.size(), std::min<std::size_t>(Size, 307200));
    EXPECT_TRUE(std::equal(Bytes.begin(), Bytes.end(), S.Bytes().begin()));
  }
}

TEST(PreviewKinds, TextViewerShowsAtMost32000BytesThenTheNotice) {
  std::string Text;
  while (Text.size() < 40000) Text += "line " + std::to_string(Text.size()) + "\r\n";
  for (std::size_t Size : {0, 5, 31999, 32000, 32001, 40000}) {
    SCOPED_TRACE(Size);
    TMemoryStream S = StreamOf(Text.substr(0, Size));
    const TTextPreview P = ReadTextPreview(S);
    EXPECT_EQ(P.Cut, Size > 32000);
    // The cut falls at 32,000 bytes even inside a line, and the partial line is kept.
    std::vector<std::string> Expected = SplitTextLines(Text.substr(0, std::min<std::size_t>(Size, 32000)));
    // The notice becomes its own last line, and only when something was cut.
    if (Size > 32000) Expected.push_back("[Only displayed the first 32 KB content ... ] ");
    EXPECT_EQ(P.Lines, Expected);
  }
}

TEST(PreviewKinds, TextWithoutOtherSignsIsReadAsWindows1252) {
  TMemoryStream S = StreamOf(std::string("caf\xE9 \x80 5\x96\x36\r\n\x93quoted\x94 \x81|\xFF"));
  const TTextPreview P = ReadTextPreview(S);
  // The single "\r\n" gives exactly two lines, and the line break does not come out as a
  // character.
  ASSERT_EQ(P.Lines.size(), 2u);
  EXPECT_EQ(P.Lines[0], "café € 5–6");
  EXPECT_EQ(P.Lines[1], "“quoted” \xC2\x81|ÿ");
}

// UTF-8 and UTF-16 with its byte-order mark show as what they hold.
TEST(PreviewKinds, TextEncodings) {
  // Puts the byte-order mark first, then each UTF-16 code unit in the chosen order. For example,
  // 'E' (0x0045) gives 45 00 in little-endian.
  auto Utf16 = [](std::u16string_view Text, bool BigEndian) {
    std::string Bytes = BigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t C : Text) {
      const char Hi = static_cast<char>(C >> 8), Lo = static_cast<char>(C & 0xFF);
      Bytes += BigEndian ? std::string{Hi, Lo} : std::string{Lo, Hi};
    }
    return Bytes;
  };
  struct TCase {
    const char* Name;
    std::string Bytes;
    std::vector<std::string> Lines;
  };
  // One invalid UTF-8 sequence makes the whole text count as Windows-1252, valid sequences
  // included. A mark with no text after it gives no lines, and a lone surrogate or odd trailing
  // byte shows as U+FFFD.
  const TCase Cases[] = {
      {"UTF-8", "f\xC3\xBCr \xE2\x82\xAC\r\n\xF0\x9F\x98\x80", {"für €", "😀"}},
      {"UTF-8 with its mark", "\xEF\xBB\xBF\x45ins\nzwei", {"Eins", "zwei"}},
      {"only the mark", "\xEF\xBB\xBF", {}},
      {"UTF-8 with a fault", "f\xC3\xBCr \xFC", {"fÃ¼r ü"}},
      {"UTF-8 ending inside a character", "f\xC3\xBCr \xE2\x82", {"fÃ¼r â‚"}},
      {"UTF-16 LE", Utf16(u"Eins\r\nfür 😀", false), {"Eins", "für 😀"}},
      {"UTF-16 BE", Utf16(u"Кудрицкая\nzwei", true), {"Кудрицкая", "zwei"}},
      {"UTF-16 with a lone surrogate", Utf16(u"a\xDC00" u"b", false), {"a\uFFFDb"}},
      {"UTF-16 with an odd last byte", Utf16(u"ab", false) + "c", {"ab\uFFFD"}},
      {"a mark alone is no text", "\xFF", {"ÿ"}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TMemoryStream S = StreamOf(C.Bytes);
    const TTextPreview P = ReadTextPreview(S);
    // No case reaches 32,000 bytes, so none may be reported as cut.
    EXPECT_FALSE(P.Cut);
    EXPECT_EQ(P.Lines, C.Lines);
  }
}

// The cut at 32,000 bytes never shows half a character, and a character cut
// there does not make the text count as Windows-1252.
TEST(PreviewKinds, TextCutNeverShowsHalfACharacter) {
  const std::string Notice = "[Only displayed the first 32 KB content ... ] ";
  for (std::size_t Lead = 0; Lead < 4; ++Lead) {
    SCOPED_TRACE(Lead);
    // UTF-8: a four-byte character starting 0..3 bytes before the limit.
    const std::string Utf8 = std::string(32000 - 1 - Lead, 'a') + "\xF0\x9F\x98\x80" + "tail";
    TMemoryStream S = StreamOf(Utf8);
    const TTextPreview P = ReadTextPreview(S);
    ASSERT_TRUE(P.Cut);
    // The emoji starts at byte 31,999 - Lead. Only when Lead is 3 do all four of its bytes (31,996
    // to 31,999) fit under the limit and stay. Otherwise the whole character is dropped, not shown
    // in part.
    const std::string Kept = Lead == 3 ? Utf8.substr(0, 32000) : std::string(32000 - 1 - Lead, 'a');
    EXPECT_EQ(P.Lines, (std::vector<std::string>{Kept, Notice}));
  }
  for (bool BigEndian : {false, true}) {
    SCOPED_TRACE(BigEndian);
    // UTF-16: the mark, 15,998 "a", then a surrogate pair across the limit.
    std::string Bytes = BigEndian ? "\xFE\xFF" : "\xFF\xFE";
    // The 2-byte mark plus 15,998 two-byte units fill 31,998 bytes, so the surrogate pair spans
    // bytes 31,998 to 32,001 and the limit splits it. The expected result drops the pair whole.
    for (int i = 0; i < 15998; ++i) Bytes += BigEndian ? std::string("\0a", 2) : std::string("a\0", 2);
    Bytes += std::string(BigEndian ? "\xD8\x3D\xDE\x00" : "\x3D\xD8\x00\xDE", 4);
    TMemoryStream S = StreamOf(Bytes);
    const TTextPreview P = ReadTextPreview(S);
    ASSERT_TRUE(P.Cut);
    EXPECT_EQ(P.Lines, (std::vector<std::string>{std::string(15998, 'a'), Notice}));
  }
}

TEST(PreviewKinds, LinesBreakAtCrLfAndCrLf) {
  struct TCase {
    const char* Text;
    std::vector<std::string> Lines;
  };
  // CR, LF and CRLF each end a line, while LF followed by CR is two breaks. A break at the very
  // end adds no empty line.
  const TCase Cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\rb\nc", {"a", "b", "c"}},
      {"a\n\rb", {"a", "", "b"}},
      {"\n", {""}},
      {"a\r\n\r\n", {"a", ""}},
      {"\r\r", {"", ""}},
  };
  for (const auto& C : Cases) EXPECT_EQ(SplitTextLines(C.Text), C.Lines) << C.Text;
}

TEST(PreviewKinds, AReadErrorOfTheFoundFileRaises) {
  TFailingStream S;
  std::vector<std::uint8_t> Bytes(100, 'x');
  S.WriteBuffer(Bytes.data(), 100);
  // Both readers raise EReadError when the reads come up short, rather than showing partial data.
  EXPECT_THROW(ReadHexPreview(S), EReadError);
  EXPECT_THROW(ReadTextPreview(S), EReadError);
}

TEST(PreviewKinds, TheTemporaryCopyGoesWithItsHolder) {
  qbtest::TTempDir Dir;
  const std::string Copy = Dir.File("copy.doc"), Target = Dir.File("target.doc");
  qbtest::WriteTextFile(Copy, "data");
  { TTempCopy Temp(Copy); }
  EXPECT_FALSE(std::filesystem::exists(Copy));

  // A link planted under the copy's name goes, not what it points to.
  qbtest::WriteTextFile(Target, "keep");
  // The copy's name now holds a link to Target. Only the link itself may be removed, and Target
  // must survive.
  ASSERT_EQ(symlink(Target.c_str(), Copy.c_str()), 0);
  { TTempCopy Temp(Copy); }
  EXPECT_FALSE(std::filesystem::is_symlink(Copy));
  EXPECT_TRUE(std::filesystem::exists(Target));
  { TTempCopy Missing(Dir.File("never-made.doc")); }  // nothing there: nothing happens
}
