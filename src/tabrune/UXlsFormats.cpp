/*
 * Converts between the binary FONT, FORMAT and XF records and the TTbrFont and TTbrFormat
 * descriptions, and keeps the built-in number format table. Reading an XF goes through
 * TXFRecord::GetFormat, which resolves its font index through TFontRecordList and its format index
 * through TFormatRecordList, falling back to GetBuiltInFormat. Writing goes the other way:
 * TXFRecord::CreateFromFormat first reuses or appends a matching font and number format, then
 * stores the indices they return. Colours are palette positions on the description side and record
 * colour indices (position plus 7) on the record side. FONT and FORMAT records have their text
 * checked against the data when they are built.
 */
#include "UXlsFormats.h"

#include <algorithm>
#include <array>

#include "UTbrMessages.h"
#include "UXlsRecordLoader.h"

// ---------------------------------------------------------------- built-in number formats

namespace {

// Built once on first use and shared by every call. Indices without an entry hold the empty
// string, so index 0 and the gaps 5..8, 23..36 and 41..44 all read as empty.
const std::array<const char16_t*, 50>& BuiltInTable() {
  static const std::array<const char16_t*, 50> Table = [] {
    std::array<const char16_t*, 50> T{};
    T.fill(u"");
    T[1] = u"0";
    T[2] = u"0.00";
    T[3] = u"#,##0";
    T[4] = u"#,##0.00";
    T[9] = u"0%";
    T[10] = u"0.00%";
    T[11] = u"0.00E+00";
    T[12] = u"?/?";
    T[13] = u"# ?\?/??";  // (escaped: not a trigraph)
    T[14] = u"mm/dd/YYYY";
    T[15] = u"DD-MMM-YY";
    T[16] = u"DD-MMM";
    T[17] = u"MMM-YY";
    T[18] = u"h:mm AM/PM";
    T[19] = u"h:mm:ss AM/PM";
    T[20] = u"hh:mm";
    T[21] = u"hh:mm:ss";
    T[22] = u"mm/dd/YYYY hh:mm";
    T[37] = u"#,##0 _$;-#,##0 _$";
    T[38] = u"#,##0 _$;[Red]-#,##0 _$";
    T[39] = u"#,##0.00 _$;-#,##0.00 _$";
    T[40] = u"#,##0.00 _$;[Red]-#,##0.00 _$";
    T[45] = u"mm:ss";
    T[46] = u"[h]:mm:ss";
    T[47] = u"mm:ss,0";
    T[48] = u"##0.0E+0";
    T[49] = u"@";
    return T;
  }();
  return Table;
}

// The date part in the locale's order, or empty when its short date format
// names no day, month or year.
std::u16string LocaleDate(const LocaleSettings& Locale) {
  const std::u16string S(1, Locale.DateSeparator);
  // Only the first y, m or d in the short date format decides the order, joined by the locale's
  // date separator. For "d/M/yyyy" with '/', the first letter is d, giving "dd/mm/YYYY". A format
  // with none of those letters gives empty, and the caller then keeps the table's entry.
  for (char16_t C : Locale.ShortDateFormat) {
    switch (C) {
      case u'y':
      case u'Y':
        return u"YYYY" + S + u"mm" + S + u"dd";
      case u'm':
      case u'M':
        return u"mm" + S + u"dd" + S + u"YYYY";
      case u'd':
      case u'D':
        return u"dd" + S + u"mm" + S + u"YYYY";
      default:
        break;
    }
  }
  return {};
}

// A colour index of a record as a palette position, and back (a border's
// colour is written as a fixed colour, a palette colour or the window
// text's).
int ColorIndexToPalette(int Index) { return Index - 7; }

// Turns a palette position back into a 7-bit record index by adding 7. With Clamp, which the four
// side borders use, anything above 64 becomes 64: automatic (120) gives 127 and then 64, the
// window text colour. Palette position 1 gives 8 either way, and -7 gives 0.
std::uint32_t ColorIndexOf(int Color, bool Clamp) {
  int C = (Color + 7) & 0x7F;
  if (Clamp) C = std::min(C, 64);
  return static_cast<std::uint32_t>(C);
}

}  // namespace

