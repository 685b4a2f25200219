// PNG decoding and encoding of a 4,000 x 3,000 RGBA picture by the PNG
// class and by QImage's reader and writer, in the same run; prints the
// best time of each and the ratios.
//
//   png-bench [RUNS]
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

namespace {

// Returns the best of Runs calls of Work in seconds, not milliseconds; Line converts the figures
// when printing.
double Best(int Runs, const std::function<void()>& Work) {
  double Best = 1e30;
  for (int i = 0; i < Runs; ++i) {
    const auto Start = std::chrono::steady_clock::now();
    Work();
    const double S = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    if (S < Best) Best = S;
  }
  return Best;
}

// Smooth colour fields with soft noise and a varying alpha: compresses like
// a photograph with transparency rather than like a flat drawing.
QImage MakePicture(int W, int H) {
  // The generator is seeded with 1, so every run codes the same picture.
  QImage I(W, H, QImage::Format_ARGB32);
  std::mt19937 Rng(1);
  for (int Y = 0; Y < H; ++Y) {
    auto* Row = reinterpret_cast<QRgb*>(I.scanLine(Y));
    for (int X = 0; X < W; ++X) {
      // Noise N spans -4..4 and is added equally to each colour channel.
      const int N = static_cast<int>(Rng() % 9) - 4;
      const int R = std::clamp((X * 255) / W + N, 0, 255);
      const int G = std::clamp((Y * 255) / H + N, 0, 255);
      const int B = std::clamp(((X + Y) * 127) / (W + H) + 64 + N, 0, 255);
      // Alpha steps down by 24 across 16-pixel blocks and repeats every 8 blocks: a block sum of 0
      // gives 255, and a block sum of 7 gives 255 - 168 = 87.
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

// Copies the file into a rewound memory stream, so a timed decode reads from memory and includes
// this copy.
void OurDecode(const QByteArray& Bytes, TPNGObject& Png) {
  TMemoryStream S;
  S.WriteBuffer(Bytes.constData(), Bytes.size());
  S.SetPosition(0);
  Png.LoadFromStream(S);
}

}  // namespace

int main(int argc, char** argv) {
  // No argument gives 5 runs; 0 or a non-number gives 1.
  const int Runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int W = 4000, H = 3000;
  const QImage Picture = MakePicture(W, H);
  const QByteArray QtFile = QtEncode(Picture);

  TPNGObject Png;
  // Our file is our re-encoding of what our decoder made of Qt's file, so both files below hold
  // the same picture.
  OurDecode(QtFile, Png);
  TMemoryStream Ours;
  Png.SaveToStream(Ours);
  const QByteArray OurFile(reinterpret_cast<const char*>(Ours.Memory()), static_cast<qsizetype>(Ours.Size()));
  // Timing goes ahead only when our decode equals Qt's decode converted to ARGB32.
  if (Png.ToImage() != QtDecode(QtFile).convertToFormat(QImage::Format_ARGB32)) {
    std::fprintf(stderr, "png-bench: the two decoders disagree\n");
    return 1;
  }

  std::printf("picture %d x %d RGBA; QImage's file %lld bytes, ours %lld bytes (level %d, filters {Sub})\n", W, H,
              static_cast<long long>(QtFile.size()), static_cast<long long>(OurFile.size()), int(Png.DeflateLevel));
  auto Line = [](const char* What, double Ours, double Theirs) {
    // Best returns seconds, so times 1000 prints milliseconds; the ratio is the same in either
    // unit.
    std::printf("%-34s ours %8.1f ms   QImage %8.1f ms   ratio %.2f\n", What, Ours * 1000, Theirs * 1000, Ours / Theirs);
  };
  // Both decoders read Qt's file first, then ours.
  for (const auto* File : {&QtFile, &OurFile}) {
    const double O = Best(Runs, [&] {
      TPNGObject P;
      OurDecode(*File, P);
    });
    const double Q = Best(Runs, [&] { QtDecode(*File); });
    Line(File == &QtFile ? "decode (QImage's file)" : "decode (our file)", O, Q);
  }
  // Our encode saves the image decoded at the start, while Qt encodes the generated picture, which
  // the check above showed to be equal.
  const double O = Best(Runs, [&] {
    TMemoryStream S;
    Png.SaveToStream(S);
  });
  const double Q = Best(Runs, [&] { QtEncode(Picture); });
  Line("encode", O, Q);
  return 0;
}
