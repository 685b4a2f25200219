// PNG pictures: TPNGObject reads a PNG file into a list of chunk objects,
// decodes the image data into a device-independent bitmap with a separate
// alpha plane, draws it (plain, with a key colour, or blended onto what
// lies underneath), exchanges it with bitmaps and the clipboard, and
// encodes it again when saving.
//
// The bitmap belongs to the header chunk (TChunkIHDR). Its rows are laid
// out as in a device-independent bitmap (indices packed most significant
// bits first, 24-bit pixels blue, green, red, rows padded to 32 bits) and
// kept top row first.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Graphics.h"
#include "LEReader.h"
#include "pnglang.h"

// ---------------------------------------------------------------- errors

// Every failure of the PNG class is one of these, each with its fixed text.
#define QB_PNG_ERROR(Name)                        \
  class Name : public EInvalidGraphic {           \
  public:                                         \
    using EInvalidGraphic::EInvalidGraphic;       \
  };
QB_PNG_ERROR(EPngError)
QB_PNG_ERROR(EPNGOutMemory)
QB_PNG_ERROR(EPNGHeaderNotPresent)
QB_PNG_ERROR(EPngInvalidCRC)
QB_PNG_ERROR(EPngInvalidIHDR)
QB_PNG_ERROR(EPNGMissingMultipleIDAT)
QB_PNG_ERROR(EPNGZLIBError)
QB_PNG_ERROR(EPNGInvalidPalette)
QB_PNG_ERROR(EPNGInvalidFileHeader)
QB_PNG_ERROR(EPNGIHDRNotFirst)
QB_PNG_ERROR(EPNGSizeExceeds)
QB_PNG_ERROR(EPNGUnknownCriticalChunk)
QB_PNG_ERROR(EPNGUnknownCompression)
QB_PNG_ERROR(EPNGUnknownInterlace)
QB_PNG_ERROR(EPngUnexpectedEnd)
QB_PNG_ERROR(EPNGNoImageData)
#undef QB_PNG_ERROR

// Raises an exception of class E with the text of message number Id.
template <class E>
[[noreturn]] void RaisePngError(int Id) {
  throw E(pnglang::PngText(Id));
}

// Byte-order swaps for the file's big-endian fields.
constexpr std::uint32_t BigEndian32(std::uint32_t V) {
  return (V >> 24) | ((V >> 8) & 0xFF00u) | ((V << 8) & 0xFF0000u) | (V << 24);
}
constexpr std::uint16_t BigEndian16(std::uint16_t V) { return static_cast<std::uint16_t>((V >> 8) | (V << 8)); }

// ---------------------------------------------------------------- chunks

class TPNGObject;
class TChunkIHDR;

// One chunk of the file: its four-letter name and its data bytes.
class TChunk {
public:
  explicit TChunk(TPNGObject& Owner) : FOwner(&Owner) {}
  virtual ~TChunk() = default;
  TChunk(const TChunk&) = delete;
  TChunk& operator=(const TChunk&) = delete;

  // The chunk type of the class ("" for the plain class, which holds any
  // other chunk).
  virtual std::string GetName() const { return {}; }
  // A new, empty chunk of the same class.
  virtual std::unique_ptr<TChunk> NewInstance(TPNGObject& Owner) const { return std::make_unique<TChunk>(Owner); }
  // Copies the name and the data.
  virtual void Assign(const TChunk& Source);
  // Reads Size data bytes and the CRC from Stream, which stands at the
  // chunk's data; EPngInvalidCRC when the CRC does not match.
  virtual bool LoadFromStream(TLECursor& Stream, const std::string& Name, std::uint32_t Size);
  // Writes the chunk with its length, name and CRC.
  virtual bool SaveToStream(TStream& Stream);

  TPNGObject& Owner() const { return *FOwner; }
  const std::string& ChunkName() const { return FName; }
  void SetChunkName(const std::string& Name) { FName = Name; }
  std::uint32_t DataSize() const { return static_cast<std::uint32_t>(FData.size()); }
  const std::vector<std::uint8_t>& Data() const { return FData; }
  std::vector<std::uint8_t>& Data() { return FData; }
  void ResizeData(std::uint32_t Size);

protected:
  // The owner's header chunk (EPNGHeaderNotPresent without one).
  TChunkIHDR& Header() const;
  // Reads the data and checks the CRC, as the plain class does.
  bool ReadData(TLECursor& Stream, const std::string& Name, std::uint32_t Size);
  // Writes length, name, the bytes and their CRC.
  static void WriteChunk(TStream& Stream, const std::string& Name, const std::uint8_t* Bytes, std::uint32_t Size);

private:
  TPNGObject* FOwner;
  std::string FName;
  std::vector<std::uint8_t> FData;
};

