// The PNG class's behaviour on files built byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <typeindex>

#include "PNGTestSupport.h"

using namespace pngtest;

namespace {

// Raw rows of a W x H RGBA picture: filter 0, then the samples.
TBytes RgbaRows(int W, int H, const std::function<std::array<std::uint8_t, 4>(int, int)>& Pixel) {
  // Each row is filter byte 0 (None) followed by the four samples Pixel returns for each column,
  // so a row takes 1 + 4W bytes: W = 4 and H = 1 give 17 bytes.
  TBytes Raw;
  for (int Y = 0; Y < H; ++Y) {
    Raw.push_back(0);
    for (int X = 0; X < W; ++X) {
      auto P = Pixel(X, Y);
      Raw.insert(Raw.end(), P.begin(), P.end());
    }
  }
  return Raw;
}

// A small 8-bit grey picture, 4 x 2, values 10 * (x + 4y).
TBytes GreyRaw() {
  // Two rows of five bytes, 0 0 10 20 30 and 0 40 50 60 70, so pixel (3, 1) reads back as grey 70
  // in the tests below.
  TBytes Raw;
  for (int Y = 0; Y < 2; ++Y) {
    Raw.push_back(0);
    for (int X = 0; X < 4; ++X) Raw.push_back(static_cast<std::uint8_t>(10 * (X + 4 * Y)));
  }
  return Raw;
}
// The valid file most tests start from or compare with: a 4 x 2, 8-bit, colour type 0 header, all
// the deflated data in one IDAT, then IEND.
TBytes GreyFile() { return File({Header(4, 2, 8, 0), Chunk("IDAT", Deflate(GreyRaw())), End()}); }

// Passes only if loading throws and the thrown object's dynamic type is exactly E. A subclass of E
// fails the comparison, a load that returns is reported as a failure, and an exception not derived
// from std::exception is left to gtest.
template <class E>
void ExpectError(const TBytes& Bytes, const char* What) {
  SCOPED_TRACE(What);
  TPNGObject Png;
  try {
    Load(Png, Bytes);
    ADD_FAILURE() << "loaded";
  } catch (const std::exception& Error) {
    EXPECT_EQ(std::type_index(typeid(Error)), std::type_index(typeid(E))) << Error.what();
  }
}

TEST(PngLoad, SignatureMustMatchInEveryByte) {
  for (int i = 0; i < 8; ++i) {
    // A fresh copy each turn, so exactly one of the eight signature bytes differs in each load.
    TBytes B = GreyFile();
    B[i] ^= 0x40;
    ExpectError<EPNGInvalidFileHeader>(B, "changed signature byte");
  }
  // Files shorter than the signature, down to an empty one, fail with the same header error rather
  // than an end-of-data error.
  ExpectError<EPNGInvalidFileHeader>({0x89, 'P', 'N'}, "short file");
  ExpectError<EPNGInvalidFileHeader>({}, "empty stream");
}

TEST(PngLoad, FramingFailures) {
  const TBytes Idat = Chunk("IDAT", Deflate(GreyRaw()));
  // Without IEND the reader runs out of bytes after the IDAT.
  ExpectError<EPngUnexpectedEnd>(File({Header(4, 2, 8, 0), Idat}), "no IEND");
  TBytes Cut = GreyFile();
  // IEND's CRC is 4 bytes; cutting 2 leaves it incomplete.
  Cut.resize(Cut.size() - 2);
  ExpectError<EPngUnexpectedEnd>(Cut, "short CRC of IEND");
  TBytes Huge = File({Header(4, 2, 8, 0)});
  // A chunk length with the top bit set is reported as an unexpected end rather than read; only 2
  // data bytes follow the type.
  PutBE32(Huge, 0x80000000u);
  Huge.insert(Huge.end(), {'t', 'E', 'X', 't', 0, 0});
  ExpectError<EPngUnexpectedEnd>(Huge, "length above 2^31 - 1");
  TBytes Past = File({Header(4, 2, 8, 0)});
  // The length says 1000, but only three data bytes and no CRC follow.
  PutBE32(Past, 1000);
  Past.insert(Past.end(), {'t', 'E', 'X', 't', 'a', 0, 'b'});
  ExpectError<EPngUnexpectedEnd>(Past, "length past the end");
  ExpectError<EPNGIHDRNotFirst>(File({Chunk("tEXt", {'a', 0, 'b'}), Header(4, 2, 8, 0), Idat, End()}), "IHDR second");
  // As this case's name shows, Chunk's third argument set gives the chunk a wrong CRC.
  ExpectError<EPngInvalidCRC>(File({Header(4, 2, 8, 0), Chunk("tEXt", {'a', 0, 'b'}, true), Idat, End()}), "bad CRC");
  // An upper-case first letter marks a critical chunk in PNG, so an unknown one stops the load.
  ExpectError<EPNGUnknownCriticalChunk>(File({Header(4, 2, 8, 0), Chunk("QUIT", {1}), Idat, End()}), "critical");
  ExpectError<EPNGNoImageData>(File({Header(4, 2, 8, 0), End()}), "no IDAT");
}

TEST(PngLoad, HeaderChecks) {
  // Header's arguments, as the case names show: width, height, depth, colour type, then interlace,
  // compression and filter method. PNG allows grey depths 1, 2, 4, 8 and 16, palette depths up to
  // 8, and only 8 or 16 for RGB, RGBA and grey-alpha.
  struct TCase {
    TBytes Header;
    std::type_index Error;
    const char* What;
  } Cases[] = {
      {Chunk("IHDR", {0, 0, 0, 4, 0, 0, 0, 2, 8, 0, 0, 0}), typeid(EPngInvalidIHDR), "12 bytes"},
      {Header(65536, 2, 8, 0), typeid(EPNGSizeExceeds), "width 65536"},
      {Header(4, 0x80000000u, 8, 0), typeid(EPNGSizeExceeds), "height 2^31"},
      {Header(65535, 65535, 8, 0), typeid(EPNGSizeExceeds), "more pixels than the cap"},
      {Header(4, 2, 8, 0, 0, 1), typeid(EPNGUnknownCompression), "compression 1"},
      {Header(4, 2, 8, 0, 2), typeid(EPNGUnknownInterlace), "interlace 2"},
      {Header(4, 2, 8, 0, 0, 0, 1), typeid(EPngInvalidIHDR), "filter method 1"},
      {Header(0, 2, 8, 0), typeid(EPngInvalidIHDR), "width 0"},
      {Header(4, 0, 8, 0), typeid(EPngInvalidIHDR), "height 0"},
      {Header(4, 2, 8, 1), typeid(EPngInvalidIHDR), "colour type 1"},
      {Header(4, 2, 8, 7), typeid(EPngInvalidIHDR), "colour type 7"},
      {Header(4, 2, 3, 0), typeid(EPngInvalidIHDR), "grey depth 3"},
      {Header(4, 2, 16, 3), typeid(EPngInvalidIHDR), "palette depth 16"},
      {Header(4, 2, 4, 2), typeid(EPngInvalidIHDR), "RGB depth 4"},
      {Header(4, 2, 1, 6), typeid(EPngInvalidIHDR), "RGBA depth 1"},
      {Header(4, 2, 2, 4), typeid(EPngInvalidIHDR), "grey-alpha depth 2"},
  };
  // The same exact-type check as ExpectError, with the expected type taken from the table. Each
  // header is followed by a valid IDAT and IEND, so only the header can fail.
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    TPNGObject Png;
    try {
      Load(Png, File({C.Header, Chunk("IDAT", Deflate(GreyRaw())), End()}));
      ADD_FAILURE() << "loaded";
    } catch (const std::exception& E) {
      EXPECT_EQ(std::type_index(typeid(E)), C.Error) << E.what();
    }
  }
}

