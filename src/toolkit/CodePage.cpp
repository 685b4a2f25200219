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
  std::size_t i = 0;
  while (i < Bytes.size()) {
    const auto B = static_cast<std::uint8_t>(Bytes[i]);
    std::size_t Length;
    std::uint32_t Code;
    if (B < 0x80) {
      ++i;
      continue;
    } else if ((B & 0xE0) == 0xC0) {
      Length = 2;
      Code = B & 0x1F;
    } else if ((B & 0xF0) == 0xE0) {
      Length = 3;
      Code = B & 0x0F;
    } else if ((B & 0xF8) == 0xF0) {
      Length = 4;
      Code = B & 0x07;
    } else {
      return false;
    }
    if (Bytes.size() - i < Length) return false;
    for (std::size_t k = 1; k < Length; ++k) {
      const auto C = static_cast<std::uint8_t>(Bytes[i + k]);
      if ((C & 0xC0) != 0x80) return false;
      Code = (Code << 6) | (C & 0x3F);
    }
    static constexpr std::uint32_t Least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (Code < Least[Length] || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF)) return false;
    i += Length;
  }
  return true;
}

std::string CodePageToUtf8(std::string_view Bytes, std::uint16_t CodePage) {
  if (CodePage == CP_UTF8 && IsValidUtf8(Bytes)) return std::string(Bytes);
  return Windows1252ToUtf8(Bytes);
}
