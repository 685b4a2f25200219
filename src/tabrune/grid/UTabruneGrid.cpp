#include "UTabruneGrid.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <tuple>

#include "GraphicsJPEG.h"
#include "UTabruneImport.h"
#include "UTbrBaseUtils.h"
#include "UTbrFontMatch.h"
#include "UTbrMessages.h"
#include "UTbrNumberFormat.h"
#include "UTbrValueText.h"
#include "UXlsPictures.h"

namespace {

constexpr char ErrNoImagesSupport[] = "This component does not support OLE adapter";

constexpr int MaxSheetRow = 65536;
constexpr int MaxSheetCol = 256;
// Sheet widths count 1/256 of the width of the digit "0" in the workbook's
// Normal font (CharWidth); heights count twips, 15 to a pixel at zoom 100.
constexpr double TwipsPerPixel = 15.0;

constexpr TColor GridLineColor = clSilver;
constexpr TColor HeadingEdgeColor = clGray;
constexpr TColor HeadingHighlight = 0xF2BEAA;
constexpr TColor ManualHeightColor = clNavy;
constexpr TColor FormulaFill = 0xC0C0C0;
// Colour indices outside the palette, counted as palette positions (the
// record's index - 7): the file format's fixed colours of indices 0..7, and
// the system's window text and window background colours, drawn black and
// white as spreadsheet programs draw them.
constexpr int FirstFixedIndex = 0 - 7;
constexpr std::array<TColor, 8> FixedColors = {clBlack, clWhite, clRed, clLime, clBlue, clYellow, clFuchsia, clAqua};
constexpr int WindowTextIndex = 0x40 - 7;
constexpr int WindowBackgroundIndex = 0x41 - 7;
// Pictures larger than this (in pixels) are drawn from a smaller copy.
constexpr int PictureCacheSide = 4096;

// Halves to even, as the sizes of a sheet are rounded.
int RoundPx(double Value) {
  const double R = std::nearbyint(Value);
  return R >= 2147483647.0 ? 2147483647 : R <= -2147483647.0 ? -2147483647 : static_cast<int>(R);
}

QColor Q(TColor C) { return QColor::fromRgb(ColorToQRgb(C)); }
QRect ToQ(const TRect& R) { return QRect(R.Left, R.Top, R.Width(), R.Height()); }

// Sheet width units to a pixel at zoom 100, CharWidth pixels to a character.
double WidthUnitsPerPixel(int CharWidth) { return 256.0 / CharWidth; }

// A face of Family with the weight, slant and lines of Font (its size is
// set by the caller).
QFont FaceOf(const TTbrFont& Font, const QString& Family) {
  QFont F(Family);
  F.setBold(Font.Style & TTbrFontStyle::Bold);
  F.setItalic(Font.Style & TTbrFontStyle::Italic);
  F.setStrikeOut(Font.Style & TTbrFontStyle::StrikeOut);
  F.setUnderline(Font.Underline != TTbrUnderline::None);
  return F;
}

// The language of a Far-East character set of a font record (Shift-JIS,
// Hangul, Johab, GB 2312, Big5), else null.
const char* FarEastLanguage(int CharSet) {
  switch (CharSet) {
    case 128: return "ja";
    case 129:
    case 130: return "ko";
    case 134: return "zh-cn";
    case 136: return "zh-tw";
    default: return nullptr;
  }
}

// The installed face that stands in for a Windows face of about the same
// widths: the IPA faces for the Gothic and Mincho faces, named in English
// or in Japanese (with full-width letters), DejaVu Sans for Verdana and
// MS Sans Serif (digits wider than Arial's); else empty.
QString StandIn(const QString& Family) {
  QString Key;
  for (QChar C : Family) {
    if (C.unicode() >= 0xFF01 && C.unicode() <= 0xFF5E) C = QChar(C.unicode() - 0xFF01 + 0x21);  // full-width letters
    if (C.unicode() == 0x3000) C = u' ';                                                        // ideographic space
    if (C != u' ') Key += C.toLower();
  }
  static const std::pair<const char16_t*, const char*> StandIns[] = {
      {u"msgothic", "IPAGothic"},   {u"msゴシック", "IPAGothic"},   {u"mspgothic", "IPAPGothic"},
      {u"mspゴシック", "IPAPGothic"}, {u"msmincho", "IPAMincho"},     {u"ms明朝", "IPAMincho"},
      {u"mspmincho", "IPAPMincho"}, {u"msp明朝", "IPAPMincho"},   {u"verdana", "DejaVu Sans"},
      {u"mssansserif", "DejaVu Sans"}};
  for (const auto& [Name, Face] : StandIns)
    if (Key == QString::fromUtf16(Name)) return QString::fromLatin1(Face);
  return {};
}

// The width of the digit "0" in Font at Pixels pixels, drawn in the face
// FaceFor gives for it, as the face is designed whatever the screen's
// hinting, in the whole pixels it fills (0 for a digit narrower than a
// pixel): Arial 10 and Calibri 11 give 7 at zoom 100, as where workbooks
// are made; 7 when there is no face to measure. Measured once per font
// (name, character set, family class), size and style in the process: the
// face's look-ups and an unhinted font engine are slow to make.
int DigitWidth(const TTbrFont& Font, int Pixels, const std::function<QString(const TTbrFont&)>& FaceFor) {
  static std::mutex Lock;
  static std::map<std::tuple<std::u16string, int, int, int, bool, bool>, int> Known;
  const bool Bold = Font.Style & TTbrFontStyle::Bold, Italic = Font.Style & TTbrFontStyle::Italic;
  const std::lock_guard<std::mutex> Hold(Lock);
  const auto [Slot, New] =
      Known.try_emplace(std::make_tuple(Font.Name, Font.CharSet, Font.FontFamily, Pixels, Bold, Italic));
  if (!New) return Slot->second;
  QFont F(FaceFor(Font));
  F.setBold(Bold);
  F.setItalic(Italic);
  F.setPixelSize(Pixels);
  F.setHintingPreference(QFont::PreferNoHinting);
  const double Advance = QFontMetricsF(F).horizontalAdvance(QChar(u'0'));
  Slot->second = Advance > 0 ? static_cast<int>(std::floor(Advance + 1.0 / 128)) : 7;
  return Slot->second;
}

// The room left between text and the edges of its cell.
int TextMargin(int Zoom) { return Zoom > 50 ? 1 : 0; }
// The room a number shown without a format leaves in its cell, both sides
// together: spreadsheet programs make a column n characters wide n digits
// and 5 pixels (at zoom 100), and round such a number to the n digits.
int PlainNumberPadding(int Zoom, double ZoomFactor) { return std::max(2 * TextMargin(Zoom), RoundPx(5 * ZoomFactor)); }

enum THAlign { haLeft, haCenter, haRight };
enum TVAlign { vaTop, vaCenter, vaBottom };

}  // namespace

// ---------------------------------------------------------------- spawned cells

void TSpawnedCellList::Add(int Col, int Row) {
  FItems.push_back({Col, Row});
  FSorted = false;
}

bool TSpawnedCellList::Contains(int Col, int Row) {
  auto Less = [](const TSpawnedCell& A, const TSpawnedCell& B) {
    return A.Col != B.Col ? A.Col < B.Col : A.Row < B.Row;
  };
  if (!FSorted) {
    std::sort(FItems.begin(), FItems.end(), Less);
    FSorted = true;
  }
  return std::binary_search(FItems.begin(), FItems.end(), TSpawnedCell{Col, Row}, Less);
}

// ---------------------------------------------------------------- private types

// A font of a cell made for the screen at the present zoom.
struct TTabruneGrid::TGridFont {
  QFont Font;
  int Ascent = 0;
  int Height = 0;
  int Shift = 0;  // the baseline moved down (subscript) or up (superscript, negative)
  TColor Color = clBlack;
  QFontMetrics Metrics{QFont()};
  int Width(const QString& Text) const { return Metrics.horizontalAdvance(Text); }
};

// What a cell shows.
struct TTabruneGrid::TCellLook {
  TVariant Value;
  TRTFRunList Runs;
  const TTbrFormat* Format = nullptr;
  std::u16string Text;
  TColor SectionColor = clNone;  // a colour the number format names
  bool Empty = true;
  bool IsFormula = false;
  bool IsPlain = false;  // the text is a number's plain text (no format, or one the renderer does not apply)
  double Scale = 1.0;  // shrink to fit: the fonts made this much smaller
  THAlign HAlign = haLeft;
  TVAlign VAlign = vaBottom;
};