TEST(PngLoad, ChunksKeptSkippedAndWrittenBack) {
  const TBytes Private = {1, 2, 3, 4, 5};
  // prIv has a lower-case first letter, so it is ancillary and is kept although unknown.
  TBytes B = File({Header(4, 2, 8, 0), Chunk("cHRM", {9, 9}, true), Chunk("prIv", Private),
                   Chunk("IDAT", Deflate(GreyRaw())), End()});
  TPNGObject Png;
  Load(Png, B);
  // Items count from 0 with IHDR, so the private chunk is Item(1).
  ASSERT_EQ(Png.Chunks().Count(), 4);  // IHDR prIv IDAT IEND: cHRM neither kept nor checked
  EXPECT_EQ(Png.Chunks().Item(1)->ChunkName(), "prIv");
  // Chunks parses saved bytes back into name and data pairs.
  const auto Saved = Chunks(Save(Png));
  ASSERT_EQ(Saved.size(), 4u);
  EXPECT_EQ(Saved[1].Name, "prIv");
  EXPECT_EQ(Saved[1].Data, Private);
  // The saved chunk is the same bytes, CRC included.
  const TBytes Whole = Save(Png), Expected = Chunk("prIv", Private);
  EXPECT_NE(std::search(Whole.begin(), Whole.end(), Expected.begin(), Expected.end()), Whole.end());
}

TEST(PngLoad, EmptyObjectAndFixedSize) {
  TPNGObject Png;
  // An object that has loaded nothing reports size 0 and throws when asked for its header.
  EXPECT_TRUE(Png.Empty());
  EXPECT_EQ(Png.Width(), 0);
  EXPECT_EQ(Png.Height(), 0);
  EXPECT_THROW(Png.HeaderChunk(), EPNGHeaderNotPresent);
  Load(Png, GreyFile());
  // Once the object is loaded its size is fixed: even setting the width it already has throws.
  EXPECT_THROW(Png.SetWidth(4), EPngError);
  EXPECT_THROW(Png.SetHeight(100), EPngError);
  EXPECT_EQ(Png.Width(), 4);
  try {
    Png.SetWidth(1);
  } catch (const EPngError& E) {
    EXPECT_NE(std::string(E.what()).find("can not be resize"), std::string::npos);
  }
}

// The image data split into chunks of Piece bytes.
TBytes SplitIdat(const TBytes& Packed, std::size_t Piece) {
  // Consecutive IDAT chunks of Piece bytes each, the last one shorter: 10 bytes in pieces of 4
  // give chunks of 4, 4 and 2 bytes.
  TBytes Out;
  for (std::size_t i = 0; i < Packed.size(); i += Piece) {
    auto C = Chunk("IDAT", TBytes(Packed.begin() + i, Packed.begin() + std::min(Packed.size(), i + Piece)));
    Out.insert(Out.end(), C.begin(), C.end());
  }
  return Out;
}