// The base of the chunk classes for one chunk type: Derived::ClassChunkName
// is the type ("IHDR").
template <class Derived, class Base = TChunk>
class TChunkOf : public Base {
public:
  explicit TChunkOf(TPNGObject& Owner) : Base(Owner) { this->SetChunkName(Derived::ClassChunkName); }
  std::string GetName() const override { return Derived::ClassChunkName; }
  std::unique_ptr<TChunk> NewInstance(TPNGObject& Owner) const override { return std::make_unique<Derived>(Owner); }
};

// The header: the image's size and kind, and the bitmap decoded from it.
class TChunkIHDR : public TChunkOf<TChunkIHDR> {
public:
  static constexpr const char* ClassChunkName = "IHDR";
  using TChunkOf::TChunkOf;

  // Largest number of pixels a file may ask for.
  static constexpr std::int64_t MaxPixels = 100'000'000;

  void Assign(const TChunk& Source) override;
  bool LoadFromStream(TLECursor& Stream, const std::string& Name, std::uint32_t Size) override;
  bool SaveToStream(TStream& Stream) override;

  // Prepares a zeroed bitmap for the header fields (EPNGOutMemory when it
  // cannot be had).
  void AllocateDib();
  void ReleaseDib();
  // An alpha plane of 255 for a key colour's pixels.
  void AllocateKeyPlane();

  // Header fields.
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
  std::uint8_t BitDepth = 0;
  std::uint8_t ColorType = 0;
  std::uint8_t CompressionMethod = 0;
  std::uint8_t FilterMethod = 0;
  std::uint8_t InterlaceMethod = 0;

  // The bitmap: bits per pixel (1, 4, 8 or 24), whether it has a colour
  // table, bytes per row, the rows from the top, and for colour types 4
  // and 6 the alpha of each pixel (Width bytes per row, 255 opaque). Grey
  // and RGB pictures with a key colour get a plane too, 0 where the
  // pixel's stored samples are the key's, so that the key stays exact
  // whatever gamma and 16-bit samples do to the colours shown.
  int BitCount() const { return FBitCount; }
  bool UsesPalette() const { return FUsesPalette; }
  std::int64_t RowStride() const { return FRowStride; }
  std::uint8_t* ScanLine(std::uint32_t Row) { return FPixels.data() + Row * FRowStride; }
  const std::uint8_t* ScanLine(std::uint32_t Row) const { return FPixels.data() + Row * FRowStride; }
  bool HasAlpha() const { return !FAlpha.empty(); }
  std::uint8_t* AlphaLine(std::uint32_t Row) { return FAlpha.data() + std::size_t(Row) * Width; }
  const std::uint8_t* AlphaLine(std::uint32_t Row) const { return FAlpha.data() + std::size_t(Row) * Width; }
  std::array<TRGBQuad, 256> ColorTable{};

private:
  int FBitCount = 0;
  bool FUsesPalette = false;
  std::int64_t FRowStride = 0;
  std::vector<std::uint8_t> FPixels;
  std::vector<std::uint8_t> FAlpha;
};

class TChunkIEND : public TChunkOf<TChunkIEND> {
public:
  static constexpr const char* ClassChunkName = "IEND";
  using TChunkOf::TChunkOf;
};

class TChunkPLTE : public TChunkOf<TChunkPLTE> {
public:
  static constexpr const char* ClassChunkName = "PLTE";
  using TChunkOf::TChunkOf;
  void Assign(const TChunk& Source) override;
  bool LoadFromStream(TLECursor& Stream, const std::string& Name, std::uint32_t Size) override;
  bool SaveToStream(TStream& Stream) override;
  int EntryCount = 0;
};

class TChunkgAMA : public TChunkOf<TChunkgAMA> {
public:
  static constexpr const char* ClassChunkName = "gAMA";
  // A gAMA chunk made in memory holds the value 1.
  explicit TChunkgAMA(TPNGObject& Owner);
  void Assign(const TChunk& Source) override;
  bool LoadFromStream(TLECursor& Stream, const std::string& Name, std::uint32_t Size) override;
  std::uint32_t Gamma() const;
  void SetGamma(std::uint32_t Value);
};

class TChunktRNS : public TChunkOf<TChunktRNS> {
public:
  static constexpr const char* ClassChunkName = "tRNS";
  explicit TChunktRNS(TPNGObject& Owner) : TChunkOf(Owner) { AlphaTable.fill(255); }
  void Assign(const TChunk& Source) override;
  bool LoadFromStream(TLECursor& Stream, const std::string& Name, std::uint32_t Size) override;
  bool SaveToStream(TStream& Stream) override;
  // Makes Color the one transparent colour. For a palette image a colour
  // that no entry has leaves no entry transparent (DataSize 0).
  void SetKeyColor(TColor Color);

