/*
 * A scrolling hex viewer over a byte span the caller owns. Each line shows an optional address, up
 * to 32 bytes as hex digits and, optionally, their characters. SetAddress only views the span, so
 * the bytes must outlive their display, and SetDataSize then limits how many of them count.
 * CalcLayout derives bytes per line, visible lines and line count from font metrics and viewport
 * size, and AdjustScrollBar fits the bar to them; changes of font, size, data size or columns run
 * both in that order. FTopLine tracks the scroll bar's value; keys and clicks move FCurrentLine.
 */
#include "HexDump.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::int32_t MaxBytesPerLine = 32;
constexpr char HexDigits[] = "0123456789ABCDEF";

// Only space, comma, period, slash, question mark, digits and ASCII letters show as themselves;
// every other byte, other punctuation included, shows as a dot.
char CharOf(std::uint8_t B) {
  if (B == ' ' || B == ',' || B == '.' || B == '/' || B == '?') return static_cast<char>(B);
  if ((B >= '0' && B <= '9') || (B >= 'A' && B <= 'Z') || (B >= 'a' && B <= 'z')) return static_cast<char>(B);
  return '.';
}

}  // namespace

THexDump::THexDump(QWidget* Parent) : QAbstractScrollArea(Parent) {
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::ClickFocus);
  // paintEvent fills its dirty area itself, so Qt's own background fill would be wasted work.
  viewport()->setAutoFillBackground(false);
  SetBorder(bsSingle);
  FontChanged();
}

THexDump::~THexDump() = default;

// ---------------------------------------------------------------- data

void THexDump::SetAddress(std::span<const std::uint8_t> Data) {
  FAddress = Data;
  // A span with a null pointer means no data; keys and clicks then leave the current line alone.
  FHasData = Data.data() != nullptr;
  FTopLine = 0;
  FCurrentLine = 0;
  verticalScrollBar()->setValue(0);
  // Until SetDataSize, no more bytes are shown than the new block holds.
  if (FDataSize > static_cast<std::int64_t>(Data.size())) {
    // Example: FDataSize 4096 with a new 512-byte block becomes 512.
    FDataSize = static_cast<std::int32_t>(Data.size());
    CalcLayout();
    AdjustScrollBar();
  }
  viewport()->update();
}

void THexDump::SetDataSize(std::int32_t N) {
  const auto Available = static_cast<std::int64_t>(FAddress.size());
  // Clamped to the span already set, so SetAddress must come first. N 1000 on a 600-byte span
  // gives 600; a negative N gives 0.
  FDataSize = static_cast<std::int32_t>(std::clamp<std::int64_t>(N, 0, Available));
  CalcLayout();
  viewport()->update();
  AdjustScrollBar();
}

std::span<const std::uint8_t> THexDump::LineBytes(std::int32_t Line) const {
  if (Line < 0 || Line >= FLineCount) return {};
  const std::int64_t First = static_cast<std::int64_t>(Line) * FBytesPerLine;
  const std::int64_t Count = std::min<std::int64_t>(FBytesPerLine, FDataSize - First);
  if (Count <= 0) return {};
  return FAddress.subspan(static_cast<std::size_t>(First), static_cast<std::size_t>(Count));
}

std::string THexDump::LineAddr(std::int32_t Line) const {
  if (Line < 0 || Line >= FLineCount) return std::string();
  return HexAddrText(static_cast<std::uint32_t>(Line) * static_cast<std::uint32_t>(FBytesPerLine));
}

std::string THexDump::LineData(std::int32_t Line) const { return HexDataText(LineBytes(Line)); }

std::string THexDump::LineChars(std::int32_t Line) const { return HexCharsText(LineBytes(Line)); }

std::string HexAddrText(std::uint32_t Offset) {
  char Buf[16];
  std::snprintf(Buf, sizeof Buf, "%08X:", static_cast<unsigned>(Offset));
  return Buf;
}

