// Windows-1252, the code page the program's texts were written in: previewed
// text files, Word text and document properties show their bytes through it.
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

// The same check over bytes that come in pieces (a character may be split
// between two of them), such as the blocks of a stream read in turn.
class TUtf8Check {
public:
  void Feed(std::span<const std::uint8_t> Bytes);
  // Well formed so far, and not inside a character.
  bool Valid() const { return FValid && FNeed == 0; }
  // A fault seen: no later bytes make the text valid.
  bool Failed() const { return !FValid; }

private:
  void Byte(std::uint8_t B);
  bool FValid = true;
  int FNeed = 0;                            // continuation bytes still to come
  std::uint8_t FLow = 0x80, FHigh = 0xBF;   // the range of the next one
};

enum : std::uint16_t { CP_WINDOWS_1252 = 1252, CP_UTF8 = 65001 };
// Text bytes of a stored code page as UTF-8: UTF-8 as it is when it is well
// formed; anything else through Windows-1252.
std::string CodePageToUtf8(std::string_view Bytes, std::uint16_t CodePage);