  // True when the image has one transparent colour: colour types 0 and 2,
  // or a palette with exactly one transparent entry and no other below 255.
  bool SingleColour = false;
  // Palette images: the alpha of each entry. Colour types 0 and 2: the key
  // sample(s) as 16-bit big-endian values.
  std::array<std::uint8_t, 256> AlphaTable{};
};

class TChunkIDAT : public TChunkOf<TChunkIDAT> {
public:
  static constexpr const char* ClassChunkName = "IDAT";
  using TChunkOf::TChunkOf;
  // Decodes the whole run of IDAT chunks that starts here into the header's
  // bitmap.
  bool LoadFromStream(TLECursor& Stream, const std::string& Name, std::uint32_t Size) override;
  // Encodes the header's bitmap into one or more IDAT chunks.
  bool SaveToStream(TStream& Stream) override;
};

class TChunktIME : public TChunkOf<TChunktIME> {
public:
  static constexpr const char* ClassChunkName = "tIME";
  using TChunkOf::TChunkOf;
  bool LoadFromStream(TLECursor& Stream, const std::string& Name, std::uint32_t Size) override;
  bool SaveToStream(TStream& Stream) override;
  void Assign(const TChunk& Source) override;
  std::uint16_t Year = 0;
  std::uint8_t Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};

class TChunktEXt : public TChunkOf<TChunktEXt> {
public:
  static constexpr const char* ClassChunkName = "tEXt";
  using TChunkOf::TChunkOf;
  bool LoadFromStream(TLECursor& Stream, const std::string& Name, std::uint32_t Size) override;
  bool SaveToStream(TStream& Stream) override;
  void Assign(const TChunk& Source) override;
  std::string Keyword;
  std::string Text;
};

class TChunkzTXt : public TChunkOf<TChunkzTXt, TChunktEXt> {
public:
  static constexpr const char* ClassChunkName = "zTXt";
  using TChunkOf::TChunkOf;
  // Longest text a zTXt chunk may inflate to (bytes).
  static constexpr std::size_t MaxTextSize = 16u << 20;
  // Raises EPNGZLIBError when the text cannot be inflated, and
  // EPNGOutMemory when it would be longer than MaxTextSize.
  bool LoadFromStream(TLECursor& Stream, const std::string& Name, std::uint32_t Size) override;
  // Raises EPNGZLIBError when the text cannot be deflated.
  bool SaveToStream(TStream& Stream) override;
};

// The chunk classes by name, in the order registered; the standard classes
// are there from the start.
void AddChunkClass(const std::string& Name, std::function<std::unique_ptr<TChunk>(TPNGObject&)> Create);
template <class T>
void AddChunkClass() {
  AddChunkClass(T::ClassChunkName, [](TPNGObject& Owner) { return std::unique_ptr<TChunk>(std::make_unique<T>(Owner)); });
}
// A chunk of the first class registered for Name (case-sensitive), else of
// the plain class, with Name as its name.
std::unique_ptr<TChunk> NewChunkForName(TPNGObject& Owner, const std::string& Name);

// The chunks of a picture, in file order.
class TPNGList {
public:
  explicit TPNGList(TPNGObject& Owner) : FOwner(&Owner) {}
  TPNGObject& Owner() const { return *FOwner; }
  int Count() const { return static_cast<int>(FItems.size()); }
  // Null outside 0..Count - 1.
  TChunk* Item(int Index) const;
  TChunk* Add(std::unique_ptr<TChunk> Chunk);
  // Takes the last occurrence of Chunk out of the list (null when absent).
  std::unique_ptr<TChunk> Remove(TChunk* Chunk);
  void Clear() { FItems.clear(); }
  // The first chunk of class T or of a class derived from it.
  template <class T>
  T* FirstChunkOfClass() const {
    for (const auto& C : FItems)
      if (auto* P = dynamic_cast<T*>(C.get())) return P;
    return nullptr;
  }

private:
  TPNGObject* FOwner;
  std::vector<std::unique_ptr<TChunk>> FItems;
};

// ---------------------------------------------------------------- the picture

enum TFilter : std::uint8_t { pfNone, pfSub, pfUp, pfAverage, pfPaeth };
// A set of filters: bit 1 << filter for each.
using TFilters = std::uint8_t;
constexpr TFilters FilterBit(TFilter F) { return static_cast<TFilters>(1u << F); }
constexpr TFilters AllFilters = 0x1F;

enum TTransparencyKind { tkNone, tkSingleColour, tkAlpha };

class TPNGObject : public TGraphic {
public:
  TPNGObject();
  ~TPNGObject() override;

