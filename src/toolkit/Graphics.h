// Pictures as the codecs, the preview and the grid see them: colours and
// palettes, a canvas that draws into an image, the graphic base class that
// every picture format derives from, the bitmap, and the picture holder
// with its registry of formats.
//
// Colours are TColor values, red | green << 8 | blue << 16. Rectangles
// exclude their right and bottom edges. A canvas always draws into an
// image in memory, so whatever lies underneath can be read back.
#pragma once

#include <QImage>
#include <QPainter>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <vector>

#include "Classes.h"

// ---------------------------------------------------------------- errors

// A picture that cannot be read or a format that is not known.
class EInvalidGraphic : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};
// An operation a picture cannot carry out ("Scan line index out of range").
class EInvalidGraphicOperation : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};
// Assign between classes that do not know each other.
class EConvertError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};
class EOutOfResources : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};
class EOutOfMemory : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------- colours and geometry

using TColor = std::uint32_t;

constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                 clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                 clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                 clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;
// What reading a pixel outside the picture gives.
constexpr TColor CLR_INVALID = 0xFFFFFFFF;

constexpr TColor RGB(std::uint8_t R, std::uint8_t G, std::uint8_t B) {
  return TColor(R) | TColor(G) << 8 | TColor(B) << 16;
}
constexpr std::uint8_t GetRValue(TColor C) { return std::uint8_t(C); }
constexpr std::uint8_t GetGValue(TColor C) { return std::uint8_t(C >> 8); }
constexpr std::uint8_t GetBValue(TColor C) { return std::uint8_t(C >> 16); }
// Between TColor and Qt's 0xAARRGGBB (opaque).
constexpr QRgb ColorToQRgb(TColor C) {
  return 0xFF000000u | QRgb(GetRValue(C)) << 16 | QRgb(GetGValue(C)) << 8 | GetBValue(C);
}
constexpr TColor QRgbToColor(QRgb C) { return RGB(std::uint8_t(C >> 16), std::uint8_t(C >> 8), std::uint8_t(C)); }

struct TPoint {
  int X = 0;
  int Y = 0;
  bool operator==(const TPoint&) const = default;
};

struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  bool operator==(const TRect&) const = default;
};
inline TRect Rect(int Left, int Top, int Right, int Bottom) { return {Left, Top, Right, Bottom}; }
inline TRect Bounds(int Left, int Top, int Width, int Height) { return {Left, Top, Left + Width, Top + Height}; }
// Number * Numerator / Denominator rounded to the nearest (halves away from
// zero) in 64 bits; -1 for a denominator of 0. MulDiv clamps to int.
std::int64_t MulDiv64(std::int64_t Number, std::int64_t Numerator, std::int64_t Denominator);
int MulDiv(int Number, int Numerator, int Denominator);
// The common part of two rectangles (empty when they do not meet).
TRect IntersectRect(const TRect& A, const TRect& B);

// ---------------------------------------------------------------- palettes

constexpr std::uint8_t PC_RESERVED = 1, PC_EXPLICIT = 2, PC_NOCOLLAPSE = 4;

struct TPaletteEntry {
  std::uint8_t peRed = 0;
  std::uint8_t peGreen = 0;
  std::uint8_t peBlue = 0;
  std::uint8_t peFlags = 0;
  bool operator==(const TPaletteEntry&) const = default;
};

// A colour-table entry of a device-independent bitmap (blue, green, red).
struct TRGBQuad {
  std::uint8_t rgbBlue = 0;
  std::uint8_t rgbGreen = 0;
  std::uint8_t rgbRed = 0;
  std::uint8_t rgbReserved = 0;
  bool operator==(const TRGBQuad&) const = default;
};

// A logical palette: up to 256 entries (a palette of no entries stands for
// "no palette").
class TPalette {
public:
  TPalette() = default;
  explicit TPalette(std::vector<TPaletteEntry> Entries);
  // Entries from colours, flags 0.
  static TPalette FromColors(std::span<const TColor> Colors);

  int Count() const { return static_cast<int>(FEntries.size()); }
  bool Empty() const { return FEntries.empty(); }
  const std::vector<TPaletteEntry>& Entries() const { return FEntries; }
  std::vector<TPaletteEntry>& Entries() { return FEntries; }
  const TPaletteEntry& operator[](int Index) const { return FEntries[static_cast<std::size_t>(Index)]; }
  TColor Color(int Index) const;
  bool operator==(const TPalette&) const = default;