TEST(PngDecode, ImageDataOverManyChunks) {
  const TBytes Packed = Deflate(GreyRaw());
  TPNGObject Whole, Split;
  Load(Whole, GreyFile());
  // Split is loaded again each turn and each load replaces what it held; even one byte per chunk
  // must decode to the same pixels.
  for (std::size_t Piece : {1u, 2u, 7u}) {
    Load(Split, File({Header(4, 2, 8, 0), SplitIdat(Packed, Piece), End()}));
    EXPECT_EQ(RgbaHash(Split.ToImage()), RgbaHash(Whole.ToImage())) << Piece;
  }
  EXPECT_EQ(Whole.GetPixels(3, 1), RGB(70, 70, 70));
  // An empty IDAT chunk in the run is passed over.
  Load(Split, File({Header(4, 2, 8, 0), Chunk("IDAT", TBytes(Packed.begin(), Packed.begin() + 3)), Chunk("IDAT", {}),
                    Chunk("IDAT", TBytes(Packed.begin() + 3, Packed.end())), End()}));
  EXPECT_EQ(RgbaHash(Split.ToImage()), RgbaHash(Whole.ToImage()));
  // Each chunk's CRC is checked as the reader passes it.
  TBytes Bad = SplitIdat(Packed, 4);
  // With pieces of 4, the first chunk takes 12 framing bytes plus 4 data bytes, and the second
  // chunk's length and type take 8 more. Index 26 is therefore the second chunk's third data byte,
  // and flipping it breaks that chunk's CRC only.
  Bad[12 + 4 + 8 + 2] ^= 1;  // the second chunk's data
  ExpectError<EPngInvalidCRC>(File({Header(4, 2, 8, 0), Bad, End()}), "CRC of the second IDAT");
  // The data goes on past the first chunk, but the next chunk is no IDAT.
  ExpectError<EPNGMissingMultipleIDAT>(
      File({Header(4, 2, 8, 0), Chunk("IDAT", TBytes(Packed.begin(), Packed.begin() + 5)), End()}), "short run");
  // A second run after another chunk is not read.
  TPNGObject Two;
  // The load succeeds although 1 2 3 does not continue the zlib stream, and only four of the five
  // chunks are held.
  Load(Two, File({Header(4, 2, 8, 0), Chunk("IDAT", Packed), Chunk("tEXt", {'a', 0, 'b'}),
                  Chunk("IDAT", {1, 2, 3}), End()}));
  EXPECT_EQ(Two.Chunks().Count(), 4);
}

TEST(PngDecode, CompressedDataEndsEarlyOrCarriesMore) {
  // The zlib stream holds one row of two: the second stays zero.
  const TBytes All = GreyRaw();
  // The filter byte and the first row's four samples: 0 10 20 30.
  TBytes OneRow(All.begin(), All.begin() + 5);
  TPNGObject Png;
  Load(Png, File({Header(4, 2, 8, 0), Chunk("IDAT", Deflate(OneRow)), End()}));
  EXPECT_EQ(Png.GetPixels(3, 0), RGB(30, 30, 30));
  EXPECT_EQ(Png.GetPixels(3, 1), 0u);
  // Rows that end inside a chunk with more bytes behind them: the CRC is
  // still that of the whole chunk.
  TBytes Padded = Deflate(GreyRaw());
  // 100 bytes follow the end of the zlib stream inside the same chunk, and Chunk computes the CRC
  // over all of them.
  Padded.insert(Padded.end(), 100, 0xAB);
  Load(Png, File({Header(4, 2, 8, 0), Chunk("IDAT", Padded), End()}));
  EXPECT_EQ(Png.GetPixels(3, 1), RGB(70, 70, 70));
  // Not zlib data at all.
  try {
    // 0x78 0x9C is a valid zlib header, but 0xFF starts a deflate block of the reserved type 3.
    // zlib rejects this with Z_DATA_ERROR, -3, and the message must carry that text.
    Load(Png, File({Header(4, 2, 8, 0), Chunk("IDAT", {0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF}), End()}));
    ADD_FAILURE();
  } catch (const EPNGZLIBError& E) {
    EXPECT_NE(std::string(E.what()).find("\r\n Description: data error (-3)"), std::string::npos) << E.what();
  }
}

TEST(PngDecode, FiltersOnTheFirstRow) {
  // Average on the first row: byte + left / 2. Sub and Paeth likewise use left only.
  struct TCase {
    std::uint8_t Filter;
    std::array<std::uint8_t, 3> Expected;
  } Cases[] = {{1, {10, 30, 60}}, {2, {10, 20, 30}}, {3, {10, 25, 42}}, {4, {10, 30, 60}}, {9, {10, 20, 30}}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(int(C.Filter));
    TPNGObject Png;
    Load(Png, File({Header(3, 1, 8, 0), Chunk("IDAT", Deflate({C.Filter, 10, 20, 30})), End()}));
    for (int X = 0; X < 3; ++X) EXPECT_EQ(GetRValue(Png.GetPixels(X, 0)), C.Expected[X]) << X;
  }
}

TEST(PngDecode, PaletteAndTransparencyChunks) {
  const TBytes Idat = Chunk("IDAT", Deflate({0, 0x01, 0x23}));  // 4 pixels of 4 bits: 0 1 2 3
  TBytes Pal(768);
  // Entry i has red i and zero green and blue, so a pixel's colour shows its index: index 3 reads
  // RGB(3, 0, 0).
  for (int i = 0; i < 256; ++i) Pal[3 * i] = static_cast<std::uint8_t>(i);
  TPNGObject Png;
  Load(Png, File({Header(4, 1, 4, 3), Chunk("PLTE", Pal), Idat, End()}));
  EXPECT_EQ(Png.GetPixels(3, 0), RGB(3, 0, 0));
  // Three more bytes make 771, one entry past 256; 2 bytes are not a whole entry; 257 tRNS values
  // exceed any palette.
  Pal.insert(Pal.end(), {1, 2, 3});
  ExpectError<EPNGInvalidPalette>(File({Header(4, 1, 4, 3), Chunk("PLTE", Pal), Idat, End()}), "771 bytes");
  ExpectError<EPNGInvalidPalette>(File({Header(4, 1, 4, 3), Chunk("PLTE", {1, 2}), Idat, End()}), "2 bytes");
  ExpectError<EPNGInvalidPalette>(File({Header(4, 1, 4, 3), Chunk("tRNS", TBytes(257, 0)), Idat, End()}), "tRNS 257");

  struct TCase {
    TBytes Alpha;
    TTransparencyKind Kind;
    TColor Key;
  } Cases[] = {
      {{255, 128}, tkAlpha, 0},              // one non-opaque entry, but not transparent: blended
      {{255, 0, 255}, tkSingleColour, RGB(1, 0, 0)},
      {{0, 0}, tkAlpha, RGB(0, 0, 0)},       // two transparent entries
      {{255, 0, 200}, tkAlpha, RGB(1, 0, 0)},
  };
  // Four entries are kept, with reds 0 to 3. One fully transparent entry among opaque ones gives a
  // single key colour; two transparent entries, or one beside a partial one, need alpha.
  Pal.resize(12);
  for (const auto& C : Cases) {
    Load(Png, File({Header(4, 1, 4, 3), Chunk("PLTE", Pal), Chunk("tRNS", C.Alpha), Idat, End()}));
    EXPECT_EQ(Png.TransparencyKind(), C.Kind);
    EXPECT_EQ(Png.KeyColor(), C.Key);
  }
}