std::u16string GetBuiltInFormat(int Index, const LocaleSettings& Locale) {
  // A negative or too large index gives empty, like the unused entries.
  if (Index < 0 || Index >= 50) return {};
  // Index 22 is the locale date plus " hh", the time separator and "mm". With ':' and a day-first
  // locale, that is "dd/mm/YYYY hh:mm". An empty locale date leaves both indices to the table.
  if (Index == 14 || Index == 22) {
    std::u16string Date = LocaleDate(Locale);
    if (!Date.empty()) return Index == 14 ? Date : Date + u" hh" + Locale.TimeSeparator + u"mm";
  }
  return BuiltInTable()[static_cast<std::size_t>(Index)];
}

// ---------------------------------------------------------------- FONT

namespace {
// The record's text must lie inside its data.
void RequireString(const TBaseRecord& R, bool CountIs16Bit, std::size_t Offset) {
  // StrByteSize is called only for its check. Any ETbrError it throws becomes an invalid-record
  // error naming this record's id, so text that runs past the data fails as the record is built,
  // not later when it is read.
  try {
    StrByteSize(CountIs16Bit, R.Data(), Offset);
  } catch (const ETbrError&) {
    TbrRaise(ErrInvalidRecordId, R.Id());
  }
}
}  // namespace

TFontRecord::TFontRecord(std::uint16_t Id, TRecordData Data) : TBaseRecord(Id, std::move(Data), 16) {
  // The name starts at 14 with an 8-bit count.
  RequireString(*this, false, 14);
}

std::unique_ptr<TFontRecord> TFontRecord::CreateFromFont(const TTbrFont& Font) {
  // The 14 fixed bytes start zeroed, so unset bits stay clear. The option word gets italic 0x02
  // and struck-out 0x08, the colour is the palette position plus 7, and bold is told by weight 700
  // against 400.
  TRecordData D(14, 0);
  ::SetWord(D, 0, static_cast<std::uint16_t>(Font.Size20));
  ::SetWord(D, 2,
            static_cast<std::uint16_t>(((Font.Style & TTbrFontStyle::Italic) ? 0x02 : 0) |
                                       ((Font.Style & TTbrFontStyle::StrikeOut) ? 0x08 : 0)));
  ::SetWord(D, 4, static_cast<std::uint16_t>(Font.ColorIndex + 7));
  ::SetWord(D, 6, (Font.Style & TTbrFontStyle::Bold) ? 700 : 400);
  ::SetWord(D, 8, (Font.Style & TTbrFontStyle::Subscript) ? 2 : (Font.Style & TTbrFontStyle::Superscript) ? 1 : 0);
  static constexpr std::uint8_t Underlines[] = {0, 1, 2, 0x21, 0x22};
  // Underlines maps TTbrUnderline's order (None, Single, Double, SingleAccounting,
  // DoubleAccounting) to the record's byte, the same codes GetFont reads back.
  D[10] = Underlines[static_cast<int>(Font.Underline)];
  D[11] = static_cast<std::uint8_t>(Font.FontFamily);
  D[12] = static_cast<std::uint8_t>(Font.CharSet);
  // Option bit 0 repeats what the weight says of bold; readers go by either.
  if (::GetWord(D, 6) >= 700) D[2] |= 0x01;
  // The name follows the fixed part with an 8-bit count, the layout the constructor checks at 14.
  std::vector<std::uint8_t> Name = BiffStringBytes(Font.Name, false);
  D.insert(D.end(), Name.begin(), Name.end());
  return std::make_unique<TFontRecord>(xlr::FONT, std::move(D));
}

