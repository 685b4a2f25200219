// Colours, palettes, the canvas, the graphic base class and the picture
// holder with its registry. The bitmap lives in GraphicsBitmap.cpp and its
// BMP files in GraphicsBMP.cpp.
#include "Graphics.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>

#include <algorithm>
#include <cxxabi.h>
#include <map>
#include <mutex>

// ---------------------------------------------------------------- geometry

TRect IntersectRect(const TRect& A, const TRect& B) {
  TRect R{std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right), std::min(A.Bottom, B.Bottom)};
  // A disjoint pair such as {0,0,5,5} and {10,10,20,20} would give {10,10,5,5}; it is returned as
  // the default rect, so callers never see inverted edges.
  if (R.IsEmpty()) return {};
  return R;
}

static QRect ToQRect(const TRect& R) { return QRect(R.Left, R.Top, R.Width(), R.Height()); }

// ---------------------------------------------------------------- palettes

TPalette::TPalette(std::vector<TPaletteEntry> Entries) : FEntries(std::move(Entries)) {
  // A palette holds at most 256 entries; any further entries are dropped, which also keeps every
  // index within a byte.
  if (FEntries.size() > 256) FEntries.resize(256);
}

TPalette TPalette::FromColors(std::span<const TColor> Colors) {
  std::vector<TPaletteEntry> E;
  E.reserve(Colors.size());
  // The fourth field (the flags) is always 0.
  for (TColor C : Colors) E.push_back({GetRValue(C), GetGValue(C), GetBValue(C), 0});
  return TPalette(std::move(E));
}

TColor TPalette::Color(int Index) const {
  // An index out of range gives black instead of failing.
  if (Index < 0 || Index >= Count()) return clBlack;
  const TPaletteEntry& E = FEntries[static_cast<std::size_t>(Index)];
  return RGB(E.peRed, E.peGreen, E.peBlue);
}

// Uses the squared RGB distance; on a tie the lower index wins, an exact match stops the search,
// and an empty palette gives -1.
int TPalette::NearestIndex(TColor Color) const {
  const int R = GetRValue(Color), G = GetGValue(Color), B = GetBValue(Color);
  int Best = -1;
  int BestDistance = 0x7FFFFFFF;
  for (int i = 0; i < Count(); ++i) {
    const TPaletteEntry& E = FEntries[static_cast<std::size_t>(i)];
    const int DR = E.peRed - R, DG = E.peGreen - G, DB = E.peBlue - B;
    const int D = DR * DR + DG * DG + DB * DB;
    if (D < BestDistance) {
      BestDistance = D;
      Best = i;
      if (D == 0) break;
    }
  }
  return Best;
}

static const TColor SystemColors[20] = {
    RGB(0, 0, 0),       RGB(128, 0, 0),     RGB(0, 128, 0),     RGB(128, 128, 0),   RGB(0, 0, 128),
    RGB(128, 0, 128),   RGB(0, 128, 128),   RGB(192, 192, 192), RGB(192, 220, 192), RGB(166, 202, 240),
    RGB(255, 251, 240), RGB(160, 160, 164), RGB(128, 128, 128), RGB(255, 0, 0),     RGB(0, 255, 0),
    RGB(255, 255, 0),   RGB(0, 0, 255),     RGB(255, 0, 255),   RGB(0, 255, 255),   RGB(255, 255, 255)};

const TPalette& TPalette::System() {
  static const TPalette P = FromColors(SystemColors);
  return P;
}

const TPalette& TPalette::Standard16() {
  static const TPalette P = [] {
    // Entries 0-7 and 12-19 of SystemColors make 16 colours; entries 8-11 are left out.
    std::vector<TColor> C(SystemColors, SystemColors + 8);
    C.insert(C.end(), SystemColors + 12, SystemColors + 20);
    return FromColors(C);
  }();
  return P;
}

const TPalette& TPalette::Monochrome() {
  static const TPalette P = FromColors(std::vector<TColor>{clBlack, clWhite});
  return P;
}

