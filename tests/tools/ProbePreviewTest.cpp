// qb-probe preview: the preview kind of a file and what its viewer shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

#include "ProbeRun.h"
#include "TestSupport.h"

namespace {

using probetest::RunProbe;
using probetest::TRun;

// Every fixture these tests read lies under the data tree's preview folder.
std::string Fixture(const std::string& Name) { return qbtest::DataPath("preview/" + Name); }

// Splits at '\n' only, so a '\r' would stay on its line. Text ending in a newline gives no empty
// last line, and text without one keeps its last piece: "a\nb" gives {"a","b"}, "a\n" gives {"a"},
// and empty output gives no lines.
std::vector<std::string> LinesOf(const std::string& Out) {
  std::vector<std::string> Lines;
  std::size_t At = 0;
  while (At < Out.size()) {
    const std::size_t End = Out.find('\n', At);
    // When End is npos, End - At is huge, and substr clamps it to the rest of the string.
    Lines.push_back(Out.substr(At, End - At));
    if (End == std::string::npos) break;
    At = End + 1;
  }
  return Lines;
}

}  // namespace

// Each case compares only the first Head.size() lines, so anything the viewer prints after them is
// not checked; SCOPED_TRACE names the file when a case fails.
TEST(ProbePreview, EachRouteShowsWhatItsViewerShows) {
  qbtest::TTempDir Dir;
  // The text mixes a CRLF and an LF ending and holds the single byte \xE9; the expected lines show
  // "first" without its \r and the word as "café" in UTF-8.
  const std::string Text = Dir.File("notes.LOG"), Blob = Dir.File("blob"), Gif = Dir.File("anim.gif");
  qbtest::WriteTextFile(Text, "first\r\nsecond caf\xE9\n");
  // Twenty bytes: sixteen letters fill the first hex row and four make a short second one, where
  // the expected character column shows '.' for both '-' and 0x01.
  qbtest::WriteTextFile(Blob, "ABCDEFGHIJKLMNOPqr-\x01");
  qbtest::WriteFileBytes(Gif, qbtest::ReadFileBytes(qbtest::DataPath("gif/corpus/a.gif")));
  const std::string Slides = Dir.File("slides.ppt");
  // The presentation is stored gzipped and is unpacked into the temporary folder before the run.
  qbtest::WriteFileBytes(Slides, qbtest::ReadGzipFile(Fixture("slides.ppt.gz")));

  struct TCase {
    std::string File;
    std::vector<std::string> Head;  // the first lines printed
  };
  // The number after "kind" differs between files that share a viewer name: the GIF and PNG expect
  // 3, the JPEG and icon 7. The CSV is expected as three sheets, two of them with 0 rows and 0
  // columns.
  const TCase Cases[] = {
      {Text, {"kind\t2\tText Viewer", "first", "second café"}},
      {Blob,
       {"kind\t1\tHex Viewer", "00000000:\t41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50\tABCDEFGHIJKLMNOP",
        "00000010:\t71 72 2D 01\tqr.."}},
      {Gif, {"kind\t3\tImage Viewer", "header\tversion 89a\tscreen 20x22\tbackground 0\taspect 0\tglobal-map 8"}},
      {Fixture("plain.doc"), {"kind\t5\tTabWord", "Dear reader, this is a plain letter written for the preview."}},
      {Slides, {"kind\t6\tOLE Viewer", "Title\tQuarterly slides", "Subject\tResults", "Author\tAlan Turing"}},
      {Fixture("progressive.jpg"), {"kind\t7\tImage Viewer", "width\t40", "height\t24"}},
      {Fixture("icon.ico"), {"kind\t7\tImage Viewer", "width\t32", "height\t32"}},
      {Fixture("alpha.png"),
       {"kind\t3\tImage Viewer", "PNG 36x20, colour type 6, bit depth 8, interlace 0, transparency alpha"}},
      {Fixture("book.xls"),
       {"kind\t4\tTabExcel", "sheet\t1\tSummary\t15\t4", "sheet\t2\tData\t31\t4", "sheet\t3\tNotes\t6\t1"}},
      {Fixture("table.csv"),
       {"kind\t4\tTabExcel", "sheet\t1\tSheet\t4\t4", "sheet\t2\tSheet1\t0\t0", "sheet\t3\tSheet2\t0\t0"}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.File);
    const TRun R = RunProbe(Dir, {"preview", C.File});
    EXPECT_EQ(R.Status, 0) << R.Err;
    auto Lines = LinesOf(R.Out);
    // Checked first so that the resize below only ever cuts lines off; a short output stops the
    // whole test, including the cases after it.
    ASSERT_GE(Lines.size(), C.Head.size());
    Lines.resize(C.Head.size());
    EXPECT_EQ(Lines, C.Head);
  }
}

