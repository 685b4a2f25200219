// Cell formats (XF), fonts (FONT) and number formats (FORMAT): what the
// library reads from them into TTbrFormat and TTbrFont, how new records are
// made from those descriptions, and the table of built-in number formats.
//
// Colours in TTbrFont and TTbrFormat are palette positions counted from 1
// (the record's colour index less 7), whatever the colour: the fixed colours
// of indices 0..7 are -7..0, the palette's 56 colours 1..56, the system's
// window text and window background colours (64, 65) 57 and 58, and
// "automatic" (0x7F in a cell format, 0x7FFF in a font) 120 and 0x7FF8.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "UTbrLocale.h"
#include "UXlsBaseRecordLists.h"

class TRecordClassTable;

// ---------------------------------------------------------------- descriptions

// Font styles, as bits of TTbrFont::Style (named apart from the toolkit's
// font styles, which code drawing cells uses beside them).
namespace TTbrFontStyle {
enum : std::uint8_t {
  Bold = 0x01,
  Italic = 0x02,
  StrikeOut = 0x04,
  Superscript = 0x08,
  Subscript = 0x10,
};
}  // namespace TTbrFontStyle

enum class TTbrUnderline : std::uint8_t { None, Single, Double, SingleAccounting, DoubleAccounting };

struct TTbrFont {
  std::u16string Name = u"Arial";
  int Size20 = 200;  // twips
  int ColorIndex = 1;
  std::uint8_t Style = 0;
  TTbrUnderline Underline = TTbrUnderline::None;
  int FontFamily = 0;
  int CharSet = 0;
  bool operator==(const TTbrFont&) const = default;
};

struct TTbrBorder {
  int Style = 0;  // line style, 0 none
  int ColorIndex = 1;
  bool operator==(const TTbrBorder&) const = default;
};

struct TTbrFormat {
  TTbrFont Font;
  TTbrBorder Left, Right, Top, Bottom, Diagonal;
  int DiagonalKind = 0;  // 1 down, 2 up, 3 both
  std::u16string Format;  // the number format
  int FillPattern = 1;    // 1 no fill
  int FillFgColor = 0;
  int FillBgColor = 0;
  int HAlignment = 0;  // 0 general, 1 left, 2 centre, 3 right, 4 fill, 5 justify, 6 centre across
  int VAlignment = 0;  // 0 top, 1 centre, 2 bottom, 3 justify
  bool Locked = true;
  bool Hidden = false;
  int Parent = 0;  // the XF's parent field (its index x 16)
  bool WrapText = false;
  bool ShrinkToFit = false;
  int Rotation = 0;
  int Indent = 0;
  bool operator==(const TTbrFormat&) const = default;
};

// The built-in number format of index 0..49 (empty for the general format
// and the unused indexes; 14 and 22 follow the locale's order of day, month
// and year); empty outside 0..49.
std::u16string GetBuiltInFormat(int Index, const LocaleSettings& Locale = CurrentLocale());

// ---------------------------------------------------------------- records

// FONT: height (0), options (2: 0x02 italic, 0x08 struck out), colour (4),
// weight (6), escapement (8), underline (10), family (11), character set
// (12), name with an 8-bit count (14).
class TFontRecord : public TBaseRecord {
public:
  TFontRecord(std::uint16_t Id, TRecordData Data);
  TBR_RECORD_CLONE(TFontRecord)
  static std::unique_ptr<TFontRecord> CreateFromFont(const TTbrFont& Font);
  TTbrFont GetFont() const;
};

// FORMAT: u16 format index, the text with a 16-bit count.
class TFormatRecord : public TBaseRecord {
public:
  TFormatRecord(std::uint16_t Id, TRecordData Data);
  TBR_RECORD_CLONE(TFormatRecord)
  static std::unique_ptr<TFormatRecord> CreateFromFormat(int Index, std::u16string_view Text);
  int FormatIndex() const { return GetWord(0); }
  std::u16string FormatText() const;
};

inline std::uint32_t FormatIndexKey(const TFormatRecord& R) { return static_cast<std::uint32_t>(R.FormatIndex()); }

class TFontRecordList : public TRecordListOf<TFontRecord> {
public:
  // The font of an XF's font index (index 4 does not exist: above it the
  // list position is one less); a position outside the list gives the first.
  TTbrFont GetFont(int FontIndex) const;
  // The font index of a byte-equal FONT, or of a new one added at the end.
  int AddFont(const TTbrFont& Font);
};

class TFormatRecordList : public TSortedRecordList<TFormatRecord, &FormatIndexKey> {
public:
  // The FORMAT record's text, else the built-in format, else empty.
  std::u16string GetFormat(int FormatIndex, const LocaleSettings& Locale = CurrentLocale());
  // The index of an equal format (FORMAT records first, then the built-in
  // ones), or of a new FORMAT record with the next free index (164 at least).
  int AddFormat(std::u16string_view Text, const LocaleSettings& Locale = CurrentLocale());
};

// XF: 20 bytes; see TXFRecord::GetFormat for the fields.
class TXFRecord : public TBaseRecord {
public:
  TXFRecord(std::uint16_t Id, TRecordData Data) : TBaseRecord(Id, std::move(Data), 20) {}
  TBR_RECORD_CLONE(TXFRecord)
  // A new XF of Format; its font and number format are added when missing.
  static std::unique_ptr<TXFRecord> CreateFromFormat(const TTbrFormat& Format, TFontRecordList& Fonts,
                                                      TFormatRecordList& Formats);
  int FontIndex() const { return GetWord(0); }
  int FormatIndex() const { return GetWord(2); }
  TTbrFormat GetFormat(const TFontRecordList& Fonts, TFormatRecordList& Formats,
                       const LocaleSettings& Locale = CurrentLocale()) const;
};

class TXFRecordList : public TRecordListOf<TXFRecord> {
public:
  // The position of a byte-equal XF, or -1.
  int FindXF(const TXFRecord& XF) const;
  // Which of the palette colours 1..Count any XF (or its font) uses; the
  // result has Count + 1 entries, entry 0 unused.
  std::vector<bool> UsedColors(int Count, const TFontRecordList& Fonts) const;
};

void RegisterXlsFormatRecordClasses(TRecordClassTable& Table);
