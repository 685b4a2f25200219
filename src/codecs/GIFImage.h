// GIF pictures: GIF 87a and 89a files with all their frames and extensions,
// read and written.
//
// A TGIFImage holds a header (logical screen, global colour map, background
// index) and an ordered list of frames (TGIFSubImage). Each frame owns the
// extension blocks that precede its image descriptor, its local colour map,
// the descriptor as read and its pixels, one colour index per byte.
//
// Reading works on the bytes of the file in memory through TGIFReader, a
// cursor over the bounds-checked reader: a block can never be read past the
// end of what the file holds. A damaged file gives a GIFException or, for
// problems that still leave a picture, a warning through OnWarning that never
// stops loading. A failed load leaves the stream where loading began.
//
// The unit is split by topic: GIFImage.cpp (image, frames, header, lists),
// GIFImageColorMap.cpp, GIFImageDecoder.cpp (LZW decoding),
// GIFImageExtensions.cpp and GIFImageEncoder.cpp (LZW and run-length
// encoders).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Classes.h"
#include "GIFBase.h"
#include "Graphics.h"
#include "LEReader.h"

class TGIFImage;
class TGIFSubImage;
class TGIFHeader;
class TGIFExtension;
class TGIFGraphicControlExtension;
class TGIFPainter;

// ---------------------------------------------------------------- values

using TGIFVersion = std::uint8_t;
constexpr TGIFVersion gvUnknown = 0, gv87a = 1, gv89a = 2;

// Every warning of the GIF code has severity 1.
using TGIFSeverity = std::uint8_t;
constexpr TGIFSeverity gsWarning = 1;

// Drawing options (TGIFImage::DrawOptions).
using TGIFDrawOptions = std::uint16_t;
constexpr TGIFDrawOptions goAsync = 0x0001, goTransparent = 0x0002, goAnimate = 0x0004, goLoop = 0x0008,
                          goLoopForever = 0x0010, goValidateCanvas = 0x0020, goDirectDraw = 0x0040,
                          goClearOnLoop = 0x0080, goTile = 0x0100, goDither = 0x0200, goAutoDither = 0x0400;
constexpr TGIFDrawOptions GIFDefaultDrawOptions = 0x060F;

// The encoder used when frames are written.
enum TGIFCompression : std::uint8_t { gcLZW = 0, gcRLE = 1 };

// Unit-wide switches. PaletteDevice and DoAutoDither are set at start-up from
// the screen (a screen of 8 bits or fewer is a palette device); frames are
// dithered when goDither is set and either goAutoDither is clear or
// DoAutoDither is true. OptimizeOnStream is off and stays off.
inline bool PaletteDevice = false;
inline bool DoAutoDither = false;
inline bool OptimizeOnStream = false;

// Limits on what a file may ask for before anything is allocated.
struct TGIFLimits {
  // A frame or logical screen of more pixels is refused.
  static constexpr std::int64_t MaxFramePixels = TBitmap::MaxPixels;
  // All frames of a picture together.
  static constexpr std::int64_t MaxTotalPixels = 4 * TBitmap::MaxPixels;
  // A frame whose image data could not produce its pixels even at LZW's
  // best (a 12-bit code stands for at most 4,096 pixels, so fewer than
  // 2,731 pixels come from one byte) is refused when it is larger than
  // this many pixels: a small frame cut short still loads.
  static constexpr std::int64_t PixelsPerDataByte = 4096;
  static constexpr std::int64_t UnjustifiedPixels = 1 << 20;
  // Largest stream read into memory when the stream is not in memory already.
  static constexpr std::int64_t MaxStreamBytes = std::int64_t{1} << 30;
};

// The texts of the GIF code.
namespace gifmsg {
inline constexpr char PrematureEnd[] = "Premature end of data";
inline constexpr char ColorTableOverflow[] = "Color table overflow";
inline constexpr char InvalidColorIndex[] = "Invalid color index";
inline constexpr char UnsupportedVersion[] = "Unsupported GIF version";
inline constexpr char InvalidSignature[] = "Invalid GIF signature";
inline constexpr char InvalidScreenColors[] = "Invalid number of colors specified in Screen Descriptor";
inline constexpr char InvalidImageColors[] = "Invalid number of colors specified in Image Descriptor";
inline constexpr char DecoderUnderrun[] = "Decoder bit buffer under-run";
inline constexpr char CircularEntry[] = "Circular decoder table entry";
inline constexpr char InvalidCode[] = "Invalid code in image data";
inline constexpr char EmptyColorMap[] = "Color table is empty";
inline constexpr char ClearCodeTooLarge[] = "ClearCode too large";
inline constexpr char UnknownBlock[] = "Unknown GIF block type";
inline constexpr char InvalidTrailer[] = "Invalid Image trailer";
inline constexpr char ImageExceedsScreen[] = "Image exceeds Logical Screen size";
inline constexpr char WidthTooSmall[] = "Image width too small for contained frames";
inline constexpr char HeightTooSmall[] = "Image height too small for contained frames";
inline constexpr char NoColorTable[] = "No global or local color table defined";
inline constexpr char InvalidPixel[] = "Invalid pixel coordinates";
inline constexpr char ImageEmpty[] = "Image is empty";
inline constexpr char InvalidDimensions[] = "Invalid image dimensions";
inline constexpr char FileTooLarge[] = "GIF file too large";
inline constexpr char UnsupportedObject[] = "Object type not supported for operation";
inline constexpr char UnknownExtension[] = "Unknown extension type";
inline constexpr char InvalidIntroducer[] = "Invalid extension introducer";
inline constexpr char ExtensionMismatch[] = "Internal error: Extension Instance does not match Extension Label";
inline constexpr char UnsupportedAppBlockSize[] = "Unsupported Application Extension block size";
inline constexpr char InvalidData[] = "Invalid GIF data";
inline constexpr char ColorNotInTable[] = "Color not in color table";
inline constexpr char InvalidStreamOperation[] = "Invalid stream operation";
inline constexpr char Loading[] = "Loading...";
inline constexpr char Saving[] = "Saving...";
inline constexpr char Copying[] = "Copying...";
inline constexpr char Rendering[] = "Rendering...";
inline constexpr char Converting[] = "Converting...";
inline constexpr char Optimizing[] = "Optimizing...";
inline constexpr char InvalidReduction[] = "Invalid reduction method";
inline constexpr char UnsupportedClipboard[] = "Unsupported clipboard format";
inline constexpr char ClipboardFailed[] = "Failed to store GIF on clipboard";
}  // namespace gifmsg

