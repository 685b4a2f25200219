// picture-bench gif make ANIM.gif [FRAMES]   an animation of FRAMES (400) frames of 480 x 360
// picture-bench gif decode ANIM.gif [RUNS]   decodes it with the picture class, giflib
//                                            (DGifSlurp) and Qt's GIF reader; best times
// picture-bench gif encode [RUNS]            encodes a 4,000 x 3,000 8-bit frame with the
//                                            picture class (LZW and run-length) and giflib
// picture-bench gif play ANIM.gif [RUNS]     the painter puts every frame on a screen of the
//                                            picture's size (no waiting between frames),
//                                            frames left in place and restored to the background
// picture-bench gif optimize ANIM.gif [RUNS] the optimisation pass and the save after it
//
// Every side works from memory to memory: the file is read first, outputs go
// to memory. Times are the best of RUNS (5).
#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "GIFImage.h"
#include "PictureBench.h"

#ifdef QB_HAVE_GIFLIB
#include <gif_lib.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;


// The seed lives for the whole process and each Grain call advances it, so a pixel's grain depends
// on how many were drawn before it.
std::uint32_t Seed = 0x9E3779B9u;
// One 32-bit xorshift step; the result is spread over -3 to 3.
int Grain() {
  Seed ^= Seed << 13;
  Seed ^= Seed >> 17;
  Seed ^= Seed << 5;
  return int(Seed % 7) - 3;
}

// 256 colours of a smooth field with grain, as a reduced photograph looks.
std::uint8_t PhotoIndex(int X, int Y, int W, int H, double Phase) {
  // Coordinates are scaled to 0..1 so one field covers any picture size, and Phase shifts that
  // field from frame to frame.
  const double U = double(X) / W, V = double(Y) / H;
  // Before grain F stays within 127 plus or minus 125: at X = Y = 0 with Phase 0 it is 127 + 50 =
  // 177. The clamp below only acts once grain pushes a value past 0 or 255.
  const double F = 127 + 60 * std::sin(U * 6.3 + Phase) + 50 * std::cos(V * 4.1 - Phase * 0.5) +
                   15 * std::sin((U + V) * 23.0);
  return static_cast<std::uint8_t>(std::clamp(int(F) + Grain(), 0, 255));
}

// Adds 256 entries, where index i gives red i, green 255 - i and blue (i * 7) & 255. giflib's map
// in Encode uses the same formula, so both encoders write one palette.
void AddGreys(TGIFColorMap& Map) {
  for (int i = 0; i < 256; ++i) Map.AddColor(RGB(i, 255 - i, (i * 7) & 255));
}

// Loads a picture from a file's bytes in memory.
void LoadFrom(TGIFImage& Image, const std::vector<std::uint8_t>& Bytes) {
  // The bytes are copied into a memory stream and rewound before loading, so a timed decode
  // includes this copy.
  TMemoryStream M;
  M.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
  M.SetPosition(0);
  Image.LoadFromStream(M);
}

std::vector<std::uint8_t> ReadAll(const std::string& Path) {
  TMemoryStream M;
  M.LoadFromFile(Path);
  return M.Bytes();
}

// Builds the animation with one 256-entry map on the header. Each frame is drawn from the same
// drifting field at its screen position, and the result is saved to Path.
int Make(const std::string& Path, int Frames) {
  constexpr int W = 480, H = 360;
  TGIFImage Image;
  AddGreys(Image.Header().ColorMap);
  Image.Header().Width = W;
  Image.Header().Height = H;
  for (int f = 0; f < Frames; ++f) {
    auto Frame = std::make_unique<TGIFSubImage>(Image);
    // Whole frames and smaller moving rectangles, as optimised animations have.
    const bool Whole = f % 4 == 0;
    const int FW = Whole ? W : 160, FH = Whole ? H : 120;
    // Every fourth frame covers the whole 480 x 360 screen. The others are 160 x 120, and the
    // modulo keeps their offsets inside the screen: frame 1 sits at 37, 23, and frame 10 at 370 %
    // 320 = 50, 230 % 240 = 230.
    const int FL = Whole ? 0 : (f * 37) % (W - FW), FT = Whole ? 0 : (f * 23) % (H - FH);
    Frame->SetBounds(FL, FT, FW, FH);
    for (int Y = 0; Y < FH; ++Y) {
      std::uint8_t* Row = Frame->ScanLine(Y);
      // Sampling at FL + X, FT + Y gives a small frame the same pixels the full screen field has
      // at that place.
      for (int X = 0; X < FW; ++X) Row[X] = PhotoIndex(FL + X, FT + Y, W, H, f * 0.05);
    }
    // Only the first frame carries the looping application extension.
    if (f == 0) Frame->Extensions.Add(std::make_unique<TGIFAppExtNSLoop>(*Frame));
    auto Control = std::make_unique<TGIFGraphicControlExtension>(*Frame);
    Control->SetDelay(4);
    // Disposal 1 leaves each frame in place for the next one; Play later rewrites this on every
    // frame that has a control extension.
    Control->SetDisposal(1);
    Frame->Extensions.Add(std::move(Control));
    Image.Add(std::move(Frame));
  }
  Image.SaveToFile(Path);
  std::printf("%d frames of up to %d x %d\n", Frames, W, H);
  return 0;
}