  // The index of the entry nearest to Color: the first entry of exactly that
  // colour, else the one with the smallest sum of squared differences of
  // red, green and blue (the first of equals); -1 for an empty palette.
  int NearestIndex(TColor Color) const;

  // The system's default palette of 20 colours: the 16 standard colours and
  // four others (entries 8 to 11).
  static const TPalette& System();
  // The 16 standard colours (the system palette without entries 8 to 11),
  // the palette of 4-bit bitmaps that get no palette of their own.
  static const TPalette& Standard16();
  // Black and white.
  static const TPalette& Monochrome();
  // 256 colours for showing true-colour pictures on a palette: the first ten
  // system colours, the 6 x 6 x 6 cube of levels 0, 51, ..., 255, twenty
  // greys between the cube's levels, and the last ten system colours.
  static const TPalette& Halftone();

private:
  std::vector<TPaletteEntry> FEntries;
};

// Nearest palette index with a small cache, for converting many pixels.
class TNearestIndexCache {
public:
  explicit TNearestIndexCache(const TPalette& Palette);
  int Index(TColor Color);

private:
  const TPalette& FPalette;
  std::vector<std::uint32_t> FKeys;  // colour | 0x80000000 when filled
  std::vector<std::uint8_t> FValues;
};

// ---------------------------------------------------------------- clipboard formats

using TClipboardFormat = std::uint16_t;
using TClipboardData = std::vector<std::uint8_t>;
// The standard bitmap format; its data is a whole BMP file.
constexpr TClipboardFormat CF_BITMAP = 2;
// Plain text; its data is the text in UTF-8.
constexpr TClipboardFormat CF_UNICODETEXT = 13;
// A number of 0xC000 or more for a named format; the same name gives the same
// number for the life of the program. 0 when no number is left.
TClipboardFormat RegisterClipboardFormat(const std::string& Name);
// The name a format was registered with; empty for any other number.
std::string ClipboardFormatName(TClipboardFormat Format);

// ---------------------------------------------------------------- canvas

class TGraphic;

enum TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };
enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = unsigned;
// How CopyRect combines the source with what lies underneath.
enum TCopyMode { cmSrcCopy, cmSrcAnd, cmSrcPaint, cmSrcInvert, cmNotSrcCopy, cmBlackness, cmWhiteness };

struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = bsSolid;
};
struct TPen {
  TColor Color = clBlack;
  int Width = 1;
  TPenStyle Style = psSolid;
};
struct TFont {
  std::string Name = "Sans Serif";
  int Size = 8;  // points, at 96 pixels per inch
  TColor Color = clBlack;
  TFontStyles Style = 0;
};

// Draws into an image. A canvas made over a QImage draws into that image,
// which must outlive it; a bitmap's canvas draws into the bitmap.
class TCanvas {
public:
  TCanvas() = default;
  explicit TCanvas(QImage* Target);
  virtual ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TBrush Brush;
  TPen Pen;
  TFont Font;
  TCopyMode CopyMode = cmSrcCopy;

  // The size of what the canvas draws into (0 x 0 without a target).
  int Width();
  int Height();

  // CLR_INVALID outside the image; setting outside does nothing.
  TColor Pixel(int X, int Y);
  void SetPixel(int X, int Y, TColor Color);

  void FillRect(const TRect& R);    // with the brush
  void FrameRect(const TRect& R);   // a one-pixel frame in the brush colour
  void Rectangle(const TRect& R);   // outlined with the pen, filled with the brush
  void Ellipse(const TRect& R);
  void MoveTo(int X, int Y);
  void LineTo(int X, int Y);        // the end point is not drawn
  TPoint PenPos() const { return FPenPos; }

  // Text (UTF-8) with its top-left corner at X, Y; the brush fills behind it
  // unless its style is bsClear.
  void TextOut(int X, int Y, const std::string& Text);
  // The same, clipped to R.
  void TextRect(const TRect& R, int X, int Y, const std::string& Text);
  int TextWidth(const std::string& Text);
  int TextHeight(const std::string& Text);

  // The graphic drawn at its own size with its top-left corner at X, Y, or
  // stretched to R.
  void Draw(int X, int Y, TGraphic& Graphic);
  void StretchDraw(const TRect& R, TGraphic& Graphic);
  // Copies (and stretches) SourceRect of Source onto Dest by CopyMode.
  // Source may be this canvas.
  void CopyRect(const TRect& Dest, TCanvas& Source, const TRect& SourceRect);

  // Drawing stays inside the clip rectangle (the whole image by default).
  TRect ClipRect();
  void SetClipRect(const TRect& R);
  void ResetClip();

