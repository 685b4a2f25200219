// The GIF and PNG viewer: pictures read from a stream into the image
// control, compared with the pixels ImageMagick and Pillow decoded from the
// same files (tests/data/preview/*.pam), shown over white; an animation
// going on by itself on the event loop, and frame by frame in the preview
// pane; damaged and oversized files refused.
#include <QApplication>
#include <QLabel>
#include <QtTest>

#include <cstring>
#include <fstream>
#include <sstream>

#include "GIFImage.h"
#include "ImageControl.h"
#include "ImageUnit.h"
#include "PreviewKinds.h"
#include "PreviewPane.h"
#include "TestSupport.h"

namespace {

std::string Fixture(const std::string& Name) { return qbtest::DataPath("preview/" + Name); }

QString Difference(const QImage& Shown, const qbtest::TPam& Expected) {
  return QString::fromStdString(qbtest::DifferenceOverWhite(Shown, Expected));
}

// ImageMagick's coalesced frames of a GIF of the painter's fixtures: the
// SHA-256 of each frame's RGB bytes, in order (gif/paint/painted.record).
std::vector<std::string> CoalescedFrames(const std::string& Gif) {
  std::vector<std::string> Hashes;
  std::ifstream Record(qbtest::DataPath("gif/paint/painted.record"));
  for (std::string Line; std::getline(Record, Line);) {
    std::istringstream Fields(Line);
    std::string Name, Frame, Hash;
    if (Fields >> Name >> Frame >> Hash && Name == "paint/" + Gif) Hashes.push_back(Hash);
  }
  return Hashes;
}

// A stream of zeros that says it is larger than the viewer reads.
class THugeStream : public TStream {
public:
  std::int64_t Read(void* Buffer, std::int64_t Count) override {
    ++Reads;
    std::memset(Buffer, 0, static_cast<std::size_t>(Count));
    FPosition += Count;
    return Count;
  }
  std::int64_t Write(const void*, std::int64_t) override { return 0; }
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
    FPosition = Origin == TSeekOrigin::soBeginning ? Offset
                : Origin == TSeekOrigin::soCurrent ? FPosition + Offset
                                                   : PicturePreviewLimit + 1 + Offset;
    return FPosition;
  }
  int Reads = 0;

private:
  std::int64_t FPosition = 0;
};

}  // namespace

class TImageControlTest : public QObject {
  Q_OBJECT

  bool Load(TImage& Image, const std::string& File, const std::string& Name) {
    TFileStream Stream(File, fmOpenRead);
    return LoadPictureStream(Stream, Name, Image);
  }

private slots:
  void picturesShowOverWhiteAtTheirSize() {
    struct TCase {
      const char* File;
      const char* Pam;
    } Cases[] = {{"still.gif", "still.pam"}, {"alpha.png", "alpha.pam"}, {"anim.gif", "anim-0.pam"}};
    for (const auto& C : Cases) {
      TImage Image;
      QVERIFY2(Load(Image, Fixture(C.File), std::string("FOUND.") + (std::string(C.File).ends_with("png") ? "Png" : "gif")),
               C.File);
      const auto Expected = qbtest::ReadPam(Fixture(C.Pam));
      QCOMPARE(Image.size(), QSize(Expected.Width, Expected.Height));
      QCOMPARE(Difference(Image.Shown(), Expected), QString());
    }
  }