// What every block object, list and colour map of a picture is: the sender
// of a warning.
class TGIFObject {
public:
  virtual ~TGIFObject() = default;
};

// ---------------------------------------------------------------- reading

// Walks through the bytes of a GIF file in memory; every read is bounded by
// the bytes given.
class TGIFReader {
public:
  explicit TGIFReader(std::span<const std::uint8_t> Data) : FCursor(Data) {}

  std::size_t Position() const { return FCursor.Position(); }
  std::size_t Size() const { return FCursor.Reader().Size(); }
  std::size_t Remaining() const { return FCursor.Remaining(); }
  // Within 0..Size().
  void Seek(std::size_t Position) { FCursor.Seek(Position < Size() ? Position : Size()); }
  // Moves back Count bytes (not before the start).
  void Back(std::size_t Count = 1) { FCursor.Seek(Position() >= Count ? Position() - Count : 0); }
  // Moves forward Count bytes (not past the end).
  void Skip(std::size_t Count) { FCursor.Skip(Count < Remaining() ? Count : Remaining()); }

  // The next byte, or -1 at the end.
  int ReadByte() { return Remaining() ? FCursor.U8() : -1; }
  int PeekByte() const { return Remaining() ? FCursor.Reader().U8(Position()) : -1; }
  // Up to Count bytes (fewer at the end).
  std::span<const std::uint8_t> Read(std::size_t Count) { return FCursor.Bytes(Count < Remaining() ? Count : Remaining()); }
  // Exactly Count bytes, or GIFException "Premature end of data".
  std::span<const std::uint8_t> ReadExact(std::size_t Count);
  std::uint8_t ReadU8() { return ReadExact(1)[0]; }
  std::uint16_t ReadU16();

private:
  TLECursor FCursor;
};

// Runs Load over the bytes from the stream's position to its end. Afterwards
// the stream stands after the bytes Load read; when Load raises, it stands
// where it stood before and the exception passes on.
void LoadFromStreamBytes(TStream& Stream, const std::function<void(TGIFReader&)>& Load);

// Small helpers shared by the unit.
void WriteByteTo(TStream& Stream, std::uint8_t Value);
void WriteWordTo(TStream& Stream, std::uint16_t Value);
// Each string as data sub-blocks of at most 255 bytes (an empty string writes
// nothing), then the zero terminator.
void WriteSubBlocks(TStream& Stream, const std::vector<std::string>& Strings);
// Sub-blocks until a zero length byte or the end of the data, each one
// string; a sub-block cut short raises "Premature end of data".
std::vector<std::string> ReadSubBlocks(TGIFReader& Reader);
// 0 for 0 colours, 1 for 1 or 2, else the smallest n with 2^n >= Colors.
int BitsForColors(int Colors);

// ---------------------------------------------------------------- colour maps

struct TGIFColor {
  std::uint8_t Red = 0;
  std::uint8_t Green = 0;
  std::uint8_t Blue = 0;
  bool operator==(const TGIFColor&) const = default;
};

// Use count of one colour map entry.
struct TGIFUsage {
  std::int64_t Count = 0;
  int Index = 0;
};
using TGIFUsageTable = std::array<TGIFUsage, 256>;
using TGIFRenumbering = std::array<std::uint8_t, 256>;

class TGIFColorMap : public TGIFObject {
public:
  TGIFColorMap() = default;
  TGIFColorMap(const TGIFColorMap&) = delete;
  TGIFColorMap& operator=(const TGIFColorMap&) = delete;

  int Count() const { return FCount; }
  int Capacity() const { return static_cast<int>(FEntries.size()); }
  bool SortedByUse() const { return FSortedByUse; }
  const TGIFColor& operator[](int Index) const { return FEntries[static_cast<std::size_t>(Index)]; }
  std::span<const TGIFColor> Colors() const { return {FEntries.data(), static_cast<std::size_t>(FCount)}; }

  void Clear();
  void Assign(const TGIFColorMap& Source);
  // Room for Count entries: 16 up to 16, else a multiple of 32, at most 256.
  void Reserve(int Count);
  // Appends a colour ("Color table overflow" past 256); its index.
  int AddColor(TColor Color);
  // The index of an entry of that colour (searched from the last entry down,
  // from the first up when the map is sorted by use); -1 when none.
  int FindColor(TColor Color) const;
  int AddColorOnce(TColor Color);
  void DeleteColor(int Index);
  // The colour of an entry; outside the map a warning and entry 0 ("Color
  // table is empty" when there is none).
  TColor ColorAt(int Index);
  void LoadFromPalette(const TPalette& Palette);
  // Count RGBQUAD entries (blue, green, red, reserved).
  void LoadFromColorTable(std::span<const std::uint8_t> Quads, int Count);
  // A palette of the entries, flags PC_NOCOLLAPSE; empty when the map is.
  TPalette MakePalette() const;
  void LoadFromReader(TGIFReader& Reader, int Count);
  // The entries, padded with black to 2^BitsPerPixel; nothing when empty.
  void SaveToStream(TStream& Stream) const;
  int BitsPerPixel() const { return BitsForColors(FCount); }
  // Reorders the entries by use, most used first, and drops those no pixel
  // uses; the pixels are renumbered. False when it did not run.
  virtual bool SortByUse();

  virtual void Warning(TGIFSeverity Severity, const std::string& Message) = 0;
  // Use counts of the entries by the pixels that use this map.
  virtual void CountUse(TGIFUsageTable& Usage) = 0;
  // Rewrites every pixel p that uses this map as Map[p], with the transparent
  // index of transparent frames.
  virtual void Renumber(const TGIFRenumbering& Map) = 0;
  virtual void Changed() = 0;

private:
  std::vector<TGIFColor> FEntries;  // Capacity entries, Count of them used
  int FCount = 0;
  bool FSortedByUse = false;
};

class TGIFGlobalColorMap : public TGIFColorMap {
public:
  explicit TGIFGlobalColorMap(TGIFHeader& Header) : FHeader(Header) {}
  bool SortByUse() override;
  void Warning(TGIFSeverity Severity, const std::string& Message) override;
  void CountUse(TGIFUsageTable& Usage) override;
  void Renumber(const TGIFRenumbering& Map) override;
  void Changed() override;

private:
  TGIFHeader& FHeader;
};