TEST(PngDecode, GammaIsAppliedOnceAndOnlyWhenWellFormed) {
  // gAMA holds the gamma times 100000 as a 32-bit big-endian value, so 100000 stands for 1.0.
  auto Gama = [](std::uint32_t V) {
    TBytes D;
    PutBE32(D, V);
    return Chunk("gAMA", D);
  };
  const TBytes Idat = Chunk("IDAT", Deflate({0, 0x01}));  // 8-bit palette index 1
  const TBytes Plte = Chunk("PLTE", {0, 0, 0, 128, 64, 32});
  TPNGObject Png;
  Load(Png, File({Header(1, 1, 8, 3), Gama(100000), Plte, Idat, End()}));
  // 255 * (128 / 255) ^ (1 / 2.2) = 186.1; 64 -> 136.0; 32 -> 99.3
  EXPECT_EQ(Png.GetPixels(0, 0), RGB(186, 136, 99));
  // The palette entry itself holds the mapped colour, the same one the pixel shows.
  EXPECT_EQ(Png.Palette().Color(1), RGB(186, 136, 99));
  // A gAMA of 3 bytes or of 0 changes nothing.
  Load(Png, File({Header(1, 1, 8, 3), Chunk("gAMA", {0, 1, 0}), Plte, Idat, End()}));
  EXPECT_EQ(Png.GetPixels(0, 0), RGB(128, 64, 32));
  Load(Png, File({Header(1, 1, 8, 3), Gama(0), Plte, Idat, End()}));
  EXPECT_EQ(Png.GetPixels(0, 0), RGB(128, 64, 32));
  // Without gamma mapping the pixels are as stored.
  Png.ApplyGamma = false;
  Load(Png, File({Header(1, 1, 8, 3), Gama(100000), Plte, Idat, End()}));
  EXPECT_EQ(Png.GetPixels(0, 0), RGB(128, 64, 32));
}

TEST(PngDecode, AdamSevenOnePixelWide) {
  // Passes 2, 4 and 6 have no columns and no rows in the data.
  TBytes Raw;
  // Adam7 start row, row step and start column of each pass. With a single column only the first
  // column matters, so no column step is needed.
  const int Rows[] = {0, 0, 4, 0, 2, 0, 1};
  const int Steps[] = {8, 8, 8, 4, 4, 2, 2};
  const int Cols[] = {0, 4, 0, 2, 0, 1, 0};
  // Passes 1, 3, 5 and 7 start in column 0 and give rows 0; 4; 2 and 6; and 1, 3, 5 and 7: eight
  // rows in all. Each is a filter byte 0 and the value Y * 30, at most 210.
  for (int Pass = 0; Pass < 7; ++Pass) {
    if (Cols[Pass] >= 1) continue;
    for (int Y = Rows[Pass]; Y < 8; Y += Steps[Pass]) Raw.insert(Raw.end(), {0, static_cast<std::uint8_t>(Y * 30)});
  }
  TPNGObject Png;
  Load(Png, File({Header(1, 8, 8, 0, 1), Chunk("IDAT", Deflate(Raw)), End()}));
  for (int Y = 0; Y < 8; ++Y) EXPECT_EQ(GetRValue(Png.GetPixels(0, Y)), Y * 30) << Y;
}

// ---------------------------------------------------------------- saving

// The filter type of each row of a saved non-interlaced picture.
std::vector<int> RowFilters(const TBytes& Saved, std::size_t RowBytes, int Rows) {
  // Joins every IDAT's data, asks Inflate for the rows plus their filter bytes, and reads the
  // first byte of each row; a short result ends the list early. For GreyFile, RowBytes 4 and 2
  // rows read bytes 0 and 5.
  TBytes Packed;
  for (const auto& C : Chunks(Saved))
    if (C.Name == "IDAT") Packed.insert(Packed.end(), C.Data.begin(), C.Data.end());
  const TBytes Raw = Inflate(Packed, (RowBytes + 1) * Rows);
  std::vector<int> Out;
  for (int R = 0; R < Rows && (RowBytes + 1) * R < Raw.size(); ++R) Out.push_back(Raw[(RowBytes + 1) * R]);
  return Out;
}

TEST(PngEncode, FilterChoice) {
  TPNGObject Png;
  Load(Png, GreyFile());
  EXPECT_EQ(RowFilters(Save(Png), 4, 2), (std::vector<int>{1, 1}));  // {Sub}: no scoring
  // With only Up allowed, every row uses type 2.
  Png.SaveFilters = FilterBit(pfUp);
  EXPECT_EQ(RowFilters(Save(Png), 4, 2), (std::vector<int>{2, 2}));
  // {None, Paeth}: None scores 0 on both rows (0 10 20 30, 40 50 60 70);
  // Paeth 2 (0 10 10 10, 40 10 10 10).
  Png.SaveFilters = FilterBit(pfNone) | FilterBit(pfPaeth);
  EXPECT_EQ(RowFilters(Save(Png), 4, 2), (std::vector<int>{4, 4}));
  // An equal score goes to the earlier filter.
  TBitmap Flat(8, 2, pf8bit);
  TPNGObject Same;
  Same.Assign(Flat);
  Same.SaveFilters = FilterBit(pfNone) | FilterBit(pfPaeth);
  EXPECT_EQ(RowFilters(Save(Same), 8, 2), (std::vector<int>{0, 0}));
}