const TPalette& TPalette::Halftone() {
  static const TPalette P = [] {
    // 10 system colours, a 6x6x6 cube (216), 20 greys and the last 10 system colours make exactly
    // 256 entries.
    std::vector<TColor> C(SystemColors, SystemColors + 10);
    for (int R = 0; R < 6; ++R)
      for (int G = 0; G < 6; ++G)
        for (int B = 0; B < 6; ++B) C.push_back(RGB(std::uint8_t(R * 51), std::uint8_t(G * 51), std::uint8_t(B * 51)));
    for (int K = 1; K <= 20; ++K) {
      // For example, K=1 gives 531/42 = 12 and K=20 gives 10221/42 = 243, matching 12.14 and
      // 242.86 rounded.
      const auto Y = static_cast<std::uint8_t>((K * 255 * 2 + 21) / 42);  // K * 255 / 21, rounded
      C.push_back(RGB(Y, Y, Y));
    }
    C.insert(C.end(), SystemColors + 10, SystemColors + 20);
    return FromColors(C);
  }();
  return P;
}

TNearestIndexCache::TNearestIndexCache(const TPalette& Palette)
    : FPalette(Palette), FKeys(4096, 0), FValues(4096, 0) {}

int TNearestIndexCache::Index(TColor Color) {
  // Only the RGB bits count. Stored keys get bit 31 set, so the zero-filled slots never match a
  // colour, black included.
  Color &= 0xFFFFFF;
  // A multiplicative hash keeps 12 bits as the slot. Colours that collide simply overwrite each
  // other's slot, costing only a fresh search.
  const std::size_t Slot = ((Color * 2654435761u) >> 20) & 4095;
  if (FKeys[Slot] == (Color | 0x80000000u)) return FValues[Slot];
  // An empty palette's -1 becomes 0. Because the palette is capped at 256 entries, the index
  // always fits the uint8_t value.
  const int I = std::max(FPalette.NearestIndex(Color), 0);
  FKeys[Slot] = Color | 0x80000000u;
  FValues[Slot] = static_cast<std::uint8_t>(I);
  return I;
}

// ---------------------------------------------------------------- arithmetic

std::int64_t MulDiv64(std::int64_t Number, std::int64_t Numerator, std::int64_t Denominator) {
  // A zero denominator gives -1.
  if (Denominator == 0) return -1;
  const std::int64_t Product = Number * Numerator;
  const std::int64_t Half = (Denominator < 0 ? -Denominator : Denominator) / 2;
  const bool Negative = (Product < 0) != (Denominator < 0);
  // Rounds half away from zero: MulDiv64(5,1,2) = (5+1)/2 = 3, and MulDiv64(-5,1,2) = -3.
  const std::int64_t Magnitude = ((Product < 0 ? -Product : Product) + Half) / (Denominator < 0 ? -Denominator : Denominator);
  return Negative ? -Magnitude : Magnitude;
}

int MulDiv(int Number, int Numerator, int Denominator) {
  const std::int64_t R = MulDiv64(Number, Numerator, Denominator);
  // Results beyond the int range are clamped rather than wrapped.
  return static_cast<int>(std::clamp<std::int64_t>(R, INT32_MIN, INT32_MAX));
}

// ---------------------------------------------------------------- clipboard formats

namespace {

struct TClipboardFormats {
  std::mutex Lock;
  std::map<std::string, TClipboardFormat> Numbers;
  // Names[i] belongs to format 0xC000 + i.
  std::vector<std::string> Names;  // of 0xC000, 0xC001, ...
};

TClipboardFormats& ClipboardFormats() {
  static TClipboardFormats F;
  return F;
}

}  // namespace

TClipboardFormat RegisterClipboardFormat(const std::string& Name) {
  TClipboardFormats& F = ClipboardFormats();
  std::lock_guard<std::mutex> Guard(F.Lock);
  auto It = F.Numbers.find(Name);
  if (It != F.Numbers.end()) return It->second;
  // At most 0x4000 names, so the numbers stay within 0xC000-0xFFFF; after that, new names get 0.
  if (F.Names.size() >= 0x4000) return 0;
  auto Format = static_cast<TClipboardFormat>(0xC000 + F.Names.size());
  F.Numbers.emplace(Name, Format);
  F.Names.push_back(Name);
  return Format;
}