TTbrFont TFontRecord::GetFont() const {
  TTbrFont F;
  // Reads back what CreateFromFont writes. Bold needs a weight of exactly 700, so a weight such as
  // 800 reads as not bold. Escapement 1 gives superscript and 2 gives subscript.
  ReadBiffString(false, Data(), 14, F.Name);
  F.Size20 = GetWord(0);
  F.ColorIndex = ColorIndexToPalette(GetWord(4));
  const int Options = GetWord(2);
  F.Style = 0;
  if (GetWord(6) == 700) F.Style |= TTbrFontStyle::Bold;
  if (Options & 0x02) F.Style |= TTbrFontStyle::Italic;
  if (Options & 0x08) F.Style |= TTbrFontStyle::StrikeOut;
  if (GetWord(8) == 1) F.Style |= TTbrFontStyle::Superscript;
  if (GetWord(8) == 2) F.Style |= TTbrFontStyle::Subscript;
  switch (GetByte(10)) {
    case 1: F.Underline = TTbrUnderline::Single; break;
    case 2: F.Underline = TTbrUnderline::Double; break;
    case 0x21: F.Underline = TTbrUnderline::SingleAccounting; break;
    case 0x22: F.Underline = TTbrUnderline::DoubleAccounting; break;
    default: F.Underline = TTbrUnderline::None; break;
  }
  F.FontFamily = GetByte(11);
  F.CharSet = GetByte(12);
  return F;
}

TTbrFont TFontRecordList::GetFont(int FontIndex) const {
  if (Count() == 0) return {};
  // Index 4 is skipped: FontIndex 3 reads position 3, and 5 reads position 4. A negative index
  // gives position 0, a position at or past the end also falls back to the first font, and an
  // empty list gives a default TTbrFont.
  std::size_t Pos = static_cast<std::size_t>(FontIndex >= 4 ? FontIndex - 1 : std::max(FontIndex, 0));
  if (Pos >= Count()) Pos = 0;
  return Items(Pos)->GetFont();
}

int TFontRecordList::AddFont(const TTbrFont& Font) {
  std::unique_ptr<TFontRecord> New = TFontRecord::CreateFromFont(Font);
  std::size_t Pos = 0;
  while (Pos < Count() && !std::ranges::equal(Items(Pos)->Data(), New->Data())) ++Pos;
  if (Pos == Count()) Add(std::move(New));
  // Positions from 4 on map to index position + 1, the inverse of GetFont: position 4 returns
  // index 5.
  return static_cast<int>(Pos < 4 ? Pos : Pos + 1);
}

// ---------------------------------------------------------------- FORMAT

TFormatRecord::TFormatRecord(std::uint16_t Id, TRecordData Data) : TBaseRecord(Id, std::move(Data), 5) {
  // The text starts at 2 with a 16-bit count.
  RequireString(*this, true, 2);
}

std::unique_ptr<TFormatRecord> TFormatRecord::CreateFromFormat(int Index, std::u16string_view Text) {
  TRecordData D(2, 0);
  ::SetWord(D, 0, static_cast<std::uint16_t>(Index));
  std::vector<std::uint8_t> S = BiffStringBytes(Text, true);
  D.insert(D.end(), S.begin(), S.end());
  return std::make_unique<TFormatRecord>(xlr::FORMAT, std::move(D));
}

std::u16string TFormatRecord::FormatText() const {
  std::u16string Text;
  ReadBiffString(true, Data(), 2, Text);
  return Text;
}

std::u16string TFormatRecordList::GetFormat(int FormatIndex, const LocaleSettings& Locale) {
  std::size_t Index;
  // A FORMAT record with this index wins over a built-in one. A negative index skips the search,
  // and GetBuiltInFormat returns empty for it.
  if (FormatIndex >= 0 && Find(static_cast<std::uint32_t>(FormatIndex), Index)) return Items(Index)->FormatText();
  return GetBuiltInFormat(FormatIndex, Locale);
}

int TFormatRecordList::AddFormat(std::u16string_view Text, const LocaleSettings& Locale) {
  int Highest = -1;
  for (std::size_t i = 0; i < Count(); ++i) {
    // FORMAT records are searched first, returning the first with equal text while tracking the
    // highest index in use.
    if (Items(i)->FormatText() == Text) return Items(i)->FormatIndex();
    Highest = std::max(Highest, Items(i)->FormatIndex());
  }
  // The built-ins are compared in the locale's form, so indices 14 and 22 match only the locale's
  // date order. The empty text matches index 0 here unless a FORMAT record holds it.
  for (int i = 0; i < 50; ++i)
    if (GetBuiltInFormat(i, Locale) == Text) return i;
  // New indices start at 164 and otherwise go one past the highest: with records at 164 and 170,
  // the next is 171. Past 0xFFFF the index cannot fit the record's u16 field, so ErrTooManyEntries
  // is raised instead.
  int Index = std::max(Highest + 1, 164);
  if (Index > 0xFFFF) TbrRaise(ErrTooManyEntries, Index, 0xFFFF);
  Add(TFormatRecord::CreateFromFormat(Index, Text));
  return Index;
}