  void anAnimationGoesOnByItself() {
    TImage Image;
    QVERIFY(Load(Image, Fixture("anim.gif"), "anim.gif"));
    Image.show();
    for (const char* Frame : {"anim-0.pam", "anim-1.pam", "anim-2.pam", "anim-3.pam", "anim-0.pam"}) {
      const auto Expected = qbtest::ReadPam(Fixture(Frame));
      QTRY_COMPARE_WITH_TIMEOUT(Difference(Image.Shown(), Expected), QString(), 10000);
    }
    // A new picture stops the old one's painter.
    auto* Gif = dynamic_cast<TGIFImage*>(Image.Picture().Graphic());
    QVERIFY(Gif);
    QCOMPARE(Gif->PainterCount(), 1);
    QVERIFY(Load(Image, Fixture("still.gif"), "still.gif"));
    // The old painter's pending wake-up is due before the first one of the
    // same animation started now: once that one shows its second frame, the
    // old wake-up has come, and left the new picture as it was.
    TImage Witness;
    QVERIFY(Load(Witness, Fixture("anim.gif"), "anim.gif"));
    Witness.show();
    const auto Second = qbtest::ReadPam(Fixture("anim-1.pam"));
    QTRY_COMPARE_WITH_TIMEOUT(Difference(Witness.Shown(), Second), QString(), 10000);
    QCOMPARE(Image.size(), QSize(20, 22));
    QCOMPARE(Difference(Image.Shown(), qbtest::ReadPam(Fixture("still.pam"))), QString());
  }

  // Animations of whole frames of one colour each, as ImageMagick writes
  // them, play in the preview pane's image control with the options the
  // pane gives the picture: each frame in turn, then the first again. A
  // stepped clock stands in for the frames' delays.
  void eachFrameShowsInThePaneInTurn() {
    for (const char* File : {"solid-2.gif", "solid-3.gif", "solid-4.gif"}) {
      const std::vector<std::string> Frames = CoalescedFrames(File);
      QVERIFY2(Frames.size() >= 2, File);
      TGIFSteppedClock Clock;
      TPreviewPane Pane;
      Pane.show();
      TFileStream Stream(qbtest::DataPath(std::string("gif/paint/") + File), fmOpenRead);
      Pane.ShowPreview(pkGifPng, &Stream, File, {});
      QVERIFY2(!Pane.LError->isVisibleTo(Pane.TabSheet3), File);
      auto* Gif = dynamic_cast<TGIFImage*>(Pane.MainIMG->Picture().Graphic());
      QVERIFY(Gif);
      Gif->AnimationClock = &Clock;
      for (std::size_t Step = 0; Step <= Frames.size(); ++Step) {
        if (Step > 0) QVERIFY(Clock.Fire());
        const QImage Shown = Pane.MainIMG->Shown();
        const QString Where = QString("%1, frame %2: shows %3 in the middle")
                                  .arg(File)
                                  .arg(Step % Frames.size())
                                  .arg(QColor(Shown.pixel(Shown.width() / 2, Shown.height() / 2)).name());
        QVERIFY2(qbtest::RgbHash(Shown) == Frames[Step % Frames.size()], qPrintable(Where));
      }
    }
  }

  void damagedPicturesAreRefused() {
    struct TCase {
      const char* File;
      const char* Name;
      std::size_t Keep;  // bytes of the file; 0 for all
    } Cases[] = {
        {"alpha.png", "a.png", 120},  {"alpha.png", "a.png", 8},   {"alpha.png", "a.png", 40},
        {"still.gif", "a.gif", 30},   {"still.gif", "a.gif", 6},   {"still.gif", "a.gif", 0x1A},
        {"alpha.png", "a.gif", 0},    {"still.gif", "a.png", 0},   {"still.gif", "a.jpg", 0},
    };
    for (const auto& C : Cases) {
      auto Bytes = qbtest::ReadFileBytes(Fixture(C.File));
      if (C.Keep) Bytes.resize(C.Keep);
      TMemoryStream Stream;
      Stream.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
      Stream.SetPosition(0);
      TImage Image;
      QVERIFY(Load(Image, Fixture("still.gif"), "still.gif"));
      QVERIFY2(!LoadPictureStream(Stream, C.Name, Image), C.File);
      QCOMPARE(Image.Picture().Graphic(), nullptr);
    }
  }

  void anOversizedFileIsNotRead() {
    THugeStream Stream;
    TImage Image;
    QVERIFY(!LoadPictureStream(Stream, "huge.png", Image));
    QCOMPARE(Stream.Reads, 0);
  }
};

QTEST_MAIN(TImageControlTest)
#include "ImageControlTest.moc"