std::string ClipboardFormatName(TClipboardFormat Format) {
  TClipboardFormats& F = ClipboardFormats();
  std::lock_guard<std::mutex> Guard(F.Lock);
  // Formats below 0xC000 are steered to an out-of-range index, so they have no name and give an
  // empty string.
  const std::size_t Index = Format >= 0xC000 ? std::size_t(Format - 0xC000) : F.Names.size();
  return Index < F.Names.size() ? F.Names[Index] : std::string();
}

// ---------------------------------------------------------------- canvas

TCanvas::TCanvas(QImage* Target) : FTarget(Target) {}
TCanvas::~TCanvas() = default;

int TCanvas::Width() {
  QImage* S = Surface();
  return S ? S->width() : 0;
}

int TCanvas::Height() {
  QImage* S = Surface();
  return S ? S->height() : 0;
}

TRect TCanvas::ClipRect() {
  QImage* S = Surface();
  TRect Whole = S ? Rect(0, 0, S->width(), S->height()) : TRect{};
  // The clip is always limited to the surface; with no surface, the result is empty.
  return FClipped ? IntersectRect(FClip, Whole) : Whole;
}

void TCanvas::SetClipRect(const TRect& R) {
  FClip = R;
  FClipped = true;
}

void TCanvas::ResetClip() { FClipped = false; }

void TCanvas::Changed(const TRect& R) {
  TRect C = IntersectRect(R, ClipRect());
  // Only the part that is visible through the clip is reported.
  if (!C.IsEmpty()) SurfaceChanged(C);
}

std::unique_ptr<QPainter> TCanvas::BeginPaint() {
  QImage* S = Surface();
  // A null painter tells callers there is nothing to draw on; each caller returns early.
  if (!S || S->isNull()) return nullptr;
  auto P = std::make_unique<QPainter>(S);
  // The painter gets the same clip, so drawing outside it leaves the pixels untouched.
  if (FClipped) P->setClipRect(ToQRect(FClip));
  return P;
}

void TCanvas::EndPaint(std::unique_ptr<QPainter> Painter, const TRect& Drawn) {
  if (!Painter) return;
  Painter->end();
  // The painter is ended before SurfaceChanged, so the image holds every drawn pixel by the time
  // observers look.
  Painter.reset();
  Changed(Drawn);
}

TColor TCanvas::Pixel(int X, int Y) {
  QImage* S = Surface();
  // RGB32 surfaces are read through the fast pixel(); other formats go through QColor.
  if (!S || X < 0 || Y < 0 || X >= S->width() || Y >= S->height()) return CLR_INVALID;
  if (S->format() == QImage::Format_RGB32) return QRgbToColor(S->pixel(X, Y));
  return QRgbToColor(S->pixelColor(X, Y).rgb());
}

void TCanvas::SetPixel(int X, int Y, TColor Color) {
  QImage* S = Surface();
  if (!S) return;
  // SetPixel bypasses the painter, so the clip is tested by hand here.
  TRect R = IntersectRect(Bounds(X, Y, 1, 1), ClipRect());
  if (R.IsEmpty()) return;
  if (S->format() == QImage::Format_RGB32)
    S->setPixel(X, Y, ColorToQRgb(Color));
  else
    S->setPixelColor(X, Y, QColor::fromRgb(ColorToQRgb(Color)));
  SurfaceChanged(R);
}

static Qt::BrushStyle QtBrushStyle(TBrushStyle S) {
  switch (S) {
    case bsSolid: return Qt::SolidPattern;
    case bsClear: return Qt::NoBrush;
    case bsHorizontal: return Qt::HorPattern;
    case bsVertical: return Qt::VerPattern;
    case bsFDiagonal: return Qt::FDiagPattern;
    case bsBDiagonal: return Qt::BDiagPattern;
    case bsCross: return Qt::CrossPattern;
    case bsDiagCross: return Qt::DiagCrossPattern;
  }
  return Qt::SolidPattern;
}