class TGIFLocalColorMap : public TGIFColorMap {
public:
  explicit TGIFLocalColorMap(TGIFSubImage& SubImage) : FSubImage(SubImage) {}
  void Warning(TGIFSeverity Severity, const std::string& Message) override;
  void CountUse(TGIFUsageTable& Usage) override;
  void Renumber(const TGIFRenumbering& Map) override;
  void Changed() override;

private:
  TGIFSubImage& FSubImage;
};

// ---------------------------------------------------------------- items and lists

// A block of the file.
class TGIFItem : public TGIFObject {
public:
  explicit TGIFItem(TGIFImage& Image) : FImage(&Image) {}
  TGIFItem(const TGIFItem&) = delete;
  TGIFItem& operator=(const TGIFItem&) = delete;

  TGIFImage& Image() const { return *FImage; }
  // The GIF version the item needs.
  virtual TGIFVersion GetVersion() const { return gv87a; }
  virtual void Warning(TGIFSeverity Severity, const std::string& Message);
  virtual void SaveToStream(TStream& Stream) = 0;
  virtual void LoadFromReader(TGIFReader& Reader) = 0;
  // From the stream's position; a failure leaves the stream where it was.
  void LoadFromStream(TStream& Stream);
  void SaveToFile(const std::string& FileName);
  void LoadFromFile(const std::string& FileName);

private:
  TGIFImage* FImage;
};

// An owned, ordered list of items.
template <class T>
class TGIFList : public TGIFObject {
public:
  explicit TGIFList(TGIFImage& Image) : FImage(Image) {}
  TGIFList(const TGIFList&) = delete;
  TGIFList& operator=(const TGIFList&) = delete;
  ~TGIFList() override { Clear(); }

  TGIFImage& Image() const { return FImage; }
  int Count() const { return static_cast<int>(FItems.size()); }
  T& Items(int Index) const { return *FItems.at(static_cast<std::size_t>(Index)); }
  T& operator[](int Index) const { return Items(Index); }
  // Appends Item; its index.
  int Add(std::unique_ptr<T> Item) {
    FItems.push_back(std::move(Item));
    return Count() - 1;
  }
  // Puts Item at Index (0..Count).
  void Insert(int Index, std::unique_ptr<T> Item) { FItems.insert(FItems.begin() + Index, std::move(Item)); }
  // Removes and frees.
  void Delete(int Index) {
    auto It = FItems.begin() + Index;
    std::unique_ptr<T> Item = std::move(*It);
    FItems.erase(It);
    Item.reset();
  }
  // Removes without freeing: the caller gets the item (null when not listed).
  std::unique_ptr<T> Remove(T& Item) {
    for (auto It = FItems.begin(); It != FItems.end(); ++It)
      if (It->get() == &Item) {
        std::unique_ptr<T> Result = std::move(*It);
        FItems.erase(It);
        return Result;
      }
    return nullptr;
  }
  int IndexOf(const T& Item) const {
    for (std::size_t i = 0; i < FItems.size(); ++i)
      if (FItems[i].get() == &Item) return static_cast<int>(i);
    return -1;
  }
  // Deletes the items, the first first.
  void Clear() {
    std::vector<std::unique_ptr<T>> Items = std::move(FItems);
    FItems.clear();
    for (auto& Item : Items) Item.reset();
  }
  void Warning(TGIFSeverity Severity, const std::string& Message);
  void SaveToStream(TStream& Stream) const {
    for (auto& Item : FItems) Item->SaveToStream(Stream);
  }

  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

private:
  TGIFImage& FImage;
  std::vector<std::unique_ptr<T>> FItems;
};

// The frames of a picture.
class TGIFImageList : public TGIFList<TGIFSubImage> {
public:
  using TGIFList::TGIFList;
  // The block loop: frames until the trailer, the end, or a byte that starts
  // no block.
  void LoadFromReader(TGIFReader& Reader);
};

// The extensions of a frame.
class TGIFExtensionList : public TGIFList<TGIFExtension> {
public:
  using TGIFList::TGIFList;
  // The extension blocks that follow, up to the first byte that is not '!'.
  void LoadFromReader(TGIFReader& Reader, TGIFSubImage& Parent);
};

// ---------------------------------------------------------------- header

class TGIFHeader : public TGIFItem {
public:
  explicit TGIFHeader(TGIFImage& Image);

  // The logical screen descriptor as in the file.
  std::uint16_t Width = 0;
  std::uint16_t Height = 0;
  std::uint8_t PackedFields = 0;
  std::uint8_t BackgroundIndex = 0;
  std::uint8_t AspectRatio = 0;
  TGIFGlobalColorMap ColorMap;

  void Clear();
  void Assign(const TGIFHeader& Source);
  void Assign(const TGIFColorMap& Source);
  TGIFVersion GetVersion() const override;
  TColor BackgroundColor() { return ColorMap.ColorAt(BackgroundIndex); }
  int BitsPerPixel() const { return ColorMap.BitsPerPixel(); }
  int ColorResolution() const { return BitsPerPixel() - 1; }
  void LoadFromReader(TGIFReader& Reader) override;
  void SaveToStream(TStream& Stream) override;
};

// ---------------------------------------------------------------- frames

// The image descriptor as read.
struct TGIFImageDescriptor {
  std::uint8_t Separator = ',';
  std::uint16_t Left = 0;
  std::uint16_t Top = 0;
  std::uint16_t Width = 0;
  std::uint16_t Height = 0;
  std::uint8_t PackedFields = 0;  // 0x80 local map, 0x40 interlaced, 0x20 sorted, 0x07 map size
};

class TGIFSubImage : public TGIFItem {
public:
  explicit TGIFSubImage(TGIFImage& Image);
  ~TGIFSubImage() override;

  TGIFImageDescriptor ImageDescriptor;
  TGIFLocalColorMap ColorMap;
  TGIFExtensionList Extensions;

  int Left() const { return ImageDescriptor.Left; }
  int Top() const { return ImageDescriptor.Top; }
  int Width() const { return ImageDescriptor.Width; }
  int Height() const { return ImageDescriptor.Height; }
  // 1 Left, 2 Top, 3 Width, 4 Height.
  int Bounds(int Index) const;
  // Each value below 65536. A new size makes new pixels of 0; the picture's
  // logical screen grows to enclose the frame (with warnings).
  void SetBounds(int Left, int Top, int Width, int Height);
  bool Interlaced() const { return (ImageDescriptor.PackedFields & 0x40) != 0; }
  void SetInterlaced(bool Value);
  // No pixels, or a width or height of 0.
  bool Empty() const;
  // The local map when it has entries, else the global one when that has,
  // else the (empty) local map.
  TGIFColorMap& ActiveColorMap();
  const TGIFColorMap& ActiveColorMap() const { return const_cast<TGIFSubImage*>(this)->ActiveColorMap(); }