// A UTF-8 text, a UTF-16 text with its mark, and a property set stored under
// code page 1251 as python3-olefile reads it (its bytes decoded by the set's
// code page, tests/data/preview/cp1251.ppt.props).
TEST(ProbePreview, EncodingsShowAsTheTextHolds) {
  qbtest::TTempDir Dir;
  const std::string Utf8 = Dir.File("utf8.txt"), Utf16 = Dir.File("utf16.txt");
  // UTF-8 with its byte order mark and a CRLF; the expected lines hold neither the mark nor the
  // \r.
  qbtest::WriteTextFile(Utf8, "\xEF\xBB\xBF\x66\xC3\xBCr dich\r\n\xE2\x82\xAC 5\n");
  const std::u16string Wide = u"Кудрицкая\r\nfür 😀";
  std::string Bytes = "\xFF\xFE";
  // Writes each UTF-16 code unit low byte first after the FF FE mark. The emoji is two surrogate
  // units in the u16string, so it goes out as four bytes and must come back as one character.
  for (char16_t C : Wide) Bytes += std::string{static_cast<char>(C & 0xFF), static_cast<char>(C >> 8)};
  qbtest::WriteTextFile(Utf16, Bytes);
  EXPECT_EQ(LinesOf(RunProbe(Dir, {"preview", Utf8}).Out),
            (std::vector<std::string>{"kind\t2\tText Viewer", "für dich", "€ 5"}));
  EXPECT_EQ(LinesOf(RunProbe(Dir, {"preview", Utf16}).Out),
            (std::vector<std::string>{"kind\t2\tText Viewer", "Кудрицкая", "für 😀"}));

  // Maps a property id to bytes rebuilt from the record's fourth field, two hex digits per byte,
  // so "4142" gives "AB".
  std::map<std::string, std::string> Oracle;  // id -> the text as olefile's bytes decode
  std::ifstream F(Fixture("cp1251.ppt.props"));
  for (std::string Line; std::getline(F, Line);) {
    std::istringstream L(Line);
    std::string Id, Kind, Raw, Shown;
    std::getline(L, Id, '\t');
    std::getline(L, Kind, '\t');
    std::getline(L, Raw, '\t');
    std::getline(L, Shown, '\t');
    std::string Text;
    // The i + 1 bound drops an odd trailing digit, and an empty field gives empty text.
    for (std::size_t i = 0; i + 1 < Shown.size(); i += 2) Text += static_cast<char>(std::stoi(Shown.substr(i, 2), nullptr, 16));
    // Only "text" records enter the map, and a repeated id keeps its last value.
    if (Kind == "text") Oracle[Id] = Text;
  }
  // operator[] on a missing id would insert an empty string and quietly expect an empty value, so
  // the record's count of text properties is pinned first.
  ASSERT_EQ(Oracle.size(), 7u);
  const TRun R = RunProbe(Dir, {"preview", Fixture("cp1251.ppt")});
  EXPECT_EQ(R.Status, 0) << R.Err;
  const auto Lines = LinesOf(R.Out);
  // Each line must appear somewhere in the output, in any order; Last Printed is expected with
  // nothing after its tab.
  for (const std::string& Expected :
       {"Title\t" + Oracle["2"], "Author\t" + Oracle["4"], "Comments\t" + Oracle["6"], "Saved By\t" + Oracle["8"],
        std::string("Editing Time\t0:07:00"), std::string("Last Printed\t")})
    EXPECT_NE(std::find(Lines.begin(), Lines.end(), Expected), Lines.end()) << Expected;
  // Pins the decoded author to the Cyrillic name, so a record read the wrong way cannot make both
  // sides agree.
  EXPECT_EQ(Oracle["4"], "Кудрицкая");
}