static Qt::PenStyle QtPenStyle(TPenStyle S) {
  switch (S) {
    case psSolid:
    case psInsideFrame: return Qt::SolidLine;
    case psDash: return Qt::DashLine;
    case psDot: return Qt::DotLine;
    case psDashDot: return Qt::DashDotLine;
    case psDashDotDot: return Qt::DashDotDotLine;
    case psClear: return Qt::NoPen;
  }
  return Qt::SolidLine;
}

void TCanvas::Paint(const TRect& Bounds, bool UsePen, bool UseBrush, const std::function<void(QPainter&)>& Body) {
  auto P = BeginPaint();
  if (!P) return;
  if (UsePen && Pen.Style != psClear) {
    QPen QP(QColor::fromRgb(ColorToQRgb(Pen.Color)));
    // A width of 0 or 1 becomes Qt's cosmetic width 0, a one-pixel line.
    QP.setWidth(Pen.Width <= 1 ? 0 : Pen.Width);
    QP.setStyle(QtPenStyle(Pen.Style));
    P->setPen(QP);
  } else {
    P->setPen(Qt::NoPen);
  }
  if (UseBrush && Brush.Style != bsClear) {
    // A hatched brush draws its lines in the brush colour over what lies beneath.
    P->setBrush(QBrush(QColor::fromRgb(ColorToQRgb(Brush.Color)), QtBrushStyle(Brush.Style)));
  } else {
    P->setBrush(Qt::NoBrush);
  }
  Body(*P);
  EndPaint(std::move(P), Bounds);
}

void TCanvas::FillRect(const TRect& R) {
  if (R.IsEmpty() || Brush.Style == bsClear) return;
  // fillRect with the painter's brush keeps hatch patterns.
  Paint(R, false, true, [&](QPainter& P) { P.fillRect(ToQRect(R), P.brush()); });
}

void TCanvas::FrameRect(const TRect& R) {
  if (R.IsEmpty()) return;
  // The frame is drawn in the brush colour, not the pen, as four one-pixel strips just inside R
  // (Right and Bottom are exclusive).
  Paint(R, false, false, [&](QPainter& P) {
    QColor C = QColor::fromRgb(ColorToQRgb(Brush.Color));
    P.fillRect(QRect(R.Left, R.Top, R.Width(), 1), C);
    P.fillRect(QRect(R.Left, R.Bottom - 1, R.Width(), 1), C);
    P.fillRect(QRect(R.Left, R.Top, 1, R.Height()), C);
    P.fillRect(QRect(R.Right - 1, R.Top, 1, R.Height()), C);
  });
}

void TCanvas::Rectangle(const TRect& R) {
  if (R.IsEmpty()) return;
  Paint(R, true, true, [&](QPainter& P) {
    // With no pen, the rectangle is only filled, covering all of R.
    if (P.pen().style() == Qt::NoPen) {
      P.fillRect(ToQRect(R), P.brush());
      return;
    }
    // A one-pixel pen outlines the rectangle's own pixels.
    P.drawRect(QRect(R.Left, R.Top, R.Width() - 1, R.Height() - 1));
  });
}

void TCanvas::Ellipse(const TRect& R) {
  if (R.IsEmpty()) return;
  // Shrinking by one pixel keeps the outline inside R, just as in Rectangle.
  Paint(R, true, true, [&](QPainter& P) { P.drawEllipse(QRect(R.Left, R.Top, R.Width() - 1, R.Height() - 1)); });
}

void TCanvas::MoveTo(int X, int Y) { FPenPos = {X, Y}; }