TEST(PngEncode, ImageDataSplitAtTheChunkLimit) {
  // Noise does not compress: its size with any limit is the same.
  TBitmap Noise(200, 200, pf24bit);
  // A fixed seed gives the same noise on every run; 200 pixels at 3 bytes each make 600 bytes a
  // row.
  std::mt19937 Rng(7);
  for (int Y = 0; Y < 200; ++Y)
    for (int i = 0; i < 600; ++i) Noise.ScanLine(Y)[i] = static_cast<std::uint8_t>(Rng());
  TPNGObject Png;
  Png.Assign(Noise);
  // Limits below 65535 are raised, so 1 reads back as 65535.
  Png.SetImageChunkLimit(1);
  EXPECT_EQ(Png.ImageChunkLimit(), 65535u);
  std::size_t Total = 0;
  std::vector<std::size_t> Sizes;
  for (const auto& C : Chunks(Save(Png)))
    if (C.Name == "IDAT") Sizes.push_back(C.Data.size()), Total += C.Data.size();
  ASSERT_GT(Sizes.size(), 1u);
  // Every IDAT but the last is full.
  for (std::size_t i = 0; i + 1 < Sizes.size(); ++i) EXPECT_EQ(Sizes[i], 65535u);
  // A limit of exactly the compressed size: one full chunk, no empty one after it.
  Png.SetImageChunkLimit(static_cast<std::uint32_t>(Total));
  Sizes.clear();
  for (const auto& C : Chunks(Save(Png)))
    if (C.Name == "IDAT") Sizes.push_back(C.Data.size());
  EXPECT_EQ(Sizes, std::vector<std::size_t>{Total});
}

TEST(PngEncode, TimeAndTextChunks) {
  // The year is two big-endian bytes read back as one number; second 60 is kept as stored.
  const TBytes Time = {0x07, 0xE8, 2, 29, 23, 59, 60};
  std::string Long(1000, 'x');
  // 1000 letters cycling a to z.
  for (std::size_t i = 0; i < Long.size(); ++i) Long[i] = static_cast<char>('a' + i % 26);
  // The keyword, its terminating zero, then compression method 0 before the deflated text.
  TBytes Ztxt = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
  const TBytes Packed = Deflate(TBytes(Long.begin(), Long.end()));
  Ztxt.insert(Ztxt.end(), Packed.begin(), Packed.end());
  TPNGObject Png;
  Load(Png, File({Header(4, 2, 8, 0), Chunk("tIME", Time), Chunk("tEXt", {'T', 'i', 't', 'l', 'e', 0, 'h', 'i'}),
                  Chunk("zTXt", Ztxt), Chunk("IDAT", Deflate(GreyRaw())), End()}));
  auto* T = Png.Chunks().FirstChunkOfClass<TChunktIME>();
  ASSERT_NE(T, nullptr);
  EXPECT_EQ(T->Year, 2024);
  EXPECT_EQ(T->Second, 60);
  // Chunks are in file order from IHDR at 0, so the tEXt is Item(2).
  auto* Text = dynamic_cast<TChunktEXt*>(Png.Chunks().Item(2));
  ASSERT_NE(Text, nullptr);
  EXPECT_EQ(Text->Keyword, "Title");
  EXPECT_EQ(Text->Text, "hi");
  auto* Z = Png.Chunks().FirstChunkOfClass<TChunkzTXt>();
  ASSERT_NE(Z, nullptr);
  EXPECT_EQ(Z->Keyword, "Comment");
  EXPECT_EQ(Z->Text, Long);

  // Saved and read again through a copy of the picture.
  auto Copy = Png.Clone();
  const auto Saved = Chunks(Save(static_cast<TPNGObject&>(*Copy)));
  ASSERT_GE(Saved.size(), 4u);
  // The clone keeps file order: tIME is written back second, with its seven bytes unchanged.
  EXPECT_EQ(Saved[1].Name, "tIME");
  EXPECT_EQ(Saved[1].Data, Time);
  TPNGObject Again;
  Load(Again, Save(Png));
  // The saved zTXt must inflate to the same 1000 letters.
  EXPECT_EQ(Again.Chunks().FirstChunkOfClass<TChunkzTXt>()->Text, Long);
}

TEST(PngEncode, DamagedOrHugeCompressedText) {
  // Keyword k, its separator, method 0, a zlib header, then bytes that no deflate stream accepts.
  TBytes Bad = {'k', 0, 0, 0x78, 0x9C, 0xFF, 0xFF};
  ExpectError<EPNGZLIBError>(File({Header(4, 2, 8, 0), Chunk("zTXt", Bad), Chunk("IDAT", Deflate(GreyRaw())), End()}),
                             "damaged zTXt");
  TBytes Cut = {'k', 0, 0};
  TBytes Packed = Deflate(TBytes(1000, 'a'));
  // Dropping the last 6 bytes removes the 4-byte Adler-32 and the end of the deflate data, so the
  // stream never completes.
  Cut.insert(Cut.end(), Packed.begin(), Packed.end() - 6);
  ExpectError<EPNGZLIBError>(File({Header(4, 2, 8, 0), Chunk("zTXt", Cut), Chunk("IDAT", Deflate(GreyRaw())), End()}),
                             "cut zTXt");
  TBytes Bomb = {'k', 0, 0};
  // A few bytes of compressed spaces that would inflate to one byte past MaxTextSize fail as out
  // of memory.
  Packed = Deflate(TBytes(TChunkzTXt::MaxTextSize + 1, ' '));
  Bomb.insert(Bomb.end(), Packed.begin(), Packed.end());
  ExpectError<EPNGOutMemory>(File({Header(4, 2, 8, 0), Chunk("zTXt", Bomb), Chunk("IDAT", Deflate(GreyRaw())), End()}),
                             "zTXt past the limit");
}

