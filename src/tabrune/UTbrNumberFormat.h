// A cell value shown through the number format of its cell: the text the
// grid paints and the clipboard and delimited-text writers put out, with the
// colour a format section may name.
//
// A format has up to four sections separated by ";" (positive; negative;
// zero; text). The negative section shows the value without its sign, a
// section of General alone too ("0.00;General" shows -5.5 as 5.5).
// Conditions ("[>999]", "[<=0]", "[<>1]", ...) at the start of a number
// section choose it by the value instead, each section without one taking
// the values its place implies. A negative value loses its minus sign where
// the sections tried say it shows as its magnitude ("[>0]"Profit";"Loss""
// shows -5 as Loss) and keeps it elsewhere ("0;[<-5]"low";"mid"" shows -3
// as -mid). A section holding a bracketed "[$-F800]" or "[$-F400]" outside
// quotes shows the value it is given as the system's long date or long time.
// A section is read left to right: a colour name in brackets at
// its start, other brackets ("[$sym-lcid]" gives the symbol, "[h]", "[m]",
// "[s]" elapsed time, anything else is dropped), literals (quoted text, "\x",
// "*x", "_x" as a space, and the characters  !$&'()<=>^{}~ and all beyond
// ASCII, such as "€"), date and time codes (d, m, y, h, n, s, AM/PM, A/P,
// c, t; m is the minute after an hour or before a second), and digit
// placeholders (0 #, "." "," "%" and E+/E- exponents; every "%" neither
// quoted nor escaped multiplies by 100, apart from the digits too, as in
// "0 %", save in scientific notation, which no "%" or "," scales). A
// number's text takes no date or time from its value: beside digit
// placeholders a lone c is a letter ("0.0 °C") and ":" and "/" show as
// written, while any other date or time code, or a "/" between them (a
// fraction), makes the section show the value's plain text, as does
// anything else a section holds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "UTbrLocale.h"
#include "UTbrVariant.h"

// Colours a section can name, as 0x00BBGGRR.
inline constexpr int FormatColorBlack = 0x000000;
inline constexpr int FormatColorRed = 0x0000FF;

// The most UTF-16 units a cell's text holds: what a format adds to a value
// is cut there (before a surrogate pair that would not fit whole); a text
// value itself always shows whole.
inline constexpr std::size_t MaxShownText = 32767;

// Value shown with Format. Color keeps its value unless the chosen section
// names one. Date1904: serial numbers count from 1 January 1904 (dates move;
// elapsed times such as [h]:mm count the value itself either way).
std::u16string XlsFormatValue(const TVariant& Value, std::u16string_view Format, int& Color, bool Date1904 = false,
                              const LocaleSettings& Locale = CurrentLocale());
// The same, telling whether the section used date parts (d, y, c, a month)
// and time parts (h, n, s, a minute, elapsed time).
std::u16string XlsFormatValue(const TVariant& Value, std::u16string_view Format, int& Color, bool& HasDate,
                              bool& HasTime, bool Date1904 = false, const LocaleSettings& Locale = CurrentLocale());
// The same, telling also whether the text is a number's plain text
// (ValueToText): the value's, where the format is empty or General or the
// section chosen is one the renderer does not apply; its magnitude's,
// without the minus sign, where a negative section is General alone.
std::u16string XlsFormatValue(const TVariant& Value, std::u16string_view Format, int& Color, bool& HasDate,
                              bool& HasTime, bool& IsPlain, bool Date1904, const LocaleSettings& Locale);
