// Pictures for the image viewer: JPEGs made by cjpeg, bitmaps written by the
// fixture script and icons made by icotool, compared with the pixels that
// djpeg, Pillow and icotool decoded from them (tests/data/preview/*.pam).
#include <gtest/gtest.h>

#include <QBuffer>

#include <random>
#include <sstream>

#include "GraphicsICO.h"
#include "GraphicsJPEG.h"
#include "ImageUnit.h"
#include "LEReader.h"
#include "TestSupport.h"

namespace {

using qbtest::ReadPam;
using qbtest::TPam;

// The differences between the picture shown and the oracle's pixels: every
// channel of opaque pixels; only the alpha of transparent ones.
::testing::AssertionResult SamePixels(const QImage& Image, const TPam& Expected) {
  // Sizes are compared first so that the pixel loop below never reads past either image; a
  // mismatch reports both sizes.
  if (Image.width() != Expected.Width || Image.height() != Expected.Height)
    return ::testing::AssertionFailure() << "size " << Image.width() << "x" << Image.height() << ", expected "
                                         << Expected.Width << "x" << Expected.Height;
  // The record must hold exactly four bytes (RGBA) per pixel; a shorter one would make the
  // indexing below read out of range, so it fails here instead.
  if (Expected.Rgba.size() != static_cast<std::size_t>(Expected.Width) * Expected.Height * 4)
    return ::testing::AssertionFailure() << "short record";
  for (int Y = 0; Y < Image.height(); ++Y)
    for (int X = 0; X < Image.width(); ++X) {
      const QRgb P = Image.pixel(X, Y);
      // Row-major index into the record: pixel (X, Y) starts at byte (Y * Width + X) * 4. For
      // example, (2, 1) in a 4-wide picture starts at byte 24.
      const std::uint8_t* E = &Expected.Rgba[(static_cast<std::size_t>(Y) * Expected.Width + X) * 4];
      // Alpha must always match. Colour counts only where the oracle's alpha is nonzero, so a
      // fully transparent pixel passes whatever RGB it carries. For example, shown 0x00FF0000
      // against expected 0 0 0 0 is the same.
      const bool Same = qAlpha(P) == E[3] &&
                        (E[3] == 0 || (qRed(P) == E[0] && qGreen(P) == E[1] && qBlue(P) == E[2]));
      if (!Same)
        return ::testing::AssertionFailure() << "pixel " << X << "," << Y << " is " << std::hex << P << ", expected "
                                             << int(E[0]) << " " << int(E[1]) << " " << int(E[2]) << " " << int(E[3]);
    }
  return ::testing::AssertionSuccess();
}

std::string Fixture(const std::string& Name) { return qbtest::DataPath("preview/" + Name); }

const char* const Pictures[] = {"baseline.jpg", "progressive.jpg", "gray.jpg", "bmp1.bmp",    "bmp4.bmp",
                                "bmp8.bmp",     "bmp24.bmp",       "bmp32.bmp", "bmp8td.bmp", "bmp24td.bmp",
                                "icon.ico",     "icon8.ico",       "pngicon.ico"};

// Strips the last extension, so "bmp8td.bmp" becomes "bmp8td" and its oracle is "bmp8td.pam". A
// name without a dot comes back whole, because substr(0, npos) keeps everything.
std::string Base(const std::string& Name) { return Name.substr(0, Name.rfind('.')); }

}  // namespace

TEST(PictureFile, LoadsWithTheOraclesSizeAndPixels) {
  // Each fixture is checked against the .pam of the same base name. SCOPED_TRACE names the file in
  // any failure.
  for (const std::string Name : Pictures) {
    SCOPED_TRACE(Name);
    TPicture Picture;
    ASSERT_TRUE(LoadPictureFile(Fixture(Name), Name, Picture));
    EXPECT_TRUE(SamePixels(PictureImage(Picture), ReadPam(Fixture(Base(Name) + ".pam"))));
  }
}

