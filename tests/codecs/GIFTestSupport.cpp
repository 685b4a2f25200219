/*
 * Helpers shared by the GIF tests: reading data files and record lines, loading and saving
 * pictures through memory streams, a textual view of a picture with hashed colour maps and pixels,
 * a byte-level builder for hand-made GIF streams, repeatable random frames and mutated inputs, and
 * painting each frame of a play over a checkered backdrop. The builder appends to FData in call
 * order, so a stream is made by chaining Header, extensions and frames, then Trailer and Data.
 * View, PaintedFrameHashes and Timeline turn a picture into strings that tests compare with
 * recorded expectations.
 */
#include "GIFTestSupport.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "TestSupport.h"

namespace giftest {

// QB_TEST_DATA is fixed when the tests are built; GIF data sits in its gif folder.
std::string DataDir() { return std::string(QB_TEST_DATA) + "/gif"; }

// A missing or unreadable file gives an empty vector rather than an error.
std::vector<std::uint8_t> ReadFile(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

// FNV-1a over the bytes: each byte is XORed into the hash, which is then multiplied by the prime.
std::uint64_t Fnv(const std::uint8_t* Data, std::size_t Size) {
  std::uint64_t H = 1469598103934665603ULL;
  for (std::size_t i = 0; i < Size; ++i) H = (H ^ Data[i]) * 1099511628211ULL;
  return H;
}

namespace {

std::string Hex64(std::uint64_t V) {
  char Buffer[20];
  // Sixteen hex digits plus the terminator fit the 20-byte buffer.
  std::snprintf(Buffer, sizeof Buffer, "%016llx", static_cast<unsigned long long>(V));
  return Buffer;
}

std::string MapView(const TGIFColorMap& Map) {
  // An absent map is shown as count 0 with no hash, so it differs from a present map of any size.
  if (Map.Count() == 0) return " map 0 -";
  std::vector<std::uint8_t> Bytes;
  for (const TGIFColor& C : Map.Colors()) Bytes.insert(Bytes.end(), {C.Red, C.Green, C.Blue});
  return " map " + std::to_string(Map.Count()) + " " + Hex64(Fnv(Bytes.data(), Bytes.size()));
}

// "<where> ext LL block block ..." for each extension, from the bytes the
// extension writes.
std::string ExtensionsView(const char* Where, const TGIFExtensionList& List) {
  // Each extension is written out and the written bytes parsed back, so the view reflects what
  // would be saved.
  std::string Out;
  for (const auto& Extension : List) {
    TMemoryStream M;
    Extension->SaveToStream(M);
    const auto& B = M.Bytes();
    std::string Line;
    char Buffer[8];
    // Byte 1 is the extension's label, for example f9 for graphic control or fe for a comment.
    std::snprintf(Buffer, sizeof Buffer, "%02x", B.size() > 1 ? B[1] : 0);
    Line = std::string(Where) + " ext " + Buffer;
    int Blocks = 0;
    // Sub-blocks start at byte 2, each a length byte followed by that many data bytes, until a
    // zero length or the end of the buffer.
    for (std::size_t At = 2; At < B.size() && B[At] != 0;) {
      const std::size_t Length = B[At];
      Line += " ";
      for (std::size_t i = 1; i <= Length && At + i < B.size(); ++i) {
        std::snprintf(Buffer, sizeof Buffer, "%02x", B[At + i]);
        Line += Buffer;
      }
      At += Length + 1;
      ++Blocks;
    }
    // An extension with no sub-blocks adds no line to the view.
    if (Blocks > 0) Out += Line + "\n";
  }
  return Out;
}

// Frames with no area or no data count as extension holders only.
bool HasImage(const TGIFSubImage& Frame) { return Frame.Width() > 0 && Frame.Height() > 0 && !Frame.Empty(); }

}  // namespace

std::string View(TGIFImage& Image, const std::string& Name) {
  std::ostringstream Out;
  const TGIFHeader& H = Image.Header();
  Out << "file " << Name << "\n";
  Out << "screen " << H.Width << " " << H.Height << " bg " << int(H.BackgroundIndex) << " aspect "
      << int(H.AspectRatio) << MapView(H.ColorMap) << "\n";
  // Extensions after the last frame with an image are marked "trailing", since no image follows
  // them.
  int LastImage = -1;
  for (int i = 0; i < Image.Images().Count(); ++i)
    if (HasImage(Image.Images()[i])) LastImage = i;
  int Index = 0;
  for (int i = 0; i < Image.Images().Count(); ++i) {
    TGIFSubImage& Frame = Image.Images()[i];
    Out << ExtensionsView(i > LastImage ? "trailing" : "frame", Frame.Extensions);
    if (!HasImage(Frame)) continue;
    // Index counts only frames with images, so frames holding just extensions do not shift the
    // numbering.
    Out << "frame " << Index++ << " " << Frame.Left() << " " << Frame.Top() << " " << Frame.Width() << " "
        << Frame.Height() << " interlace " << (Frame.Interlaced() ? 1 : 0) << MapView(Frame.ColorMap)
        << " pixels " << Hex64(Fnv(Frame.Data().data(), Frame.Data().size())) << "\n";
  }
  return Out.str();
}

std::vector<std::pair<std::string, std::string>> ReadViews(const std::string& Path) {
  std::ifstream In(Path);
  std::vector<std::pair<std::string, std::string>> Views;
  std::string Line;
  while (std::getline(In, Line)) {
    // A "file " line starts a new view named by the rest of the line; lines before the first one
    // are dropped.
    if (Line.rfind("file ", 0) == 0) Views.emplace_back(Line.substr(5), "");
    if (!Views.empty()) Views.back().second += Line + "\n";
  }
  return Views;
}

std::vector<std::vector<std::string>> ReadRecordLines(const std::string& Path) {
  std::ifstream In(Path);
  std::vector<std::vector<std::string>> Lines;
  std::string Line;
  while (std::getline(In, Line)) {
    // Blank lines and lines starting with '#' are skipped; the rest are split on whitespace.
    if (Line.empty() || Line[0] == '#') continue;
    std::istringstream Words(Line);
    std::vector<std::string> Fields;
    for (std::string W; Words >> W;) Fields.push_back(W);
    Lines.push_back(std::move(Fields));
  }
  return Lines;
}

TLoadResult LoadBytes(TGIFImage& Image, const std::vector<std::uint8_t>& Bytes, std::int64_t Start) {
  TLoadResult Result;
  // Warnings during loading go into the result rather than the picture's own handler, which is put
  // back afterwards.
  auto OldWarning = Image.OnWarning;
  Image.OnWarning = [&Result](TGIFObject&, TGIFSeverity, const std::string& Message) {
    Result.Warnings.push_back(Message);
  };
  TMemoryStream Stream;
  if (!Bytes.empty()) Stream.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
  // Start lets a test load from the middle of the bytes, and Position afterwards shows where
  // reading stopped.
  Stream.SetPosition(Start);
  try {
    Image.LoadFromStream(Stream);
  } catch (const std::exception& E) {
    // A failed load is reported as the exception's message; an empty Error means success.
    Result.Error = E.what();
  }
  Result.Position = Stream.Position();
  Image.OnWarning = OldWarning;
  return Result;
}

std::vector<std::uint8_t> SaveBytes(TGIFImage& Image) {
  TMemoryStream Stream;
  Image.SaveToStream(Stream);
  return Stream.Bytes();
}

// ---------------------------------------------------------------- builder

TBuilder& TBuilder::Header(int Width, int Height, int GlobalColors, const char* Signature) {
  for (const char* P = Signature; *P; ++P) FData.push_back(static_cast<std::uint8_t>(*P));
  Word(Width);
  Word(Height);
  // As the picture class writes it: colour resolution and size from the map.
  int Packed = 0;
  // The colour resolution and the map size share the value bits minus 1, in bits 4 to 6 and 0 to
  // 2: for 4 colours, 2 bits give 0x80 | 0x11 = 0x91.
  if (GlobalColors > 0) Packed = 0x80 | (BitsForColors(GlobalColors) - 1) * 0x11;
  Bytes({Packed, 0, 0});
  // The map immediately follows the screen descriptor's three bytes.
  if (GlobalColors > 0) ColorMap(GlobalColors);
  return *this;
}

TBuilder& TBuilder::Bytes(std::initializer_list<int> Values) {
  for (int V : Values) FData.push_back(static_cast<std::uint8_t>(V));
  return *this;
}

TBuilder& TBuilder::Bytes(const std::vector<std::uint8_t>& Values) {
  FData.insert(FData.end(), Values.begin(), Values.end());
  return *this;
}

// Words are little-endian: 300 is written as 2c 01.
TBuilder& TBuilder::Word(int Value) { return Bytes({Value & 0xFF, (Value >> 8) & 0xFF}); }

// A graphic control block: introducer, label f9, block size 4, packed flags, delay in hundredths,
// transparent index, then the terminator.
TBuilder& TBuilder::GraphicControl(int Packed, int Delay, int TransparentIndex) {
  Bytes({'!', 0xF9, 4, Packed});
  Word(Delay);
  return Bytes({TransparentIndex, 0});
}

TBuilder& TBuilder::Comment(const std::string& Text) {
  Bytes({'!', 0xFE});
  // Text is cut into sub-blocks of at most 255 bytes; 300 bytes become blocks of 255 and 45.
  for (std::size_t At = 0; At < Text.size(); At += 255) {
    const std::size_t N = std::min<std::size_t>(255, Text.size() - At);
    FData.push_back(static_cast<std::uint8_t>(N));
    FData.insert(FData.end(), Text.begin() + static_cast<std::ptrdiff_t>(At),
                 Text.begin() + static_cast<std::ptrdiff_t>(At + N));
  }
  return Bytes({0});
}

// An application extension naming looping, holding sub-block id 1 and the loop count as a word.
TBuilder& TBuilder::Loop(int Loops) {
  Bytes({'!', 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1});
  Word(Loops);
  return Bytes({0});
}

// The image descriptor: separator, position, size and packed flags; no map or data follow here.
TBuilder& TBuilder::Descriptor(int Left, int Top, int Width, int Height, int Packed) {
  Bytes({','});
  Word(Left);
  Word(Top);
  Word(Width);
  Word(Height);
  return Bytes({Packed});
}

TBuilder& TBuilder::ColorMap(int Colors) {
  const int Entries = 1 << BitsForColors(Colors);
  for (int i = 0; i < Entries; ++i) {
    // Greys are spread evenly over the used entries (4 colours give 0, 85, 170, 255), and padding
    // entries up to the power of two are black.
    const int Grey = i < Colors ? i * 255 / std::max(Colors - 1, 1) : 0;
    Bytes({Grey, Grey, Grey});
  }
  return *this;
}

// Writes the minimum code size and then the code bytes in sub-blocks of at most 255 bytes.
TBuilder& TBuilder::ImageData(int MinCodeSize, const std::vector<std::uint8_t>& Data) {
  FData.push_back(static_cast<std::uint8_t>(MinCodeSize));
  for (std::size_t At = 0; At < Data.size(); At += 255) {
    const std::size_t N = std::min<std::size_t>(255, Data.size() - At);
    FData.push_back(static_cast<std::uint8_t>(N));
    FData.insert(FData.end(), Data.begin() + static_cast<std::ptrdiff_t>(At),
                 Data.begin() + static_cast<std::ptrdiff_t>(At + N));
  }
  return Bytes({0});
}

TBuilder& TBuilder::Frame(int Left, int Top, int Width, int Height, const std::vector<std::uint8_t>& Pixels,
                          int Bits, int Packed) {
  Descriptor(Left, Top, Width, Height, Packed);
  // The interlace flag 0x40 in Packed also makes the encoder store rows in interlaced order.
  return Bytes(EncodeLZW(Pixels, Width, Height, Bits, (Packed & 0x40) != 0));
}

std::vector<std::uint8_t> PackCodes(const std::vector<std::pair<int, int>>& CodesAndWidths) {
  std::vector<std::uint8_t> Out;
  std::uint32_t Bucket = 0;
  int Bits = 0;
  for (auto [Code, Width] : CodesAndWidths) {
    // Codes are packed least significant bit first: codes 4 and 5 at width 3 give 4 | 5 << 3 = 44
    // in one byte.
    Bucket |= static_cast<std::uint32_t>(Code) << Bits;
    Bits += Width;
    while (Bits >= 8) {
      Out.push_back(static_cast<std::uint8_t>(Bucket));
      Bucket >>= 8;
      Bits -= 8;
    }
  }
  // Leftover bits are padded with zeros into a final byte.
  if (Bits > 0) Out.push_back(static_cast<std::uint8_t>(Bucket));
  return Out;
}

// The program's own RLE or LZW encoder writes the minimum code size and sub-blocks, so the result
// is ready to follow a descriptor.
std::vector<std::uint8_t> EncodeLZW(const std::vector<std::uint8_t>& Pixels, int Width, int Height, int Bits,
                                    bool Interlaced, bool RLE) {
  TMemoryStream Stream;
  if (RLE) {
    TRLEEncoder E;
    E.Encode(Stream, Bits, 1 << Bits, Pixels, Interlaced, Height, Width);
  } else {
    TLZWEncoder E;
    E.Encode(Stream, Bits, 1 << Bits, Pixels, Interlaced, Height, Width);
  }
  return Stream.Bytes();
}

// ---------------------------------------------------------------- random frames

std::vector<TRandomFrame> RandomFrames() {
  std::mt19937 Random(20240614u);  // the generator's output is the same everywhere
  // Next gives a value from 0 up to Below - 1.
  const auto Next = [&Random](std::uint32_t Below) { return static_cast<int>(Random() % Below); };
  std::vector<TRandomFrame> Frames;
  const auto Make = [&](const std::string& Kind, int Bits, int W, int H, bool Interlaced, bool RLE) {
    TRandomFrame F;
    F.Name = Kind + "-" + std::to_string(Bits) + (Interlaced ? "-interlaced" : "") + (RLE ? "-rle" : "-lzw");
    F.Bits = Bits;
    F.Width = W;
    F.Height = H;
    F.Interlaced = Interlaced;
    F.RLE = RLE;
    // The map holds exactly 2 to the power Bits random colours, and every pixel index stays below
    // that count.
    const std::uint32_t Colors = 1u << Bits;
    for (std::uint32_t i = 0; i < Colors; ++i)
      F.Colors.push_back({static_cast<std::uint8_t>(Next(256)), static_cast<std::uint8_t>(Next(256)),
                          static_cast<std::uint8_t>(Next(256))});
    F.Pixels.resize(static_cast<std::size_t>(W) * static_cast<std::size_t>(H));
    // Every kind beginning with "noise" gets uniform random indices; the others get runs.
    if (Kind.rfind("noise", 0) == 0) {
      for (auto& P : F.Pixels) P = static_cast<std::uint8_t>(Next(Colors));
    } else {
      // Runs of one colour, short and long, sometimes repeating a colour.
      std::size_t At = 0;
      int Colour = 0;
      while (At < F.Pixels.size()) {
        const int Choice = Next(10);
        // Half of the runs are 1 to 8 pixels, four tenths up to 300 and one tenth up to 20000, cut
        // at the frame's end.
        const std::size_t Run = Choice < 5 ? 1 + Next(8) : Choice < 9 ? 1 + Next(300) : 1 + Next(20000);
        // One time in four the colour stays the same, so adjacent runs merge into longer ones.
        if (Next(4) != 0) Colour = Next(Colors);
        for (std::size_t i = 0; i < Run && At < F.Pixels.size(); ++i) F.Pixels[At++] = static_cast<std::uint8_t>(Colour);
      }
    }
    Frames.push_back(std::move(F));
  };
  for (int Bits = 1; Bits <= 8; ++Bits)
    for (bool RLE : {false, true}) {
      // Sizes grow with Bits, for example 42 x 26 noise at 1 bit; noise is interlaced for odd bit
      // counts and runs for multiples of 3.
      Make("noise", Bits, 37 + 5 * Bits, 23 + 3 * Bits, Bits % 2 == 1, RLE);
      Make("runs", Bits, 120 + 9 * Bits, 90 + 7 * Bits, Bits % 3 == 0, RLE);
    }
  // Long enough to fill the string table and clear it many times.
  for (bool RLE : {false, true}) {
    Make("noise-large", 8, 256, 200, false, RLE);
    Make("runs-large", 2, 640, 480, false, RLE);
  }
  // Interlaced frames whose later passes are short or empty.
  for (int H : {1, 2, 3, 5})
    for (bool RLE : {false, true}) Make("noise-h" + std::to_string(H), 4, 9, H, true, RLE);
  return Frames;
}

std::vector<std::uint8_t> EncodeFrame(const TRandomFrame& Frame) {
  TGIFImage Image;
  // The picture's Compression picks the writer, so the bytes are as the program saves them.
  Image.Compression = Frame.RLE ? gcRLE : gcLZW;
  auto Sub = std::make_unique<TGIFSubImage>(Image);
  Sub->SetBounds(0, 0, Frame.Width, Frame.Height);
  for (const TGIFColor& C : Frame.Colors) Sub->ColorMap.AddColor(RGB(C.Red, C.Green, C.Blue));
  // Copying relies on Data holding Width × Height bytes after SetBounds.
  std::copy(Frame.Pixels.begin(), Frame.Pixels.end(), Sub->Data().begin());
  Sub->SetInterlaced(Frame.Interlaced);
  Image.Add(std::move(Sub));
  return SaveBytes(Image);
}

}  // namespace giftest

namespace giftest {

// A checkerboard of 3 x 3 squares: 0,0 is the green square and 3,0 the magenta one, so transparent
// areas show clearly.
QRgb BackdropPixel(int X, int Y) { return ((X / 3 + Y / 3) & 1) ? qRgb(255, 0, 255) : qRgb(0, 96, 48); }

QImage Backdrop(int Width, int Height) {
  QImage Image(Width, Height, QImage::Format_RGB32);
  for (int Y = 0; Y < Height; ++Y)
    for (int X = 0; X < Width; ++X) Image.setPixel(X, Y, BackdropPixel(X, Y));
  return Image;
}

std::vector<std::vector<std::uint8_t>> MutationSources() {
  std::vector<std::vector<std::uint8_t>> Sources;
  for (const char* Name : {"a.gif", "anim-optimised.gif", "anim-interlaced.gif", "diskimg.gif", "anim-icons.gif",
                           "anim-previous.gif"})
    Sources.push_back(ReadFile(DataDir() + "/corpus/" + Name));
  Sources.push_back(ReadFile(DataDir() + "/paint/solid-3.gif"));  // as ImageMagick writes an animation
  // A hand-built source with loop, comment, a transparent frame and an application extension block
  // of unusual length gives the mutations more kinds of blocks to hit.
  Sources.push_back(TBuilder()
                        .Header(3, 2)
                        .Loop(2)
                        .Comment("note")
                        .GraphicControl(1, 5, 2)
                        .Frame(0, 0, 3, 2, {0, 1, 2, 3, 2, 1})
                        .Bytes({'!', 0xFF, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 0, 0})
                        .Trailer()
                        .Data());
  return Sources;
}

std::vector<std::uint8_t> Mutated(const std::vector<std::vector<std::uint8_t>>& Sources, std::mt19937& Random) {
  // Each call picks a source and makes 1 to 8 edits, all drawn from the caller's generator so a
  // seed repeats the same inputs.
  auto Bytes = Sources[Random() % Sources.size()];
  const int Edits = 1 + static_cast<int>(Random() % 8);
  for (int e = 0; e < Edits && !Bytes.empty(); ++e) {
    const std::size_t At = Random() % Bytes.size();
    switch (Random() % 4) {
      case 0: Bytes[At] = static_cast<std::uint8_t>(Random()); break;
      case 1: Bytes[At] ^= static_cast<std::uint8_t>(1u << (Random() % 8)); break;
      // Truncation keeps at least one byte, so later edits still have a position to pick.
      case 2: Bytes.resize(std::max<std::size_t>(At, 1)); break;  // cut short
      default: Bytes[At] = static_cast<std::uint8_t>(Random() % 2 ? 0xFF : 0x00); break;
    }
  }
  return Bytes;
}

void PaintFrames(TGIFImage& Image, const std::function<void(const QImage&, TGIFSubImage&)>& Shown) {
  QImage Screen = Backdrop(Image.Width(), Image.Height());
  // Each frame is handed over with the screen as painted over the backdrop at that moment, through
  // PlayWithoutWaiting's paint callback.
  PlayWithoutWaiting(Image, Screen, [&](TGIFPainter& P) { Shown(Screen, Image.Images()[P.ActiveImage]); });
}

std::vector<std::string> PaintedFrameHashes(TGIFImage& Image) {
  std::vector<std::string> Hashes;
  PaintFrames(Image, [&](const QImage& Screen, TGIFSubImage&) { Hashes.push_back(RgbHash(Screen)); });
  return Hashes;
}

std::vector<std::pair<std::string, int>> Timeline(TGIFImage& Image) {
  std::vector<std::pair<std::string, int>> Shown;
  PaintFrames(Image, [&](const QImage& Screen, TGIFSubImage& Frame) {
    const int Delay = Frame.GraphicControlExtension ? Frame.GraphicControlExtension->Delay() : 0;
    std::string Hash = RgbHash(Screen);
    // Identical consecutive screens merge into one entry whose delay is the sum; a frame without a
    // control block adds 0.
    if (!Shown.empty() && Shown.back().first == Hash)
      Shown.back().second += Delay;
    else
      Shown.emplace_back(std::move(Hash), Delay);
  });
  return Shown;
}

std::vector<std::uint8_t> Animation(const std::vector<TFrameSpec>& Frames, int Loops, int Width, int Height) {
  TBuilder B;
  B.Header(Width, Height, 4);
  // A negative Loops writes no looping extension.
  if (Loops >= 0) B.Loop(Loops);
  for (const auto& F : Frames) {
    // Packed flags: disposal in bits 2 to 4, user input at bit 1 and the transparent flag at bit
    // 0; disposal 2 with transparency gives 0x09.
    if (F.Control)
      B.GraphicControl((F.Disposal << 2) | (F.UserInput ? 2 : 0) | (F.Transparent >= 0 ? 1 : 0), F.Delay,
                       std::max(F.Transparent, 0));
    // Explicit Pixels win; otherwise the frame is filled with Fill.
    const std::vector<std::uint8_t> Pixels =
        F.Pixels.empty() ? std::vector<std::uint8_t>(static_cast<std::size_t>(F.Width * F.Height),
                                                     static_cast<std::uint8_t>(F.Fill))
                         : F.Pixels;
    if (F.LocalColors > 0) {
      const int Bits = BitsForColors(F.LocalColors);
      B.Descriptor(F.Left, F.Top, F.Width, F.Height, 0x80 | (Bits - 1)).ColorMap(F.LocalColors);
      // The code size is at least 2 even for a two-colour map.
      B.Bytes(EncodeLZW(Pixels, F.Width, F.Height, std::max(Bits, 2)));
    } else {
      B.Frame(F.Left, F.Top, F.Width, F.Height, Pixels);
    }
  }
  return B.Trailer().Data();
}

}  // namespace giftest
