// The picture benchmark: colour reduction, PNG and GIF.
//
// picture-bench make PHOTO.ppm [WIDTH HEIGHT]   a photo-like picture (default 4000 x 3000)
// picture-bench reduce PHOTO.ppm OUT.bmp        octree to 256 colours and Floyd-Steinberg
// picture-bench compare PHOTO.ppm REDUCED.bmp   colours used and mean error per channel
// picture-bench png [RUNS]                      PNG decoding and encoding beside QImage (PngBench.cpp)
// picture-bench gif COMMAND ...                 GIF decoding, encoding, animation and
//                                               optimisation (GifBench.cpp)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "ColorLookup.h"
#include "Graphics.h"
#include "PictureBench.h"

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds elapsed since Since, on the steady clock.
double Ms(Clock::time_point Since) { return std::chrono::duration<double, std::milli>(Clock::now() - Since).count(); }

// Smooth colour fields, a few hard-edged shapes and grain: many thousands of
// distinct colours, as in a photograph.
TBitmap MakePhoto(int W, int H) {
  // Pixels are stored blue, green, red within each 24-bit row, as Put below writes them; WritePPM
  // and ReadPPM swap to and from the file's red, green, blue order.
  TBitmap B(W, H, pf24bit);
  // A local seed makes every call produce the same picture for the same size.
  std::uint32_t Seed = 0x9E3779B9u;
  auto Noise = [&] {
    Seed ^= Seed << 13;
    Seed ^= Seed >> 17;
    Seed ^= Seed << 5;
    // Grain is spread over -8 to 8.
    return int(Seed % 17) - 8;
  };
  for (int Y = 0; Y < H; ++Y) {
    std::uint8_t* Row = B.ScanLine(Y);
    const double V = double(Y) / H;
    for (int X = 0; X < W; ++X) {
      const double U = double(X) / W;
      double R = 110 + 90 * std::sin(U * 5.1 + V * 2.3) + 40 * std::cos(V * 11.0);
      double G = 120 + 80 * std::sin(V * 4.2 - U * 1.7) + 30 * std::sin(U * 17.0 + V * 3.0);
      double Bl = 100 + 100 * std::cos(U * 3.3 + V * 6.1);
      const double DX = U - 0.6, DY = V - 0.4;
      // The disc has radius 0.2 around (0.6, 0.4) in 0..1 coordinates. Red falls from 230 at the
      // centre to 230 - 200 * 0.04 * 10 = 150 at the rim.
      if (DX * DX + DY * DY < 0.04) {  // a bright disc with its own shading
        R = 230 - 200 * (DX * DX + DY * DY) * 10;
        G = 180 + 60 * DY * 5;
        Bl = 40;
      }
      // Inside U 0.1..0.3 and V 0.6..0.9 the field is darkened, with green darkened less further
      // down.
      if (U > 0.1 && U < 0.3 && V > 0.6 && V < 0.9) {  // a dark block with a gradient
        R *= 0.3;
        G *= 0.35 + 0.3 * V;
        Bl *= 0.6;
      }
      // Each channel gets its own grain draw and is then clamped to a byte.
      auto Put = [&](int At, double C) { Row[At] = static_cast<std::uint8_t>(std::clamp(int(C) + Noise(), 0, 255)); };
      Put(3 * X + 2, R);
      Put(3 * X + 1, G);
      Put(3 * X, Bl);
    }
  }
  return B;
}

// Writes a binary P6 file: the header, then one row of Width * 3 bytes per scan line.
void WritePPM(const TBitmap& B, const std::string& Name) {
  FILE* F = std::fopen(Name.c_str(), "wb");
  if (!F) throw std::runtime_error("cannot write " + Name);
  std::fprintf(F, "P6\n%d %d\n255\n", B.Width(), B.Height());
  std::vector<std::uint8_t> Row(std::size_t(B.Width()) * 3);
  for (int Y = 0; Y < B.Height(); ++Y) {
    const std::uint8_t* S = B.ScanLine(Y);
    for (int X = 0; X < B.Width(); ++X) {
      Row[3 * std::size_t(X)] = S[3 * X + 2];
      Row[3 * std::size_t(X) + 1] = S[3 * X + 1];
      Row[3 * std::size_t(X) + 2] = S[3 * X];
    }
    std::fwrite(Row.data(), 1, Row.size(), F);
  }
  std::fclose(F);
}