  // The pixels: one index per byte, rows top to bottom, Width bytes each.
  std::span<std::uint8_t> Data() { return FData; }
  std::span<const std::uint8_t> Data() const { return FData; }
  std::int64_t DataSize() const { return static_cast<std::int64_t>(FData.size()); }
  // A row; "Invalid pixel coordinates" outside the frame; missing pixels are
  // made (zeros), "Image is empty" when that leaves none.
  std::uint8_t* ScanLine(int Row);
  std::uint8_t Pixels(int X, int Y);
  void SetPixel(int X, int Y, std::uint8_t Value);

  // Set by a graphic control extension whose transparency flag is set.
  bool Transparent = false;
  // The first graphic control extension of the frame (not owned).
  TGIFGraphicControlExtension* GraphicControlExtension = nullptr;

  // The frame's palette: its rendering's, else the one kept, else the web
  // cube when dithering, else the picture's when the local map is empty,
  // else the local map's.
  TPalette GetPalette();
  void SetPalette(const TPalette& Value);

  // The rendering of the frame as an 8-bit bitmap in its palette (the web
  // colour cube, dithered, when the picture dithers its frames), made on
  // demand with the transparency mask; null for an empty frame.
  TBitmap* GetBitmap();
  // The frame's own pixels in their colours (indices past the map take its
  // first colour), the transparent index clear when WithTransparency.
  QImage ToImage(bool WithTransparency);
  bool HasBitmap() const { return FBitmap != nullptr; }
  void FreeBitmap();
  void FreeMask();
  // Whether the rendering has a transparency mask (made again when one is
  // wanted and not made yet). A transparent index that no pixel uses gives
  // no mask.
  bool HasMask();

  // Draws the frame into R, which stands for the whole logical screen: at
  // its scaled place, or with DoTile at its own size in tiles of the screen's
  // size laid from R's top-left corner. With DoTransparent the pixels of the
  // transparent index leave what lies underneath.
  void Draw(TCanvas& Canvas, const TRect& R, bool DoTile, bool DoTransparent);
  // The rendering stretched onto R, or with DoTile at its own size in tiles.
  void StretchDraw(TCanvas& Canvas, const TRect& R, bool DoTile, bool DoTransparent);

  void Clear();
  // A copy of another frame: descriptor, pixels, colour map, extensions (as
  // new objects) and rendering.
  void Assign(const TGIFSubImage& Source);
  // A frame made from another kind of picture: a bitmap's pixels with a
  // local colour map (1, 4 and 8 bits as they are, other formats through the
  // picture's colour reduction); an icon drawn on white with its transparent
  // parts; any other graphic through a bitmap. Source is never changed.
  void Assign(const TGraphic& Source);
  void Assign(const TPicture& Source);
  // Marks the pixels where Mask (a bitmap of the frame's size) is not 0 as
  // transparent, with black added to the local map as the transparent
  // colour; nothing when the map has no room.
  void SetTransparentFromMask(const TBitmap& Mask);

  // For the optimisation pass: cuts a transparent frame down to its visible
  // pixels (clears it when it has none), and makes the pixels that repeat
  // what Previous left on screen transparent.
  void TrimTransparentBorder();
  void MaskUnchangedPixels(TGIFSubImage* Previous);

  TGIFVersion GetVersion() const override;
  void LoadFromReader(TGIFReader& Reader) override;
  void SaveToStream(TStream& Stream) override;

  // For drawing: the transparency mask of the rendering (1 = transparent).
  std::unique_ptr<TBitmap> Mask;
  bool NeedMask = true;

private:
  friend class TGIFImage;
  void AllocateData();
  void DecodeImageData(TGIFReader& Reader);
  std::unique_ptr<TBitmap> PlainRendering();
  std::unique_ptr<TBitmap> DitheredRendering();
  // The rendering as 32-bit pixels for drawing, with the masked pixels
  // clear when Masked; kept until the rendering or the mask goes.
  const QImage& DrawImage(bool Masked);
  void AssignBitmap(const TBitmap& Source);
  void ImportRows(TBitmap& Rendering);

  std::vector<std::uint8_t> FData;
  std::unique_ptr<TBitmap> FBitmap;
  TPalette FPalette;
  QImage FDrawImage[2];  // plain, masked
};

// The frame's rectangle within R, which stands for the logical screen.
TRect ScaleRect(const TGIFSubImage& Frame, const TRect& R);
// Copies SourceRect of Source onto DestRect of Dest (stretching it), but
// only where the 1-bit Mask, read from MaskOrigin on, is 0: where it is 1
// Dest keeps what it had.
void TransparentStretchBlt(TCanvas& Dest, const TRect& DestRect, const TBitmap& Source, const TRect& SourceRect,
                           const TBitmap& Mask, TPoint MaskOrigin);

class TGIFTrailer : public TGIFItem {
public:
  using TGIFItem::TGIFItem;
  void LoadFromReader(TGIFReader& Reader) override;
  void SaveToStream(TStream& Stream) override;
};

// ---------------------------------------------------------------- LZW decoding

// The image data of a frame as found in the file: the minimum code size and
// the bytes of its data sub-blocks, joined.
struct TGIFCodeData {
  int MinCodeSize = -1;  // -1 when the byte is missing
  std::vector<std::uint8_t> Bytes;
  bool Terminated = false;  // the zero-length sub-block was found
};

// Reads the minimum code size and the data sub-blocks up to and with their
// terminator (or the end of the data). A sub-block cut short is kept as far
// as it goes, with the warning "Premature end of data".
TGIFCodeData ReadCodeData(TGIFReader& Reader, const std::function<void(const std::string&)>& Warning);

// Decodes LZW codes into Pixels (Width x Height, already filled with the
// value of pixels not decoded), rows in the order of the four interlace
// passes when Interlaced. Warnings for a stream that ends early or holds a
// code the table cannot have; GIFException "ClearCode too large" for a
// minimum code size above 11. Returns the number of pixels decoded.
std::int64_t DecodeLZW(const TGIFCodeData& Code, std::span<std::uint8_t> Pixels, int Width, int Height,
                       bool Interlaced, const std::function<void(const std::string&)>& Warning);

// ---------------------------------------------------------------- encoding