// A cell's fill pattern (1 none, 2 solid, 3.. patterns) and its colours.
struct TTabruneGrid::TFill {
  int Pattern = 1;
  TColor Fg = clBlack;
  TColor Bg = clWhite;
};

// A piece of a line drawn in one font.
struct TTabruneGrid::TTextLine {
  struct TPiece {
    QString Text;
    const TGridFont* Font = nullptr;
    int Width = 0;
  };
  std::vector<TPiece> Pieces;
  int Width = 0;
  int X = 0;
};

// Lines laid out in a rectangle; Left and Right are how far the ink may reach.
struct TTabruneGrid::TPlacedText {
  std::vector<TTextLine> Lines;
  int Top = 0;
  int LineHeight = 0;
  int Ascent = 0;
  int Left = 0;
  int Right = 0;
  int Angle = 0;         // degrees, counter-clockwise; 0 for level text
  bool Vertical = false; // letters stacked
  QRect Box;             // rotated and stacked text: the rectangle it is centred in
};

// ---------------------------------------------------------------- construction

TTabruneGrid::TTabruneGrid(QWidget* Parent) : TTbrCustomGrid(Parent) {
  SetMaxColCount(MaxSheetCol + 1);
  SetMaxRowCount(MaxSheetRow + 1);
  QFont F = font();
  F.setFamily("Arial");
  setFont(F);
  SetOptions(goRangeSelect | goRowSizing | goColSizing | goEditing | goThumbTracking);
  ClearSheet();
}

TTabruneGrid::~TTabruneGrid() = default;

// ---------------------------------------------------------------- properties

void TTabruneGrid::SetTabruneImport(TTabruneImport* Value) {
  FTabruneImport = Value;
  if (!Value) ClearSheet();
  ClearCaches();
  InvalidateGrid();
}

void TTabruneGrid::SetReadOnly(bool Value) {
  FReadOnly = Value;
  SetOptions(Value ? Options() & ~goEditing : Options() | goEditing);
}

void TTabruneGrid::SetHideCursor(bool Value) {
  FHideCursor = Value;
  InvalidateGrid();
}

void TTabruneGrid::SetFormulaReadOnly(bool Value) {
  FFormulaReadOnly = Value;
  InvalidateGrid();
}

void TTabruneGrid::SetZoom(int Value) {
  SaveSizes();
  FZoom = Value >= 401 ? 400 : Value < 10 ? 10 : Value;
  FZoomFactor = FZoom / 100.0;
  FFonts.clear();
  FEditorFont.reset();
  if (HasSheet()) {
    for (auto& P : FPictures) P->Scaled = QImage();
    ApplySizes();
  }
  InvalidateGrid();
}

void TTabruneGrid::SetPrintLineWidth(int Value) {
  if (Value >= 0) FPrintLineWidth = Value;
}

bool TTabruneGrid::HasSheet() const { return FTabruneImport && FSheetLoaded && FTabruneImport->GetIsLoaded(); }

void TTabruneGrid::ClearCaches() {
  FFormats.clear();
  FFonts.clear();
  FCharWidth = 0;
  FBrushes.clear();
  FEditorFont.reset();
}

// ---------------------------------------------------------------- loading a sheet

void TTabruneGrid::ClearSheet() {
  FSheetLoaded = false;
  FPictures.clear();
  FShowGridLines = true;
  SetRowCount(2);
  SetColCount(2);
  // The sizes of a grid without a sheet, none of the last sheet's.
  FApplyingSizes = true;
  SetDefaultColWidth(220);
  SetDefaultRowHeight(16);
  SetColWidths(0, 48);
  FApplyingSizes = false;
  SetSelection({1, 1, 1, 1});
  SetTopRow(1);
  SetLeftCol(1);
}

void TTabruneGrid::LoadSheet() {
  HideEditor();
  ClearCaches();
  TTabruneImport* Import = FTabruneImport;
  // Nothing of an earlier sheet stays on show when there is none to load.
  if (!Import || !Import->GetIsLoaded() || Import->GetSheetCount() < 1) {
    ClearSheet();
    InvalidateGrid();
    return;
  }
  if (!Import->GetImagesSupported()) TbrRaise(ErrNoImagesSupport);
  ClearSheet();
  for (int i = 1; i <= 56; ++i) FPalette[static_cast<std::size_t>(i - 1)] = Import->GetColorPalette(i);
  FDate1904 = Import->GetOptions1904Dates();
  // The sheet is read from here on; SaveSizes waits for the sizes below.
  FSheetLoaded = true;
  FApplyingSizes = true;
  try {
    LoadPictures();
    if (FFullWorksheet) {
      SetRowCount(MaxSheetRow + 1);
      SetColCount(MaxSheetCol + 1);
    } else {
      SetRowCount(std::max(2, CalcMaxRow() + 1));
      SetColCount(std::max(2, CalcMaxCol() + 1));
    }
    SetSelection({1, 1, 1, 1});
    SetTopRow(1);
    SetLeftCol(1);
    FShowGridLines = Import->GetShowGridLines();
  } catch (...) {
    FApplyingSizes = false;
    ClearSheet();
    InvalidateGrid();
    throw;
  }
  FApplyingSizes = false;
  ApplySizes();
  InvalidateGrid();
}

