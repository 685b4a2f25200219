// Code pages: Windows-1252, the code page the program's texts were written
// in (texts that carry no other sign show their bytes through it), UTF-8,
// UTF-16, and the code pages property sets name, through the platform's
// converters.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The Unicode code point of a Windows-1252 byte. The five bytes the code page
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of
// the same number, as the platform's own conversion does.
std::uint32_t Windows1252ToUnicode(std::uint8_t Byte);
// Windows-1252 bytes as UTF-8.
std::string Windows1252ToUtf8(std::span<const std::uint8_t> Bytes);
std::string Windows1252ToUtf8(std::string_view Bytes);

// Whether Bytes are well-formed UTF-8 (no overlong forms, surrogates or code
// points past U+10FFFF).
bool IsValidUtf8(std::string_view Bytes);

// The same check over bytes that come in pieces (a stream read block by
// block): Feed each piece in turn, then ask Valid.
class TUtf8Validator {
public:
  void Feed(std::span<const std::uint8_t> Bytes);
  // All the bytes fed are well formed, and no sequence is left unfinished.
  bool Valid() const { return FValid && FNeed == 0; }
  // A fault was met: no more bytes can make the whole valid.
  bool Failed() const { return !FValid; }

private:
  void Byte(std::uint8_t B);
  bool FValid = true;
  int FNeed = 0;  // continuation bytes still to come
  std::uint8_t FLow = 0x80, FHigh = 0xBF;  // the range the next one must be in
};

enum : std::uint16_t { CP_UTF16LE = 1200, CP_WINDOWS_1252 = 1252, CP_UTF8 = 65001 };
// Text bytes of a stored code page as UTF-8: UTF-8 as it is when it is well
// formed; UTF-16 (little-endian) up to its first zero unit; other code pages
// through the platform's converter (by the converter's own name for the
// code page where it has one, else "CP" and the number), a byte it cannot
// convert as U+FFFD; Windows-1252 for Windows-1252 itself, for UTF-8 that is
// not well formed and for a code page the platform does not know.
std::string CodePageToUtf8(std::string_view Bytes, std::uint16_t CodePage);

// UTF-16 code units as UTF-8. An unpaired surrogate shows as U+FFFD; so does
// an odd last byte. With Cut (the bytes are the head of a longer text) an odd
// last byte and a high surrogate at the very end are left out: they are the
// first half of a character that was cut off.
std::string Utf16ToUtf8(std::span<const std::uint8_t> Bytes, bool BigEndian, bool Cut = false);

// The bytes of a text file as UTF-8: UTF-16 little- or big-endian when they
// begin with its byte-order mark (the mark left out); UTF-8 when they are
// well formed (a leading byte-order mark left out); anything else as
// Windows-1252. With Cut the bytes are the head of a longer file: a
// character cut at the end is left out, and does not make well-formed UTF-8
// count as Windows-1252.
std::string TextFileToUtf8(std::span<const std::uint8_t> Bytes, bool Cut);