void TCanvas::LineTo(int X, int Y) {
  const TPoint From = FPenPos;
  FPenPos = {X, Y};
  const int DX = X - From.X, DY = Y - From.Y;
  // A zero-length move draws nothing, but the pen position is still updated.
  if (DX == 0 && DY == 0) return;
  // The end point itself is left out: stop one step short along the longer axis.
  int EX, EY;
  // Example: from (0,0) to (10,4), DX is the longer axis, so EX=9 and EY=round(4*9/10)=4, and the
  // line ends at (9,4).
  if (std::abs(DX) >= std::abs(DY)) {
    EX = X - (DX > 0 ? 1 : -1);
    EY = From.Y + static_cast<int>(std::lround(double(DY) * (EX - From.X) / DX));
  } else {
    EY = Y - (DY > 0 ? 1 : -1);
    EX = From.X + static_cast<int>(std::lround(double(DX) * (EY - From.Y) / DY));
  }
  // The reported bounds are padded by the pen width plus one, so thick strokes fall inside the
  // changed area.
  const int W = std::max(Pen.Width, 1);
  TRect B{std::min(From.X, EX) - W, std::min(From.Y, EY) - W, std::max(From.X, EX) + W + 1,
          std::max(From.Y, EY) + W + 1};
  Paint(B, true, false, [&](QPainter& P) { P.drawLine(From.X, From.Y, EX, EY); });
}

// Text needs the GUI application (fonts); without one there is nothing to draw with.
static bool HaveFonts() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

static QFont QtFont(const TFont& F) {
  QFont Q(QString::fromStdString(F.Name));
  // Points become pixels at 96 per inch, rounded: 10pt gives (960+36)/72 = 13; the size is at
  // least 1.
  Q.setPixelSize(std::max(1, (F.Size * 96 + 36) / 72));
  Q.setBold(F.Style & fsBold);
  Q.setItalic(F.Style & fsItalic);
  Q.setUnderline(F.Style & fsUnderline);
  Q.setStrikeOut(F.Style & fsStrikeOut);
  return Q;
}

int TCanvas::TextWidth(const std::string& Text) {
  if (!HaveFonts()) return 0;
  return QFontMetrics(QtFont(Font)).horizontalAdvance(QString::fromStdString(Text));
}

int TCanvas::TextHeight(const std::string& Text) {
  if (!HaveFonts()) return 0;
  return QFontMetrics(QtFont(Font)).height();
}

void TCanvas::TextOut(int X, int Y, const std::string& Text) {
  // TextOut limits the drawing to the text's own cell.
  TRect Whole{X, Y, X + TextWidth(Text), Y + TextHeight(Text)};
  TextRect(Whole, X, Y, Text);
}

void TCanvas::TextRect(const TRect& R, int X, int Y, const std::string& Text) {
  if (!HaveFonts() || Text.empty()) return;
  const QFont QF = QtFont(Font);
  const QFontMetrics M(QF);
  const QString S = QString::fromStdString(Text);
  TRect Cell{X, Y, X + M.horizontalAdvance(S), Y + M.height()};
  TRect Drawn = IntersectRect(Cell, R);
  // The cell is the text's full extent; only its overlap with R is painted, and nothing at all
  // when they do not meet.
  if (Drawn.IsEmpty()) return;
  auto P = BeginPaint();
  if (!P) return;
  // IntersectClip keeps the canvas clip set by BeginPaint as well.
  P->setClipRect(ToQRect(Drawn), Qt::IntersectClip);
  // Unless the brush is clear, the background of the whole cell is filled first, inside the clip.
  if (Brush.Style != bsClear) P->fillRect(ToQRect(Cell), QColor::fromRgb(ColorToQRgb(Brush.Color)));
  P->setFont(QF);
  P->setPen(QColor::fromRgb(ColorToQRgb(Font.Color)));
  // Y is the top of the cell, so the baseline lies one ascent below it.
  P->drawText(X, Y + M.ascent(), S);
  EndPaint(std::move(P), Drawn);
}

void TCanvas::Draw(int X, int Y, TGraphic& Graphic) {
  if (Graphic.Empty()) return;
  Graphic.Draw(*this, Bounds(X, Y, Graphic.Width(), Graphic.Height()));
}