// ---------------------------------------------------------------- XF

TTbrFormat TXFRecord::GetFormat(const TFontRecordList& Fonts, TFormatRecordList& Formats,
                                const LocaleSettings& Locale) const {
  TTbrFormat F;
  F.Font = Fonts.GetFont(FontIndex());
  F.Format = Formats.GetFormat(FormatIndex(), Locale);
  // Word 4 holds locked (bit 0), hidden (bit 1) and the parent in its top twelve bits. The parent
  // is kept masked, so it stays 16 times the parent's index.
  const int Protection = GetWord(4);
  F.Locked = (Protection & 0x01) != 0;
  F.Hidden = (Protection & 0x02) != 0;
  F.Parent = Protection & 0xFFF0;
  // Byte 6 holds horizontal alignment (bits 0-2), wrap (bit 3) and vertical alignment (bits 4-6).
  // Byte 7 is the rotation, byte 8 the indent (low nibble) and shrink to fit (bit 4), and bytes 10
  // and 11 the four side border styles, a nibble each.
  const int Align = GetByte(6);
  F.HAlignment = Align & 0x07;
  F.WrapText = (Align & 0x08) != 0;
  F.VAlignment = (Align >> 4) & 0x07;
  F.Rotation = GetByte(7);
  F.Indent = GetByte(8) & 0x0F;
  F.ShrinkToFit = (GetByte(8) & 0x10) != 0;
  F.Left.Style = GetByte(10) & 0x0F;
  F.Right.Style = GetByte(10) >> 4;
  F.Top.Style = GetByte(11) & 0x0F;
  F.Bottom.Style = GetByte(11) >> 4;
  // Word 12 holds the left and right colours, plus the diagonal kind in bits 14-15. The long word
  // at 14 holds the top, bottom and diagonal colours, the diagonal style (bits 21-24) and the fill
  // pattern (bits 26-31). Word 18 holds the fill foreground and background colours.
  const std::uint32_t W12 = GetWord(12);
  const std::uint32_t L14 = GetLongWord(14);
  const std::uint32_t W18 = GetWord(18);
  // Colours are 7 bits each. A border without a line has no colour to
  // show: one below the palette reads as the palette's first.
  auto Color = [](std::uint32_t Bits, int Shift) {
    return ColorIndexToPalette(static_cast<int>((Bits >> Shift) & 0x7F));
  };
  auto BorderColor = [&](const TTbrBorder& B, std::uint32_t Bits, int Shift) {
    const int C = Color(Bits, Shift);
    // A left border with no style and colour index 0 gives palette position -7, which reads as 1.
    // With a style set, it stays -7.
    return B.Style == 0 && C < 1 ? 1 : C;
  };
  // Every border style, this one and the sides' above, is read before its colour, because
  // BorderColor looks at the style.
  F.Diagonal.Style = static_cast<int>((L14 >> 21) & 0x0F);
  F.Left.ColorIndex = BorderColor(F.Left, W12, 0);
  F.Right.ColorIndex = BorderColor(F.Right, W12, 7);
  F.DiagonalKind = static_cast<int>(W12 >> 14);
  F.Top.ColorIndex = BorderColor(F.Top, L14, 0);
  F.Bottom.ColorIndex = BorderColor(F.Bottom, L14, 7);
  F.Diagonal.ColorIndex = BorderColor(F.Diagonal, L14, 14);
  // The pattern is stored less one, so a stored 0 reads as 1, no fill.
  F.FillPattern = static_cast<int>(L14 >> 26) + 1;
  F.FillFgColor = Color(W18, 0);
  F.FillBgColor = Color(W18, 7);
  return F;
}

