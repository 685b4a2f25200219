// Helpers of the GIF tests and of the tool that makes their fixtures: a
// picture's view in the format giflib's view is recorded in, GIF files
// built byte by byte, and the seeded random frames of the encoder records.
#pragma once

#include <cstdint>
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <QImage>

#include "GIFImage.h"
#include "TestSupport.h"

namespace giftest {

// Where the GIF fixtures are (tests/data/gif).
std::string DataDir();
std::vector<std::uint8_t> ReadFile(const std::string& Path);

// 64-bit FNV-1a.
std::uint64_t Fnv(const std::uint8_t* Data, std::size_t Size);

// The picture as the record lines of gifview.c: screen, each frame's
// extensions (their data sub-blocks) and descriptor, colour maps and
// pixels as hashes, extensions after the last image.
std::string View(TGIFImage& Image, const std::string& Name);

// The records of a record file, keyed by the file name: the lines from one
// "file NAME" line to the next.
std::vector<std::pair<std::string, std::string>> ReadViews(const std::string& Path);
// Lines of a whitespace-separated record file, "#" lines left out.
std::vector<std::vector<std::string>> ReadRecordLines(const std::string& Path);

// Loads a picture from bytes, collecting warnings.
struct TLoadResult {
  std::vector<std::string> Warnings;
  std::string Error;        // the exception's text, empty on success
  std::int64_t Position = 0;  // of the stream afterwards
};
TLoadResult LoadBytes(TGIFImage& Image, const std::vector<std::uint8_t>& Bytes, std::int64_t Start = 0);
std::vector<std::uint8_t> SaveBytes(TGIFImage& Image);

// A GIF file byte by byte.
class TBuilder {
public:
  TBuilder() = default;
  // Carries on after Start.
  explicit TBuilder(std::vector<std::uint8_t> Start) : FData(std::move(Start)) {}
  // Signature and logical screen; GlobalColors 0 for none, else 2 to 256 (a power of two).
  TBuilder& Header(int Width, int Height, int GlobalColors = 4, const char* Signature = "GIF89a");
  TBuilder& Bytes(std::initializer_list<int> Values);
  TBuilder& Bytes(const std::vector<std::uint8_t>& Values);
  TBuilder& Word(int Value);
  TBuilder& GraphicControl(int Packed, int Delay, int TransparentIndex);
  TBuilder& Comment(const std::string& Text);
  TBuilder& Loop(int Loops);
  TBuilder& Descriptor(int Left, int Top, int Width, int Height, int Packed = 0);
  // Colors entries of grey levels.
  TBuilder& ColorMap(int Colors);
  // Image data: the minimum code size and Data cut into sub-blocks, then the terminator.
  TBuilder& ImageData(int MinCodeSize, const std::vector<std::uint8_t>& Data);
  // A whole frame of Width x Height pixels encoded by the picture's own LZW encoder.
  TBuilder& Frame(int Left, int Top, int Width, int Height, const std::vector<std::uint8_t>& Pixels,
                  int Bits = 2, int Packed = 0);
  TBuilder& Trailer() { return Bytes({';'}); }
  const std::vector<std::uint8_t>& Data() const { return FData; }

private:
  std::vector<std::uint8_t> FData;
};

// Codes packed least significant bit first, each with its own width.
std::vector<std::uint8_t> PackCodes(const std::vector<std::pair<int, int>>& CodesAndWidths);
// Pixels encoded by the LZW encoder (image data without the code size byte
// is not wanted: the whole of it, code size, sub-blocks and terminator).
std::vector<std::uint8_t> EncodeLZW(const std::vector<std::uint8_t>& Pixels, int Width, int Height, int Bits,
                                    bool Interlaced = false, bool RLE = false);

// The frames of the encoder records: one picture each, made the same way
// on every machine.
struct TRandomFrame {
  std::string Name;
  int Bits = 8;
  int Width = 0;
  int Height = 0;
  bool Interlaced = false;
  bool RLE = false;
  std::vector<std::uint8_t> Pixels;
  std::vector<TGIFColor> Colors;  // 2^Bits entries
};
std::vector<TRandomFrame> RandomFrames();
// The frame as a one-frame GIF file written by the picture class.
std::vector<std::uint8_t> EncodeFrame(const TRandomFrame& Frame);

}  // namespace giftest

namespace giftest {

// The painters' time in the tests: nothing passes unless asked.
using TManualClock = TGIFSteppedClock;

// The backdrop the painter's records are made over: squares of 3 pixels,
// magenta and dark green.
QRgb BackdropPixel(int X, int Y);
QImage Backdrop(int Width, int Height);
using qbtest::RgbHash;

// The fixtures the mutation tests damage, and one damaged at random (a few
// bytes changed, flipped or set, or the file cut short).
std::vector<std::vector<std::uint8_t>> MutationSources();
std::vector<std::uint8_t> Mutated(const std::vector<std::vector<std::uint8_t>>& Sources, std::mt19937& Random);

// Animates the picture once with a painter over the backdrop at its own
// size, transparent, with a clock of its own; Shown gets the screen after
// each frame with the frame.
void PaintFrames(TGIFImage& Image, const std::function<void(const QImage&, TGIFSubImage&)>& Shown);
// The RGB hash of the screen after each frame, in order.
std::vector<std::string> PaintedFrameHashes(TGIFImage& Image);
// What the screen shows and for how long: each frame's picture with its
// delay as stored, a run of equal pictures as one with their delays added.
std::vector<std::pair<std::string, int>> Timeline(TGIFImage& Image);

// A frame of a made-up animation on a screen of grey levels 0, 85, 170, 255
// (the global map) unless it has a local map of its own.
struct TFrameSpec {
  int Delay = 0;
  int Disposal = 0;
  int Transparent = -1;  // the transparent index, -1 for none
  int Left = 0, Top = 0, Width = 4, Height = 4;
  int Fill = 1;                      // every pixel's index, unless Pixels
  std::vector<std::uint8_t> Pixels = {};  // Width x Height indices
  int LocalColors = 0;               // a local map of this many grey levels (2 to 256)
  bool UserInput = false;
  bool Control = true;  // with a graphic control extension
};
// Loops -1: without a looping extension.
std::vector<std::uint8_t> Animation(const std::vector<TFrameSpec>& Frames, int Loops = -1, int Width = 4,
                                    int Height = 4);

}  // namespace giftest