std::string HexDataText(std::span<const std::uint8_t> Bytes) {
  std::string Text;
  for (std::uint8_t B : Bytes) {
    // Tab-separated, so each byte after the first takes three characters of text; paintEvent
    // relies on that stride to pick out the pairs.
    if (!Text.empty()) Text += '\t';
    Text += HexDigits[B >> 4];
    Text += HexDigits[B & 0x0F];
  }
  return Text;
}

std::string HexCharsText(std::span<const std::uint8_t> Bytes) {
  std::string Text;
  for (std::uint8_t B : Bytes) Text += CharOf(B);
  return Text;
}

// ---------------------------------------------------------------- geometry

void THexDump::FontChanged() {
  const QFontMetrics M(font());
  // One pixel of spacing is added each way. The width of 'D' stands for every glyph because the
  // chosen font has even advances.
  FItemHeight = M.height() + 2;
  FItemWidth = M.horizontalAdvance(QLatin1Char('D')) + 1;
  CalcLayout();
  AdjustScrollBar();
}

void THexDump::CalcLayout() {
  if (FItemHeight < 1 || FItemWidth < 1) return;
  // The +1 counts a partly shown line at the bottom: a 100-pixel viewport with 18-pixel items
  // gives 5 + 1 = 6.
  FVisibleLines = viewport()->height() / FItemHeight + 1;
  std::int32_t W = viewport()->width() / FItemWidth;
  if (FShowAddress) W -= 8;
  // A byte takes three cells as hex and one more as a character, hence division by 4 or 3, kept
  // between 1 and 32. Example: 80 cells less 8 is 72, giving 18 bytes with characters.
  FBytesPerLine = std::clamp(FShowCharacters ? W / 4 : W / 3, 1, MaxBytesPerLine);
  // Rounds up so a partial last line counts: 600 bytes at 18 per line give 33 + 1 = 34 lines.
  FLineCount = FDataSize / FBytesPerLine + (FDataSize % FBytesPerLine > 0 ? 1 : 0);
}

void THexDump::AdjustScrollBar() {
  QScrollBar* Bar = verticalScrollBar();
  Bar->setRange(0, std::max(0, FLineCount - 1));
  Bar->setSingleStep(1);
  // One less than FVisibleLines, which includes the partly shown bottom line.
  Bar->setPageStep(std::max(1, FVisibleLines - 1));
  // Fewer lines than before may have moved the bar; the top line follows it.
  if (Bar->value() != FTopLine) SetTopLine(Bar->value());
}

void THexDump::resizeEvent(QResizeEvent* Event) {
  QAbstractScrollArea::resizeEvent(Event);
  CalcLayout();
  AdjustScrollBar();
}

void THexDump::changeEvent(QEvent* Event) {
  QAbstractScrollArea::changeEvent(Event);
  // Only a font change needs re-measuring; other change events keep the base handling alone.
  if (Event->type() == QEvent::FontChange) {
    FontChanged();
    viewport()->update();
  }
}

// ---------------------------------------------------------------- lines

void THexDump::SetTopLine(std::int32_t N) {
  // The last line may reach the top; with no lines the top stays 0.
  N = std::clamp(N, 0, std::max(0, FLineCount - 1));
  if (N == FTopLine) return;
  const std::int32_t Delta = N - FTopLine;
  FTopLine = N;
  // FTopLine is updated first because setValue makes Qt call scrollContentsBy, which re-enters
  // here and then returns at the equality check.
  verticalScrollBar()->setValue(N);
  RepaintAfterScroll(Delta);
}

void THexDump::scrollContentsBy(int, int) { SetTopLine(verticalScrollBar()->value()); }

void THexDump::RepaintAfterScroll(std::int32_t Delta) {
  // A one-line move shifts the existing pixels and repaints only the exposed row; longer jumps
  // repaint the whole viewport.
  if (std::abs(Delta) == 1)
    viewport()->scroll(0, -Delta * FItemHeight);
  else
    viewport()->update();
}

void THexDump::InvalidateLine(std::int32_t Line) {
  const std::int32_t Row = Line - FTopLine;
  if (Row < 0 || Row >= FVisibleLines) return;
  viewport()->update(QRect(0, Row * FItemHeight, viewport()->width(), FItemHeight));
}