  // Stored sample to shown value, and back for saving; identity unless a
  // gAMA chunk was read.
  std::array<std::uint8_t, 256> GammaLookup{};
  std::array<std::uint8_t, 256> InverseGammaLookup{};
  // False: gAMA chunks are kept but not applied (pixels as stored).
  bool ApplyGamma = true;
  // Filters the encoder may choose from; {Sub} by default.
  TFilters SaveFilters = FilterBit(pfSub);
  // zlib level for saving (0 to 9).
  std::uint8_t DeflateLevel = 7;
  // 0 none, 1 Adam7; taken from the file when loading, used when saving.
  std::uint8_t Interlacing = 0;
  // The most compressed bytes written into one IDAT chunk; at least 65535.
  std::uint32_t ImageChunkLimit() const { return FImageChunkLimit; }
  void SetImageChunkLimit(std::uint32_t Value) { FImageChunkLimit = Value < 65535 ? 65535 : Value; }
  // The most bytes that text chunks (their data and their text) and chunks
  // of a type without a class may hold together in a loaded picture: a
  // file of many small compressed texts could otherwise ask for a great deal.
  static constexpr std::size_t MaxAncillaryBytes = 64u << 20;

  TPNGList& Chunks() { return FChunks; }
  const TPNGList& Chunks() const { return FChunks; }

  // TGraphic.
  void Draw(TCanvas& Canvas, const TRect& R) override;
  bool Empty() const override { return FChunks.Count() == 0; }
  int Width() const override;
  int Height() const override;
  // The size cannot be changed: EPngError.
  void SetWidth(int Value) override;
  void SetHeight(int Value) override;
  // Grey and palette images: the colour table (2^bits entries, or the PLTE
  // entries); others none.
  TPalette Palette() const override;
  bool Transparent() const override { return TransparencyKind() != tkNone; }
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) override;
  void LoadFromClipboardFormat(TClipboardFormat Format, const TClipboardData& Data, const TPalette& Palette) override;
  void SaveToClipboardFormat(TClipboardFormat& Format, TClipboardData& Data, TPalette& Palette) override;
  void Assign(const TGraphic& Source) override;
  bool AssignTo(TGraphic& Dest) const override;
  std::unique_ptr<TGraphic> Clone() const override;
  std::string ClassName() const override { return "TPNGObject"; }

  // The colour of a pixel (0 outside the picture); setting outside does
  // nothing. Row 0 is the top.
  TColor GetPixels(int X, int Y) const;
  void SetPixels(int X, int Y, TColor Color);

  // Resets the gamma tables and removes every chunk.
  void ClearChunks();
  bool HeaderPresent() const;
  // The first chunk when it is the header; EPNGHeaderNotPresent otherwise.
  TChunkIHDR& HeaderChunk() const;
  // Bytes of a row of the whole width, and of one whole pixel (0 for both
  // without a header).
  void RowSizes(std::int64_t& RowBytes, int& PixelBytes) const;
  TTransparencyKind TransparencyKind() const;
  // The transparent colour of the tRNS chunk, as the pixels show it; 0
  // without one.
  TColor KeyColor() const;
  // Replaces the chunks by IHDR, PLTE (palette bitmaps), tRNS (when
  // Transparent and the colour is in the bitmap), IDAT and IEND for the
  // bitmap's pixels.
  void BuildFromBitmap(const TBitmap& Bitmap, bool Transparent, TColor Color);

  // The pixels as they are shown, with their transparency: ARGB32 (not
  // premultiplied); a null image when the picture is empty.
  QImage ToImage() const;

private:
  void CopyFrom(const TPNGObject& Source);
  void DrawPlain(TCanvas& Canvas, const TRect& R) const;
  void DrawKeyed(TCanvas& Canvas, const TRect& R) const;
  void DrawBlended(TCanvas& Canvas, const TRect& R) const;
  // The bitmap as an image to draw from (no transparency).
  QImage DibImage() const;

  std::uint32_t FImageChunkLimit = 65535;
  TPNGList FChunks;
};

// Bytes in a row of Pixels pixels of a colour type and bit depth.
std::int64_t RowBytesFor(std::int64_t Pixels, int ColorType, int BitDepth);
// The predictor of the Paeth filter.
inline std::uint8_t PaethPredictor(int Left, int Up, int UpperLeft) {
  int P = Left + Up - UpperLeft;
  int Pa = P > Left ? P - Left : Left - P, Pb = P > Up ? P - Up : Up - P, Pc = P > UpperLeft ? P - UpperLeft : UpperLeft - P;
  if (Pa <= Pb && Pa <= Pc) return static_cast<std::uint8_t>(Left);
  if (Pb <= Pc) return static_cast<std::uint8_t>(Up);
  return static_cast<std::uint8_t>(UpperLeft);
}

// Registers "png" files ("Portable Network Graphics") with TPicture; the
// program and the tools call it at start-up (again does no harm).
void RegisterPNGFormat();