// A stream over another that refuses direct reads, writes and seeks.
class TGIFStream : public TStream {
public:
  explicit TGIFStream(TStream& Stream) : FStream(Stream) {}
  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;

protected:
  TStream& FStream;
};

// Cuts what is written into data sub-blocks of at most 255 bytes.
class TGIFWriter : public TGIFStream {
public:
  using TGIFStream::TGIFStream;
  ~TGIFWriter() override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  void WriteByte(std::uint8_t Value) {
    FBuffer[static_cast<std::size_t>(FCount++)] = Value;
    FDirty = true;
    if (FCount == 256) Flush();
  }
  // Writes the partly filled sub-block.
  void Flush();

private:
  std::array<std::uint8_t, 256> FBuffer{};  // 0: the length byte
  int FCount = 1;
  bool FDirty = false;
};

// The LZW string table of the encoder: 8009 entries, key in bits 12-31, code
// in bits 0-11; all bits set marks an empty entry.
class THashTable {
public:
  static constexpr int Size = 8009;
  THashTable() { Clear(); }
  void Clear() { FTable.fill(0xFFFFFFFFu); }
  void Insert(std::uint32_t Key, std::uint32_t Code);
  // The code stored for Key, or -1.
  int Lookup(std::uint32_t Key) const;

private:
  std::array<std::uint32_t, Size> FTable;
};

class TGIFEncoder {
public:
  virtual ~TGIFEncoder() = default;
  std::function<void(TGIFSeverity, const std::string&)> OnWarning;
  // Writes one frame's image data: the minimum code size, data sub-blocks
  // and the terminator. A pixel not below MaxColor raises "Color not in
  // color table".
  void Encode(TStream& Stream, int BitsPerPixel, int MaxColor, std::span<const std::uint8_t> Data,
              bool Interlace, int Height, int Width);

protected:
  virtual void Output(int Code);
  virtual void Clear();
  virtual void Compress() = 0;
  // The pixel walk: the next pixel, or -1 after the last.
  int NextPixel();
  int CheckedPixel(int Pixel) const;

  int MaxColor = 0;
  int BitsPerPixel = 0;
  int Width = 0;
  int Height = 0;
  bool Interlace = false;
  std::span<const std::uint8_t> Data;
  TGIFWriter* Writer = nullptr;
  std::uint32_t OutputBucket = 0;
  int OutputBits = 0;
  bool ClearFlag = false;
  int BitSize = 0;
  int InitialBitSize = 0;
  int MaxCode = 0;
  int ClearCode = 0;
  int EOFCode = 0;
  int BaseCode = 0;

private:
  std::size_t FPixel = 0;       // index of the next pixel in Data
  std::int64_t FPixelsLeft = 0; // in the row (interlaced) or the picture
  int FRow = 0;
  int FPass = 0;
};

class TLZWEncoder : public TGIFEncoder {
protected:
  void Output(int Code) override;
  void Clear() override;
  void Compress() override;

private:
  int FreeEntry = 0;
  std::unique_ptr<THashTable> FHashTable;
};

// Run-length coding inside a GIF code stream: only codes that a decoder
// builds for runs of one colour, no string table.
class TRLEEncoder : public TGIFEncoder {
protected:
  void Clear() override;
  void Compress() override;

private:
  void OutputPlain(int Code);
  void Flush(int Count);
  void FlushFromClear(int Count);
  void FlushClearOrRepeat(int Count);
  void FlushWithTable(int Count);
  void ResetClearPoint();
  static int TriangleCount(int Count, int Max);
  static int IntegerSquareRoot(int Value);

  int MaxCodes = 0;
  int BumpInit = 0;
  int ClearInit = 0;
  int RunPixel = -1;
  int RunTableMax = 0;
  int RunTablePixel = 0;
  int OutCount = 0;
  int OutClear = 0;
  int OutBump = 0;
};

// ---------------------------------------------------------------- extensions

class TGIFExtension;

// An extension class as the registries know it.
struct TGIFExtensionClass {
  const char* Name;
  std::unique_ptr<TGIFExtension> (*Create)(TGIFSubImage& SubImage);
  // The class to read the extension at the reader's position (just after
  // the label for application extensions, which look further); null when
  // none can.
  const TGIFExtensionClass* (*FindExtension)(TGIFReader& Reader);
};

class TGIFExtension : public TGIFItem {
public:
  explicit TGIFExtension(TGIFSubImage& SubImage);
  TGIFSubImage& SubImage() const { return FSubImage; }
  virtual std::uint8_t ExtensionType() const = 0;
  virtual const TGIFExtensionClass& Class() const = 0;
  TGIFVersion GetVersion() const override { return gv89a; }
  // The class that is to read the extension whose '!' has just been read:
  // by the label, then asking the class found until it names itself.
  static const TGIFExtensionClass* FindExtension(TGIFReader& Reader);
  // The framing: '!' and the label.
  void LoadFromReader(TGIFReader& Reader) override;
  void SaveToStream(TStream& Stream) override;

private:
  TGIFSubImage& FSubImage;
};

struct TGIFGraphicControlRecord {
  std::uint8_t BlockSize = 4;
  std::uint8_t PackedFields = 0;  // 0x01 transparent, 0x02 user input, 0x1C disposal
  std::uint16_t Delay = 0;        // hundredths of a second
  std::uint8_t TransparentColorIndex = 0;
  std::uint8_t Terminator = 0;
};

class TGIFGraphicControlExtension : public TGIFExtension {
public:
  static const TGIFExtensionClass ClassInfo;
  explicit TGIFGraphicControlExtension(TGIFSubImage& SubImage);
  ~TGIFGraphicControlExtension() override;
  std::uint8_t ExtensionType() const override { return 0xF9; }
  const TGIFExtensionClass& Class() const override { return ClassInfo; }

  TGIFGraphicControlRecord Record;
  bool Transparent() const { return (Record.PackedFields & 0x01) != 0; }
  void SetTransparent(bool Value);
  bool UserInput() const { return (Record.PackedFields & 0x02) != 0; }
  void SetUserInput(bool Value);
  int Disposal() const { return (Record.PackedFields >> 2) & 7; }
  void SetDisposal(int Value);
  int Delay() const { return Record.Delay; }
  void SetDelay(int Value) { Record.Delay = static_cast<std::uint16_t>(Value); }
  int TransparentColorIndex() const { return Record.TransparentColorIndex; }
  // An index outside the frame's active colour map gives a warning and 0.
  void SetTransparentColorIndex(int Value);