void THexDump::SetCurrentLine(std::int32_t N) {
  if (N == FCurrentLine) return;
  InvalidateLine(FCurrentLine);
  FCurrentLine = std::clamp(N, 0, std::max(0, FLineCount - 1));
  InvalidateLine(FCurrentLine);
  ScrollIntoView();
}

void THexDump::ScrollIntoView() {
  if (FCurrentLine < FTopLine)
    SetTopLine(FCurrentLine);
  else if (FCurrentLine >= FTopLine + FVisibleLines - 1)
    SetTopLine(FCurrentLine - std::max(0, FVisibleLines - 2));
}

// ---------------------------------------------------------------- input

void THexDump::keyPressEvent(QKeyEvent* Event) {
  std::int32_t Target = FCurrentLine;
  switch (Event->key()) {
    case Qt::Key_PageUp: Target = FCurrentLine - FVisibleLines; break;
    case Qt::Key_PageDown: Target = FCurrentLine + FVisibleLines; break;
    case Qt::Key_End: Target = FLineCount - 1; break;
    case Qt::Key_Home: Target = 0; break;
    case Qt::Key_Up: Target = FCurrentLine - 1; break;
    case Qt::Key_Down: Target = FCurrentLine + 1; break;
    default: QAbstractScrollArea::keyPressEvent(Event); return;
  }
  Event->accept();
  // Keys are accepted even without data, but then move nothing; out-of-range targets are clamped
  // by SetCurrentLine.
  if (FHasData) SetCurrentLine(Target);
}

void THexDump::mousePressEvent(QMouseEvent* Event) {
  QAbstractScrollArea::mousePressEvent(Event);
  if (!hasFocus()) setFocus(Qt::MouseFocusReason);
  if (Event->button() == Qt::LeftButton && FHasData && FItemHeight > 0)
    SetCurrentLine(static_cast<std::int32_t>(Event->position().y()) / FItemHeight + FTopLine);
  Event->accept();
}

// ---------------------------------------------------------------- properties

void THexDump::SetShowAddress(bool Value) {
  if (Value == FShowAddress) return;
  FShowAddress = Value;
  CalcLayout();
  AdjustScrollBar();
  viewport()->update();
}

void THexDump::SetShowCharacters(bool Value) {
  if (Value == FShowCharacters) return;
  FShowCharacters = Value;
  CalcLayout();
  AdjustScrollBar();
  viewport()->update();
}

void THexDump::SetBorder(TBorderStyle Value) {
  FBorder = Value;
  setFrameStyle(Value == bsSingle ? (QFrame::Box | QFrame::Plain) : QFrame::NoFrame);
}

void THexDump::SetColor(const QColor& Value) {
  FColor = Value;
  viewport()->update();
}

void THexDump::SetAddressColor(const QColor& Value) {
  FAddressColor = Value;
  viewport()->update();
}

void THexDump::SetHexDataColor(const QColor& Value) {
  FHexDataColor = Value;
  viewport()->update();
}

void THexDump::SetAnsiCharColor(const QColor& Value) {
  FAnsiCharColor = Value;
  viewport()->update();
}

// ---------------------------------------------------------------- painting

