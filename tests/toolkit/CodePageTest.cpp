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