  void LoadFromReader(TGIFReader& Reader) override;
  void SaveToStream(TStream& Stream) override;
};

struct TGIFPlainTextRecord {
  std::uint8_t BlockSize = 12;
  std::uint16_t Left = 0;
  std::uint16_t Top = 0;
  std::uint16_t Width = 0;
  std::uint16_t Height = 0;
  std::uint8_t CellWidth = 0;
  std::uint8_t CellHeight = 0;
  std::uint8_t TextFGColorIndex = 0;
  std::uint8_t TextBGColorIndex = 0;
};

class TGIFTextExtension : public TGIFExtension {
public:
  static const TGIFExtensionClass ClassInfo;
  using TGIFExtension::TGIFExtension;
  std::uint8_t ExtensionType() const override { return 0x01; }
  const TGIFExtensionClass& Class() const override { return ClassInfo; }
  TGIFPlainTextRecord Record;
  std::vector<std::string> Text;  // one line per data sub-block
  void LoadFromReader(TGIFReader& Reader) override;
  void SaveToStream(TStream& Stream) override;
};

class TGIFCommentExtension : public TGIFExtension {
public:
  static const TGIFExtensionClass ClassInfo;
  using TGIFExtension::TGIFExtension;
  std::uint8_t ExtensionType() const override { return 0xFE; }
  const TGIFExtensionClass& Class() const override { return ClassInfo; }
  std::vector<std::string> Text;  // one line per data sub-block
  void LoadFromReader(TGIFReader& Reader) override;
  void SaveToStream(TStream& Stream) override;
};

// The 11 bytes of an application extension's identifier block.
struct TGIFApplicationRecord {
  std::array<char, 8> Identifier{};
  std::array<char, 3> AuthenticationCode{};
  std::array<char, 11> Bytes() const;
  static TGIFApplicationRecord Make(const char* Identifier, const char* AuthenticationCode);
  bool operator==(const TGIFApplicationRecord&) const = default;
};

class TGIFApplicationExtension : public TGIFExtension {
public:
  static const TGIFExtensionClass ClassInfo;
  using TGIFExtension::TGIFExtension;
  std::uint8_t ExtensionType() const override { return 0xFF; }
  const TGIFExtensionClass& Class() const override { return ClassInfo; }
  TGIFApplicationRecord Identifier;
  void LoadFromReader(TGIFReader& Reader) override;
  void SaveToStream(TStream& Stream) override;

protected:
  virtual void LoadData(TGIFReader& Reader) {}
  virtual void SaveData(TStream& Stream) { WriteByteTo(Stream, 0); }
};

// The looping extension ("NETSCAPE" "2.0", and "ANIMEXTS" "1.0").
class TGIFAppExtNSLoop : public TGIFApplicationExtension {
public:
  static const TGIFExtensionClass ClassInfo;
  explicit TGIFAppExtNSLoop(TGIFSubImage& SubImage);
  const TGIFExtensionClass& Class() const override { return ClassInfo; }
  std::uint16_t Loops = 0;  // 0: without end
  std::uint32_t BufferSize = 0;

protected:
  void LoadData(TGIFReader& Reader) override;
  void SaveData(TStream& Stream) override;
};

// A data sub-block kept as read.
struct TGIFBlock {
  std::vector<std::uint8_t> Data;
  int Size() const { return static_cast<int>(Data.size()); }
};

// An application extension nobody here knows: its identifier block (of any
// size) and its data sub-blocks are kept as read and written back as they
// were.
class TGIFUnknownAppExtension : public TGIFApplicationExtension {
public:
  static const TGIFExtensionClass ClassInfo;
  using TGIFApplicationExtension::TGIFApplicationExtension;
  const TGIFExtensionClass& Class() const override { return ClassInfo; }
  // The identifier block when its size is not 11 (empty when it is).
  std::vector<std::uint8_t> OddIdentifier;
  bool OddBlockSize = false;
  std::vector<TGIFBlock> Blocks;
  void LoadFromReader(TGIFReader& Reader) override;
  void SaveToStream(TStream& Stream) override;

protected:
  void LoadData(TGIFReader& Reader) override;
  void SaveData(TStream& Stream) override;
};

// The registries: extension label -> class, application identifier -> class.
// Later entries win; both are safe to use from any thread.
void RegisterExtension(std::uint8_t Label, const TGIFExtensionClass& Class);
const TGIFExtensionClass* FindExtensionClass(std::uint8_t Label);
void RegisterAppExtension(const TGIFApplicationRecord& Identifier, const TGIFExtensionClass& Class);
const TGIFExtensionClass* FindAppExtensionClass(const TGIFApplicationRecord& Identifier);

// ---------------------------------------------------------------- animation

using TGIFPainterEvent = std::function<void(TGIFPainter& Sender)>;

// Frame delays count in hundredths of a second, as GIF files store them:
// at speed 100 a delay unit lasts this many milliseconds.
inline constexpr int GIFDelayUnit = 10;

// The time of the painters. Synchronous painters read Now and Sleep; an
// asynchronous painter asks for a wake-up after its wait, which the clock
// delivers by TGIFPainter::Wake on the GUI thread.
class TGIFAnimationClock {
public:
  virtual ~TGIFAnimationClock() = default;
  // Milliseconds of a clock that never goes back.
  virtual std::int64_t Now() = 0;
  virtual void Sleep(std::int64_t Milliseconds) = 0;
  // One call of TGIFPainter::Wake(PainterId) after Milliseconds; a later
  // Schedule of the same painter replaces the pending one.
  virtual void Schedule(std::uint64_t PainterId, std::int64_t Milliseconds) = 0;
  virtual void Cancel(std::uint64_t PainterId) = 0;
};

// The program's clock: a steady clock, a real sleep, and single-shot timers
// of the GUI thread's event loop (a wake-up needs a running event loop).
TGIFAnimationClock& GIFSystemClock();

// A clock whose time passes only when asked, for running an animation
// without waiting (tools and tests): Sleep moves the time on at once; Fire
// moves it to the earliest wake-up asked for and delivers that.
class TGIFSteppedClock : public TGIFAnimationClock {
public:
  std::int64_t Time = 0;
  std::map<std::uint64_t, std::int64_t> Pending;  // painter id -> due time
  std::vector<std::int64_t> Asked;                // every wait asked for, in order
  std::int64_t Slept = 0;