void THexDump::paintEvent(QPaintEvent* Event) {
  QPainter P(viewport());
  P.setFont(font());
  const QRect Dirty = Event->rect();
  const int ClientWidth = viewport()->width();
  P.fillRect(Dirty, FColor);
  if (FItemHeight < 1) return;

  const QFontMetrics M(font());
  const int Baseline = 1 + M.ascent();
  // Ten cells hold the eight digits and colon of HexAddrText plus a gap.
  const int AddrWidth = FShowAddress ? 10 * FItemWidth : 0;
  const int HexLeft = 1 + AddrWidth;
  const int HexStep = 3 * FItemWidth;
  // Placed after three cells for every byte of a full line, so the character column stays aligned
  // on a short last line too.
  const int CharLeft = 3 * FBytesPerLine * FItemWidth + AddrWidth;

  for (std::int32_t Row = 0; Row < FVisibleLines; ++Row) {
    const QRect RowRect(1, Row * FItemHeight, ClientWidth - 1, FItemHeight);
    if (!RowRect.intersects(Dirty)) continue;
    const std::int32_t Line = FTopLine + Row;
    if (Line < 0 || Line >= FLineCount) continue;  // the background is already there
    const int Y = RowRect.top() + Baseline;

    if (FShowAddress) {
      P.save();
      // Clipping keeps the address from running into the hex column.
      P.setClipRect(QRect(1, RowRect.top(), AddrWidth, FItemHeight));
      P.setPen(FAddressColor);
      P.drawText(1, Y, QString::fromLatin1(LineAddr(Line)));
      P.restore();
    }

    // Two digits per byte at tab stops of three characters from the hex column's left edge.
    const std::string Hex = LineData(Line);
    P.setPen(FHexDataColor);
    // Stepping by 3 skips each pair and its tab. Each pair is drawn at its own cell position, so
    // glyph widths cannot make the columns drift.
    for (std::size_t i = 0, Col = 0; i < Hex.size(); i += 3, ++Col)
      P.drawText(HexLeft + static_cast<int>(Col) * HexStep, Y, QString::fromLatin1(Hex.substr(i, 2)));

    if (FShowCharacters) {
      const std::string Chars = LineChars(Line);
      P.save();
      // The clip width is held at zero or more, for when the column starts past the right edge.
      P.setClipRect(QRect(CharLeft, RowRect.top(), std::max(0, ClientWidth - CharLeft), FItemHeight));
      P.setPen(FAnsiCharColor);
      P.drawText(CharLeft, Y, QString::fromLatin1(Chars));
      P.restore();
    }
  }
}

// ---------------------------------------------------------------- creation

bool HasEvenAdvances(const QFont& Font) {
  const QFontMetrics M(Font);
  // 'W' is the reference width; any listed glyph that measures differently rejects the font.
  const int Width = M.horizontalAdvance(QLatin1Char('W'));
  if (Width <= 0) return false;
  for (char C : {'i', 'l', '.', ' ', 'M', '0', 'D', ':'})
    if (M.horizontalAdvance(QLatin1Char(C)) != Width) return false;
  return true;
}

QFont HexDumpFont() {
  // Whether the font database calls a family fixed-pitch depends on what
  // fontconfig was told; what counts is that the glyphs measure alike.
  const QFont System = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  if (HasEvenAdvances(System)) return System;
  auto InFamily = [&System](const QString& Family) {
    QFont F(System);
    F.setFamily(Family);
    return F;
  };
  // Named monospace families come first, then any family the database calls fixed-pitch, then
  // every family; the first that measures even wins.
  for (const char* Family : {"DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono", "Noto Mono", "Courier New",
                             "Nimbus Mono PS", "FreeMono", "monospace"}) {
    const QFont F = InFamily(QString::fromLatin1(Family));
    if (HasEvenAdvances(F)) return F;
  }
  const QStringList Families = QFontDatabase::families();
  for (const QString& Family : Families)
    if (QFontDatabase::isFixedPitch(Family) && HasEvenAdvances(InFamily(Family))) return InFamily(Family);
  for (const QString& Family : Families)
    if (HasEvenAdvances(InFamily(Family))) return InFamily(Family);
  return System;  // no family on this machine has one width: the columns are as close as they get
}

THexDump* CreateHexDump(QWidget* Parent) {
  auto* Dump = new THexDump(Parent);
  Dump->setObjectName("HexDump");
  // Setting the font sends a FontChange event, which re-measures the items through changeEvent.
  Dump->setFont(HexDumpFont());
  Dump->SetShowCharacters(true);
  // Without a parent the widget is returned unplaced, and the caller owns it.
  if (Parent) {
    QLayout* L = Parent->layout();
    // A parent without a layout gets a margin-free vertical one so the dump fills it; an existing
    // layout is reused as it is.
    if (!L) {
      L = new QVBoxLayout(Parent);
      L->setContentsMargins(0, 0, 0, 0);
    }
    L->addWidget(Dump);
  }
  return Dump;
}