  // The image the canvas draws into, for reading and writing pixels
  // directly (null without a target). After writing into it, call Changed
  // with the rectangle written.
  QImage* Image() { return Surface(); }
  void Changed(const TRect& R);

  // A painter on the image with the clip rectangle set, for the drawing of
  // graphics (null without a target). End it with EndPaint and the
  // rectangle drawn.
  std::unique_ptr<QPainter> BeginPaint();
  void EndPaint(std::unique_ptr<QPainter> Painter, const TRect& Drawn);

protected:
  // The image to draw into; a bitmap's canvas prepares it first.
  virtual QImage* Surface() { return FTarget; }
  // Called after drawing into R (already inside the image).
  virtual void SurfaceChanged(const TRect& R) {}

private:
  void Paint(const TRect& Bounds, bool UsePen, bool UseBrush, const std::function<void(QPainter&)>& Body);
  QImage* FTarget = nullptr;
  TPoint FPenPos;
  bool FClipped = false;
  TRect FClip;
};

// ---------------------------------------------------------------- graphic base

enum TProgressStage { psStarting, psRunning, psEnding };

class TGraphic {
public:
  TGraphic() = default;
  virtual ~TGraphic() = default;
  TGraphic(const TGraphic&) = delete;
  TGraphic& operator=(const TGraphic&) = delete;

  // Draws the picture stretched to R on the canvas.
  virtual void Draw(TCanvas& Canvas, const TRect& R) = 0;
  virtual bool Empty() const = 0;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual void SetWidth(int Value) {}
  virtual void SetHeight(int Value) {}
  // The picture's palette (empty when it has none).
  virtual TPalette Palette() const { return {}; }
  virtual void SetPalette(const TPalette& Value) {}
  virtual bool Transparent() const { return FTransparent; }
  virtual void SetTransparent(bool Value);

  virtual void LoadFromStream(TStream& Stream) = 0;
  virtual void SaveToStream(TStream& Stream) = 0;
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName);
  // The base class knows no clipboard format: "Unsupported clipboard format".
  virtual void LoadFromClipboardFormat(TClipboardFormat Format, const TClipboardData& Data, const TPalette& Palette);
  virtual void SaveToClipboardFormat(TClipboardFormat& Format, TClipboardData& Data, TPalette& Palette);

  // Copies Source into this graphic. The base asks Source.AssignTo(*this)
  // and raises EConvertError "Cannot assign a X to a Y" when it says no.
  virtual void Assign(const TGraphic& Source);
  // Fills Dest from this graphic; false when it does not know Dest's class.
  virtual bool AssignTo(TGraphic& Dest) const { return false; }
  // A new graphic of the same class holding a copy: by default made through
  // the picture registry's class and Assign (EConvertError when the class
  // is not registered).
  virtual std::unique_ptr<TGraphic> Clone() const;
  // The class name used in messages ("TBitmap").
  virtual std::string ClassName() const;

  bool Modified() const { return FModified; }
  void SetModified(bool Value);
  // Set by a graphic whose palette changed while it was being drawn.
  bool PaletteModified = false;

  std::function<void(TGraphic& Sender)> OnChange;
  std::function<void(TGraphic& Sender, TProgressStage Stage, int PercentDone, bool RedrawNow, const TRect& R,
                     const std::string& Msg)>
      OnProgress;

protected:
  // Marks the graphic modified and calls OnChange.
  virtual void Changed();
  void Progress(TProgressStage Stage, int PercentDone, bool RedrawNow, const TRect& R, const std::string& Msg);

private:
  bool FModified = false;
  bool FTransparent = false;
};

// ---------------------------------------------------------------- bitmap

// Pixel formats; the numbers are those stored settings and callers use
// (3 is 8 bits, 6 is 24 bits). pfDevice is kept as 32 bits.
enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
enum TTransparentMode { tmAuto, tmFixed };

// Bits per pixel of a format (pfDevice 32, pfCustom 0).
int PixelFormatBits(TPixelFormat Format);
// Bytes in a row of Width pixels of Bits bits, rows padded to 32 bits.
std::int64_t BitmapRowBytes(std::int64_t Width, int Bits);