  std::int64_t Now() override { return Time; }
  void Sleep(std::int64_t Milliseconds) override;
  void Schedule(std::uint64_t PainterId, std::int64_t Milliseconds) override;
  void Cancel(std::uint64_t PainterId) override { Pending.erase(PainterId); }
  // False when no wake-up is pending.
  bool Fire();
};

// Plays the picture once onto Screen at its own size, transparent, with a
// stepped clock: no waiting. AfterFrame gets the painter after each frame.
void PlayWithoutWaiting(TGIFImage& Image, QImage& Screen, const std::function<void(TGIFPainter&)>& AfterFrame);

// Paints the frames of a picture one after the other with their delays,
// looping as the picture and the options ask, with the frames' disposal.
//
// The frame loop is a state machine. Without goAsync, Execute runs it to its
// end on the calling thread, sleeping through the waits (nothing else runs
// meanwhile). With goAsync, Start paints the first frame at once and each
// further frame is painted when the clock wakes the painter after its wait:
// every canvas operation and every event happens on the GUI thread and no
// event loop runs inside a call of the painter. Stop ends a painter at once,
// also in the middle of a wait.
//
// Timing: a delay of 0 shows the frame for 10 units, 1 and 2 for 3 units,
// and without goAsync at most 1000 units; a unit lasts GIFDelayUnit ms at
// speed 100 (AnimationSpeed is a percentage), and half of any overrun of a
// wait is taken off the next one. Loops: without a looping extension the
// frames play once; a looping extension's count N repeats them N times
// after the first play (N + 1 plays); 0 plays them without end with goAsync
// and once without it; goLoopForever plays without end. Each play from the
// first frame starts over what lay under the picture, as the first did.
//
// A painter never lets an exception out: a failure ends it and is reported
// through the picture's OnWarning.
class TGIFPainter : public TGIFObject {
public:
  // PainterRef (may be null) is set to the new painter, and back to null
  // when it ends.
  TGIFPainter(TGIFPainter** PainterRef, TGIFImage& Image, TCanvas& Canvas, const TRect& Rect,
              TGIFDrawOptions Options);
  ~TGIFPainter() override;
  TGIFPainter(const TGIFPainter&) = delete;
  TGIFPainter& operator=(const TGIFPainter&) = delete;

  TGIFImage* Image;  // null once the picture is gone
  TCanvas* Canvas;
  TRect Rect;
  TGIFDrawOptions DrawOptions;
  int AnimationSpeed;
  int ActiveImage = -1;  // the frame being shown; -1 outside a run
  int Disposal = 0;
  int OldDisposal = 0;
  bool Painted = false;
  TGIFPainterEvent OnStartPaint, OnPaint, OnAfterPaint, OnLoop, OnEndPaint;

  // The destination's picture in Rect, kept when a frame's disposal
  // restores (null otherwise), and what lay under the picture when it
  // began (kept when a disposal restores to the background over a
  // transparent picture).
  const QImage* Buffer() const { return FBufferCanvas ? &FBuffer : nullptr; }
  const QImage* Background() const { return FBackground.isNull() ? nullptr : &FBackground; }

  // Delay of the frame just painted, in delay units; plays left (-1 without
  // end); the wait asked of the clock last (-1 without limit).
  int Delay() const { return FDelay; }
  int LoopCount() const { return FLoopCount; }
  std::int64_t LastWait() const { return FLastWait; }
  std::uint64_t Id() const { return FId; }
  bool Async() const { return (DrawOptions & goAsync) != 0; }

  // goAsync: the run begins (the first frame is painted before Start
  // returns). Without goAsync nothing happens: the caller runs Execute.
  void Start();
  // Ends the run: a pending wake-up is cancelled; no event follows.
  void Stop();
  // The whole run, without goAsync.
  void Execute();
  bool Terminated() const { return FTerminated; }
  // The run is over (ended, stopped or failed).
  bool Finished() const { return FStage == TStage::Done; }

  // The clock's wake-up of the painter with that id; nothing when it is gone.
  static void Wake(std::uint64_t PainterId);

private:
  friend class TGIFImage;
  enum class TStage { Idle, BeforeWait, Waiting, Paint, Done };
  // Runs the frame loop from where it stands up to the next wait or its end.
  void Run();
  void RunGuarded();
  void BeginRun();
  // The frame loop's conditions, with empty frames skipped.
  bool NextFrameInLoop();
  bool NextLoop();
  // The wait before ActiveImage: false when the painter must stop here
  // until woken.
  bool Wait();
  void PaintFrame();
  void PaintAlone(TGIFSubImage& Frame);
  void PaintBuffered(TGIFSubImage& Frame);
  void RestoreBackground(TGIFSubImage& Frame);
  void RestoreUnderlay();
  void EndRun();
  // An event through the hand-off: nothing once terminated or without a picture.
  void Fire(const TGIFPainterEvent& Event);
  bool Alive() const { return !FTerminated && Image != nullptr; }
  void Finish();
  TGIFAnimationClock& Clock() const { return *FClock; }

  QImage FBuffer;
  std::unique_ptr<TCanvas> FBufferCanvas;
  QImage FBackground;
  QImage FUnderlay;  // what lay under the picture, for plays after the first
  bool FUnderlayDue = false;  // a play starts over: the next frame goes onto FUnderlay
  TGIFPainter** FPainterRef;
  TGIFAnimationClock* FClock;
  std::uint64_t FId;
  TStage FStage = TStage::Idle;
  bool FTerminated = false;
  int FActive = 0;  // depth of runs of this painter on the stack
  QImage* FCanvasHandle = nullptr;
  TColor FBackgroundColor = clWhite;
  int FDelay = 0;
  int FLoopCount = 1;
  int FLoopStart = 0;
  bool FLoopSeen = false;
  std::int64_t FStartTime = 0;
  std::int64_t FPreviousWait = 0;
  std::int64_t FLastWait = 0;
  std::int64_t FLag = 0;
};

// ---------------------------------------------------------------- optimisation

using TGIFOptimizeOptions = std::uint8_t;
constexpr TGIFOptimizeOptions ooTrimTransparent = 0x01, ooMaskUnchanged = 0x02, ooTidy = 0x04,
                              ooSortColorMaps = 0x08, ooColorReduction = 0x10;
constexpr TGIFOptimizeOptions ooAll = 0x1F;

// ---------------------------------------------------------------- registration

// The clipboard format of GIF data ("GIF Image"); 0 before RegisterGIFFormat.
inline TClipboardFormat CF_GIF = 0;