TBitmap ReadPPM(const std::string& Name) {
  FILE* F = std::fopen(Name.c_str(), "rb");
  if (!F) throw std::runtime_error("cannot read " + Name);
  int W = 0, H = 0, Max = 0;
  // The single fgetc eats the one whitespace byte after the maximum value, so the pixel data
  // starts right after it. Only a maximum of 255 and positive sizes are accepted.
  if (std::fscanf(F, "P6 %d %d %d", &W, &H, &Max) != 3 || Max != 255 || W <= 0 || H <= 0 || std::fgetc(F) == EOF)
    throw std::runtime_error(Name + " is not an 8-bit binary PPM");
  TBitmap B(W, H, pf24bit);
  std::vector<std::uint8_t> Row(std::size_t(W) * 3);
  for (int Y = 0; Y < H; ++Y) {
    // Every row must be read in full, otherwise the file is reported as cut short.
    if (std::fread(Row.data(), 1, Row.size(), F) != Row.size()) throw std::runtime_error(Name + " is cut short");
    std::uint8_t* D = B.ScanLine(Y);
    for (int X = 0; X < W; ++X) {
      D[3 * X] = Row[3 * std::size_t(X) + 2];
      D[3 * X + 1] = Row[3 * std::size_t(X) + 1];
      D[3 * X + 2] = Row[3 * std::size_t(X)];
    }
  }
  std::fclose(F);
  return B;
}

int Usage() {
  std::fprintf(stderr,
               "usage: picture-bench make PHOTO.ppm [W H] | reduce PHOTO.ppm OUT.bmp | compare PHOTO.ppm REDUCED.bmp"
               " | png [RUNS] | gif COMMAND ...\n");
  return 2;
}

}  // namespace

// Returns the minimum over Runs calls of Work; with Runs of zero or less it returns 1e300.
double BestMs(int Runs, const std::function<void()>& Work) {
  double Best = 1e300;
  for (int i = 0; i < Runs; ++i) {
    const auto Start = Clock::now();
    Work();
    Best = std::min(Best, Ms(Start));
  }
  return Best;
}

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string Command = argv[1];
  // png and gif take every argument after the command and are dispatched before the argument-count
  // checks below.
  if (Command == "png") return PngBench(std::vector<std::string>(argv + 2, argv + argc));
  if (Command == "gif") return GifBench(std::vector<std::string>(argv + 2, argv + argc));
  if (argc < 3) return Usage();
  try {
    if (Command == "make") {
      // Width and height apply only when both are given; otherwise the picture is 4000 x 3000.
      const int W = argc >= 5 ? std::atoi(argv[3]) : 4000, H = argc >= 5 ? std::atoi(argv[4]) : 3000;
      WritePPM(MakePhoto(W, H), argv[2]);
      return 0;
    }
    if (argc < 4) return Usage();
    if (Command == "reduce") {
      const auto Start = Clock::now();
      TBitmap Photo = ReadPPM(argv[2]);
      const double Read = Ms(Start);
      const auto Reduce = Clock::now();
      // Reduces to 8 bits with Floyd-Steinberg dithering. Only the reduction falls in the middle
      // time; reading and writing are timed apart.
      auto Result = ReduceColors(Photo, rmQuantize, dmFloydSteinberg, 8, {});
      const double Reduced = Ms(Reduce);
      const auto Save = Clock::now();
      Result->SaveToFile(argv[3]);
      std::printf("read %.0f ms, reduce %.0f ms, write %.0f ms\n", Read, Reduced, Ms(Save));
      return 0;
    }
    if (Command == "compare") {
      TBitmap Photo = ReadPPM(argv[2]);
      TBitmap Reduced;
      Reduced.LoadFromFile(argv[3]);
      if (Reduced.Width() != Photo.Width() || Reduced.Height() != Photo.Height()) throw std::runtime_error("sizes differ");
      // The bit depth is read before the conversion to 24 bits, so it reports the depth of the
      // loaded file.
      const int Bits = PixelFormatBits(Reduced.PixelFormat());
      Reduced.SetPixelFormat(pf24bit);
      // Keeps one flag per possible 24-bit colour, 16,777,216 of them, so counting distinct
      // colours needs no hashing.
      std::vector<bool> Seen(1 << 24);
      double Error = 0;
      for (int Y = 0; Y < Photo.Height(); ++Y) {
        const std::uint8_t* A = Photo.ScanLine(Y);
        const std::uint8_t* B = Reduced.ScanLine(Y);
        for (int X = 0; X < 3 * Photo.Width(); X += 3) {
          Seen[std::size_t(B[X]) | std::size_t(B[X + 1]) << 8 | std::size_t(B[X + 2]) << 16] = true;
          // Sums absolute differences over all three channels; the print divides by 3 * W * H,
          // which is 36,000,000 for 4000 x 3000.
          Error += std::abs(A[X] - B[X]) + std::abs(A[X + 1] - B[X + 1]) + std::abs(A[X + 2] - B[X + 2]);
        }
      }
      std::printf("%d bits, %lld colours, mean error %.2f per channel\n", Bits,
                  static_cast<long long>(std::count(Seen.begin(), Seen.end(), true)),
                  Error / (3.0 * Photo.Width() * Photo.Height()));
      return 0;
    }
  } catch (const std::exception& E) {
    std::fprintf(stderr, "picture-bench: %s\n", E.what());
    return 1;
  }
  // A recognised command given too few arguments ends earlier; an unknown command with enough
  // arguments reaches this usage line.
  return Usage();
}