std::unique_ptr<TXFRecord> TXFRecord::CreateFromFormat(const TTbrFormat& F, TFontRecordList& Fonts,
                                                       TFormatRecordList& Formats) {
  // AddFont and AddFormat may append records, so building an XF can change Fonts and Formats. The
  // number format is matched in the current locale's form.
  TRecordData D(20, 0);
  ::SetWord(D, 0, static_cast<std::uint16_t>(Fonts.AddFont(F.Font)));
  ::SetWord(D, 2, static_cast<std::uint16_t>(Formats.AddFormat(F.Format)));
  ::SetWord(D, 4, static_cast<std::uint16_t>((F.Locked ? 1 : 0) | (F.Hidden ? 2 : 0)));
  ::SetWord(D, 6, static_cast<std::uint16_t>((F.HAlignment & 7) + 8 * (F.WrapText ? 1 : 0) + 16 * (F.VAlignment & 7) +
                                           256 * (F.Rotation & 0xFF)));
  ::SetWord(D, 8, static_cast<std::uint16_t>((F.Indent & 0x0F) + 16 * (F.ShrinkToFit ? 1 : 0) + 0xFC00));
  // Styles are masked to a nibble. Colours go through ColorIndexOf, clamped for the four sides but
  // not for the diagonal or the fill, and the fill pattern is stored less one, the layout
  // GetFormat reads.
  D[10] = static_cast<std::uint8_t>((F.Left.Style & 0x0F) | (F.Right.Style & 0x0F) << 4);
  D[11] = static_cast<std::uint8_t>((F.Top.Style & 0x0F) | (F.Bottom.Style & 0x0F) << 4);
  ::SetWord(D, 12, static_cast<std::uint16_t>(ColorIndexOf(F.Left.ColorIndex, true) | ColorIndexOf(F.Right.ColorIndex, true) << 7 |
                                            static_cast<std::uint32_t>(F.DiagonalKind & 3) << 14));
  ::SetLongWord(D, 14, ColorIndexOf(F.Top.ColorIndex, true) | ColorIndexOf(F.Bottom.ColorIndex, true) << 7 |
                         ColorIndexOf(F.Diagonal.ColorIndex, false) << 14 |
                         static_cast<std::uint32_t>(F.Diagonal.Style & 0x0F) << 21 |
                         static_cast<std::uint32_t>((F.FillPattern - 1) & 0x3F) << 26);
  ::SetWord(D, 18, static_cast<std::uint16_t>(ColorIndexOf(F.FillFgColor, false) | ColorIndexOf(F.FillBgColor, false) << 7));
  return std::make_unique<TXFRecord>(xlr::XF, std::move(D));
}

// A linear search comparing whole records byte by byte; the first equal XF wins.
int TXFRecordList::FindXF(const TXFRecord& XF) const {
  for (std::size_t i = 0; i < Count(); ++i)
    if (std::ranges::equal(Items(i)->Data(), XF.Data())) return static_cast<int>(i);
  return -1;
}

std::vector<bool> TXFRecordList::UsedColors(int Count, const TFontRecordList& Fonts) const {
  // Sized Count + 1 so a palette position indexes it directly. A negative Count gives a single
  // unused entry.
  std::vector<bool> Used(static_cast<std::size_t>(std::max(Count, 0)) + 1, false);
  auto Mark = [&](int Color) {
    if (Color >= 1 && Color <= Count) Used[static_cast<std::size_t>(Color)] = true;
  };
  // With an empty format list, GetFormat takes the number format from the built-ins only. Only
  // colours are read here, so the format does not matter.
  TFormatRecordList NoFormats;
  // Count is qualified because the parameter named Count hides the list's member.
  for (std::size_t i = 0; i < TRecordListOf<TXFRecord>::Count(); ++i) {
    const TXFRecord& XF = *Items(i);
    TTbrFormat F = XF.GetFormat(Fonts, NoFormats);
    // Mark ignores colours outside 1..Count, such as the fixed colours, window text or automatic.
    for (const TTbrBorder* B : {&F.Left, &F.Right, &F.Top, &F.Bottom, &F.Diagonal}) Mark(B->ColorIndex);
    Mark(F.FillFgColor);
    Mark(F.FillBgColor);
    Mark(F.Font.ColorIndex);
  }
  return Used;
}

void RegisterXlsFormatRecordClasses(TRecordClassTable& Table) {
  // Maps each record id to its class so the loader builds these types.
  Table.Register<TXFRecord>(xlr::XF);
  Table.Register<TFontRecord>(xlr::FONT);
  Table.Register<TFormatRecord>(xlr::FORMAT);
}