// Each compressed text is capped on its own, and all the text and unknown
// chunks of a file together: a few kilobytes of compressed text chunks
// could otherwise ask for any amount of memory.
TEST(PngEncode, TextAndUnknownChunksAreCappedTogether) {
  TBytes Ztxt = {'k', 0, 0};
  // Inflated, each compressed text is exactly MaxTextSize, within its own cap.
  const TBytes Packed = Deflate(TBytes(TChunkzTXt::MaxTextSize, ' '));
  Ztxt.insert(Ztxt.end(), Packed.begin(), Packed.end());
  const TBytes Compressed = Chunk("zTXt", Ztxt);  // 16 KB that hold 16 MiB
  const TBytes Unknown = Chunk("quIt", TBytes(17u << 20, 'u')), Small = Chunk("quIt", TBytes(1024, 'u'));
  TBytes Text = {'k', 0};
  // 9 MiB of data, counted twice towards the cap: 18 MiB.
  Text.resize(9u << 20, 't');  // held twice: the data and the text
  const TBytes Plain = Chunk("tEXt", Text);
  // With 16 MiB texts the cap is 64 MiB. Three texts, 48 MiB, load; four reach 64 MiB and fail; 48
  // + 17 = 65 and 48 + 18 = 66 fail; 17 + 18 = 35 loads.
  ASSERT_EQ(4 * TChunkzTXt::MaxTextSize, TPNGObject::MaxAncillaryBytes);

  struct TCase {
    const char* What;
    int Compressed;
    std::vector<const TBytes*> Others;
    bool Loads;
  };
  const TCase Cases[] = {
      {"three compressed texts", 3, {}, true},
      {"three compressed texts and an unknown chunk of 1 KB", 3, {&Small}, true},
      {"four compressed texts", 4, {}, false},
      {"three compressed texts and an unknown chunk of 17 MiB", 3, {&Unknown}, false},
      {"three compressed texts and a text of 9 MiB", 3, {&Plain}, false},
      {"an unknown chunk of 17 MiB and a text of 9 MiB", 0, {&Unknown, &Plain}, true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    TBytes Bytes = File({Header(4, 2, 8, 0)});
    for (int i = 0; i < C.Compressed; ++i) Bytes.insert(Bytes.end(), Compressed.begin(), Compressed.end());
    for (const TBytes* O : C.Others) Bytes.insert(Bytes.end(), O->begin(), O->end());
    // The pixel check below needs valid image data and IEND after the chunks under test.
    for (const TBytes& Rest : {Chunk("IDAT", Deflate(GreyRaw())), End()}) Bytes.insert(Bytes.end(), Rest.begin(), Rest.end());
    if (!C.Loads) {
      ExpectError<EPNGOutMemory>(Bytes, C.What);
      continue;
    }
    TPNGObject Png;
    Load(Png, Bytes);
    EXPECT_EQ(Png.ToImage().pixel(3, 1), qRgb(70, 70, 70));
  }
}

// Load, save (plain and Adam7, every filter) and load again keep the pixels.
TEST(PngEncode, RoundTripEveryKind) {
  struct TCase {
    int Depth, ColorType;
  } Cases[] = {{1, 0}, {2, 0}, {4, 0}, {8, 0}, {16, 0}, {8, 2}, {16, 2}, {1, 3}, {2, 3},
               {4, 3}, {8, 3}, {8, 4}, {16, 4}, {8, 6}, {16, 6}};
  std::mt19937 Rng(3);
  for (const auto& C : Cases) {
    // Odd sizes leave part-filled bytes at the ends of rows at low depths and give the Adam7
    // passes uneven sizes.
    const int W = 13, H = 11;
    const std::int64_t RowBytes = RowBytesFor(W, C.ColorType, C.Depth);
    TBytes Raw;
    for (int Y = 0; Y < H; ++Y) {
      Raw.push_back(0);
      for (int i = 0; i < RowBytes; ++i) Raw.push_back(static_cast<std::uint8_t>(Rng()));
    }
    // A full 256-entry palette, so every random index at every depth is in range.
    TBytes Plte(768);
    for (auto& B : Plte) B = static_cast<std::uint8_t>(Rng());
    TBytes B = C.ColorType == 3 ? File({Header(W, H, C.Depth, 3), Chunk("PLTE", Plte), Chunk("IDAT", Deflate(Raw)), End()})
                                : File({Header(W, H, C.Depth, C.ColorType), Chunk("IDAT", Deflate(Raw)), End()});
    TPNGObject Png;
    Load(Png, B);
    // The pixels as first loaded; each of six saves (two interlace settings times three filter
    // sets) must load back to them.
    const std::string Shown = RgbaHash(Png.ToImage());
    for (int Interlace = 0; Interlace < 2; ++Interlace)
      for (TFilters F : {TFilters(FilterBit(pfSub)), TFilters(AllFilters), TFilters(FilterBit(pfAverage))}) {
        SCOPED_TRACE(testing::Message() << "depth " << C.Depth << " type " << C.ColorType << " interlace "
                                        << Interlace << " filters " << int(F));
        // Png is reused; only its settings change before each save.
        Png.Interlacing = static_cast<std::uint8_t>(Interlace);
        Png.SaveFilters = F;
        TPNGObject Again;
        Load(Again, Save(Png));
        EXPECT_EQ(RgbaHash(Again.ToImage()), Shown);
      }
  }
}

TEST(PngEncode, GreyKeyOfTwoBitsMovesWithTheSamples) {
  // 2-bit grey with the key 2: saved as 4 bits, the key must become 10.
  TBytes Raw = {0, 0b00011011};
  TPNGObject Png;
  Load(Png, File({Header(4, 1, 2, 0), Chunk("tRNS", {0, 2}), Chunk("IDAT", Deflate(Raw)), End()}));
  const std::string Shown = RgbaHash(Png.ToImage());
  EXPECT_EQ(qAlpha(Png.ToImage().pixel(2, 0)), 0);
  TPNGObject Again;
  Load(Again, Save(Png));
  // Widening 2 bits to 4 repeats the bits: the key 2 = 0b10 becomes 0b1010 = 10. A key left at 2
  // would match no sample.
  EXPECT_EQ(Again.HeaderChunk().BitDepth, 4);
  EXPECT_EQ(RgbaHash(Again.ToImage()), Shown);
}

TEST(PngEncode, CopyOfAGammaPictureSavesTheSameFile) {
  TBytes D;
  // 45455 is about 100000 / 2.2, a gamma of 1 / 2.2.
  PutBE32(D, 45455);
  TBytes Raw;
  for (int Y = 0; Y < 2; ++Y) {
    Raw.push_back(0);
    for (int X = 0; X < 4; ++X) Raw.insert(Raw.end(), {std::uint8_t(X * 60), std::uint8_t(Y * 90), 7});
  }
  TPNGObject Png;
  Load(Png, File({Header(4, 2, 8, 2), Chunk("gAMA", D), Chunk("IDAT", Deflate(Raw)), End()}));
  auto Copy = Png.Clone();
  // A clone and an assigned copy must both write the same bytes as the original, gAMA included.
  EXPECT_EQ(Save(static_cast<TPNGObject&>(*Copy)), Save(Png));
  TPNGObject Assigned;
  Assigned.Assign(Png);
  EXPECT_EQ(Save(Assigned), Save(Png));
}

// ---------------------------------------------------------------- drawing

TEST(PngDraw, SemiTransparentPixelsBlendOntoWhite) {
  // Alphas 128, 0, 255 and 77: half, fully transparent, opaque and partial.
  const std::array<std::uint8_t, 4> Pixels[] = {{255, 0, 0, 128}, {0, 0, 255, 0}, {10, 200, 30, 255}, {100, 50, 25, 77}};
  TPNGObject Png;
  Load(Png, File({Header(4, 1, 8, 6), Chunk("IDAT", Deflate(RgbaRows(4, 1, [&](int X, int) { return Pixels[X]; }))), End()}));
  ASSERT_EQ(Png.TransparencyKind(), tkAlpha);
  QImage White(6, 3, QImage::Format_RGB32);
  White.fill(Qt::white);
  TCanvas Canvas(&White);
  Png.Draw(Canvas, Rect(1, 1, 6, 3));  // larger than the picture: not stretched
  for (int X = 0; X < 4; ++X) {
    const unsigned A = Pixels[X][3];
    // Traced for the first pixel, A = 128: red (255 * 128 + 255 + 127 * 255) >> 8 = 255; green and
    // blue (255 + 32385) >> 8 = 127. A = 0 gives 255, white.
    auto Blend = [&](unsigned S) { return static_cast<int>((S * A + 255 + (255 - A) * 255) >> 8); };
    EXPECT_EQ(White.pixel(1 + X, 1), qRgb(Blend(Pixels[X][0]), Blend(Pixels[X][1]), Blend(Pixels[X][2]))) << X;
  }
  // Outside the picture's 4 x 1 pixels the white stays.
  EXPECT_EQ(White.pixel(5, 1), qRgb(255, 255, 255));
  EXPECT_EQ(White.pixel(1, 2), qRgb(255, 255, 255));
}

TEST(PngDraw, KeyColourShowsTheBackground) {
  // RGB with the key (0, 0, 255), stretched to twice the size on red.
  TBytes Raw = {0, 10, 20, 30, 0, 0, 255};
  TPNGObject Png;
  // The tRNS of an RGB picture holds three 16-bit samples, here 0, 0 and 255, matching the second
  // pixel.
  Load(Png, File({Header(2, 1, 8, 2), Chunk("tRNS", {0, 0, 0, 0, 0, 255}), Chunk("IDAT", Deflate(Raw)), End()}));
  ASSERT_EQ(Png.TransparencyKind(), tkSingleColour);
  EXPECT_EQ(Png.KeyColor(), RGB(0, 0, 255));
  QImage Under(4, 2, QImage::Format_RGB32);
  Under.fill(qRgb(255, 0, 0));
  TCanvas Canvas(&Under);
  Png.Draw(Canvas, Rect(0, 0, 4, 2));
  // At twice the size each pixel covers a 2 x 2 block: the left half shows the colour, the right
  // half the red beneath it.
  EXPECT_EQ(Under.pixel(0, 0), qRgb(10, 20, 30));
  EXPECT_EQ(Under.pixel(1, 1), qRgb(10, 20, 30));
  EXPECT_EQ(Under.pixel(2, 0), qRgb(255, 0, 0));
  EXPECT_EQ(Under.pixel(3, 1), qRgb(255, 0, 0));

  // A plain picture covers everything.
  TPNGObject Plain;
  Load(Plain, GreyFile());
  Plain.Draw(Canvas, Rect(0, 0, 4, 2));
  EXPECT_EQ(Under.pixel(3, 1), qRgb(70, 70, 70));
}

TEST(PngDraw, PaletteIndexBeyondThePaletteWhenBlending) {
  TPNGObject Png;
  // One palette entry made partly transparent by tRNS, and pixels of index 0 and 5; index 5 has no
  // entry.
  Load(Png, File({Header(2, 1, 8, 3), Chunk("PLTE", {1, 2, 3}), Chunk("tRNS", {100}), Chunk("IDAT", Deflate({0, 0, 5})), End()}));
  QImage Under(2, 1, QImage::Format_RGB32);
  Under.fill(Qt::white);
  TCanvas Canvas(&Under);
  EXPECT_THROW(Png.Draw(Canvas, Rect(0, 0, 2, 1)), EPngError);
  // Even the valid pixel 0 is not drawn, so the error comes before any pixel is written.
  EXPECT_EQ(Under.pixel(0, 0), qRgb(255, 255, 255));  // nothing half drawn
}

// ---------------------------------------------------------------- bitmaps, pixels, clipboard, registry

TEST(PngBitmap, BuildFromBitmapsAndBack) {
  // Index (X + Y) % 4 into four colours; blue, index 2, is the bitmap's transparent colour.
  TBitmap Indexed(5, 3, pf8bit);
  Indexed.SetPalette(TPalette::FromColors(std::vector<TColor>{clRed, clGreen, clBlue, clWhite}));
  for (int Y = 0; Y < 3; ++Y)
    for (int X = 0; X < 5; ++X) Indexed.ScanLine(Y)[X] = static_cast<std::uint8_t>((X + Y) % 4);
  Indexed.SetTransparentColor(clBlue);
  Indexed.SetTransparent(true);
  TPNGObject Png;
  Png.Assign(Indexed);
  EXPECT_EQ(Png.HeaderChunk().ColorType, 3);
  EXPECT_EQ(Png.HeaderChunk().BitDepth, 8);
  EXPECT_EQ(Png.TransparencyKind(), tkSingleColour);
  EXPECT_EQ(Png.KeyColor(), clBlue);
  // Pixel (1, 1) has index 2, which is blue.
  EXPECT_EQ(Png.GetPixels(1, 1), clBlue);
  TPNGObject Again;
  Load(Again, Save(Png));
  EXPECT_EQ(RgbaHash(Again.ToImage()), RgbaHash(Png.ToImage()));

  TBitmap Back;
  // Back to a bitmap: the format, the transparency and every pixel come back.
  Back.Assign(Again);
  EXPECT_EQ(Back.PixelFormat(), pf8bit);
  EXPECT_TRUE(Back.Transparent());
  EXPECT_EQ(Back.TransparentColor(), clBlue);
  for (int Y = 0; Y < 3; ++Y)
    for (int X = 0; X < 5; ++X) EXPECT_EQ(Back.Canvas().Pixel(X, Y), Png.GetPixels(X, Y));

  // A key colour the palette does not have: nothing is transparent.
  Indexed.SetTransparentColor(clYellow);
  Png.Assign(Indexed);
  EXPECT_EQ(Png.TransparencyKind(), tkNone);
  EXPECT_EQ(Png.Chunks().FirstChunkOfClass<TChunktRNS>(), nullptr);

  // Pixels set in the bitmap read back through GetPixels and again after converting back; the
  // untouched (6, 0) is expected to be white.
  for (TPixelFormat F : {pf1bit, pf4bit, pf16bit, pf24bit, pf32bit}) {
    SCOPED_TRACE(int(F));
    TBitmap B(7, 2, F);
    B.Canvas().SetPixel(3, 1, clBlack);
    B.Canvas().SetPixel(0, 0, F == pf1bit ? clBlack : clRed);
    Png.Assign(B);
    EXPECT_EQ(Png.GetPixels(3, 1), clBlack);
    EXPECT_EQ(Png.GetPixels(0, 0), B.Canvas().Pixel(0, 0));
    EXPECT_EQ(Png.GetPixels(6, 0), clWhite);
    TBitmap C;
    C.Assign(Png);
    EXPECT_EQ(C.Canvas().Pixel(0, 0), B.Canvas().Pixel(0, 0));
  }
}

TEST(PngBitmap, PixelsOfEveryKind) {
  struct TCase {
    int Depth, ColorType;
    TBytes Raw;
  } Cases[] = {{8, 0, {0, 7, 9}}, {2, 0, {0, 0b01110000}}, {8, 2, {0, 1, 2, 3, 4, 5, 6}}, {8, 4, {0, 7, 1, 9, 2}},
               {8, 6, {0, 1, 2, 3, 4, 5, 6, 7, 8}}};
  // Two pixels in one row for each case: grey 7 and 9; 2-bit grey samples 1 and 3 followed by
  // padding bits; then RGB, grey-alpha and RGBA samples in order.
  for (auto& C : Cases) {
    SCOPED_TRACE(C.ColorType);
    TPNGObject Png;
    Load(Png, File({Header(2, 1, C.Depth, C.ColorType), Chunk("IDAT", Deflate(C.Raw)), End()}));
    // Coordinates outside the picture read 0.
    EXPECT_EQ(Png.GetPixels(-1, 0), 0u);
    EXPECT_EQ(Png.GetPixels(2, 0), 0u);
    Png.SetPixels(5, 5, clWhite);  // outside: nothing
    // Both extremes must round-trip in every kind, 2-bit grey included.
    Png.SetPixels(1, 0, clWhite);
    EXPECT_EQ(Png.GetPixels(1, 0), clWhite);
    Png.SetPixels(1, 0, RGB(0, 0, 0));
    EXPECT_EQ(Png.GetPixels(1, 0), RGB(0, 0, 0));
  }
}

TEST(PngBitmap, ClipboardAndPictureRegistry) {
  TPNGObject Png;
  Load(Png, GreyFile());
  TClipboardFormat Format = 0;
  TClipboardData Data;
  TPalette Palette;
  // Copying to the clipboard gives bitmap data, which a new object reads back with the same size
  // and pixels.
  Png.SaveToClipboardFormat(Format, Data, Palette);
  EXPECT_EQ(Format, CF_BITMAP);
  TPNGObject Pasted;
  Pasted.LoadFromClipboardFormat(Format, Data, Palette);
  EXPECT_EQ(Pasted.Width(), 4);
  EXPECT_EQ(Pasted.GetPixels(3, 1), RGB(70, 70, 70));

  // Registering twice is allowed; lookup takes the extension with its dot and in upper case.
  RegisterPNGFormat();
  RegisterPNGFormat();
  auto Class = TPicture::FindFileFormat(".PNG");
  ASSERT_TRUE(Class.has_value());
  EXPECT_EQ(Class->Name, "TPNGObject");
  bool Described = false;
  // The format list gives the extension in lower case and without the dot.
  for (const auto& F : TPicture::FileFormats()) Described |= F.Extension == "png" && F.Description == "Portable Network Graphics";
  EXPECT_TRUE(Described);
  TPicture Picture;
  TMemoryStream S;
  const TBytes B = GreyFile();
  S.WriteBuffer(B.data(), std::int64_t(B.size()));
  S.SetPosition(0);
  // Loading by extension makes a PNG object the picture's graphic.
  Picture.LoadFromStream(S, "png");
  ASSERT_NE(dynamic_cast<TPNGObject*>(Picture.Graphic()), nullptr);
  EXPECT_EQ(Picture.Width(), 4);
}

}  // namespace
