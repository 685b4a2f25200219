// qb-probe preview: the preview kind of a file and what its viewer shows.
#include <gtest/gtest.h>

#include "ProbeRun.h"
#include "TestSupport.h"

namespace {

using probetest::RunProbe;
using probetest::TRun;

std::string Fixture(const std::string& Name) { return qbtest::DataPath("preview/" + Name); }

std::vector<std::string> LinesOf(const std::string& Out) {
  std::vector<std::string> Lines;
  std::size_t At = 0;
  while (At < Out.size()) {
    const std::size_t End = Out.find('\n', At);
    Lines.push_back(Out.substr(At, End - At));
    if (End == std::string::npos) break;
    At = End + 1;
  }
  return Lines;
}

}  // namespace

TEST(ProbePreview, EachRouteShowsWhatItsViewerShows) {
  qbtest::TTempDir Dir;
  const std::string Text = Dir.File("notes.LOG"), Blob = Dir.File("blob"), Gif = Dir.File("anim.gif");
  qbtest::WriteTextFile(Text, "first\r\nsecond caf\xE9\n");
  qbtest::WriteTextFile(Blob, "ABCDEFGHIJKLMNOPqr-\x01");
  qbtest::WriteTextFile(Gif, "GIF89a");
  const std::string Slides = Dir.File("slides.ppt");
  qbtest::WriteFileBytes(Slides, qbtest::ReadGzipFile(Fixture("slides.ppt.gz")));

  struct TCase {
    std::string File;
    std::vector<std::string> Head;  // the first lines printed
  };
  const TCase Cases[] = {
      {Text, {"kind\t2\tText Viewer", "first", "second café"}},
      {Blob,
       {"kind\t1\tHex Viewer", "00000000:\t41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50\tABCDEFGHIJKLMNOP",
        "00000010:\t71 72 2D 01\tqr.."}},
      {Gif, {"kind\t3\tHex Viewer", "00000000:\t47 49 46 38 39 61\tGIF89a"}},  // until GIF has a viewer
      {Fixture("plain.doc"), {"kind\t5\tTabWord", "Dear reader, this is a plain letter written for the preview."}},
      {Slides, {"kind\t6\tOLE Viewer", "Title\tQuarterly slides", "Subject\tResults", "Author\tAlan Turing"}},
      {Fixture("progressive.jpg"), {"kind\t7\tImage Viewer", "width\t40", "height\t24"}},
      {Fixture("icon.ico"), {"kind\t7\tImage Viewer", "width\t32", "height\t32"}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.File);
    const TRun R = RunProbe(Dir, {"preview", C.File});
    EXPECT_EQ(R.Status, 0) << R.Err;
    auto Lines = LinesOf(R.Out);
    ASSERT_GE(Lines.size(), C.Head.size());
    Lines.resize(C.Head.size());
    EXPECT_EQ(Lines, C.Head);
  }
}

TEST(ProbePreview, ViewerLimits) {
  qbtest::TTempDir Dir;
  const std::string Big = Dir.File("big.bin"), Long = Dir.File("long.txt");
  qbtest::WriteFileBytes(Big, std::vector<std::uint8_t>(307201, 0x41));
  std::string Text;
  while (Text.size() < 32001) Text += "0123456789abcdef\n";
  qbtest::WriteTextFile(Long, Text);
  TRun R = RunProbe(Dir, {"preview", Big});
  EXPECT_EQ(LinesOf(R.Out).size(), 1u + 307200 / 16);
  R = RunProbe(Dir, {"preview", Long});
  const auto Lines = LinesOf(R.Out);
  EXPECT_EQ(Lines.back(), "[Only displayed the first 32 KB content ... ] ");
  EXPECT_EQ(Lines.size(), 1u + 32000 / 17 + 1 + 1);  // kind, whole lines, the cut line, the notice
}

TEST(ProbePreview, PixelsAsPam) {
  qbtest::TTempDir Dir;
  for (const std::string File : {"baseline.jpg", "bmp4.bmp", "bmp24td.bmp", "icon8.ico"}) {
    SCOPED_TRACE(File);
    const std::string Name = File.substr(0, File.find('.'));
    const std::string Pam = Dir.File(Name + ".pam");
    const std::string Picture = Fixture(File);
    const TRun R = RunProbe(Dir, {"preview", Picture, "--pam", Pam});
    ASSERT_EQ(R.Status, 0) << R.Err;
    const auto Ours = qbtest::ReadFileBytes(Pam), Oracle = qbtest::ReadFileBytes(Fixture(Name + ".pam"));
    if (Name != "icon8") {
      EXPECT_EQ(Ours, Oracle);  // opaque: every byte
    } else {
      ASSERT_EQ(Ours.size(), Oracle.size());
      for (std::size_t i = 67 + 3; i < Ours.size(); i += 4) EXPECT_EQ(Ours[i], Oracle[i]) << i;  // the alpha
    }
  }
}

TEST(ProbePreview, FailuresAreClear) {
  qbtest::TTempDir Dir;
  const std::string Broken = Dir.File("broken.jpg"), NoSummary = Dir.File("empty.ppt"), Out = Dir.File("out.pam");
  qbtest::WriteTextFile(Broken, "\xFF\xD8\xFF");
  qbtest::WriteTextFile(NoSummary, "not a compound file");
  const std::string Picture = Fixture("bmp8.bmp");
  const probetest::TFailureCase Cases[] = {
      {{"preview"}, 2, "expected 1 argument, got 0"},
      {{"preview", Fixture("plain.doc"), "--pam", Out}, 2, "--pam needs a picture file"},
      {{"preview", Broken}, 1, "Invalid or corrupted image, unable to preview"},
      {{"preview", NoSummary}, 1, "Invalid or corrupted document, unable to preview"},
      {{"preview", Dir.File("missing.txt")}, 1, "Cannot open file"},
      {{"preview", Picture, "--pam", Picture}, 1, "is the image being read"},
  };
  probetest::ExpectFailures(Dir, Cases);
}