void TCanvas::StretchDraw(const TRect& R, TGraphic& Graphic) {
  if (Graphic.Empty()) return;
  Graphic.Draw(*this, R);
}

void TCanvas::CopyRect(const TRect& Dest, TCanvas& Source, const TRect& SourceRect) {
  if (Dest.IsEmpty()) return;
  QImage Part;
  // Blackness and whiteness ignore the source, so no source surface is needed for them.
  if (CopyMode != cmBlackness && CopyMode != cmWhiteness) {
    QImage* S = Source.Surface();
    if (!S || SourceRect.IsEmpty()) return;
    // copy() detaches the part from the source, which may be this canvas.
    Part = S->copy(ToQRect(SourceRect)).convertToFormat(QImage::Format_RGB32);
    if (Part.width() != Dest.Width() || Part.height() != Dest.Height())
      Part = Part.scaled(Dest.Width(), Dest.Height(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
  }
  auto P = BeginPaint();
  if (!P) return;
  switch (CopyMode) {
    case cmBlackness: P->fillRect(ToQRect(Dest), Qt::black); break;
    case cmWhiteness: P->fillRect(ToQRect(Dest), Qt::white); break;
    case cmSrcCopy: P->setCompositionMode(QPainter::CompositionMode_Source); break;
    case cmSrcAnd: P->setCompositionMode(QPainter::RasterOp_SourceAndDestination); break;
    case cmSrcPaint: P->setCompositionMode(QPainter::RasterOp_SourceOrDestination); break;
    case cmSrcInvert: P->setCompositionMode(QPainter::RasterOp_SourceXorDestination); break;
    case cmNotSrcCopy: P->setCompositionMode(QPainter::RasterOp_NotSource); break;
  }
  // Part stays null for blackness and whiteness, which were already filled.
  if (!Part.isNull()) P->drawImage(QPoint(Dest.Left, Dest.Top), Part);
  EndPaint(std::move(P), Dest);
}

// ---------------------------------------------------------------- graphic base

void TGraphic::SetTransparent(bool Value) {
  // No change event fires when the value is unchanged.
  if (Value == FTransparent) return;
  FTransparent = Value;
  Changed();
}

void TGraphic::LoadFromFile(const std::string& FileName) {
  TFileStream S(FileName, fmOpenRead);
  LoadFromStream(S);
}

void TGraphic::SaveToFile(const std::string& FileName) {
  TFileStream S(FileName, fmCreate);
  SaveToStream(S);
}

void TGraphic::LoadFromClipboardFormat(TClipboardFormat, const TClipboardData&, const TPalette&) {
  throw EInvalidGraphic("Unsupported clipboard format");
}

void TGraphic::SaveToClipboardFormat(TClipboardFormat&, TClipboardData&, TPalette&) {
  throw EInvalidGraphic("Unsupported clipboard format");
}

void TGraphic::Assign(const TGraphic& Source) {
  if (&Source == this) return;
  // The source decides through its AssignTo; a pairing it does not support throws.
  if (!Source.AssignTo(*this)) throw EConvertError("Cannot assign a " + Source.ClassName() + " to a " + ClassName());
}

std::unique_ptr<TGraphic> TGraphic::Clone() const {
  // Only a registered dynamic type can be cloned: a new instance is created through its class and
  // then assigned from this one.
  auto Class = TPicture::FindClass(typeid(*this));
  if (!Class) throw EConvertError("Cannot copy a " + ClassName());
  auto G = Class->Create();
  G->Assign(*this);
  return G;
}

std::string TGraphic::ClassName() const {
  // The registered name is preferred; otherwise the demangled type name, or the raw one if
  // demangling fails.
  if (auto Class = TPicture::FindClass(typeid(*this))) return Class->Name;
  int Status = 0;
  char* Name = abi::__cxa_demangle(typeid(*this).name(), nullptr, nullptr, &Status);
  std::string Result = Status == 0 && Name ? Name : typeid(*this).name();
  std::free(Name);
  return Result;
}

void TGraphic::SetModified(bool Value) {
  // Setting true goes through Changed, so OnChange fires; clearing is silent.
  if (Value)
    Changed();
  else
    FModified = false;
}

void TGraphic::Changed() {
  FModified = true;
  if (OnChange) OnChange(*this);
}

void TGraphic::Progress(TProgressStage Stage, int PercentDone, bool RedrawNow, const TRect& R, const std::string& Msg) {
  if (OnProgress) OnProgress(*this, Stage, PercentDone, RedrawNow, R, Msg);
}

// ---------------------------------------------------------------- picture holder

namespace {

struct TRegistry {
  std::mutex Lock;
  std::vector<TFileFormat> Files;
  std::vector<std::pair<TClipboardFormat, TGraphicClass>> Clipboard;
  // TBitmap is always registered for the bmp extension and for CF_BITMAP before any other
  // registration.
  TRegistry() {
    Files.push_back({"bmp", "Bitmaps", GraphicClassOf<TBitmap>("TBitmap")});
    Clipboard.emplace_back(CF_BITMAP, GraphicClassOf<TBitmap>("TBitmap"));
  }
};

TRegistry& Registry() {
  static TRegistry R;
  return R;
}

std::string NormalExtension(std::string Extension) {
  // For example, .BMP becomes bmp.
  if (!Extension.empty() && Extension[0] == '.') Extension.erase(0, 1);
  for (char& C : Extension)
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
  return Extension;
}

std::string ExtensionOf(const std::string& FileName) {
  const auto Slash = FileName.find_last_of('/');
  const auto Dot = FileName.find_last_of('.');
  // A dot that only appears in a directory, as in dir.x/file, gives no extension.
  if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash)) return "";
  return FileName.substr(Dot + 1);
}

}  // namespace

