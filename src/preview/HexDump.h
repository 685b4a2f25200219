// The hex viewer: a scrollable read-only control that shows a block of
// bytes as lines of an offset column, a hexadecimal column and a character
// column in a fixed-pitch font.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>

#include <cstdint>
#include <span>
#include <string>

#include "Classes.h"

class THexDump : public QAbstractScrollArea {
  Q_OBJECT

public:
  enum TBorderStyle { bsNone, bsSingle };

  explicit THexDump(QWidget* Parent = nullptr);
  ~THexDump() override;

  // The control's own copy of the data; the preview fills it, then calls
  // SetAddress with its bytes and SetDataSize with their number.
  TMemoryStream& Stream() { return FStream; }

  // The bytes shown. HasData is set when they have an address; new data
  // starts again at the first line.
  void SetAddress(std::span<const std::uint8_t> Data);
  // The number of bytes shown, at most as many as SetAddress gave.
  void SetDataSize(std::int32_t N);
  void SetTopLine(std::int32_t N);
  void SetCurrentLine(std::int32_t N);
  void ScrollIntoView();

  // The three texts of a line; empty for a line that does not exist.
  // The offset as eight upper-case hex digits and a colon.
  std::string LineAddr(std::int32_t Line) const;
  // Two upper-case hex digits per byte, a tab between two bytes.
  std::string LineData(std::int32_t Line) const;
  // One character per byte: letters, digits, blank and , . / ? as they are, "." for the rest.
  std::string LineChars(std::int32_t Line) const;

  bool HasData() const { return FHasData; }
  std::int32_t DataSize() const { return FDataSize; }
  std::int32_t TopLine() const { return FTopLine; }
  std::int32_t CurrentLine() const { return FCurrentLine; }
  std::int32_t VisibleLines() const { return FVisibleLines; }
  std::int32_t LineCount() const { return FLineCount; }
  std::int32_t BytesPerLine() const { return FBytesPerLine; }
  std::int32_t ItemHeight() const { return FItemHeight; }
  std::int32_t ItemWidth() const { return FItemWidth; }

  bool ShowAddress() const { return FShowAddress; }
  void SetShowAddress(bool Value);
  bool ShowCharacters() const { return FShowCharacters; }
  void SetShowCharacters(bool Value);
  TBorderStyle Border() const { return FBorder; }
  void SetBorder(TBorderStyle Value);
  QColor Color() const { return FColor; }
  void SetColor(const QColor& Value);
  QColor AddressColor() const { return FAddressColor; }
  void SetAddressColor(const QColor& Value);
  QColor HexDataColor() const { return FHexDataColor; }
  void SetHexDataColor(const QColor& Value);
  QColor AnsiCharColor() const { return FAnsiCharColor; }
  void SetAnsiCharColor(const QColor& Value);

protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void scrollContentsBy(int Dx, int Dy) override;

private:
  void FontChanged();
  void CalcLayout();
  void AdjustScrollBar();
  void RepaintAfterScroll(std::int32_t Delta);
  void InvalidateLine(std::int32_t Line);
  // The bytes of a line and their number (0 for a line that does not exist).
  std::span<const std::uint8_t> LineBytes(std::int32_t Line) const;

  TMemoryStream FStream;
  std::span<const std::uint8_t> FAddress;
  bool FHasData = false;
  std::int32_t FDataSize = 0;
  std::int32_t FTopLine = 0;
  std::int32_t FCurrentLine = 0;
  std::int32_t FVisibleLines = 0;
  std::int32_t FLineCount = 0;
  std::int32_t FBytesPerLine = 1;
  std::int32_t FItemHeight = 0;
  std::int32_t FItemWidth = 0;
  QColor FColor = Qt::white;
  QColor FAddressColor = Qt::black;
  QColor FHexDataColor = Qt::black;
  QColor FAnsiCharColor = Qt::black;
  bool FShowAddress = true;
  bool FShowCharacters = true;
  TBorderStyle FBorder = bsSingle;
};

// The three texts of a line of bytes, as the viewer draws them: the offset
// as eight upper-case hex digits and a colon; two upper-case hex digits per
// byte with a tab between two bytes; one character per byte (letters,
// digits, blank and , . / ? as they are, "." for the rest).
std::string HexAddrText(std::uint32_t Offset);
std::string HexDataText(std::span<const std::uint8_t> Bytes);
std::string HexCharsText(std::span<const std::uint8_t> Bytes);

// Whether narrow and wide characters of Font have one advance.
bool HasEvenAdvances(const QFont& Font);
// The viewer's font: the system's fixed-width font when its glyphs measure
// alike, else the first family on the machine whose glyphs do.
QFont HexDumpFont();

// A hex viewer placed on Parent and filling it, in the system's fixed-width font.
THexDump* CreateHexDump(QWidget* Parent);