#ifdef QB_HAVE_GIFLIB
// Holds giflib's read state: the file bytes and how far they have been read.
struct TMemoryInput {
  const std::vector<std::uint8_t>* Bytes;
  std::size_t At = 0;
};
int ReadMemory(GifFileType* File, GifByteType* Buffer, int Count) {
  auto* In = static_cast<TMemoryInput*>(File->UserData);
  // Copies no more than remain, so At never passes the end; once the end is reached it returns 0,
  // and giflib sees a short read.
  const std::size_t N = std::min<std::size_t>(static_cast<std::size_t>(Count), In->Bytes->size() - In->At);
  std::memcpy(Buffer, In->Bytes->data() + In->At, N);
  In->At += N;
  return static_cast<int>(N);
}
// Appends every byte giflib writes and reports all of them written.
int WriteMemory(GifFileType* File, const GifByteType* Buffer, int Count) {
  auto* Out = static_cast<std::vector<std::uint8_t>*>(File->UserData);
  Out->insert(Out->end(), Buffer, Buffer + Count);
  return Count;
}
#endif

// Reads the file once, then times three decoders on the same bytes and prints each one's ratio
// against the picture class.
int Decode(const std::string& Path, int Runs) {
  const std::vector<std::uint8_t> Bytes = ReadAll(Path);
  std::int64_t Pixels = 0;
  int Frames = 0;
  const double Ours = BestMs(Runs, [&] {
    TGIFImage Image;
    LoadFrom(Image, Bytes);
    Frames = Image.Images().Count();
    // Resetting each run makes the printed figure one run's sum of frame DataSize rather than a
    // total over all runs.
    Pixels = 0;
    for (const auto& F : Image.Images()) Pixels += F->DataSize();
  });
  std::printf("file: %zu bytes, %d frames, %.1f Mpixels; best of %d runs\n", Bytes.size(), Frames, Pixels / 1e6, Runs);
  std::printf("decode  picture class: %8.1f ms\n", Ours);
#ifdef QB_HAVE_GIFLIB
  const double Giflib = BestMs(Runs, [&] {
    // A fresh input per run restarts reading at byte 0.
    TMemoryInput In{&Bytes};
    int Error = 0;
    GifFileType* File = DGifOpen(&In, ReadMemory, &Error);
    // A failure is only reported; that run's time still counts.
    if (!File || DGifSlurp(File) != GIF_OK) std::fprintf(stderr, "giflib failed\n");
    if (File) DGifCloseFile(File, &Error);
  });
  std::printf("decode  giflib DGifSlurp: %8.1f ms   ratio ours / giflib: %.3f\n", Giflib, Ours / Giflib);
#else
  std::printf("decode  giflib: not built in (no gif_lib.h)\n");
#endif
  // The copy into a QByteArray happens once, outside the timed runs; each run wraps it in a new
  // read-only buffer.
  const QByteArray Data(reinterpret_cast<const char*>(Bytes.data()), static_cast<qsizetype>(Bytes.size()));
  int QtFrames = 0;
  const double Qt = BestMs(Runs, [&] {
    QBuffer Buffer;
    Buffer.setData(Data);
    Buffer.open(QIODevice::ReadOnly);
    QImageReader Reader(&Buffer, "gif");
    // The count is restarted each run and grows by one for each frame read, until read fails.
    QtFrames = 0;
    QImage Frame;
    while (Reader.read(&Frame)) ++QtFrames;
  });
  std::printf("decode  Qt GIF reader (%d frames, composed to full RGB): %8.1f ms   ratio ours / Qt: %.3f\n", QtFrames,
              Qt, Ours / Qt);
  return 0;
}