void TPicture::RegisterFileFormat(const std::string& Extension, const std::string& Description,
                                  const TGraphicClass& Class) {
  TRegistry& R = Registry();
  std::lock_guard<std::mutex> Guard(R.Lock);
  const std::string Ext = NormalExtension(Extension);
  // Registering an extension again replaces the earlier class and moves the entry to the end.
  std::erase_if(R.Files, [&](const TFileFormat& F) { return F.Extension == Ext; });
  R.Files.push_back({Ext, Description, Class});
}

void TPicture::RegisterClipboardFormat(TClipboardFormat Format, const TGraphicClass& Class) {
  TRegistry& R = Registry();
  std::lock_guard<std::mutex> Guard(R.Lock);
  // A clipboard format likewise keeps only one class, so each format has at most one entry.
  std::erase_if(R.Clipboard, [&](const auto& F) { return F.first == Format; });
  R.Clipboard.emplace_back(Format, Class);
}

void TPicture::UnregisterGraphicClass(std::type_index Type) {
  TRegistry& R = Registry();
  std::lock_guard<std::mutex> Guard(R.Lock);
  std::erase_if(R.Files, [&](const TFileFormat& F) { return F.Class.Type == Type; });
  std::erase_if(R.Clipboard, [&](const auto& F) { return F.second.Type == Type; });
}

std::vector<TFileFormat> TPicture::FileFormats() {
  TRegistry& R = Registry();
  std::lock_guard<std::mutex> Guard(R.Lock);
  return R.Files;
}

std::optional<TGraphicClass> TPicture::FindFileFormat(const std::string& Extension) {
  TRegistry& R = Registry();
  std::lock_guard<std::mutex> Guard(R.Lock);
  const std::string Ext = NormalExtension(Extension);
  for (const TFileFormat& F : R.Files)
    if (F.Extension == Ext) return F.Class;
  return std::nullopt;
}

std::optional<TGraphicClass> TPicture::FindClass(std::type_index Type) {
  TRegistry& R = Registry();
  std::lock_guard<std::mutex> Guard(R.Lock);
  // File formats are searched before clipboard formats.
  for (const TFileFormat& F : R.Files)
    if (F.Class.Type == Type) return F.Class;
  for (const auto& F : R.Clipboard)
    if (F.second.Type == Type) return F.second;
  return std::nullopt;
}

