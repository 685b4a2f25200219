// PNG decoding and encoding of a 4,000 x 3,000 RGBA picture by the PNG
// class and by QImage's reader and writer, in the same run; prints the
// best time of each and the ratios.
//
//   picture-bench png [RUNS]
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>

#include "Classes.h"
#include "PNGImage.h"
#include "PictureBench.h"

namespace {


// Smooth colour fields with soft noise and a varying alpha: compresses like
// a photograph with transparency rather than like a flat drawing.
QImage MakePicture(int W, int H) {
  QImage I(W, H, QImage::Format_ARGB32);
  std::mt19937 Rng(1);
  for (int Y = 0; Y < H; ++Y) {
    auto* Row = reinterpret_cast<QRgb*>(I.scanLine(Y));
    for (int X = 0; X < W; ++X) {
      const int N = static_cast<int>(Rng() % 9) - 4;
      const int R = std::clamp((X * 255) / W + N, 0, 255);
      const int G = std::clamp((Y * 255) / H + N, 0, 255);
      const int B = std::clamp(((X + Y) * 127) / (W + H) + 64 + N, 0, 255);
      const int A = std::clamp(255 - ((X / 16 + Y / 16) % 8) * 24, 0, 255);
      Row[X] = qRgba(R, G, B, A);
    }
  }
  return I;
}

QByteArray QtEncode(const QImage& Image) {
  QByteArray Bytes;
  QBuffer Buffer(&Bytes);
  Buffer.open(QIODevice::WriteOnly);
  QImageWriter Writer(&Buffer, "png");
  Writer.write(Image);
  return Bytes;
}

QImage QtDecode(const QByteArray& Bytes) {
  QImage I;
  I.loadFromData(Bytes, "png");
  return I;
}

void OurDecode(const QByteArray& Bytes, TPNGObject& Png) {
  TMemoryStream S;
  S.WriteBuffer(Bytes.constData(), Bytes.size());
  S.SetPosition(0);
  Png.LoadFromStream(S);
}

}  // namespace

int PngBench(const std::vector<std::string>& Args) {
  const int Runs = !Args.empty() ? std::max(1, std::atoi(Args[0].c_str())) : 5;
  const int W = 4000, H = 3000;
  const QImage Picture = MakePicture(W, H);
  const QByteArray QtFile = QtEncode(Picture);

  TPNGObject Png;
  OurDecode(QtFile, Png);
  TMemoryStream Ours;
  Png.SaveToStream(Ours);
  const QByteArray OurFile(reinterpret_cast<const char*>(Ours.Memory()), static_cast<qsizetype>(Ours.Size()));
  if (Png.ToImage() != QtDecode(QtFile).convertToFormat(QImage::Format_ARGB32)) {
    std::fprintf(stderr, "picture-bench png: the two decoders disagree\n");
    return 1;
  }

  std::printf("picture %d x %d RGBA; QImage's file %lld bytes, ours %lld bytes (level %d, filters {Sub})\n", W, H,
              static_cast<long long>(QtFile.size()), static_cast<long long>(OurFile.size()), int(Png.DeflateLevel));
  auto Line = [](const char* What, double Ours, double Theirs) {
    std::printf("%-34s ours %8.1f ms   QImage %8.1f ms   ratio %.2f\n", What, Ours, Theirs, Ours / Theirs);
  };
  for (const auto* File : {&QtFile, &OurFile}) {
    const double O = BestMs(Runs, [&] {
      TPNGObject P;
      OurDecode(*File, P);
    });
    const double Q = BestMs(Runs, [&] { QtDecode(*File); });
    Line(File == &QtFile ? "decode (QImage's file)" : "decode (our file)", O, Q);
  }
  const double O = BestMs(Runs, [&] {
    TMemoryStream S;
    Png.SaveToStream(S);
  });
  const double Q = BestMs(Runs, [&] { QtEncode(Picture); });
  Line("encode", O, Q);
  return 0;
}