// Times saving one 4000 x 3000 frame, 12 million pixels, with LZW, with run-length and with
// giflib.
int Encode(int Runs) {
  constexpr int W = 4000, H = 3000;
  // The pixels are generated once, outside every timed run, and all three encoders reuse them.
  std::vector<std::uint8_t> Pixels(static_cast<std::size_t>(W) * H);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) Pixels[static_cast<std::size_t>(Y) * W + X] = PhotoIndex(X, Y, W, H, 0.3);
  TGIFImage Image;
  auto Frame = std::make_unique<TGIFSubImage>(Image);
  Frame->SetBounds(0, 0, W, H);
  AddGreys(Frame->ColorMap);
  // The copy writes W * H bytes into Data, so it relies on SetBounds having been called first.
  std::memcpy(Frame->Data().data(), Pixels.data(), Pixels.size());
  Image.Add(std::move(Frame));
  std::size_t LZWSize = 0, RLESize = 0;
  const double LZW = BestMs(Runs, [&] {
    // Compression is set inside the timed work, so every run saves with the method its printed
    // label names.
    Image.Compression = gcLZW;
    TMemoryStream M;
    Image.SaveToStream(M);
    // Every run saves the same image, so the size left by the last run stands for all of them.
    LZWSize = M.Bytes().size();
  });
  const double RLE = BestMs(Runs, [&] {
    Image.Compression = gcRLE;
    TMemoryStream M;
    Image.SaveToStream(M);
    RLESize = M.Bytes().size();
  });
  std::printf("frame: %d x %d, 256 colours; best of %d runs\n", W, H, Runs);
  std::printf("encode  picture class LZW: %8.1f ms  (%zu bytes)\n", LZW, LZWSize);
  std::printf("encode  picture class run-length: %8.1f ms  (%zu bytes)\n", RLE, RLESize);
#ifdef QB_HAVE_GIFLIB
  std::size_t GiflibSize = 0;
  // The colour map, the descriptors and the line writes all happen inside the timed work, so
  // giflib is timed from an empty output to a closed file.
  const double Giflib = BestMs(Runs, [&] {
    std::vector<std::uint8_t> Out;
    int Error = 0;
    GifFileType* File = EGifOpen(&Out, WriteMemory, &Error);
    GifColorType Colors[256];
    for (int i = 0; i < 256; ++i)
      Colors[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i), static_cast<GifByteType>((i * 7) & 255)};
    ColorMapObject* Map = GifMakeMapObject(256, Colors);
    // Declares a W x H screen with colour resolution 8, background 0 and no global map; the local
    // map goes on the image descriptor below, which is not interlaced.
    EGifPutScreenDesc(File, W, H, 8, 0, nullptr);
    EGifPutImageDesc(File, 0, 0, W, H, false, Map);
    for (int Y = 0; Y < H; ++Y) EGifPutLine(File, Pixels.data() + static_cast<std::size_t>(Y) * W, W);
    EGifCloseFile(File, &Error);
    GifFreeMapObject(Map);
    GiflibSize = Out.size();
  });
  std::printf("encode  giflib EGifPutLine: %8.1f ms  (%zu bytes)   ratio ours (LZW) / giflib: %.3f\n", Giflib,
              GiflibSize, LZW / Giflib);
#else
  std::printf("encode  giflib: not built in (no gif_lib.h)\n");
#endif
  return 0;
}

