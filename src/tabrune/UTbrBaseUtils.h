// Byte-level helpers of the spreadsheet reader: little-endian fields in a
// record's data, range-checked counters, BIFF8 strings (in one data block and
// across a record's CONTINUE chain), and a few text helpers shared by the
// number formatter and the cell editor.
//
// Every read checks its bounds: a field or string that does not lie inside
// the data fails with "Error reading record"; counters fail with "Too many
// entries for this kind of record (%d out of a maximum of %d)" and leave the
// field unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "LEReader.h"
#include "SysUtils.h"
#include "UTbrLocale.h"

class TBaseRecord;

using TConstBytes = std::span<const std::uint8_t>;
using TMutableBytes = std::span<std::uint8_t>;

// ---------------------------------------------------------------- fields

// (Inline: every cell's fields are read through them while a workbook loads.)
[[noreturn]] void RaiseReadingRecord();
inline std::uint64_t ReadField(TConstBytes Data, std::size_t Offset, std::size_t Bytes) {
  const TLEReader R(Data);
  if (!R.Has(Offset, Bytes)) RaiseReadingRecord();
  return R.Unsigned(Offset, Bytes);
}
inline std::uint8_t GetByte(TConstBytes Data, std::size_t Offset) {
  return static_cast<std::uint8_t>(ReadField(Data, Offset, 1));
}
inline std::uint16_t GetWord(TConstBytes Data, std::size_t Offset) {
  return static_cast<std::uint16_t>(ReadField(Data, Offset, 2));
}
inline std::uint32_t GetLongWord(TConstBytes Data, std::size_t Offset) {
  return static_cast<std::uint32_t>(ReadField(Data, Offset, 4));
}
inline double GetDouble(TConstBytes Data, std::size_t Offset) {
  const TLEReader R(Data);
  if (!R.Has(Offset, 8)) RaiseReadingRecord();
  return R.F64(Offset);
}
void SetByte(TMutableBytes Data, std::size_t Offset, std::uint8_t Value);
void SetWord(TMutableBytes Data, std::size_t Offset, std::uint16_t Value);
void SetLongWord(TMutableBytes Data, std::size_t Offset, std::uint32_t Value);
void SetDouble(TMutableBytes Data, std::size_t Offset, double Value);

// ---------------------------------------------------------------- counters

// Adds Delta to the u16 (u8) at Offset; a result below 0 or above Max fails
// and leaves the field as it was.
void IncWord(TMutableBytes Data, std::size_t Offset, int Delta, int Max);
void IncByte(TMutableBytes Data, std::size_t Offset, int Delta, int Max);
// The same for a 16-bit variable.
void IncWordVar(std::uint16_t& Value, int Delta, int Max);
// Adds Delta to the u32 at Offset, modulo 2^32, without a check.
void IncLongWord(TMutableBytes Data, std::size_t Offset, std::int64_t Delta);
// Value + Delta, set to Max when above Max and to Min when below Min.
void IncWordClamped(std::uint16_t& Value, int Delta, int Max, int Min);

// A cell range: left column, top row, right column, bottom row (0-based, inclusive).
struct TXlsCellRange {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Right = 0;
  std::int32_t Bottom = 0;
  bool operator==(const TXlsCellRange&) const = default;
};

// Range moved by RowOffset rows and ColOffset columns.
void OffsetRange(const TXlsCellRange& Range, int RowOffset, int ColOffset, TXlsCellRange& Result);

// ---------------------------------------------------------------- BIFF8 strings in one block
//
// Layout: a character count (u8 or u16, or none when the caller knows it),
// an option byte (bit 0 two-byte characters, bit 2 far-east data, bit 3
// rich-text runs), the run count (u16, bit 3), the far-east size (u32,
// bit 2), the characters, the runs (4 bytes each), the far-east data.

inline constexpr std::uint8_t StrOptWide = 0x01;
inline constexpr std::uint8_t StrOptFarEast = 0x04;
inline constexpr std::uint8_t StrOptRich = 0x08;

// The total size of the string at Offset; fails when it runs past the data.
std::size_t StrByteSize(bool CountIs16Bit, TConstBytes Data, std::size_t Offset, std::size_t KnownCount = 0,
                        bool UseKnownCount = false);
// Reads the string at Offset into Text and returns its total size.
std::size_t ReadBiffString(bool CountIs16Bit, TConstBytes Data, std::size_t Offset, std::u16string& Text,
                           std::size_t KnownCount = 0, bool UseKnownCount = false);
// The string as stored: count (u8 or u16), option byte, characters; two-byte
// characters when the text is wide. A text too long for its count fails with
// "Invalid String record".
std::vector<std::uint8_t> BiffStringBytes(std::u16string_view Text, bool CountIs16Bit);