// Makes TGIFImage known to TPicture for the extension "gif" ("GIF Image")
// and the clipboard format "GIF Image", and sets PaletteDevice and
// DoAutoDither from the screen when a GUI application runs. Once; later
// calls do nothing.
void RegisterGIFFormat();
// Undoes the registration (a later RegisterGIFFormat registers again).
void UnregisterGIFFormat();

// ---------------------------------------------------------------- the image

class TGIFImage : public TGraphic {
public:
  TGIFImage();
  ~TGIFImage() override;

  // Settings.
  TGIFDrawOptions DrawOptions = GIFDefaultDrawOptions;
  std::uint8_t ColorReduction = 6;
  int ReductionBits = 8;
  std::uint8_t DitherMode = 0;
  TGIFCompression Compression = gcLZW;
  std::uint8_t ThreadPriority = 3;
  int AnimationSpeed = 100;
  TColor BackgroundColor = clNone;
  std::function<void(TGIFObject& Sender, TGIFSeverity Severity, const std::string& Message)> OnWarning;
  TGIFPainterEvent OnStartPaint, OnPaint, OnAfterPaint, OnLoop, OnEndPaint;

  TGIFHeader& Header() { return *FHeader; }
  const TGIFHeader& Header() const { return *FHeader; }
  TGIFImageList& Images() { return *FImages; }
  const TGIFImageList& Images() const { return *FImages; }

  // The graphic.
  void Draw(TCanvas& Canvas, const TRect& R) override;
  bool Empty() const override { return FImages->Count() == 0; }
  int Width() const override { return FHeader->Width; }
  int Height() const override { return FHeader->Height; }
  // "Image width too small for contained frames" when a frame would stick out.
  void SetWidth(int Value) override;
  void SetHeight(int Value) override;
  TPalette Palette() const override;
  void SetPalette(const TPalette& Value) override;
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) override;
  void Assign(const TGraphic& Source) override;
  bool AssignTo(TGraphic& Dest) const override;
  std::unique_ptr<TGraphic> Clone() const override;
  std::string ClassName() const override { return "TGIFImage"; }
  // True only for the very same object.
  bool Equals(const TGraphic& Graphic) const { return &Graphic == this; }

  // Reports a problem of the file that does not stop loading.
  virtual void Warning(TGIFObject& Sender, TGIFSeverity Severity, const std::string& Message);

  // A frame converted from Source (a GIF frame is taken as it is); its index.
  int Add(const TGraphic& Source);
  int Add(std::unique_ptr<TGIFSubImage> Frame);
  void Clear();
  // The whole picture as one bitmap (the first frame on the logical screen);
  // null when empty.
  TBitmap* GetBitmap() const;
  // The highest version a frame needs; gvUnknown without frames.
  TGIFVersion GetVersion() const;
  int BitsPerPixel() const;
  TColor BackgroundColorFromHeader() { return FHeader->BackgroundColor(); }
  // Whether frames are rendered dithered to the web colour cube.
  bool DitherFrames() const;

  // Drops the cached whole-picture bitmap.
  void FreeBitmap() const { FBitmap.reset(); }

  // Clipboard: "GIF Image" data (a GIF file) or a bitmap (CF_BITMAP) in;
  // out, the picture's bitmap through the arguments and the GIF file placed
  // on the clipboard under CF_GIF. An empty picture gives nothing.
  void LoadFromClipboardFormat(TClipboardFormat Format, const TClipboardData& Data, const TPalette& Palette) override;
  void SaveToClipboardFormat(TClipboardFormat& Format, TClipboardData& Data, TPalette& Palette) override;

  // Animation. Draw makes one painter per call that needs animation (with
  // goAsync it keeps running after Draw, on the clock's wake-ups). The
  // painters' clock is AnimationClock, or the system's when null.
  TGIFAnimationClock* AnimationClock = nullptr;
  // A painter for Canvas and Rect with Options, listed among the painters;
  // without goAsync it has run to its end and null is returned; with it, the
  // painter is returned not started yet. Null too when there is nothing to paint.
  TGIFPainter* InternalPaint(TGIFPainter** PainterRef, TCanvas& Canvas, const TRect& Rect, TGIFDrawOptions Options);
  // Stops the painter of Draw, then drops the cached bitmap.
  void StopDraw();
  // Stops every painter, then drops the cached bitmap.
  void StopAllPainters();
  TGIFPainter* DrawPainter() const { return FDrawPainter; }
  int PainterCount() const { return static_cast<int>(FPainters.size()); }

  // Rewrites the frames to need fewer pixels, colours, extensions and frames
  // while the animation looks the same (see TGIFOptimizeOptions). A reduction
  // method of 9 (given palette) with ooColorReduction and without ooTidy
  // raises "Invalid reduction method" before anything changes.
  void Optimize(TGIFOptimizeOptions Options, std::uint8_t ColorReduction);
  // The picture as stored within other data: optimised first when
  // OptimizeOnStream is on.
  void WriteData(TStream& Stream);

  // For the frames and the header.
  void FrameChanged() { Changed(); }
  void SignalProgress(TProgressStage Stage, int Percent, bool Redraw, const std::string& Message) {
    Progress(Stage, Percent, Redraw, TRect{}, Message);
  }

private:
  friend class TGIFSubImage;
  friend class TGIFPainter;
  // Stops the running painters; nothing runs them on another thread, so
  // there is nothing to wait for.
  void StopPainters(bool Wait) { StopAllPainters(); }
  // A painter is done with: freed now, or after its run returns when it is
  // on the stack.
  void ReleasePainter(TGIFPainter& Painter);
  // Tells the holder that a painter put a new frame into the cached bitmap.
  void FramePainted();
  void DrawCachedBitmap(TCanvas& Canvas, const TRect& R);
  void AddPixels(std::int64_t Pixels);
  void EncloseFrames();
  void SetScreenSide(int Value, bool Horizontal);

  std::unique_ptr<TGIFImageList> FImages;
  std::unique_ptr<TGIFHeader> FHeader;
  mutable TPalette FGlobalPalette;
  mutable bool FGettingPalette = false;
  mutable std::unique_ptr<TBitmap> FBitmap;
  bool FDrawing = false;
  std::vector<std::unique_ptr<TGIFPainter>> FPainters;
  TGIFPainter* FDrawPainter = nullptr;
  std::int64_t FLoadedPixels = 0;  // pixels of the frames read so far
};

template <class T>
void TGIFList<T>::Warning(TGIFSeverity Severity, const std::string& Message) {
  FImage.Warning(*this, Severity, Message);
}
