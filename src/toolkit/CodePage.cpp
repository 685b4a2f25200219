#include "CodePage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <utility>

#include "SysUtils.h"

namespace {

// 0x80 to 0x9F; the rest of the code page equals Latin-1.
constexpr std::uint16_t HighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

constexpr std::uint32_t ReplacementChar = 0xFFFD;

constexpr std::uint16_t CP_MAC_ROMAN = 10000;

// Windows code pages the platform's converter knows by another name than
// "CP" and the number. Each reads text as the reference codecs of the same
// code page do (Mac Ukrainian has none to compare with; it is Mac Cyrillic
// with Ukrainian letters), but for GB18030, which reads 25 two-byte
// sequences as the characters the standard's 2022 edition gives them, where
// older tables have private-use characters. Left out, because the
// platform's table differs in letters: Mac Icelandic (10079, MAC-IS) and
// EUC-KR (51949, 20949: no composed syllables).
struct TCodePageName {
  std::uint16_t CodePage;
  const char* Name;
};
constexpr TCodePageName CodePageNames[] = {
    {CP_MAC_ROMAN, "MACINTOSH"},
    {10017, "MAC-UK"},             // Mac Ukrainian
    {10029, "MAC-CENTRALEUROPE"},  // Mac Central European
    {20127, "ASCII"},
    {20866, "KOI8-R"},
    {20932, "EUC-JP"},
    {20936, "EUC-CN"},  // GB2312
    {21866, "KOI8-U"},
    {28591, "ISO-8859-1"},
    {28592, "ISO-8859-2"},
    {28593, "ISO-8859-3"},
    {28594, "ISO-8859-4"},
    {28595, "ISO-8859-5"},
    {28596, "ISO-8859-6"},
    {28597, "ISO-8859-7"},
    {28598, "ISO-8859-8"},
    {28599, "ISO-8859-9"},
    {28603, "ISO-8859-13"},
    {28605, "ISO-8859-15"},
    {38598, "ISO-8859-8"},  // the same bytes in logical order
    // The three ISO-2022-JP pages read alike; -2 takes the half-width
    // katakana the later two add.
    {50220, "ISO-2022-JP-2"},
    {50221, "ISO-2022-JP-2"},
    {50222, "ISO-2022-JP-2"},
    {50225, "ISO-2022-KR"},
    {51932, "EUC-JP"},
    {51936, "EUC-CN"},
    {54936, "GB18030"},
    {65000, "UTF-7"},
};

// The platform reads Mac Roman's 0xC6 as U+0394 and its 0xF0 as U+E01E,
// where the code page has U+2206 and U+F8FF; no other byte gives either
// character, so they are swapped in the converted text.
void MendMacRoman(std::string& Text) {
  static constexpr std::pair<std::string_view, std::string_view> Swaps[] = {{"\u0394", "\u2206"},
                                                                            {"\uE01E", "\uF8FF"}};
  for (const auto& [From, To] : Swaps)
    for (std::size_t At = Text.find(From); At != std::string::npos; At = Text.find(From, At + To.size()))
      Text.replace(At, From.size(), To);
}

// The platform converter's name for a Windows code page.
std::string PlatformCodePageName(std::uint16_t CodePage) {
  for (const TCodePageName& N : CodePageNames)
    if (N.CodePage == CodePage) return N.Name;
  return "CP" + std::to_string(CodePage);
}

// Bytes of a code page as UTF-8 through the platform's converter; false when
// it does not know the code page. A byte it cannot convert (or a sequence
// cut at the end) shows as U+FFFD and the conversion goes on after it.
bool PlatformCodePageToUtf8(std::string_view Bytes, std::uint16_t CodePage, std::string& Out) {
  const std::string Name = PlatformCodePageName(CodePage);
  const iconv_t Converter = iconv_open("UTF-8", Name.c_str());
  if (Converter == reinterpret_cast<iconv_t>(-1)) return false;
  Out.clear();
  char* In = const_cast<char*>(Bytes.data());  // iconv's signature; the bytes are only read
  std::size_t InLeft = Bytes.size();
  char Buffer[1024];
  auto Drain = [&](char** InP, std::size_t* InLeftP) {
    char* To = Buffer;
    std::size_t ToLeft = sizeof Buffer;
    const std::size_t Done = iconv(Converter, InP, InLeftP, &To, &ToLeft);
    Out.append(Buffer, static_cast<std::size_t>(To - Buffer));
    return Done != static_cast<std::size_t>(-1) ? 0 : errno;
  };
  while (InLeft > 0) {
    const int Error = Drain(&In, &InLeft);
    if (Error == 0 || Error == E2BIG) continue;
    AppendUtf8(Out, ReplacementChar);  // EILSEQ, or EINVAL: unfinished at the end
    ++In;
    --InLeft;
    iconv(Converter, nullptr, nullptr, nullptr, nullptr);
  }
  Drain(nullptr, nullptr);  // what a shifting code page still holds
  iconv_close(Converter);
  if (CodePage == CP_MAC_ROMAN) MendMacRoman(Out);
  return true;
}

// The length of the well-formed UTF-8 in Bytes when only the last sequence
// is unfinished (it was cut off): the bytes before that sequence.
std::size_t WithoutUnfinishedTail(std::span<const std::uint8_t> Bytes) {
  std::size_t End = Bytes.size();
  for (int Back = 0; Back < 3 && End > 0; ++Back) {
    const std::uint8_t B = Bytes[End - 1];
    --End;
    if (B >= 0xC0) return End;  // the lead byte of the unfinished sequence
  }
  return Bytes.size();  // not reached for bytes the validator left unfinished
}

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

inline void TUtf8Validator::Byte(std::uint8_t B) {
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
    // E0 needs A0 on (shorter forms are overlong); ED stops at 9F (beyond
    // are the surrogates).
    FNeed = 2;
    if (B == 0xE0) FLow = 0xA0;
    if (B == 0xED) FHigh = 0x9F;
  } else if (B >= 0xF0 && B <= 0xF4) {
    // F0 needs 90 on (overlong below); F4 stops at 8F (U+10FFFF).
    FNeed = 3;
    if (B == 0xF0) FLow = 0x90;
    if (B == 0xF4) FHigh = 0x8F;
  } else {
    FValid = false;  // a stray continuation byte, C0, C1, or F5 on
  }
}