TEST(PictureFile, ClassesByExtension) {
  TPicture Picture;
  // The file is a JPEG under an upper-case ".JPEG" name, and it still loads as a TJPEGImage. The
  // later loads into the same Picture replace its graphic each time.
  ASSERT_TRUE(LoadPictureFile(Fixture("progressive.jpg"), "Holiday.JPEG", Picture));
  auto* Jpeg = dynamic_cast<TJPEGImage*>(Picture.Graphic());
  ASSERT_TRUE(Jpeg);
  EXPECT_TRUE(Jpeg->Progressive());
  ASSERT_TRUE(LoadPictureFile(Fixture("baseline.jpg"), "a.jpg", Picture));
  EXPECT_FALSE(dynamic_cast<TJPEGImage*>(Picture.Graphic())->Progressive());
  ASSERT_TRUE(LoadPictureFile(Fixture("gray.jpg"), "a.jpg", Picture));
  EXPECT_TRUE(dynamic_cast<TJPEGImage*>(Picture.Graphic())->Grayscale());
  ASSERT_TRUE(LoadPictureFile(Fixture("icon.ico"), "x.Ico", Picture));
  EXPECT_TRUE(dynamic_cast<TIcon*>(Picture.Graphic()));
  // The icon holds a 16 x 16 and a 32 x 32 image, and the picture takes its width from the larger
  // one.
  EXPECT_EQ(Picture.Width(), 32);  // of its 16 x 16 and 32 x 32 images
  ASSERT_TRUE(LoadPictureFile(Fixture("bmp8.bmp"), "x.bmp", Picture));
  EXPECT_TRUE(dynamic_cast<TBitmap*>(Picture.Graphic()));

  // Names whose extension has no class here; a file of another kind under a
  // picture's name. Each leaves the picture empty.
  struct TCase {
    const char* File;
    const char* Name;
  };
  const TCase Refused[] = {{"baseline.jpg", "a.tif"}, {"baseline.jpg", "a"},       {"bmp8.bmp", "a.emf"},
                           {"bmp8.bmp", "a.wmf"},     {"baseline.jpg", "a.bmp"},   {"bmp24.bmp", "a.jpg"},
                           {"icon.ico", "a.jpeg"},    {"plain.doc", "a.ico"},      {"missing.jpg", "a.jpg"}};
  for (const auto& C : Refused) {
    // A good bitmap is loaded before each refusal, so the checks below prove that a failed load
    // also clears a graphic that was already there.
    ASSERT_TRUE(LoadPictureFile(Fixture("bmp24.bmp"), "b.bmp", Picture));
    EXPECT_FALSE(LoadPictureFile(Fixture(C.File), C.Name, Picture)) << C.File << " as " << C.Name;
    EXPECT_EQ(Picture.Graphic(), nullptr);
    EXPECT_TRUE(PictureImage(Picture).isNull());
  }
}

TEST(PictureFile, TruncatedFilesGiveFalseAndAnEmptyPicture) {
  qbtest::TTempDir Dir;
  for (const std::string Name : Pictures) {
    const auto Bytes = qbtest::ReadFileBytes(Fixture(Name));
    // The picture is cut to nothing, to 2 bytes, to 20 bytes, to half and to all but its last 10
    // bytes. For a 1,000-byte file these are 0, 2, 20, 500 and 990.
    for (std::size_t Keep : {std::size_t{0}, std::size_t{2}, std::size_t{20}, Bytes.size() / 2, Bytes.size() - 10}) {
      SCOPED_TRACE(Name + " cut to " + std::to_string(Keep));
      // One path per fixture, rewritten for each cut length.
      const std::string Path = Dir.File(Name);
      qbtest::WriteFileBytes(Path, std::span(Bytes).first(Keep));
      TPicture Picture;
      EXPECT_FALSE(LoadPictureFile(Path, Name, Picture));
      EXPECT_EQ(Picture.Graphic(), nullptr);
    }
  }
}