void TTabruneGrid::LoadPictures() {
  TTabruneImport& Import = *FTabruneImport;
  const int Count = Import.GetImageCount();
  const double UnitsPerPixel = WidthUnitsPerPixel(CharWidth());
  auto ColUnits = [&](int C) -> double {
    return C < 1 || C > MaxSheetCol || Import.GetColumnHidden(C) ? 0.0 : Import.GetColumnWidth(C);
  };
  auto RowUnits = [&](int R) -> double {
    return R < 1 || R > MaxSheetRow || Import.GetRowHidden(R) ? 0.0 : Import.GetRowHeight(R);
  };
  for (int i = 0; i < Count; ++i) {
    try {
      TMemoryStream Stream;
      TXlsImgTypes Kind = xli_Unknown;
      TClientAnchor Anchor;
      Import.GetImage(i, Stream, Kind, Anchor);
      auto P = std::make_unique<TPictureData>();
      P->Col1 = Anchor.Col1;
      P->Row1 = Anchor.Row1;
      P->Col2 = Anchor.Col2;
      P->Row2 = Anchor.Row2;
      P->OffsetX = RoundPx(ColUnits(P->Col1) * Anchor.Dx1 / UnitsPerPixel / 1024.0);
      P->OffsetY = RoundPx(RowUnits(P->Row1) * Anchor.Dy1 / TwipsPerPixel / 255.0);
      double Cols = 0, Rows = 0;
      for (int C = std::max(1, P->Col1); C < std::min(P->Col2, MaxSheetCol + 1); ++C) Cols += ColUnits(C);
      for (int R = std::max(1, P->Row1); R < std::min(P->Row2, MaxSheetRow + 1); ++R) Rows += RowUnits(R);
      P->Width = RoundPx(Cols / UnitsPerPixel) +
                 RoundPx(ColUnits(P->Col2) * Anchor.Dx2 / UnitsPerPixel / 1024.0) - P->OffsetX;
      P->Height = RoundPx(Rows / TwipsPerPixel) + RoundPx(RowUnits(P->Row2) * Anchor.Dy2 / TwipsPerPixel / 255.0) -
                  P->OffsetY;
      P->Kind = Kind;
      P->IsBitmap = Kind == xli_Jpeg || Kind == xli_Png || Kind == xli_Bmp;
      Stream.SetPosition(0);
      if (!LoadSheetPicture(Stream, Kind, P->Picture) && OnFormatPicture) {
        Stream.SetPosition(0);
        OnFormatPicture(*this, Stream, P->Picture, Kind);
      }
      // What is drawn: the pixels, at most PictureCacheSide on a side.
      if (const TGraphic* G = P->Picture.Graphic(); G && !G->Empty()) {
        if (const auto* J = dynamic_cast<const TJPEGImage*>(G))
          P->Image = J->Bitmap().ToImage();
        else if (const auto* B = dynamic_cast<const TBitmap*>(G))
          P->Image = B->ToImage();
        if (P->Image.isNull()) {
          QSize Size(G->Width(), G->Height());
          if (Size.width() > PictureCacheSide || Size.height() > PictureCacheSide)
            Size.scale(PictureCacheSide, PictureCacheSide, Qt::KeepAspectRatio);
          QImage Image(Size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
          Image.fill(Qt::transparent);
          TCanvas Canvas(&Image);
          P->Picture.Graphic()->Draw(Canvas, Rect(0, 0, Image.width(), Image.height()));
          P->Image = std::move(Image);
        } else if (P->Image.width() > PictureCacheSide || P->Image.height() > PictureCacheSide) {
          P->Image = P->Image.scaled(PictureCacheSide, PictureCacheSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
      }
      FPictures.push_back(std::move(P));
    } catch (const std::exception&) {
      // This picture is left out; the others are shown.
    }
  }
}

int TTabruneGrid::CalcMaxRow() {
  int Result = std::clamp(FTabruneImport->GetMaxRow(), 0, MaxSheetRow);
  for (const auto& P : FPictures) Result = std::max(Result, std::min(P->Row2, MaxSheetRow));
  return Result;
}

int TTabruneGrid::CalcMaxCol() {
  TTabruneImport& Import = *FTabruneImport;
  int Result = std::clamp(Import.GetMaxCol(), 0, MaxSheetCol);
  const int MaxRow = std::min(Import.GetMaxRow(), MaxSheetRow);
  // A row record may say less than the row holds (some writers leave the
  // extent of the rows whose height they set at 0): the rows' last cells count.
  for (int R = 1; R <= MaxRow; ++R)
    if (const int Count = Import.GetColIndexCount(R); Count > 0)
      Result = std::clamp(Import.GetColByIndex(R, Count), Result, MaxSheetCol);
  // While a row's text reaches past the last column, one more.
  TSpawnedCellList Spawned;
  for (int R = 1; R <= MaxRow && Result >= 1; ++R) {
    if (Import.GetIsEmptyRow(R)) continue;
    while (Result < MaxSheetCol) {
      PaintCell(nullptr, Result, R, Rect(0, 0, SheetColPixels(Result), SheetRowPixels(R)), 0, &Spawned);
      if (!Spawned.Contains(Result + 1, R)) break;
      ++Result;
    }
  }
  for (const auto& P : FPictures) Result = std::max(Result, std::min(P->Col2, MaxSheetCol));
  return Result;
}

int TTabruneGrid::SheetColPixels(int ACol) {
  TTabruneImport& Import = *FTabruneImport;
  if (Import.GetColumnHidden(ACol)) return 0;
  return RoundPx(Import.GetColumnWidth(ACol) / WidthUnitsPerPixel(CharWidth()) * FZoomFactor);
}

int TTabruneGrid::SheetRowPixels(int ARow) {
  TTabruneImport& Import = *FTabruneImport;
  if (Import.GetRowHidden(ARow)) return 0;
  return RoundPx(Import.GetRowHeight(ARow) / TwipsPerPixel * FZoomFactor);
}

// ---------------------------------------------------------------- sizes

void TTabruneGrid::ApplySizes() {
  if (!HasSheet()) return;
  TTabruneImport& Import = *FTabruneImport;
  const double F = FZoomFactor;
  FApplyingSizes = true;
  try {
    SetDefaultRowHeight(RoundPx(Import.GetDefaultRowHeight() / TwipsPerPixel * F));
    const int Rows = std::min(Import.GetMaxRow(), RowCount() - 1);
    for (int R = 1; R <= Rows; ++R) SetRowHeights(R, SheetRowPixels(R));
    SetDefaultColWidth(RoundPx(Import.GetDefaultColWidth() / WidthUnitsPerPixel(CharWidth()) * F));
    for (int C = 1; C < ColCount(); ++C) SetColWidths(C, SheetColPixels(C));
    if (Import.GetShowRowColHeaders()) {
      SetColWidths(0, RoundPx(48 * F));
      SetRowHeights(0, DefaultRowHeight());
    } else {
      SetColWidths(0, 0);
      SetRowHeights(0, 0);
    }
  } catch (...) {
    FApplyingSizes = false;
    throw;
  }
  FApplyingSizes = false;
  ColWidthsChanged();
  RowHeightsChanged();
}

void TTabruneGrid::SaveSizes() {
  if (!HasSheet()) return;
  HideEditor();
  TTabruneImport& Import = *FTabruneImport;
  const double F = FZoomFactor;
  for (int R = 1; R < RowCount(); ++R) {
    if (Import.GetRowHidden(R)) continue;
    if (RowHeights(R) != RoundPx(Import.GetRowHeight(R) / TwipsPerPixel * F))
      // A row record holds at most 0x7FFF twips; a row dragged taller keeps that.
      Import.SetRowHeight(R, std::min(RoundPx(RowHeights(R) * TwipsPerPixel / F), 0x7FFF));
  }
  const double UnitsPerPixel = WidthUnitsPerPixel(CharWidth());
  for (int C = 1; C < ColCount(); ++C) {
    if (Import.GetColumnHidden(C)) continue;
    if (ColWidths(C) != SheetColPixels(C)) Import.SetColumnWidth(C, RoundPx(ColWidths(C) * UnitsPerPixel / F));
  }
}

void TTabruneGrid::ColWidthsChanged() {
  TTbrCustomGrid::ColWidthsChanged();
  if (!FApplyingSizes) SaveSizes();
}

void TTabruneGrid::RowHeightsChanged() {
  TTbrCustomGrid::RowHeightsChanged();
  if (!FApplyingSizes) SaveSizes();
}

// ---------------------------------------------------------------- cells

TColor TTabruneGrid::PaletteToColor(int Position, TColor Automatic) const {
  if (Position >= FirstFixedIndex && Position < 1)
    return FixedColors[static_cast<std::size_t>(Position - FirstFixedIndex)];
  if (Position >= 1 && Position <= static_cast<int>(FPalette.size()))
    return FPalette[static_cast<std::size_t>(Position - 1)];
  if (Position == WindowTextIndex) return clBlack;
  if (Position == WindowBackgroundIndex) return clWhite;
  return Automatic;
}

TTabruneGrid::TFill TTabruneGrid::FillOf(const TTbrFormat& Format) const {
  // An automatic pattern colour is the window text's, an automatic
  // background the window's.
  return {Format.FillPattern, PaletteToColor(Format.FillFgColor, clBlack), PaletteToColor(Format.FillBgColor, clWhite)};
}

const QBrush& TTabruneGrid::PatternBrush(int Pattern, TColor Fg, TColor Bg) {
  const auto Key = std::make_tuple(Pattern, Fg, Bg);
  auto It = FBrushes.find(Key);
  if (It == FBrushes.end())
    It = FBrushes.emplace(Key, QBrush(CreateFillPatternBitmap(Pattern, Fg, Bg)->ToImage())).first;
  return It->second;
}

TColor TTabruneGrid::TextColorOf(const TCellLook& Look, const TGridFont& Font) const {
  return Look.SectionColor != clNone ? Look.SectionColor : Font.Color;
}

const TTbrFormat& TTabruneGrid::FormatOf(int ACol, int ARow) {
  TTabruneImport& Import = *FTabruneImport;
  // The cell's own format, else its row's, else its column's, else the
  // default cell format; an index past the list (a damaged file) reads
  // the first format, as the file does.
  int Index = Import.GetCellXF(ARow, ACol);
  if (Index < 0) Index = Import.GetRowFormat(ARow);
  if (Index < 1) Index = Import.GetColumnFormat(ACol);
  if (Index < 0) Index = 15;
  const int Count = Import.GetFormatListCount();
  if (Count < 1) {
    static const TTbrFormat Default;
    return Default;
  }
  if (Index >= Count) Index = 0;
  if (FFormats.size() < static_cast<std::size_t>(Count)) FFormats.resize(static_cast<std::size_t>(Count));
  auto& Slot = FFormats[static_cast<std::size_t>(Index)];
  if (!Slot) {
    TTbrFormat Format;
    Import.GetFormatList(Index, Format);
    Slot = std::move(Format);
  }
  return *Slot;
}

bool TTabruneGrid::IsEmptyCell(int ACol, int ARow) {
  // Places outside the sheet never count as empty: nothing spills there.
  if (ACol < 1 || ACol >= MaxSheetCol || ARow < 1 || ARow >= MaxSheetRow) return false;
  const TVariant V = FTabruneImport->GetCellValue(ARow, ACol);
  return V.IsEmpty() || V.IsNull() || (V.IsText() && V.AsText().empty());
}

TTabruneGrid::TCellLook TTabruneGrid::ReadCell(int ACol, int ARow) {
  TTabruneImport& Import = *FTabruneImport;
  TCellLook L;
  L.Value = Import.GetCellValueRich(ARow, ACol, L.Runs);
  L.Format = &FormatOf(ACol, ARow);
  L.Empty = L.Value.IsEmpty() || L.Value.IsNull() || (L.Value.IsText() && L.Value.AsText().empty());
  if (!L.Empty) {
    int Color = -1;
    bool HasDate, HasTime;
    L.Text = XlsFormatValue(L.Value, L.Format->Format, Color, HasDate, HasTime, L.IsPlain, FDate1904, CurrentLocale());
    if (Color >= 0) L.SectionColor = static_cast<TColor>(Color);
    L.IsFormula = FFormulaReadOnly && Import.GetCellIsFormula(ARow, ACol);
  }
  // Alignment from the value, then from the format.
  L.HAlign = L.Value.IsBoolean() ? haCenter : L.Value.IsText() || L.Empty ? haLeft : haRight;
  switch (L.Format->HAlignment) {
    case 1: L.HAlign = haLeft; break;
    case 2:
    case 6: L.HAlign = haCenter; break;
    case 3: L.HAlign = haRight; break;
    default: break;  // general, fill and justify keep the value's
  }
  switch (L.Format->VAlignment) {
    case 0: L.VAlign = vaTop; break;
    case 1: L.VAlign = vaCenter; break;
    default: L.VAlign = vaBottom; break;
  }
  return L;
}

TTabruneGrid::TCellLook TTabruneGrid::FittedLook(int ACol, int ARow, const TRect& Box) {
  TCellLook Look = ReadCell(ACol, ARow);
  if (!Look.Empty) FitText(Look, Box);
  return Look;
}

TTabruneGrid::TCellDrawn TTabruneGrid::CellDrawn(int ACol, int ARow) {
  TCellDrawn D;
  if (!HasSheet() || ACol < 1 || ACol > MaxSheetCol || ARow < 1 || ARow > MaxSheetRow) return D;
  const TCellLook Own = ReadCell(ACol, ARow);
  D.Empty = Own.Empty;
  D.Text = Own.Text;
  // What is painted here is the look of the cell's range, drawn from its
  // first cell; a cell the range covers shows nothing of its own but, when
  // centred across the selection, its fill.
  bool Merged = false;
  const TGridRect Range = DrawRange(ACol, ARow, &Merged);
  const bool First = Range.Left == ACol && Range.Top == ARow;
  TCellLook Look = First ? Own : ReadCell(Range.Left, Range.Top);
  if (!Look.Empty) FitText(Look, RangeBounds(Range.Left, Range.Top, Range.Right, Range.Bottom));
  if (First) D.Drawn = Look.Text;
  const TCellLook& Filled = Merged ? Look : Own;
  const TFill Fill = FillOf(*Filled.Format);
  if (Filled.IsFormula) {
    D.Fill = FormulaFill;
  } else if (Fill.Pattern == 2) {
    D.Fill = Fill.Fg;
  } else if (Fill.Pattern > 2) {
    // The pattern's pixels averaged.
    const QImage Tile = PatternBrush(Fill.Pattern, Fill.Fg, Fill.Bg).textureImage().convertToFormat(QImage::Format_RGB32);
    long long R = 0, G = 0, B = 0;
    for (int Y = 0; Y < Tile.height(); ++Y)
      for (int X = 0; X < Tile.width(); ++X) {
        const QRgb P = Tile.pixel(X, Y);
        R += qRed(P);
        G += qGreen(P);
        B += qBlue(P);
      }
    const long long N = std::max<long long>(1, static_cast<long long>(Tile.width()) * Tile.height());
    auto Mean = [&](long long Sum) { return static_cast<std::uint8_t>(RoundPx(static_cast<double>(Sum) / N)); };
    D.Fill = RGB(Mean(R), Mean(G), Mean(B));
  }
  D.TextColor = TextColorOf(Look, FontFor(Look.Format->Font));
  return D;
}

void TTabruneGrid::FitText(TCellLook& Look, const TRect& Bounds) {
  const TTbrFormat& Format = *Look.Format;
  if (Look.Empty || Format.Rotation != 0) return;
  const int Room = Bounds.Width() - 2 * TextMargin(FZoom);
  if (Format.ShrinkToFit && !Format.WrapText) {
    // The text is one line (with its runs' fonts). The cell's font at the
    // size the line's width asks for; when the line still does not fit, the
    // largest smaller size that fits, found by halving (else one pixel).
    // A line of no width fits any cell, however narrow.
    const int Base = FontFor(Format.Font).Font.pixelSize();
    const int Space = std::max(Room, 0);
    auto LineWidth = [&](int Pixels) {
      Look.Scale = static_cast<double>(Pixels) / Base;
      const TPlacedText T = LayoutText(Look, Bounds);
      return T.Lines.empty() ? 0 : T.Lines.front().Width;
    };
    const int Width = LineWidth(Base);
    if (Width <= Space || Base <= 1) return;
    const int Asked = std::clamp(static_cast<int>(static_cast<std::int64_t>(Base) * Space / Width), 1, Base - 1);
    if (LineWidth(Asked) <= Space) return;
    int Low = 1, High = Asked - 1, Best = 1;
    while (Low <= High) {
      const int Mid = Low + (High - Low) / 2;
      if (LineWidth(Mid) <= Space) {
        Best = Mid;
        Low = Mid + 1;
      } else {
        High = Mid - 1;
      }
    }
    Look.Scale = static_cast<double>(Best) / Base;
    return;
  }
  // A number is never wrapped: its whole text must fit the width.
  if (!(Look.Value.IsNumber() || Look.Value.Type() == TVarType::Date)) return;
  const TGridFont& F = FontFor(Format.Font);
  // Only whether the text is wider than the cell matters for a long one:
  // when its first part already is, the rest is not measured (a format can
  // make a number's text many thousand characters long).
  const QString Whole = QString::fromStdU16String(Look.Text);
  constexpr qsizetype FirstPart = 1024;
  int Width = Whole.size() > FirstPart ? F.Width(Whole.first(FirstPart)) : 0;
  if (Width <= Bounds.Width()) Width = F.Width(Whole);
  if (Look.IsPlain && Look.Value.IsNumber()) {
    // Without a format a number is rounded to its cell, as spreadsheet
    // programs do, and keeps their padding; where no rounded form fits,
    // the whole text as any other number.
    const int Padded = Bounds.Width() - PlainNumberPadding(FZoom, FZoomFactor);
    if (Width <= Padded) return;
    const int Chars = static_cast<int>(static_cast<std::int64_t>(Look.Text.size()) * std::max(Padded, 0) / Width);
    // Rounding for the padding's sake keeps the integer digits: a number
    // from 1 up whose whole text in fixed notation fits the cell without
    // the padding is not traded for scientific notation ("12345", not
    // "1.2E4").
    auto Scientific = [](std::u16string_view T) { return T.find(u'E') != std::u16string_view::npos; };
    const bool KeepFixed = Width <= Room && std::fabs(Look.Value.AsDouble()) >= 1 && !Scientific(Look.Text);
    // A negative section of General alone shows the value without its sign.
    const bool Signed = !Look.Text.empty() && Look.Text.front() == u'-';
    const double Shown = Look.Value.AsDouble() < 0 && !Signed ? -Look.Value.AsDouble() : Look.Value.AsDouble();
    std::u16string Fitted = FitFloatText(
        Shown,
        [&](std::u16string_view T) {
          return !(KeepFixed && Scientific(T)) &&
                 F.Width(QString::fromUtf16(T.data(), static_cast<qsizetype>(T.size()))) <= Padded;
        },
        Chars);
    if (!Fitted.empty()) {
      Look.Text = std::move(Fitted);
      Look.Runs.clear();
      return;
    }
  }
  if (Width <= Room) return;
  const int Hash = std::max(1, F.Metrics.horizontalAdvance(QChar(u'#')));
  Look.Text.assign(static_cast<std::size_t>(std::max(0, Room / Hash)), u'#');
  Look.Runs.clear();
}

TGridRect TTabruneGrid::DrawRange(int ACol, int ARow, bool* Merged) {
  TTabruneImport& Import = *FTabruneImport;
  TXlsCellRange M;
  Import.GetCellMergedBounds(ARow, ACol, M);
  TGridRect R{ACol, ARow, ACol, ARow};
  const bool InMerged =
      M.Left >= 1 && M.Top >= 1 && M.Left <= ACol && ACol <= M.Right && M.Top <= ARow && ARow <= M.Bottom;
  if (InMerged) R = {M.Left, M.Top, M.Right, M.Bottom};
  if (Merged) *Merged = InMerged && (R.Left != R.Right || R.Top != R.Bottom);
  // Centring across a selection: a value and the empty cells after it that
  // are centred across the selection too are one range. (Cells before a
  // value never take it over: its text stays where it is.)
  if (R.Left == R.Right && R.Top == R.Bottom) {
    auto Across = [&](int C) { return FormatOf(C, ARow).HAlignment == 6; };
    if (Across(ACol)) {
      while (R.Left > 1 && IsEmptyCell(R.Left, ARow) && Across(R.Left - 1)) --R.Left;
      while (R.Right < MaxSheetCol && Across(R.Right + 1) && IsEmptyCell(R.Right + 1, ARow)) ++R.Right;
    }
  }
  return R;
}

std::u16string TTabruneGrid::FontFamilyName(const std::u16string& Name) {
  static constexpr std::u16string_view Suffixes[] = {u" CE",     u" CYR",      u" Greek",    u" Tur",
                                                     u" Baltic", u" (Hebrew)", u" (Arabic)", u" (Vietnamese)"};
  auto Lower = [](char16_t C) { return C >= u'A' && C <= u'Z' ? static_cast<char16_t>(C - u'A' + u'a') : C; };
  for (const std::u16string_view Suffix : Suffixes) {
    if (Name.size() <= Suffix.size()) continue;
    const std::u16string_view End = std::u16string_view(Name).substr(Name.size() - Suffix.size());
    if (std::equal(End.begin(), End.end(), Suffix.begin(), [&](char16_t A, char16_t B) { return Lower(A) == Lower(B); }))
      return Name.substr(0, Name.size() - Suffix.size());
  }
  return Name;
}

QString TTabruneGrid::FamilyFor(const TTbrFont& Font) {
  const QString Family = QString::fromStdU16String(FontFamilyName(Font.Name));
  // A family the font matcher answers with its last resort is not on the
  // machine. That last resort (a wide face) would measure numbers wider
  // than the workbook's font did; the system the workbook was made on puts
  // in the face of the record's family class instead.
  static const QString LastResort = QFontInfo(QFont(QStringLiteral("Quillobarde No Such Family"))).family();
  auto Installed = [&](const QString& F) {
    const QString Got = QFontInfo(QFont(F)).family();
    return Got.compare(F, Qt::CaseInsensitive) == 0 || Got != LastResort;
  };
  // The matcher answers some names it lacks with a generic face ("ＭＳ 明朝"
  // is a serif): only a face on the machine under that name is the font.
  if (!QFontDatabase::hasFamily(Family)) {
    if (const QString Face = StandIn(Family); !Face.isEmpty() && Installed(Face)) return Face;
    // A Far-East font keeps the widths of its script: the face the matcher
    // prefers for its language, never a Latin face of its family class
    // (their digits are monospace or wider).
    if (const char* Language = FarEastLanguage(Font.CharSet)) {
      const QString Match = QString::fromStdString(MatchFontForLanguage(Family.toStdString(), Language));
      if (!Match.isEmpty()) return Match;
    }
  }
  if (Installed(Family)) return Family;
  switch (Font.FontFamily) {
    case 1: return QStringLiteral("Times New Roman");  // roman
    case 3: return QStringLiteral("Courier New");      // modern (fixed pitch)
    default: return QStringLiteral("Arial");           // swiss, and any other
  }
}

const TTabruneGrid::TGridFont& TTabruneGrid::FontFor(const TTbrFont& Font, double Scale) {
  auto Key = std::make_tuple(Font.Name, static_cast<int>(Font.FontFamily), static_cast<int>(Font.CharSet), Font.Size20,
                             Scale, static_cast<int>(Font.Style), static_cast<int>(Font.Underline), Font.ColorIndex);
  auto& Slot = FFonts[Key];
  if (Slot) return *Slot;
  const int Full = FontPixels(Font, FZoom);
  int Pixels = Scale == 1.0 ? Full : std::max(1, RoundPx(Full * Scale));
  auto G = std::make_unique<TGridFont>();
  std::u16string Name = FamilyFor(Font).toStdU16String();
  if (OnGetFontName) OnGetFontName(*this, Name);
  G->Font = FaceOf(Font, QString::fromStdU16String(Name));
  if (Font.Style & (TTbrFontStyle::Superscript | TTbrFontStyle::Subscript)) {
    // Two thirds of the size, the baseline raised or lowered.
    Pixels = std::max(1, Pixels * 2 / 3);
    G->Font.setPixelSize(Pixels);
    const int Mg = QFontMetrics(G->Font).height();
    G->Shift = Font.Style & TTbrFontStyle::Superscript ? -RoundPx(Mg / 1.5) : RoundPx(Mg / 8.0);
  }
  G->Font.setPixelSize(Pixels);
  G->Metrics = QFontMetrics(G->Font);
  G->Ascent = G->Metrics.ascent();
  G->Height = G->Metrics.height();
  G->Color = PaletteToColor(Font.ColorIndex, clBlack);  // automatic text is the window text's colour
  Slot = std::move(G);
  return *Slot;
}

int TTabruneGrid::FontPixels(const TTbrFont& Font, int Zoom) {
  const double Dpi = logicalDpiY() > 0 ? logicalDpiY() : 96;
  // A font record without a height draws at 10 points, as spreadsheet
  // programs draw it, not at a pixel nobody could read.
  const int Size20 = Font.Size20 > 0 ? Font.Size20 : 200;
  return std::max(1, RoundPx(Size20 / 20.0 * (Zoom / 100.0) * Dpi / 72.0));
}

int TTabruneGrid::CharWidth() {
  if (FCharWidth > 0) return FCharWidth;
  // Measured at zoom 100; other zooms scale it, as the columns of a
  // workbook in the usual font always scaled. (The name is the workbook's:
  // OnGetFontName chooses how cells are drawn, not what the sheet's widths
  // mean.)
  auto Measure = [this](const TTbrFont& Font) {
    return DigitWidth(Font, FontPixels(Font, 100), [this](const TTbrFont& F) { return FamilyFor(F); });
  };
  // The Normal style's font is the first font record (one of height 0 is
  // measured at 10 points, as it is drawn). A workbook without one counts
  // in the usual font, Arial 10; so does one whose Normal font is too small
  // to measure a digit by: a font of a few points at most, whose "0" fills
  // less than two whole pixels, so that the rounding to whole pixels would
  // make every width up to half too narrow.
  constexpr int SmallestDigit = 2;
  int Width = 0;
  if (FTabruneImport && FTabruneImport->GetIsLoaded() && FTabruneImport->GetFontListCount() > 0)
    Width = Measure(FTabruneImport->GetFont(0));
  if (Width < SmallestDigit) {
    TTbrFont Usual;
    Usual.Name = u"Arial";
    Usual.Size20 = 200;
    Width = Measure(Usual);
  }
  FCharWidth = std::max(1, Width);
  return FCharWidth;
}

TTabruneGrid::TPlacedText TTabruneGrid::LayoutText(const TCellLook& Look, const TRect& Bounds) {
  TPlacedText T;
  const TTbrFormat& Format = *Look.Format;
  const TGridFont& CellFont = FontFor(Format.Font, Look.Scale);
  const QString Text = QString::fromStdU16String(Look.Text);
  const int N = static_cast<int>(Text.size());

  // The fonts along the text: the cell's, then each run's from its first
  // character (runs apply to a text shown as it is).
  std::vector<std::pair<int, const TGridFont*>> Fonts{{0, &CellFont}};
  if (!Look.Runs.empty() && Look.Value.IsText() && Look.Value.AsText() == Look.Text) {
    TRTFRunList Runs = Look.Runs;
    std::stable_sort(Runs.begin(), Runs.end(), [](const TRTFRun& A, const TRTFRun& B) { return A.FirstChar < B.FirstChar; });
    // A run naming a font the workbook lacks (a damaged file) takes the
    // first font: its characters are shown all the same.
    const int FontCount = FTabruneImport->GetFontListCount();
    for (const TRTFRun& R : Runs) {
      const int At = std::clamp(static_cast<int>(R.FirstChar) - 1, 0, N);
      const TGridFont* F = &FontFor(FTabruneImport->GetFont(R.FontIndex < FontCount ? R.FontIndex : 0), Look.Scale);
      if (Fonts.back().first == At) Fonts.back().second = F; else Fonts.emplace_back(At, F);
    }
  }
  auto FontAt = [&](int I) {
    auto It = std::upper_bound(Fonts.begin(), Fonts.end(), I, [](int V, const auto& E) { return V < E.first; });
    return (It - 1)->second;
  };
  // A line of characters From..To, cut into pieces by font.
  auto MakeLine = [&](int From, int To) {
    TTextLine L;
    int I = From;
    while (I < To) {
      const TGridFont* F = FontAt(I);
      auto Next = std::upper_bound(Fonts.begin(), Fonts.end(), I, [](int V, const auto& E) { return V < E.first; });
      const int End = Next == Fonts.end() ? To : std::min(To, Next->first);
      TTextLine::TPiece P;
      P.Text = Text.mid(I, End - I);
      for (QChar& C : P.Text)
        if (C == u'\n' || C == u'\r' || C == u'\t') C = u' ';
      P.Font = F;
      P.Width = F->Width(P.Text);
      L.Width += P.Width;
      L.Pieces.push_back(std::move(P));
      I = End;
    }
    return L;
  };

  const int Margin = TextMargin(FZoom);
  const int Rotation = Format.Rotation;
  T.LineHeight = CellFont.Height;
  T.Ascent = CellFont.Ascent;
  if (Format.WrapText && Rotation == 0) {
    // Each line takes what fits the cell, broken before its last blank.
    const int Avail = Bounds.Width() - 2 * Margin;
    int P = 0;
    while (P < N && T.Lines.size() < 4096) {
      int K = P, W = 0;
      while (K < N && Text[K] != u'\n') {
        const int A = FontAt(K)->Metrics.horizontalAdvance(Text[K]);
        if (K > P && W + A > Avail) break;
        W += A;
        ++K;
      }
      if (K < N && Text[K] == u'\n') {
        T.Lines.push_back(MakeLine(P, K));
        P = K + 1;
        continue;
      }
      int End = K;
      if (K < N) {
        int Blank = -1;
        for (int I = K - 1; I >= P; --I)
          if (Text[I] == u' ') {
            Blank = I;
            break;
          }
        if (Blank >= 0) {
          End = Blank;
          while (End < N && Text[End] == u' ') ++End;  // the blanks stay at the line's end
        }
      }
      T.Lines.push_back(MakeLine(P, End));
      P = End;
    }
  } else if (N > 0) {
    T.Lines.push_back(MakeLine(0, N));
  }

  if (Rotation == 255 || (Rotation >= 1 && Rotation <= 180)) {
    // Rotated or stacked text is centred on the place its box takes in the
    // cell; it is not cut into lines and does not spill.
    const int W = T.Lines.empty() ? 0 : T.Lines.front().Width;
    QSize Box;
    if (Rotation == 255) {
      T.Vertical = true;
      int Widest = 0;
      for (QChar C : Text) Widest = std::max(Widest, CellFont.Metrics.horizontalAdvance(C));
      Box = QSize(Widest, CellFont.Height * N);
    } else {
      T.Angle = Rotation <= 90 ? Rotation : 90 - Rotation;
      const double A = T.Angle * M_PI / 180.0;
      Box = QSize(RoundPx(std::abs(W * std::cos(A)) + std::abs(CellFont.Height * std::sin(A))),
                  RoundPx(std::abs(W * std::sin(A)) + std::abs(CellFont.Height * std::cos(A))));
    }
    int X = Look.HAlign == haLeft    ? Bounds.Left + Margin
            : Look.HAlign == haRight ? Bounds.Right - Margin - Box.width()
                                     : (Bounds.Left + Bounds.Right - Box.width()) / 2;
    int Y = Look.VAlign == vaTop      ? Bounds.Top + Margin
            : Look.VAlign == vaBottom ? Bounds.Bottom - Margin - Box.height()
                                      : (Bounds.Top + Bounds.Bottom - Box.height()) / 2;
    T.Box = QRect(X, Y, Box.width(), Box.height());
    T.Left = X;
    T.Right = X + Box.width();
    return T;
  }

  const int Block = T.LineHeight * static_cast<int>(T.Lines.size());
  T.Top = Look.VAlign == vaTop      ? Bounds.Top + Margin
          : Look.VAlign == vaBottom ? Bounds.Bottom - Margin - Block
                                    : (Bounds.Top + Bounds.Bottom - Block) / 2;
  T.Left = Bounds.Right;
  T.Right = Bounds.Left;
  for (TTextLine& L : T.Lines) {
    L.X = Look.HAlign == haLeft    ? Bounds.Left + Margin
          : Look.HAlign == haRight ? Bounds.Right - Margin - L.Width
                                   : (Bounds.Left + Bounds.Right - L.Width) / 2;
    T.Left = std::min(T.Left, L.X);
    T.Right = std::max(T.Right, L.X + L.Width);
  }
  return T;
}

void TTabruneGrid::DrawText(QPainter& Canvas, const TCellLook& Look, const TPlacedText& T) {
  auto PenFor = [&](const TGridFont* F) { return Q(TextColorOf(Look, *F)); };
  if (T.Vertical) {
    const TGridFont& F = FontFor(Look.Format->Font, Look.Scale);
    Canvas.setFont(F.Font);
    Canvas.setPen(PenFor(&F));
    const QString Text = QString::fromStdU16String(Look.Text);
    int Y = T.Box.top();
    for (QChar C : Text) {
      const int W = F.Metrics.horizontalAdvance(C);
      Canvas.drawText(T.Box.left() + (T.Box.width() - W) / 2, Y + F.Ascent, QString(C));
      Y += F.Height;
    }
    return;
  }
  if (T.Angle != 0) {
    if (T.Lines.empty()) return;
    const TTextLine& L = T.Lines.front();
    Canvas.save();
    Canvas.translate(T.Box.center());
    Canvas.rotate(-T.Angle);
    int X = -L.Width / 2;
    for (const auto& P : L.Pieces) {
      Canvas.setFont(P.Font->Font);
      Canvas.setPen(PenFor(P.Font));
      Canvas.drawText(X, -T.LineHeight / 2 + T.Ascent + P.Font->Shift, P.Text);
      X += P.Width;
    }
    Canvas.restore();
    return;
  }
  int Y = T.Top;
  for (const TTextLine& L : T.Lines) {
    int X = L.X;
    for (const auto& P : L.Pieces) {
      Canvas.setFont(P.Font->Font);
      Canvas.setPen(PenFor(P.Font));
      Canvas.drawText(X, Y + T.Ascent + P.Font->Shift, P.Text);
      X += P.Width;
    }
    Y += T.LineHeight;
  }
}

int TTabruneGrid::SpillSource(int ACol, int ARow, int Step) {
  TTabruneImport& Import = *FTabruneImport;
  const int Count = Import.GetColIndexCount(ARow);
  if (Count < 1) return 0;
  // The present cells of the row, from the nearest one in direction Step;
  // empty ones are passed over, the first with a value decides.
  int Index = Step < 0 ? Import.GetColIndex(ARow, ACol - 1) - 1 : Import.GetColIndex(ARow, ACol);
  for (; Index >= 1 && Index <= Count; Index += Step) {
    const int C = Import.GetColByIndex(ARow, Index);
    if ((Step < 0 && C >= ACol) || (Step > 0 && C <= ACol)) continue;
    if (IsEmptyCell(C, ARow)) continue;
    const TGridRect R = DrawRange(C, ARow);
    if (R.Left != R.Right || R.Top != R.Bottom) return 0;
    const TTbrFormat& F = FormatOf(C, ARow);
    if (F.WrapText || F.Rotation != 0 || F.ShrinkToFit) return 0;
    const TCellLook L = ReadCell(C, ARow);
    if (!L.Value.IsText()) return 0;  // only text spills; numbers and dates stay in their cells
    if (L.HAlign == (Step < 0 ? haRight : haLeft)) return 0;
    return C;
  }
  return 0;
}

void TTabruneGrid::PaintCell(QPainter* Canvas, int ACol, int ARow, const TRect& ARect, TGridDrawState AState,
                             TSpawnedCellList* Spawned) {
  const bool Measuring = Spawned != nullptr;
  if (ACol < FixedCols() || ARow < FixedRows()) {
    if (Canvas) PaintHeading(*Canvas, ACol, ARow, ARect);
    return;
  }
  if (!HasSheet()) {
    if (!Canvas) return;
    Canvas->fillRect(ToQ(ARect), Q(Color()));
    if (FShowGridLines) {
      Canvas->fillRect(QRect(ARect.Right - 1, ARect.Top, 1, ARect.Height()), Q(GridLineColor));
      Canvas->fillRect(QRect(ARect.Left, ARect.Bottom - 1, ARect.Width(), 1), Q(GridLineColor));
    }
    return;
  }
  // A merged range is drawn whole by each of its cells, clipped to the cell,
  // and so is the text centred across a selection.
  bool Merged = false;
  const TGridRect Range = DrawRange(ACol, ARow, &Merged);
  const bool Single = Range.Left == Range.Right && Range.Top == Range.Bottom;
  if (Measuring && !Single) return;  // merged text stays in its range
  const TRect Box = Single ? ARect : RangeBounds(Range.Left, Range.Top, Range.Right, Range.Bottom);
  TCellLook Look = Measuring ? ReadCell(Range.Left, Range.Top) : FittedLook(Range.Left, Range.Top, Box);
  const TTbrFormat& Format = *Look.Format;

  int TextLeft = Box.Right, TextRight = Box.Left;  // where text was drawn in this cell
  int SpillFrom = 0;
  auto Place = [&](const TCellLook& L, const TRect& Bounds) {
    TPlacedText T = LayoutText(L, Bounds);
    if (T.Right > Box.Left && T.Left < Box.Right) {
      TextLeft = std::min(TextLeft, T.Left);
      TextRight = std::max(TextRight, T.Right);
    }
    return T;
  };

  if (Measuring) {
    // Only how far the text reaches to the right matters.
    if (!Look.Empty) {
      if (Look.Value.IsText() && !Format.WrapText && !Format.ShrinkToFit && Format.Rotation == 0) Place(Look, Box);
    } else if (const int Left = SpillSource(ACol, ARow, -1)) {
      int Before = 0, Width = 0;  // the widths of the columns between, and of the source
      for (int C = Left + 1; C < ACol; ++C) Before += SheetColPixels(C);
      Width = SheetColPixels(Left);
      Place(ReadCell(Left, ARow), Rect(Box.Left - Before - Width, Box.Top, Box.Left - Before, Box.Bottom));
    }
    if (TextRight > Box.Right && IsEmptyCell(ACol + 1, ARow)) Spawned->Add(ACol + 1, ARow);
    return;
  }

  QPainter& P = *Canvas;
  // The fill.
  const bool Tinted = (AState & gdSelected) && !FHideCursor && !(Selection().Left == Selection().Right &&
                                                                 Selection().Top == Selection().Bottom);
  auto Tint = [&](TColor C) { return Tinted ? SelectionTint(C) : C; };
  // A merged range is filled as its first cell; a cell centred across a
  // selection keeps its own fill (the empty ones after the value hold no
  // formula to grey).
  const bool OwnFill = !Merged && ACol != Range.Left;
  const TFill Fill = FillOf(OwnFill ? FormatOf(ACol, ARow) : Format);
  const TRect FillBox = OwnFill ? ARect : Box;
  const int Pattern = Fill.Pattern;
  const QRect QBox = ToQ(FillBox);
  if (Look.IsFormula && !OwnFill) {
    P.fillRect(QBox, Q(Tint(FormulaFill)));
  } else if (Pattern <= 1) {
    P.fillRect(QBox, Q(Tint(clWhite)));
  } else if (Pattern == 2) {
    P.fillRect(QBox, Q(Tint(Fill.Fg)));
  } else {
    P.setBrushOrigin(FillBox.Left, FillBox.Top);
    P.fillRect(QBox, PatternBrush(Pattern, Tint(Fill.Fg), Tint(Fill.Bg)));
  }

  // The text: the cell's own, or what spills into an empty cell from its
  // nearest neighbours in the row.
  if (!Look.Empty) {
    const TPlacedText T = Place(Look, Box);
    DrawText(P, Look, T);
    if (Range.Left == Col() && Range.Top == Row()) FEditorFont = FontFor(Format.Font).Font;
  } else if (FZoom > 25) {
    for (const int Step : {-1, 1}) {
      const int Source = SpillSource(ACol, ARow, Step);
      if (!Source) continue;
      const TCellLook L = ReadCell(Source, ARow);
      const TPlacedText T = LayoutText(L, CellBounds(Source, ARow));
      if (T.Right <= Box.Left || T.Left >= Box.Right) continue;  // it does not reach this cell
      DrawText(P, L, T);
      TextLeft = std::min(TextLeft, T.Left);
      TextRight = std::max(TextRight, T.Right);
      if (Step > 0) SpillFrom = Source;
    }
  }

  // The right and bottom edges: a border of this cell or of the neighbour
  // beyond the edge, else the grid line (not where text runs across the
  // edge into the next cell, nor under a pattern, nor below zoom 50).
  const TTbrFormat& Own = FormatOf(ACol, ARow);
  TColor Right = clNone, Bottom = clNone;
  // An automatic border is black.
  auto BorderColor = [&](const TTbrBorder& B) { return PaletteToColor(B.ColorIndex, clBlack); };
  if (Own.Right.Style != 0)
    Right = BorderColor(Own.Right);
  else if (Range.Right + 1 < ColCount())
    if (const TTbrFormat& N = FormatOf(Range.Right + 1, ARow); N.Left.Style != 0) Right = BorderColor(N.Left);
  if (Own.Bottom.Style != 0)
    Bottom = BorderColor(Own.Bottom);
  else if (Range.Bottom + 1 < RowCount())
    if (const TTbrFormat& N = FormatOf(ACol, Range.Bottom + 1); N.Top.Style != 0) Bottom = BorderColor(N.Top);
  const bool Lines = FShowGridLines && FZoom >= 50 && Pattern <= 1;
  if (Right == clNone && Lines) {
    const bool Across = TextRight > Box.Right && TextLeft < Box.Right &&
                        (Range.Right + 1 == SpillFrom || IsEmptyCell(Range.Right + 1, ARow));
    if (!Across || !Single) Right = GridLineColor;
  }
  if (Bottom == clNone && Lines) Bottom = GridLineColor;
  if (Right != clNone) P.fillRect(QRect(Box.Right - 1, Box.Top, 1, Box.Height()), Q(Right));
  if (Bottom != clNone) P.fillRect(QRect(Box.Left, Box.Bottom - 1, Box.Width(), 1), Q(Bottom));
}

void TTabruneGrid::PaintHeading(QPainter& P, int ACol, int ARow, const TRect& ARect) {
  const TGridRect Sel = Selection();
  bool Lit = false;
  if (!FHideCursor) {
    if (ARow == 0 && ACol > 0) Lit = ACol == Col() || (ACol >= Sel.Left && ACol <= Sel.Right);
    if (ACol == 0 && ARow > 0) Lit = ARow == Row() || (ARow >= Sel.Top && ARow <= Sel.Bottom);
  }
  P.fillRect(ToQ(ARect), Q(Lit ? HeadingHighlight : FixedColor()));
  P.fillRect(QRect(ARect.Right - 1, ARect.Top, 1, ARect.Height()), Q(HeadingEdgeColor));
  P.fillRect(QRect(ARect.Left, ARect.Bottom - 1, ARect.Width(), 1), Q(HeadingEdgeColor));
  const std::u16string Text = HeadingText(ACol, ARow);
  if (Text.empty()) return;
  QFont F = font();
  if (F.pixelSize() > 0)
    F.setPixelSize(std::max(1, RoundPx(F.pixelSize() * FZoomFactor)));
  else
    F.setPointSizeF(std::max(1.0, F.pointSizeF() * FZoomFactor));
  TColor Pen = clBlack;
  if (ACol == 0 && HasSheet() && !FTabruneImport->GetAutoRowHeight(ARow)) {
    F.setBold(true);
    Pen = ManualHeightColor;
  }
  P.setFont(F);
  P.setPen(Q(Pen));
  P.drawText(ToQ(ARect), Qt::AlignCenter, QString::fromStdU16String(Text));
}

std::u16string TTabruneGrid::HeadingText(int ACol, int ARow) {
  if (ARow == 0 && ACol > 0) return ColumnLetters(ACol);
  if (ACol == 0 && ARow > 0) return Utf8ToWide(std::to_string(ARow));
  return {};
}

TColor TTabruneGrid::SelectionTint(TColor C) {
  if (C == clBlack) return 0x5A4942;
  auto Byte = [](double V) { return static_cast<std::uint8_t>(std::clamp(RoundPx(V), 0, 255)); };
  return RGB(Byte(0.68 * GetRValue(C)), Byte(0.65 * GetGValue(C) + 12), Byte(0.68 * GetBValue(C) + 33));
}

// ---------------------------------------------------------------- painting

TRect TTabruneGrid::PictureRect(const TPictureData& P) const {
  if (P.Col1 < 1 || P.Row1 < 1 || P.Col1 >= ColCount() || P.Row1 >= RowCount()) return {};
  const TRect Cell = CellBounds(P.Col1, P.Row1);
  const int Left = Cell.Left + RoundPx(P.OffsetX * FZoomFactor);
  const int Top = Cell.Top + RoundPx(P.OffsetY * FZoomFactor);
  const int Width = RoundPx(P.Width * FZoomFactor), Height = RoundPx(P.Height * FZoomFactor);
  if (Width <= 0 || Height <= 0) return {};
  return Bounds(Left, Top, Width, Height);
}

void TTabruneGrid::Paint() {
  QPainter& P = *Canvas();
  const bool Sheet = HasSheet();
  const QRect Pane = ToQ(PaneRect(FixedCols(), FixedRows()));
  // The cells under opaque pictures are not painted.
  if (Sheet && !FPictures.empty()) {
    QRegion Clip(viewport()->rect());
    for (const auto& Pic : FPictures)
      if (!Pic->Image.isNull() && (Pic->Kind == xli_Jpeg || Pic->Kind == xli_Bmp))
        if (const TRect R = PictureRect(*Pic); !R.IsEmpty()) Clip -= ToQ(R).intersected(Pane);
    P.setClipRegion(Clip);
  }
  TTbrCustomGrid::Paint();
  P.setClipping(false);
  if (!FHideCursor) PaintSelectionFrame(P);
  if (Sheet) PaintPictures(P);
}

void TTabruneGrid::PaintSelectionFrame(QPainter& P) {
  TGridRect S = Selection();
  // One cell of a merged range selects the range.
  if (S.Left == S.Right && S.Top == S.Bottom && HasSheet()) {
    TXlsCellRange M;
    FTabruneImport->GetCellMergedBounds(S.Top, S.Left, M);
    if (M.Left <= S.Left && S.Left <= M.Right && M.Top <= S.Top && S.Top <= M.Bottom)
      S = {M.Left, M.Top, std::min(M.Right, ColCount() - 1), std::min(M.Bottom, RowCount() - 1)};
  }
  const TRect R = RangeBounds(S.Left, S.Top, S.Right, S.Bottom);
  if (R.IsEmpty()) return;
  P.save();
  P.setClipRect(ToQ(PaneRect(FixedCols(), FixedRows())));
  const QColor Black = Q(clBlack);
  P.fillRect(QRect(R.Left - 1, R.Top - 1, R.Width() + 1, 2), Black);
  P.fillRect(QRect(R.Left - 1, R.Bottom - 2, R.Width() + 1, 2), Black);
  P.fillRect(QRect(R.Left - 1, R.Top - 1, 2, R.Height() + 1), Black);
  P.fillRect(QRect(R.Right - 2, R.Top - 1, 2, R.Height() + 1), Black);
  P.restore();
}

void TTabruneGrid::PaintPictures(QPainter& P) {
  const QRect Pane = ToQ(PaneRect(FixedCols(), FixedRows()));
  P.save();
  P.setClipRect(Pane);
  for (const auto& Pic : FPictures) {
    const TRect R = PictureRect(*Pic);
    if (R.IsEmpty() || !ToQ(R).intersects(Pane)) continue;
    const QRect Target = ToQ(R);
    if (Pic->Image.isNull()) {
      P.setPen(Q(clBlack));
      P.setBrush(Qt::NoBrush);
      P.drawRect(Target.adjusted(0, 0, -1, -1));
      continue;
    }
    if (static_cast<std::int64_t>(Target.width()) * Target.height() <=
        static_cast<std::int64_t>(PictureCacheSide) * PictureCacheSide) {
      if (Pic->Scaled.size() != Target.size())
        Pic->Scaled = Pic->Image.size() == Target.size()
                          ? Pic->Image
                          : Pic->Image.scaled(Target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      P.drawImage(Target.topLeft(), Pic->Scaled);
    } else {
      P.drawImage(Target, Pic->Image);
    }
  }
  P.restore();
}

void TTabruneGrid::DrawCell(int ACol, int ARow, const TRect& ARect, TGridDrawState AState) {
  try {
    PaintCell(Canvas(), ACol, ARow, ARect, AState, nullptr);
  } catch (const std::exception&) {
    // A cell that cannot be read (a damaged record) shows empty; the
    // others are drawn.
    Canvas()->fillRect(ToQ(ARect), Q(Color()));
  }
}

// ---------------------------------------------------------------- selection, editing, keys

bool TTabruneGrid::SelectCell(int ACol, int ARow) {
  // The headings follow the selection.
  InvalidateRow(0);
  InvalidateCol(0);
  if (!HasSheet()) return true;
  return TTbrCustomGrid::SelectCell(ACol, ARow);
}

bool TTabruneGrid::CanEditShow() {
  if (!FTabruneImport || !FTabruneImport->GetIsLoaded() || !FSheetLoaded || FReadOnly) return false;
  TTabruneImport& Import = *FTabruneImport;
  const int C = Col(), R = Row();
  if (FFormulaReadOnly && Import.GetCellIsFormula(R, C)) return false;
  TXlsCellRange M;
  Import.GetCellMergedBounds(R, C, M);
  const bool InRange = M.Left <= C && C <= M.Right && M.Top <= R && R <= M.Bottom;
  if (InRange && (M.Left != C || M.Top != R)) return false;
  bool Allow = TTbrCustomGrid::CanEditShow();
  if (OnAllowEditCell) OnAllowEditCell(*this, C, R, Allow);
  return Allow;
}

TTbrInPlaceEdit* TTabruneGrid::CreateEditor() {
  TTbrInPlaceEdit* Editor = TTbrCustomGrid::CreateEditor();
  if (FEditorFont) Editor->setFont(*FEditorFont);
  return Editor;
}

TRect TTabruneGrid::EditorBounds(int ACol, int ARow) {
  if (HasSheet()) {
    TXlsCellRange M;
    FTabruneImport->GetCellMergedBounds(ARow, ACol, M);
    if (M.Left == ACol && M.Top == ARow && (M.Right > M.Left || M.Bottom > M.Top))
      return RangeBounds(M.Left, M.Top, M.Right, M.Bottom);
  }
  return TTbrCustomGrid::EditorBounds(ACol, ARow);
}

std::u16string TTabruneGrid::GetEditText(int ACol, int ARow) {
  if (!HasSheet() || FTabruneImport->GetColumnHidden(ACol)) return {};
  return ValueToText(FTabruneImport->GetCellValue(ARow, ACol));
}

void TTabruneGrid::SetEditText(int ACol, int ARow, const std::u16string& Value) {
  if (HasSheet()) {
    FTabruneImport->SetCellString(ARow, ACol, Value);
    FFormats.clear();  // typing a date may have added a format
    InvalidateGrid();
  }
  TTbrCustomGrid::SetEditText(ACol, ARow, Value);
}

void TTabruneGrid::KeyDown(int& Key, Qt::KeyboardModifiers Shift) {
  TTbrCustomGrid::KeyDown(Key, Shift);
  if (Key == 0) return;
  const bool Ctrl = Shift & Qt::ControlModifier;
  const bool ShiftKey = Shift & Qt::ShiftModifier;
  const TGridRect S = Selection();
  const bool Copy = (Ctrl && (Key == Qt::Key_C || Key == Qt::Key_Insert || Key == Qt::Key_X)) ||
                    (ShiftKey && Key == Qt::Key_Delete);
  const bool Paste = (Ctrl && Key == Qt::Key_V) || (ShiftKey && Key == Qt::Key_Insert);
  const bool Clear = Key == Qt::Key_Delete || (Ctrl && Key == Qt::Key_X);
  if (Copy) {
    if (HasSheet()) FTabruneImport->CopyToClipboard(TXlsCellRange{S.Left, S.Top, S.Right, S.Bottom});
    Key = 0;
  }
  if (Paste) {
    if (!FReadOnly && HasSheet()) {
      FTabruneImport->PasteFromClipboard(S.Top, S.Left);
      ClearCaches();
    }
    InvalidateGrid();
    Key = 0;
  }
  if (Clear) {
    if (!FReadOnly && HasSheet())
      for (int R = S.Top; R <= S.Bottom; ++R)
        for (int C = S.Left; C <= S.Right; ++C) FTabruneImport->SetCellValue(R, C, TVariant());
    InvalidateGrid();
    Key = 0;
  }
  if (Key == Qt::Key_Escape) HideEditor();
}

void TTabruneGrid::MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) {
  FMouseIsDown = true;
  TTbrCustomGrid::MouseDown(Button, Shift, X, Y);
}

void TTabruneGrid::MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) {
  FMouseIsDown = false;
  TTbrCustomGrid::MouseUp(Button, Shift, X, Y);
}
