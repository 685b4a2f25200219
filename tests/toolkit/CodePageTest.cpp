#include <gtest/gtest.h>

#include "CodePage.h"

TEST(CodePage, Windows1252AndUtf8) {
  EXPECT_EQ(Windows1252ToUnicode(0x80), 0x20ACu);
  EXPECT_EQ(Windows1252ToUnicode(0x9F), 0x0178u);
  EXPECT_EQ(Windows1252ToUnicode(0x8D), 0x008Du);
  EXPECT_EQ(Windows1252ToUnicode(0xA0), 0x00A0u);
  EXPECT_EQ(Windows1252ToUnicode('A'), 'A');
  for (int B = 0; B < 256; ++B) EXPECT_TRUE(IsValidUtf8(Windows1252ToUtf8(std::string(1, char(B))))) << B;

  struct TCase {
    std::string Bytes;
    bool Valid;
  };
  const TCase Cases[] = {
      {"", true},           {"plain", true},           {"caf\xC3\xA9", true},   {"\xE2\x82\xAC", true},
      {"\xF0\x9F\x98\x80", true}, {"caf\xE9", false},  {"\xC3", false},         {"\xC0\xAF", false},
      {"\xE0\x80\xAF", false},    {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false}, {"\x80", false},
      {"\xF8\x88\x80\x80\x80", false},
  };
  for (const auto& C : Cases) EXPECT_EQ(IsValidUtf8(C.Bytes), C.Valid) << C.Bytes;
  EXPECT_EQ(CodePageToUtf8("Zo\xC3\xAB", CP_UTF8), "Zoë");
  EXPECT_EQ(CodePageToUtf8("Zo\xEB", CP_UTF8), "Zoë");  // not UTF-8 after all
  EXPECT_EQ(CodePageToUtf8("Zo\xEB", CP_WINDOWS_1252), "Zoë");
  EXPECT_EQ(CodePageToUtf8("Zo\xC3\xAB", CP_WINDOWS_1252), "ZoÃ«");
}

// Other code pages go through the platform's converters.
TEST(CodePage, OtherCodePages) {
  struct TCase {
    std::string Bytes;
    std::uint16_t CodePage;
    const char* Text;
  };
  const TCase Cases[] = {
      {"\xCA\xF3\xE4\xF0\xE8\xF6\xEA\xE0\xFF", 1251, "Кудрицкая"},
      {"\xA3\xF3" "d\x9F", 1250, "Łódź"},
      {"\xCA\xE1\xEB\xE7\xEC\xDD\xF1\xE1", 1253, "Καλημέρα"},
      {"\xF9\xEC\xE5\xED", 1255, "שלום"},
      {"\x93\xFA\x96\x7B\x8C\xEA", 932, "日本語"},
      {"\xD6\xD0\xCE\xC4", 936, "中文"},
      {"\x93\xFA\x82", 932, "日\uFFFD"},      // a lead byte at the end
      {"a\xFF\xFFz", 936, "a\uFFFD\uFFFDz"},   // bytes the code page does not hold
      {"Caf\xE9", 4711, "Café"},                // unknown to the platform: Windows-1252
      // Known to the platform by names of their own.
      {"Mod\x8Fles \xD0 \xAA", 10000, "Modèles – ™"},
      {"\xC6\xF0\xC6", 10000, "∆\uF8FF∆"},
      {"\xAD\xBD\xA4\xB4", 21866, "ґҐєЄ"},
      {"\x80\xA4\xE9", 28591, "\u0080¤é"},          // C1 controls, not Windows-1252's
      {"\xA4\xB0\xBF\xF0", 28605, "€°¿ð"},
      {"caf\xE9", 20127, "caf\uFFFD"},
      {"\x1B$BF|K\\\x1B(B ok \x1B(I8\x1B(B", 50221, "日本 ok ｸ"},
      {"\xC6\xFC\xCB\xDC\x8E\xB8", 51932, "日本ｸ"},
      {"\xD6\xD0\xA2\xE3\x81" "1\x83" "8\x95" "2\x82" "6", 54936, "中€ئ𠀀"},
      {"A+ImIDkQ.", 65000, "A\u2262\u0391."},
      {std::string("N\0o\0r\0m\0\0\0x\0", 12), 1200, "Norm"},  // UTF-16 up to its zero
      {std::string("\x3D\xD8\x00\xDE!", 5), 1200, "😀"},   // an odd last byte is no unit
  };
  for (const auto& C : Cases) EXPECT_EQ(CodePageToUtf8(C.Bytes, C.CodePage), C.Text) << C.CodePage << " " << C.Text;
}