TEST(PictureFile, OversizedHeadersAreRefusedBeforeAllocating) {
  qbtest::TTempDir Dir;
  int Made = 0;
  // Applies Patch to a copy of a fixture's bytes and writes it under a fresh numbered name
  // ("1-baseline.jpg", "2-progressive.jpg", and so on), so no case overwrites another's file.
  auto Patched = [&](const std::string& Name, auto&& Patch) {
    auto Bytes = qbtest::ReadFileBytes(Fixture(Name));
    Patch(Bytes);
    const std::string Path = Dir.File(std::to_string(++Made) + "-" + Name);
    qbtest::WriteFileBytes(Path, Bytes);
    return Path;
  };
  auto PutBE16 = [](std::vector<std::uint8_t>& B, std::size_t At, unsigned V) {
    B[At] = static_cast<std::uint8_t>(V >> 8);
    B[At + 1] = static_cast<std::uint8_t>(V);
  };
  // Finds the first baseline (C0) or progressive (C2) start-of-frame marker. The i + 9 bound keeps
  // the height and width fields at Sof + 5 .. Sof + 8 inside the buffer.
  auto FindSof = [](const std::vector<std::uint8_t>& B) {
    for (std::size_t i = 0; i + 9 < B.size(); ++i)
      if (B[i] == 0xFF && (B[i + 1] == 0xC0 || B[i + 1] == 0xC2)) return i;
    return std::size_t{0};
  };
  struct TCase {
    const char* What;
    std::string Path, Name;
  };
  const TCase Cases[] = {
      {"JPEG of 65,000 x 65,000 pixels", Patched("baseline.jpg", [&](auto& B) {
         const std::size_t Sof = FindSof(B);
         // In a JPEG start-of-frame segment, the marker and the 2-byte length and 1-byte precision
         // are followed by the height at +5 and the width at +7, both big-endian.
         PutBE16(B, Sof + 5, 65000);
         PutBE16(B, Sof + 7, 65000);
       }), "a.jpg"},
      {"JPEG of 3,000 x 3,000 pixels in 1 KB", Patched("progressive.jpg", [&](auto& B) {
         const std::size_t Sof = FindSof(B);
         PutBE16(B, Sof + 5, 3000);
         PutBE16(B, Sof + 7, 3000);
       }), "a.jpg"},
      {"bitmap of 100,000 x 100,000 pixels", Patched("bmp24.bmp", [](auto& B) {
         // The width and height of the bitmap's info header sit at file offsets 18 and 22, each 4
         // bytes little-endian.
         PutLE(B, 18, 100000, 4);
         PutLE(B, 22, 100000, 4);
       }), "a.bmp"},
      {"bitmap of 5,000 x 5,000 pixels in 334 bytes", Patched("bmp24.bmp", [](auto& B) {
         PutLE(B, 18, 5000, 4);
         // A negative height marks a top-down bitmap, so this still claims 5,000 rows within the
         // file's 334 bytes.
         PutLE(B, 22, static_cast<std::uint32_t>(-5000), 4);
       }), "a.bmp"},
      {"icon image of 30,000 x 60,000 pixels", Patched("icon.ico", [](auto& B) {
         // The icon starts with a 6-byte header and 16-byte directory entries, and each entry's
         // image offset sits at byte 12 of the entry. This reads the second entry's offset.
         const std::size_t Image = TLEReader(B).U32(6 + 16 + 12);
         PutLE(B, Image + 4, 30000, 4);
         // An icon's bitmap header counts its image and its mask in the height, so 120,000 means
         // 60,000 rows.
         PutLE(B, Image + 8, 120000, 4);
       }), "a.ico"},
      {"icon image of 200 x 200 pixels in its few bytes", Patched("icon8.ico", [](auto& B) {
         const std::size_t Image = TLEReader(B).U32(6 + 12);
         PutLE(B, Image + 4, 200, 4);
         PutLE(B, Image + 8, 400, 4);
       }), "a.ico"},
      {"PNG icon image of 50,000 x 50,000 pixels", Patched("pngicon.ico", [&](auto& B) {
         const std::size_t Image = TLEReader(B).U32(6 + 12);
         // In the PNG, the IHDR width and height are 32-bit big-endian fields at 16 and 20 past
         // the image start. Writing at +2 sets their low 16 bits.
         PutBE16(B, Image + 16 + 2, 50000);
         PutBE16(B, Image + 20 + 2, 50000);
       }), "a.ico"},
      {"icon directory past the end", Patched("icon.ico", [](auto& B) { PutLE(B, 4, 4000, 2); }), "a.ico"},
      {"icon image past the end", Patched("icon.ico", [](auto& B) { PutLE(B, 6 + 12, 0xFFFFFF00, 4); }), "a.ico"},
  };
  for (const auto& C : Cases) {
    TPicture Picture;
    // Every case must be refused and must leave no graphic behind.
    EXPECT_FALSE(LoadPictureFile(C.Path, C.Name, Picture)) << C.What;
    EXPECT_EQ(Picture.Graphic(), nullptr) << C.What;
  }
}