TEST(ProbePreview, ViewerLimits) {
  qbtest::TTempDir Dir;
  const std::string Big = Dir.File("big.bin"), Long = Dir.File("long.txt");
  // One byte over 300 KB. The expected count is the kind line plus 307,200 / 16 = 19,200 hex rows,
  // so the last byte never shows.
  qbtest::WriteFileBytes(Big, std::vector<std::uint8_t>(307201, 0x41));
  std::string Text;
  while (Text.size() < 32001) Text += "0123456789abcdef\n";
  qbtest::WriteTextFile(Long, Text);
  TRun R = RunProbe(Dir, {"preview", Big});
  EXPECT_EQ(LinesOf(R.Out).size(), 1u + 307200 / 16);
  R = RunProbe(Dir, {"preview", Long});
  const auto Lines = LinesOf(R.Out);
  EXPECT_EQ(Lines.back(), "[Only displayed the first 32 KB content ... ] ");
  // 32,000 / 17 = 1,882 whole lines fill 31,994 bytes, and the 6 bytes left under the limit are
  // the cut line: 1 + 1,882 + 1 + 1 = 1,885.
  EXPECT_EQ(Lines.size(), 1u + 32000 / 17 + 1 + 1);  // kind, whole lines, the cut line, the notice
}

TEST(ProbePreview, PixelsAsPam) {
  qbtest::TTempDir Dir;
  for (const std::string File : {"baseline.jpg", "bmp4.bmp", "bmp24td.bmp", "icon8.ico"}) {
    SCOPED_TRACE(File);
    // The name without its extension names both the PAM written here and the reference PAM it is
    // compared with.
    const std::string Name = File.substr(0, File.find('.'));
    const std::string Pam = Dir.File(Name + ".pam");
    const std::string Picture = Fixture(File);
    const TRun R = RunProbe(Dir, {"preview", Picture, "--pam", Pam});
    ASSERT_EQ(R.Status, 0) << R.Err;
    const auto Ours = qbtest::ReadFileBytes(Pam), Oracle = qbtest::ReadFileBytes(Fixture(Name + ".pam"));
    // The icon is compared on alpha only, so its colour bytes are left unchecked.
    if (Name != "icon8") {
      EXPECT_EQ(Ours, Oracle);  // opaque: every byte
    } else {
      ASSERT_EQ(Ours.size(), Oracle.size());
      // Starts at byte 67 + 3 and steps four bytes, comparing only the last byte of each RGBA
      // tuple.
      for (std::size_t i = 67 + 3; i < Ours.size(); i += 4) EXPECT_EQ(Ours[i], Oracle[i]) << i;  // the alpha
    }
  }
}

TEST(ProbePreview, GifFramesEachInAPam) {
  qbtest::TTempDir Dir;
  // --frames writes one PAM per frame into f/, named by frame index.
  const TRun R = RunProbe(Dir, {"preview", qbtest::DataPath("gif/corpus/anim-previous.gif"), "--frames", Dir.File("f")});
  ASSERT_EQ(R.Status, 0) << R.Err;
  const auto Lines = LinesOf(R.Out);
  const std::vector<std::string> Frames = {
      "frame\t0\tleft 0\ttop 0\twidth 20\theight 22\tinterlaced no\tlocal-map 0",
      "frame\t1\tleft 0\ttop 4\twidth 27\theight 18\tinterlaced no\tlocal-map 0",
      "frame\t2\tleft 0\ttop 4\twidth 20\theight 18\tinterlaced no\tlocal-map 0",
      "frame\t3\tleft 0\ttop 4\twidth 20\theight 18\tinterlaced no\tlocal-map 0"};
  std::vector<std::string> Seen;
  // rfind from position 0 tests for the "frame\t" prefix.
  for (const auto& L : Lines)
    if (L.rfind("frame\t", 0) == 0) Seen.push_back(L);
  EXPECT_EQ(Seen, Frames);
  EXPECT_NE(std::find(Lines.begin(), Lines.end(), "extension\t0\tloop\tNETSCAPE2.0\tloops 0"), Lines.end());
  EXPECT_NE(std::find(Lines.begin(), Lines.end(),
                      "extension\t1\tgraphic-control\ttransparent yes\tindex 5\tdelay 0\tdisposal 2\tuser-input no"),
            Lines.end());
  // Each frame at its own size, transparent pixels clear.
  for (auto [N, W, H] : {std::tuple{0, 20, 22}, {1, 27, 18}, {3, 20, 18}}) {
    const auto Pam = qbtest::ReadFileBytes(Dir.File("f/" + std::to_string(N) + ".pam"));
    const std::string Head = "P7\nWIDTH " + std::to_string(W) + "\nHEIGHT " + std::to_string(H) +
                             "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    // Four bytes per pixel after the header: frame 1 needs 27 * 18 * 4 = 1,944 bytes.
    ASSERT_EQ(Pam.size(), Head.size() + static_cast<std::size_t>(W * H * 4)) << N;
    EXPECT_EQ(std::string(Pam.begin(), Pam.begin() + static_cast<std::ptrdiff_t>(Head.size())), Head);
    int Clear = 0;
    // Counts pixels whose alpha byte, offset 3 in each tuple, is zero; every frame checked must
    // have at least one.
    for (std::size_t i = Head.size() + 3; i < Pam.size(); i += 4) Clear += Pam[i] == 0;
    EXPECT_GT(Clear, 0) << N;
  }
}