// True when a character is 256 or above (the text needs two-byte characters).
bool IsWide(std::u16string_view Text);
// The low bytes of the characters.
std::string WideToCompressed(std::u16string_view Text);
// Writes the characters as bytes at Dest[Offset...], "?" for those of 256 or above.
void CompressWide(std::u16string_view Text, TMutableBytes Dest, std::size_t Offset);
// Each byte as one character.
std::u16string CompressedToWide(std::string_view Bytes);
std::u16string CompressedToWide(TConstBytes Bytes);

// ---------------------------------------------------------------- across a CONTINUE chain
//
// The caller holds a current record of a chain and an offset into its data;
// both move on as bytes are consumed. Reading past the end of the chain
// fails with "Error reading record".

// Copies Count bytes into Dest (which holds at least Count bytes), or skips
// them when Dest is empty.
void ReadMem(const TBaseRecord*& Record, std::size_t& Offset, std::size_t Count, TMutableBytes Dest = {});
// Reads CharCount characters of a string whose header the caller has read.
// OptionByte and Widened start as bit 0 of the string's option byte; every
// CONTINUE record met inside the characters starts with an option byte of
// its own, and once one says two-byte, Widened is set.
std::u16string ReadStr(const TBaseRecord*& Record, std::size_t& Offset, std::size_t CharCount,
                       std::uint8_t& OptionByte, bool& Widened);
// Reads a whole string (count, option byte, runs and far-east data skipped).
std::u16string ReadBiffStringAcross(const TBaseRecord*& Record, std::size_t& Offset, bool CountIs16Bit);

// ---------------------------------------------------------------- texts

std::string WideToUtf8(std::u16string_view Text);
std::u16string Utf8ToWide(std::string_view Text);

// The letters of a 1-based column: 1 A, 26 Z, 27 AA. Below 1: "Invalid Column (%d)".
std::u16string ColumnLetters(int Column);
// Replaces Pattern (any letter case) by Replacement everywhere outside
// double-quoted stretches.
std::u16string ReplaceOutsideQuotes(std::u16string_view Source, std::u16string_view Pattern,
                                    std::u16string_view Replacement);
// The 1-based position of Pattern in Text at or after Start, or -1.
int PosFrom(std::u16string_view Pattern, std::u16string_view Text, int Start);

// Value written with a date-time format (d, dd, ddd, dddd, ddddd short date,
// dddddd long date, m..mmmm, yy, yyyy, h, hh, n, nn, s, ss, z, zzz, t short
// time, tt long time, c, am/pm, a/p, ampm, "/" and ":" as the separators,
// quoted literals).
std::u16string DateTimeToText(std::u16string_view Format, TDateTime Value,
                              const LocaleSettings& Locale = CurrentLocale());
// Recognises a date and/or time typed as text. DateFormat and TimeFormat
// default (when empty) to the locale's short date and short time formats.
// On success Format is the format to show the value with.
bool TextToDateTime(std::u16string_view Text, TDateTime& Value, std::u16string& Format,
                    std::u16string_view DateFormat, std::u16string_view TimeFormat, bool& HasTime, bool& HasDate,
                    const LocaleSettings& Locale = CurrentLocale());
// The tolerant date-time parser underneath: dates in the locale's order of
// day, month and year with the locale's date separator, "/", "-" (and "."
// where it is the locale's date or time separator), month names, times with
// ":" or the locale's time separator and AM/PM texts, in either order.
bool ParseDateTimeText(std::u16string_view Text, TDateTime& Value, const LocaleSettings& Locale = CurrentLocale());

// The full path of FileName (".xls" added when it has no extension) found in
// the current folder or along PATH; a name with a folder is only checked
// where it says. Not found: "Can't find the file "%s"".
std::string FindWorkbookFile(const std::string& FileName);

// A number written as the C library's "%.*e" and "%.*f" write it in the "C"
// locale ("1.25000000000000e-07", "1234.50"), whatever locale the program
// runs in: a decimal point always.
std::string ScientificDigits(double Value, int Precision);
std::string FixedDigits(double Value, int Precision);

// The significant digits of a number as 15 give them (ScientificDigits),
// without trailing zeros (none for zero), and the power of ten of the first:
// 1187.528 is "1187528" and 3.
struct TSignificantDigits {
  std::string Digits;
  int Exp = 0;
};
TSignificantDigits SignificantDigits(double Abs);
// The digits in fixed notation: "1187.528", "0.00463", "120"; "0" for none.
std::string FixedNotation(const TSignificantDigits& D);
// The digits in scientific notation: the first, the others after a point,
// then "E" and the power of ten, a minus sign for a negative one, no plus
// sign nor leading zeros: "1.5E15", "1E308", "1.5E-7"; "0" for none.
std::string ScientificNotation(const TSignificantDigits& D);
// A number's plain text with "." as decimal point: its 15 significant digits
// (SignificantDigits) without trailing zeros, in fixed notation while the
// first of them stands from the place of 0.00001 up to that of the 15th
// integer digit, else in scientific notation ("1E15", "1.5E-7"); "0", "NAN",
// "INF" and "-INF".
std::string PlainNumberText(double Value);