// A picture in memory in one of the pixel formats. Rows are laid out as in
// a device-independent bitmap, top row first: indices packed most
// significant bits first for 1, 4 and 8 bits, 16-bit words 5-5-5 or 5-6-5
// for 15 and 16 bits, blue, green, red for 24 bits and blue, green, red,
// 255 for 32 bits; each row padded to a multiple of 4 bytes. Bitmaps of 1,
// 4 and 8 bits always have a palette (black and white, the 16 standard
// colours and the halftone palette when none is given); the others may
// carry one for showing on palette displays.
class TBitmap : public TGraphic {
public:
  TBitmap();
  TBitmap(int Width, int Height, TPixelFormat Format = pf24bit);
  ~TBitmap() override;

  // Largest picture a BMP file may ask for (pixels).
  static constexpr std::int64_t MaxPixels = 100'000'000;

  void Draw(TCanvas& Canvas, const TRect& R) override;
  bool Empty() const override { return FWidth == 0 || FHeight == 0; }
  int Width() const override { return FWidth; }
  int Height() const override { return FHeight; }
  void SetWidth(int Value) override { SetSize(Value, FHeight); }
  void SetHeight(int Value) override { SetSize(FWidth, Value); }
  // Keeps what fits of the old pixels; new pixels are white (the nearest
  // palette entry to white).
  void SetSize(int Width, int Height);

  TPalette Palette() const override { return FPalette; }
  // For 1, 4 and 8 bits the indices stay and mean the new colours (the
  // entries past 2^bits are dropped; an empty palette gives the default).
  void SetPalette(const TPalette& Value) override;

  TPixelFormat PixelFormat() const { return FFormat; }
  // Converts the pixels: colours that the new format can hold stay exact;
  // others go to the nearest palette entry (1, 4, 8 bits) or lose their low
  // bits (15, 16 bits). A palette of the bitmap that fits the new format is
  // kept, else the default one of the format is used. pfCustom is refused.
  void SetPixelFormat(TPixelFormat Value);

  // Row Row (0 on top) in the layout above; EInvalidGraphicOperation "Scan
  // line index out of range" outside 0..Height - 1. The address stays valid
  // until the bitmap is changed otherwise or copied.
  std::uint8_t* ScanLine(int Row);
  const std::uint8_t* ScanLine(int Row) const;
  int RowBytes() const;

  TCanvas& Canvas();

  bool Transparent() const override { return TGraphic::Transparent(); }
  // tmAuto: the colour of the bottom-left pixel; tmFixed: the colour set.
  TColor TransparentColor() const;
  void SetTransparentColor(TColor Value);  // clDefault goes back to tmAuto
  TTransparentMode TransparentMode() const { return FTransparentMode; }
  void SetTransparentMode(TTransparentMode Value);
  // A 1-bit bitmap of the same size, 1 (white) where the pixel has Color.
  std::unique_ptr<TBitmap> CreateMask(TColor Color) const;

  // The picture as a QImage of 32 bits (RGB32), for showing.
  QImage ToImage() const;
  // Takes the pixels of a QImage: 32 bits, or 8 bits with its colour table
  // for indexed images of up to 256 colours (1-bit images stay 1 bit).
  void LoadFromImage(const QImage& Image);

  // Windows BMP files: 1, 4, 8, 16, 24 and 32 bits; uncompressed, bit
  // fields, RLE4 and RLE8; top-down and bottom-up. A damaged file, or one
  // asking for more pixels than it can hold or than MaxPixels, raises
  // EInvalidGraphic and leaves the bitmap as it was.
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) override;
  // A packed bitmap: info header, colour table and pixels, without the file
  // header (as on the clipboard and inside icons).
  void LoadFromDIB(std::span<const std::uint8_t> Data);
  // CF_BITMAP with a whole BMP file as data.
  void LoadFromClipboardFormat(TClipboardFormat Format, const TClipboardData& Data, const TPalette& Palette) override;
  void SaveToClipboardFormat(TClipboardFormat& Format, TClipboardData& Data, TPalette& Palette) override;

  void Assign(const TGraphic& Source) override;
  // A copy; Clone gives the same.
  TBitmap(const TBitmap& Source);
  TBitmap& operator=(const TBitmap& Source);
  std::unique_ptr<TGraphic> Clone() const override;
  std::string ClassName() const override { return "TBitmap"; }

