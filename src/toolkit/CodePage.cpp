#include "CodePage.h"

#include "SysUtils.h"

namespace {

// 0x80 to 0x9F; the rest of the code page equals Latin-1.
constexpr std::uint16_t HighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

}  // namespace

std::uint32_t Windows1252ToUnicode(std::uint8_t Byte) {
  return Byte >= 0x80 && Byte < 0xA0 ? HighControls[Byte - 0x80] : Byte;
}

std::string Windows1252ToUtf8(std::span<const std::uint8_t> Bytes) {
  std::string Out;
  Out.reserve(Bytes.size());
  for (std::uint8_t B : Bytes) {
    if (B < 0x80)
      Out += static_cast<char>(B);
    else
      AppendUtf8(Out, Windows1252ToUnicode(B));
  }
  return Out;
}

std::string Windows1252ToUtf8(std::string_view Bytes) {
  return Windows1252ToUtf8(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(Bytes.data()), Bytes.size()));
}

bool IsValidUtf8(std::string_view Bytes) {
  TUtf8Check Check;
  Check.Feed(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(Bytes.data()), Bytes.size()));
  return Check.Valid();
}

void TUtf8Check::Feed(std::span<const std::uint8_t> Bytes) {
  for (std::size_t i = 0; i < Bytes.size() && FValid; ++i) Byte(Bytes[i]);
}

// The ranges of well-formed sequences: a lead byte gives the number of
// continuation bytes and, for the first of them, a narrower range where
// another range would be an overlong form, a surrogate or past U+10FFFF.
void TUtf8Check::Byte(std::uint8_t B) {
  if (FNeed > 0) {
    if (B < FLow || B > FHigh) {
      FValid = false;
      return;
    }
    FLow = 0x80;
    FHigh = 0xBF;
    --FNeed;
    return;
  }
  if (B < 0x80) return;
  FLow = 0x80;
  FHigh = 0xBF;
  if (B >= 0xC2 && B <= 0xDF) {
    FNeed = 1;
  } else if (B >= 0xE0 && B <= 0xEF) {
    FNeed = 2;
    if (B == 0xE0) FLow = 0xA0;
    if (B == 0xED) FHigh = 0x9F;
  } else if (B >= 0xF0 && B <= 0xF4) {
    FNeed = 3;
    if (B == 0xF0) FLow = 0x90;
    if (B == 0xF4) FHigh = 0x8F;
  } else {
    FValid = false;
  }
}

std::string CodePageToUtf8(std::string_view Bytes, std::uint16_t CodePage) {
  if (CodePage == CP_UTF8 && IsValidUtf8(Bytes)) return std::string(Bytes);
  return Windows1252ToUtf8(Bytes);
}