// Two PAM files hold the same picture: equal alpha, and equal colours
// where a pixel is not clear.
::testing::AssertionResult SamePam(const std::string& Ours, const std::string& Theirs) {
  // Empty pixel data counts as a failure, so two files that both fail to read never match.
  const auto A = qbtest::ReadPam(Ours), B = qbtest::ReadPam(Theirs);
  if (A.Width != B.Width || A.Height != B.Height || A.Rgba.size() != B.Rgba.size() || A.Rgba.empty())
    return ::testing::AssertionFailure() << "sizes differ";
  // Colour is compared only where alpha is non-zero, since a clear pixel's colour is no part of
  // the picture.
  for (std::size_t i = 0; i < A.Rgba.size(); i += 4)
    if (A.Rgba[i + 3] != B.Rgba[i + 3] ||
        (A.Rgba[i + 3] != 0 && !std::equal(&A.Rgba[i], &A.Rgba[i + 3], &B.Rgba[i])))
      return ::testing::AssertionFailure() << "pixel " << i / 4 << " differs";
  return ::testing::AssertionSuccess();
}

TEST(ProbePreview, GifCoalescedFramesAreImageMagicks) {
  qbtest::TTempDir Dir;
  // --coalesce writes each frame composed onto the whole canvas into c/.
  const TRun R = RunProbe(Dir, {"preview", Fixture("anim.gif"), "--coalesce", Dir.File("c")});
  ASSERT_EQ(R.Status, 0) << R.Err;
  for (int N = 0; N < 4; ++N) {
    SCOPED_TRACE(N);
    EXPECT_TRUE(SamePam(Dir.File("c/" + std::to_string(N) + ".pam"), Fixture("anim-" + std::to_string(N) + ".pam")));
  }
  // Four coalesced frames and no fifth.
  EXPECT_FALSE(std::filesystem::exists(Dir.File("c/4.pam")));
}

TEST(ProbePreview, PngPixelsGammaAndSaves) {
  qbtest::TTempDir Dir;
  TRun R = RunProbe(Dir, {"preview", Fixture("alpha.png"), "--pam", Dir.File("alpha.pam")});
  ASSERT_EQ(R.Status, 0) << R.Err;
  EXPECT_TRUE(SamePam(Dir.File("alpha.pam"), Fixture("alpha.pam")));  // Pillow's pixels

  // A picture with a gAMA chunk: libpng's pixels, mapped unless asked not to.
  std::istringstream Record(qbtest::ReadTextFile(qbtest::DataPath("png/pixels.txt")));
  std::string Raw, Mapped;
  // Each record is name, width, height, then the raw and the gamma-mapped SHA-256; reading stops
  // at the first record that does not parse.
  for (std::string Name, W, H, A, B; Record >> Name >> W >> H >> A >> B;)
    if (Name == "suite/basn2c08.png") std::tie(Raw, Mapped) = std::tie(A, B);
  // Stops here when the record has no line for this picture, rather than comparing against empty
  // hashes.
  ASSERT_FALSE(Raw.empty());
  for (bool NoGamma : {false, true}) {
    std::vector<std::string> Args{"preview", qbtest::DataPath("png/suite/basn2c08.png"), "--pam",
                                  Dir.File(NoGamma ? "raw.pam" : "mapped.pam")};
    if (NoGamma) Args.push_back("--no-gamma");
    R = RunProbe(Dir, Args);
    ASSERT_EQ(R.Status, 0) << R.Err;
    // Args[3] is the PAM path chosen just above; the hash covers only the RGBA bytes, not the PAM
    // header.
    EXPECT_EQ(qbtest::Sha256Hex(qbtest::ReadPam(Args[3]).Rgba), NoGamma ? Raw : Mapped);
  }
}