private:
  class TBitmapCanvas;
  friend class TBitmapCanvas;
  friend struct TBitmapFile;

  // New storage of zeros (a palette that does not suit the format is
  // replaced by the format's default).
  void Reset(int Width, int Height, TPixelFormat Format, const TPalette& Palette);
  void SwapStorage(TBitmap& Other);
  void SyncColorTable();
  // Colours of the indices 0..255 (black past the palette's end).
  std::vector<QRgb> IndexColors() const;
  // Rows as 32-bit colours (0xFFRRGGBB) and back, for pixels X0..X1 - 1.
  void ReadRow(int Y, QRgb* Out, const QRgb* IndexColors) const;
  void WriteRow(int Y, const QRgb* In, int X0, int X1);
  TNearestIndexCache& NearestCache();
  QImage* ShadowSurface();
  void ShadowChanged(const TRect& R);
  void DropShadow() const { FShadow = QImage(); }
  void CopyFrom(const TBitmap& Source);

  int FWidth = 0;
  int FHeight = 0;
  TPixelFormat FFormat = pf24bit;
  QImage FImage;                      // every format but 4 bits
  std::vector<std::uint8_t> FNibbles; // 4 bits: rows of RowBytes bytes
  TPalette FPalette;
  // The pixels as RGB32, kept while valid, for drawing from and for the
  // canvas to draw into (32-bit bitmaps use FImage itself).
  mutable QImage FShadow;
  std::unique_ptr<TNearestIndexCache> FCache;
  std::unique_ptr<TBitmapCanvas> FCanvas;
  TColor FTransparentColor = clDefault;
  TTransparentMode FTransparentMode = tmAuto;
};

// ---------------------------------------------------------------- picture holder

// A graphic class as the registry knows it.
struct TGraphicClass {
  std::type_index Type = typeid(void);
  std::string Name;
  std::function<std::unique_ptr<TGraphic>()> Create;
};
template <class T>
TGraphicClass GraphicClassOf(const std::string& Name) {
  return {typeid(T), Name, [] { return std::unique_ptr<TGraphic>(std::make_unique<T>()); }};
}

struct TFileFormat {
  std::string Extension;  // lower case, without the dot
  std::string Description;
  TGraphicClass Class;
};

// Holds one graphic of any registered class.
class TPicture {
public:
  TPicture();
  ~TPicture();
  TPicture(const TPicture&) = delete;
  TPicture& operator=(const TPicture&) = delete;

  TGraphic* Graphic() const { return FGraphic.get(); }
  // A copy of Value (nullptr empties the picture).
  void SetGraphic(const TGraphic* Value);
  // Takes Value over without copying.
  void SetGraphic(std::unique_ptr<TGraphic> Value);
  // The graphic as a bitmap; a graphic of another class is replaced by an
  // empty bitmap first.
  TBitmap& Bitmap();
  int Width() const { return FGraphic ? FGraphic->Width() : 0; }
  int Height() const { return FGraphic ? FGraphic->Height() : 0; }

  // Loads through the class registered for the file's extension (any case);
  // EInvalidGraphic "Unknown picture file extension (.xyz)" when none is.
  // When loading fails the picture keeps what it had and the error passes on.
  void LoadFromFile(const std::string& FileName);
  void LoadFromStream(TStream& Stream, const std::string& Extension);
  void SaveToFile(const std::string& FileName);
  void SaveToStream(TStream& Stream);
  void LoadFromClipboardFormat(TClipboardFormat Format, const TClipboardData& Data, const TPalette& Palette);
  void SaveToClipboardFormat(TClipboardFormat& Format, TClipboardData& Data, TPalette& Palette);
  static bool SupportsClipboardFormat(TClipboardFormat Format);

  void Assign(const TPicture& Source) { SetGraphic(Source.Graphic()); }

  std::function<void(TPicture& Sender)> OnChange;
  std::function<void(TGraphic& Sender, TProgressStage Stage, int PercentDone, bool RedrawNow, const TRect& R,
                     const std::string& Msg)>
      OnProgress;

  // The registry. Extensions are kept in lower case without the dot; a
  // later registration of an extension replaces an earlier one. "bmp" is
  // registered from the start.
  static void RegisterFileFormat(const std::string& Extension, const std::string& Description,
                                 const TGraphicClass& Class);
  static void RegisterClipboardFormat(TClipboardFormat Format, const TGraphicClass& Class);
  // Removes every file and clipboard format of the class.
  static void UnregisterGraphicClass(std::type_index Type);
  static std::vector<TFileFormat> FileFormats();
  // The class for an extension (with or without the dot, any case), or null.
  static std::optional<TGraphicClass> FindFileFormat(const std::string& Extension);
  static std::optional<TGraphicClass> FindClass(std::type_index Type);

private:
  void Hook(TGraphic& G);
  void HookProgress(TGraphic& G);
  void Changed();
  std::unique_ptr<TGraphic> FGraphic;
};