bool TPicture::SupportsClipboardFormat(TClipboardFormat Format) {
  TRegistry& R = Registry();
  std::lock_guard<std::mutex> Guard(R.Lock);
  return std::any_of(R.Clipboard.begin(), R.Clipboard.end(), [&](const auto& F) { return F.first == Format; });
}

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::Hook(TGraphic& G) {
  // Changes to the held graphic are passed on as changes to the picture.
  G.OnChange = [this](TGraphic&) { Changed(); };
  HookProgress(G);
}

void TPicture::HookProgress(TGraphic& G) {
  G.OnProgress = [this](TGraphic& Sender, TProgressStage Stage, int Percent, bool Redraw, const TRect& R,
                        const std::string& Msg) {
    if (OnProgress) OnProgress(Sender, Stage, Percent, Redraw, R, Msg);
  };
}

void TPicture::Changed() {
  if (OnChange) OnChange(*this);
}

void TPicture::SetGraphic(const TGraphic* Value) {
  // Setting the graphic the picture already holds is ignored; any other graphic is cloned, so the
  // picture never shares the caller's object, and null clears the picture.
  if (Value == FGraphic.get() && Value) return;
  SetGraphic(Value ? Value->Clone() : nullptr);
}

void TPicture::SetGraphic(std::unique_ptr<TGraphic> Value) {
  FGraphic = std::move(Value);
  if (FGraphic) Hook(*FGraphic);
  // OnChange fires even when the picture is cleared.
  Changed();
}

TBitmap& TPicture::Bitmap() {
  // Any graphic that is not a bitmap is discarded and replaced by an empty bitmap.
  if (!dynamic_cast<TBitmap*>(FGraphic.get())) SetGraphic(std::make_unique<TBitmap>());
  return static_cast<TBitmap&>(*FGraphic);
}

void TPicture::LoadFromFile(const std::string& FileName) {
  const std::string Ext = ExtensionOf(FileName);
  auto Class = FindFileFormat(Ext);
  if (!Class) throw EInvalidGraphic("Unknown picture file extension (." + Ext + ")");
  auto G = Class->Create();
  // Only progress is hooked while loading. The graphic is installed after a successful load, so a
  // load that throws leaves the old graphic in place, and OnChange fires once.
  HookProgress(*G);
  G->LoadFromFile(FileName);
  SetGraphic(std::move(G));
}

void TPicture::LoadFromStream(TStream& Stream, const std::string& Extension) {
  auto Class = FindFileFormat(Extension);
  if (!Class) throw EInvalidGraphic("Unknown picture file extension (." + NormalExtension(Extension) + ")");
  auto G = Class->Create();
  HookProgress(*G);
  G->LoadFromStream(Stream);
  SetGraphic(std::move(G));
}

void TPicture::SaveToFile(const std::string& FileName) {
  if (FGraphic) FGraphic->SaveToFile(FileName);
}

void TPicture::SaveToStream(TStream& Stream) {
  if (FGraphic) FGraphic->SaveToStream(Stream);
}

void TPicture::LoadFromClipboardFormat(TClipboardFormat Format, const TClipboardData& Data, const TPalette& Palette) {
  std::optional<TGraphicClass> Class;
  {
    TRegistry& R = Registry();
    std::lock_guard<std::mutex> Guard(R.Lock);
    // Registration keeps one class per format, so at most one entry matches.
    for (const auto& F : R.Clipboard)
      if (F.first == Format) Class = F.second;
  }
  if (!Class) throw EInvalidGraphic("Unsupported clipboard format");
  auto G = Class->Create();
  HookProgress(*G);
  G->LoadFromClipboardFormat(Format, Data, Palette);
  SetGraphic(std::move(G));
}

void TPicture::SaveToClipboardFormat(TClipboardFormat& Format, TClipboardData& Data, TPalette& Palette) {
  // With no graphic, Format, Data and Palette are left as the caller passed them.
  if (FGraphic) FGraphic->SaveToClipboardFormat(Format, Data, Palette);
}