// Loads the animation once, then plays it for each of two disposals, first rebuilding every
// frame's rendering and then reusing them, and prints per-frame times.
int Play(const std::string& Path, int Runs) {
  const std::vector<std::uint8_t> Bytes = ReadAll(Path);
  TGIFImage Image;
  LoadFrom(Image, Bytes);
  const int Frames = Image.Images().Count();
  std::printf("animation: %d frames of a %d x %d screen; best of %d runs\n", Frames, Image.Width(), Image.Height(),
              Runs);
  // Rewrites the disposal of every frame that has a control extension; frames without one are left
  // as they are.
  for (int Disposal : {1, 2}) {
    for (const auto& F : Image.Images())
      if (F->GraphicControlExtension) F->GraphicControlExtension->SetDisposal(Disposal);
    // A new screen is made for each disposal and cleared to white at the start of every run.
    QImage Screen(Image.Width(), Image.Height(), QImage::Format_ARGB32);
    int Painted = 0;
    // The first play makes every frame's rendering; later loops find them made.
    for (bool First : {true, false}) {
      const double Ms = BestMs(Runs, [&] {
        // Freeing the bitmaps inside each first-play run makes every timed run rebuild them. The
        // played-again pass then finds the bitmaps left by the last first-play run.
        if (First)
          for (const auto& F : Image.Images()) F->FreeBitmap();
        Screen.fill(Qt::white);
        Painted = 0;
        // Painted counts the callback's calls, and that count is printed as the number of frames.
        PlayWithoutWaiting(Image, Screen, [&](TGIFPainter&) { ++Painted; });
      });
      // max(Painted, 1) keeps the per-frame figure from dividing by zero when nothing was painted.
      std::printf("play    %s, %s: %8.1f ms for %d frames, %.2f ms a frame\n",
                  Disposal == 1 ? "left in place (straight onto the screen)" : "restored to the background (buffered)",
                  First ? "first play" : "played again", Ms, Painted, Ms / std::max(Painted, 1));
    }
  }
  return 0;
}

// Times the optimisation pass on its own, and the whole of load, optimise and save, each as the
// best of Runs.
int Optimise(const std::string& Path, int Runs) {
  const std::vector<std::uint8_t> Bytes = ReadAll(Path);
  std::size_t Size = 0;
  int Frames = 0;
  // Starts far above any real time so the first run's pass replaces it; later runs keep the
  // minimum, as BestMs does for the whole run.
  double Pass = 1e300;
  const double All = BestMs(Runs, [&] {
    TGIFImage Image;
    LoadFrom(Image, Bytes);
    const auto Start = Clock::now();
    Image.Optimize(ooAll, 0);
    Pass = std::min(Pass, std::chrono::duration<double, std::milli>(Clock::now() - Start).count());
    TMemoryStream Out;
    Image.SaveToStream(Out);
    // Size and Frames describe the optimised, saved image of the last run.
    Size = Out.Bytes().size();
    Frames = Image.Images().Count();
  });
  std::printf("optimize: the pass %8.1f ms; load, pass and save %8.1f ms; %zu -> %zu bytes, %d frames left\n", Pass,
              All, Bytes.size(), Size, Frames);
  return 0;
}

}  // namespace

// Dispatches on the subcommand. A missing file argument or an unknown command falls through to the
// usage line and exit code 2.
int GifBench(const std::vector<std::string>& A) {
  try {
    // std::stoi throws on a count that is not a number, and the catch turns that into exit code 1.
    if (A.size() >= 2 && A[0] == "make") return Make(A[1], A.size() > 2 ? std::stoi(A[2]) : 400);
    if (A.size() >= 2 && A[0] == "decode") return Decode(A[1], A.size() > 2 ? std::stoi(A[2]) : 5);
    if (A.size() >= 1 && A[0] == "encode") return Encode(A.size() > 1 ? std::stoi(A[1]) : 5);
    if (A.size() >= 2 && A[0] == "play") return Play(A[1], A.size() > 2 ? std::stoi(A[2]) : 5);
    if (A.size() >= 2 && A[0] == "optimize") return Optimise(A[1], A.size() > 2 ? std::stoi(A[2]) : 5);
  } catch (const std::exception& E) {
    std::fprintf(stderr, "picture-bench gif: %s\n", E.what());
    return 1;
  }
  std::fprintf(stderr,
               "usage: picture-bench gif make ANIM.gif [FRAMES] | decode ANIM.gif [RUNS] | encode [RUNS] | "
               "play ANIM.gif [RUNS] | optimize ANIM.gif [RUNS]\n");
  return 2;
}