TEST(ProbePreview, PngSavesAreThoseOfTheRecord) {
  qbtest::TTempDir Dir;
  std::map<std::string, std::string> Recorded;  // "name way" -> SHA-256
  std::istringstream Lines(qbtest::ReadTextFile(qbtest::DataPath("png/saved.txt")));
  // Reads name, way and hash, then discards the rest of the line so the next record starts on a
  // fresh line.
  for (std::string Name, Way, Sha, Rest; Lines >> Name >> Way >> Sha && std::getline(Lines, Rest);)
    Recorded[Name + " " + Way] = Sha;
  for (const char* Way : {"plain", "adam7"}) {
    SCOPED_TRACE(Way);
    const std::string Out = Dir.File(std::string(Way) + ".png");
    std::vector<std::string> Args{"preview", qbtest::DataPath("png/suite/basn3p08.png"), "--save", Out};
    if (std::string(Way) == "adam7") Args.push_back("--interlace");
    const TRun R = RunProbe(Dir, Args);
    ASSERT_EQ(R.Status, 0) << R.Err;
    // A way missing from the record gives an empty expected hash, so the comparison fails.
    EXPECT_EQ(qbtest::Sha256OfFile(Out), Recorded["basn3p08.png " + std::string(Way)]);
  }
}

TEST(ProbePreview, FailuresAreClear) {
  qbtest::TTempDir Dir;
  const std::string Broken = Dir.File("broken.jpg"), NoSummary = Dir.File("empty.ppt"), Out = Dir.File("out.pam");
  // Only the JPEG start marker and one more byte.
  qbtest::WriteTextFile(Broken, "\xFF\xD8\xFF");
  qbtest::WriteTextFile(NoSummary, "not a compound file");
  const std::string ShortGif = Dir.File("short.gif");
  qbtest::WriteTextFile(ShortGif, "GIF89a");
  // The PNG signature followed by two zero bytes, so the data ends before the first chunk is
  // whole.
  qbtest::WriteFileBytes(Dir.File("short.png"), std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0});
  // An icon whose one image is a PNG of 3,996,135,472 x 3,174,051,888
  // pixels: a product that does not fit in 64 signed bits.
  const std::string Huge = Dir.File("huge.ico");
  qbtest::WriteFileBytes(Huge, std::vector<std::uint8_t>{
      0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x20, 0x00, 0x30, 0x00, 0x00, 0x00,
      0x16, 0x00, 0x00, 0x00, 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
      0x44, 0x52, 0xEE, 0x30, 0x30, 0x30, 0xBD, 0x30, 0x30, 0x30, 0x08, 0x06, 0x00, 0x00, 0x00, 0xAB, 0xBB, 0xA6,
      0x83, 0x00, 0x00, 0x00, 0x03, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x03, 0xE7, 0xD5, 0xE3, 0xE6});
  const std::string Picture = Fixture("bmp8.bmp");
  // In these expectations, status 2 goes with misused options and 1 with files that cannot be
  // used, including writing --pam or --save onto the picture being read. Each message is matched
  // as a substring of stderr.
  const probetest::TFailureCase Cases[] = {
      {{"preview"}, 2, "expected 1 argument, got 0"},
      {{"preview", Fixture("plain.doc"), "--pam", Out}, 2, "--pam needs a picture file"},
      {{"preview", Broken}, 1, "Invalid or corrupted image, unable to preview"},
      {{"preview", Huge, "--pam", "/dev/null"}, 1, "Invalid or corrupted image, unable to preview"},
      {{"preview", NoSummary}, 1, "Invalid or corrupted document, unable to preview"},
      {{"preview", Dir.File("missing.txt")}, 1, "Cannot open file"},
      {{"preview", Picture, "--pam", Picture}, 1, "is the image being read"},
      {{"preview", Picture, "--frames", Dir.Path()}, 2, "--frames needs a GIF file"},
      {{"preview", ShortGif}, 1, "Premature end of data"},
      {{"preview", Fixture("alpha.png"), "--frames", Dir.Path()}, 2, "--frames needs a GIF file"},
      {{"preview", Picture, "--coalesce", Dir.Path()}, 2, "--coalesce needs a GIF file"},
      {{"preview", ShortGif, "--no-gamma"}, 2, "--no-gamma needs a PNG file"},
      {{"preview", Fixture("alpha.png"), "--interlace"}, 2, "--interlace needs --save"},
      {{"preview", Fixture("alpha.png"), "--no-gamma=yes"}, 2, "option --no-gamma takes no value"},
      {{"preview", Fixture("alpha.png"), "--save", Fixture("alpha.png")}, 1, "is the image being read"},
      {{"preview", Dir.File("short.png")}, 1, "unexpected end of the file"},
  };
  probetest::ExpectFailures(Dir, Cases);
}