void TUtf8Validator::Feed(std::span<const std::uint8_t> Bytes) {
  for (std::size_t i = 0; i < Bytes.size() && FValid; ++i) Byte(Bytes[i]);
}

bool IsValidUtf8(std::string_view Bytes) {
  TUtf8Validator Check;
  Check.Feed(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(Bytes.data()), Bytes.size()));
  return Check.Valid();
}

std::string CodePageToUtf8(std::string_view Bytes, std::uint16_t CodePage) {
  const std::span<const std::uint8_t> Raw(reinterpret_cast<const std::uint8_t*>(Bytes.data()), Bytes.size());
  if (CodePage == CP_UTF8 && IsValidUtf8(Bytes)) return std::string(Bytes);
  if (CodePage == CP_UTF16LE) {
    std::size_t Units = 0;
    while (Units * 2 + 1 < Raw.size() && (Raw[Units * 2] != 0 || Raw[Units * 2 + 1] != 0)) ++Units;
    return Utf16ToUtf8(Raw.first(Units * 2), false);
  }
  std::string Out;
  if (CodePage != CP_WINDOWS_1252 && CodePage != CP_UTF8 && PlatformCodePageToUtf8(Bytes, CodePage, Out)) return Out;
  return Windows1252ToUtf8(Raw);
}

std::string Utf16ToUtf8(std::span<const std::uint8_t> Bytes, bool BigEndian, bool Cut) {
  std::string Out;
  Out.reserve(Bytes.size());
  const std::size_t Units = Bytes.size() / 2;
  auto Unit = [&](std::size_t i) -> std::uint32_t {
    const std::uint8_t A = Bytes[i * 2], B = Bytes[i * 2 + 1];
    return BigEndian ? (A << 8 | B) : (B << 8 | A);
  };
  for (std::size_t i = 0; i < Units; ++i) {
    const std::uint32_t U = Unit(i);
    if (U >= 0xD800 && U <= 0xDBFF) {
      if (i + 1 < Units && Unit(i + 1) >= 0xDC00 && Unit(i + 1) <= 0xDFFF) {
        AppendUtf8(Out, 0x10000 + ((U - 0xD800) << 10) + (Unit(i + 1) - 0xDC00));
        ++i;
      } else if (!(Cut && i + 1 == Units && Bytes.size() % 2 == 0)) {
        AppendUtf8(Out, ReplacementChar);
      }
    } else if (U >= 0xDC00 && U <= 0xDFFF) {
      AppendUtf8(Out, ReplacementChar);
    } else {
      AppendUtf8(Out, U);
    }
  }
  if (Bytes.size() % 2 != 0 && !Cut) AppendUtf8(Out, ReplacementChar);
  return Out;
}

std::string TextFileToUtf8(std::span<const std::uint8_t> Bytes, bool Cut) {
  auto Begins = [&](std::initializer_list<std::uint8_t> Mark) {
    return Bytes.size() >= Mark.size() && std::equal(Mark.begin(), Mark.end(), Bytes.begin());
  };
  if (Begins({0xFF, 0xFE})) return Utf16ToUtf8(Bytes.subspan(2), false, Cut);
  if (Begins({0xFE, 0xFF})) return Utf16ToUtf8(Bytes.subspan(2), true, Cut);
  TUtf8Validator Check;
  Check.Feed(Bytes);
  if (Check.Valid() || (Cut && !Check.Failed())) {
    std::span<const std::uint8_t> Text = Check.Valid() ? Bytes : Bytes.first(WithoutUnfinishedTail(Bytes));
    if (Text.size() >= 3 && Begins({0xEF, 0xBB, 0xBF})) Text = Text.subspan(3);
    return std::string(Text.begin(), Text.end());
  }
  return Windows1252ToUtf8(Bytes);
}