// An icon whose one image is a PNG file: its header's size is checked
// before the PNG decoder sees it, also for sizes whose product does not fit
// in 64 signed bits. The 1 x 1 image is a real one; the others are its bytes
// with another size in the header (the decoder then refuses them as damaged).
TEST(PictureFile, IconPngSizesAreCheckedWithoutOverflow) {
  // The PNG is encoded by Qt at run time, so its IHDR sits at a known place.
  QByteArray Png;
  {
    QBuffer Buffer(&Png);
    Buffer.open(QIODevice::WriteOnly);
    QImage One(1, 1, QImage::Format_ARGB32);
    One.fill(qRgba(10, 20, 30, 255));
    ASSERT_TRUE(One.save(&Buffer, "PNG"));
  }
  // One directory entry: 1 x 1, 32 bits, the PNG's size and offset.
  std::vector<std::uint8_t> Icon = {0, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Sets the directory entry's byte count to the PNG's length, and its image offset to 22, right
  // after the 6-byte header and the single 16-byte entry.
  PutLE(Icon, 14, static_cast<std::uint32_t>(Png.size()), 4);
  PutLE(Icon, 18, 22, 4);
  Icon.insert(Icon.end(), Png.begin(), Png.end());
  // The 16 bytes are the 8-byte PNG signature and the IHDR chunk's length and type fields.
  const std::size_t Ihdr = 22 + 16;  // the width, then the height, big-endian

  const char* const Empty = "Invalid icon: empty image";
  const char* const TooLarge = "Invalid icon: image too large";
  const char* const Damaged = "Invalid icon: damaged PNG image";  // past the size check
  struct TCase {
    std::uint32_t Width, Height;
    const char* Error;  // null: decoded
  };
  const TCase Cases[] = {
      {0, 0, Empty},
      {1, 0, Empty},
      {1, 1, nullptr},
      {10000, 10000, Damaged},                        // TBitmap::MaxPixels
      {17, 5882353, TooLarge},                        // one past it
      {0x80000000u, 2, TooLarge},                     // 2^32
      {0xFFFFFFFFu, 0xFFFFFFFFu, TooLarge},           // wraps to a negative 64-bit number
  };
  // Pins the table to the limit: 10,000 x 10,000 is exactly MaxPixels, and 17 x 5,882,353 =
  // 100,000,001 is one over it.
  static_assert(std::int64_t{10000} * 10000 == TBitmap::MaxPixels && 17 * 5882353 == TBitmap::MaxPixels + 1);
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Width) + " x " + std::to_string(C.Height));
    auto Bytes = Icon;
    // Writes the width and height most significant byte first. At i = 0 the shift is 24 and takes
    // the top byte.
    for (int i = 0; i < 4; ++i) {
      Bytes[Ihdr + i] = static_cast<std::uint8_t>(C.Width >> (24 - 8 * i));
      Bytes[Ihdr + 4 + i] = static_cast<std::uint8_t>(C.Height >> (24 - 8 * i));
    }
    std::string Error;
    QImage Image;
    // DecodeIcon reports a refused image by throwing EInvalidGraphic. Error stays empty when the
    // image decodes.
    try {
      Image = DecodeIcon(Bytes);
    } catch (const EInvalidGraphic& E) {
      Error = E.what();
    }
    EXPECT_EQ(Error, C.Error ? C.Error : "");
    if (!C.Error) {
      EXPECT_EQ(Image.size(), QSize(1, 1));
      EXPECT_EQ(Image.pixel(0, 0), qRgba(10, 20, 30, 255));
    }
  }
}

// Every picture fixture changed at random a few hundred times.
TEST(PictureFile, MutatedPicturesNeverCrash) {
  qbtest::TTempDir Dir;
  // A fixed seed makes every run apply the same mutations, so a failure can be reproduced.
  std::mt19937 Random(8086);
  for (const std::string Name : Pictures) {
    const auto Original = qbtest::ReadFileBytes(Fixture(Name));
    const std::string Path = Dir.File(Name);
    for (int Round = 0; Round < 40; ++Round) {
      auto Bytes = Original;
      // Each of the 40 rounds per fixture makes 1 to 5 random byte changes.
      const int Changes = 1 + static_cast<int>(Random() % 5);
      for (int c = 0; c < Changes; ++c) {
        // Half of the changes hit the headers.
        const std::size_t Limit = Random() % 2 ? std::min<std::size_t>(Bytes.size(), 64) : Bytes.size();
        Bytes[Random() % Limit] = static_cast<std::uint8_t>(Random());
      }
      qbtest::WriteFileBytes(Path, Bytes);
      TPicture Picture;
      // The rule tested is that a load either succeeds with a non-null image or fails with an
      // empty picture. Nothing in between is allowed.
      if (LoadPictureFile(Path, Name, Picture)) {
        EXPECT_FALSE(PictureImage(Picture).isNull());
      } else {
        EXPECT_EQ(Picture.Graphic(), nullptr);
      }
    }
  }
}
