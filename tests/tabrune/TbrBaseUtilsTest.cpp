/*
 * Tests the base utilities: placeholder formatting and raised errors, little-endian fields and
 * bounded counters, BIFF strings read from one block and across CONTINUE chains, UTF-8 conversion,
 * column letters, text search and replace, and workbook file lookup. Each failure is checked by
 * its message text through EXPECT_TBR_ERROR. Bad counts and offsets must raise "Error reading
 * record" and leave the outputs untouched.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "TestSupport.h"
#include "TbrTestSupport.h"
#include "UTbrBaseUtils.h"

using namespace tbrtest;

// ---------------------------------------------------------------- messages

TEST(TbrFormat, FillsPlaceholders) {
  // Formatting keeps going on bad input: missing arguments print as nothing, a text given for %d
  // prints as it is, and %% prints one percent. Hex ids come out in lower case, space-padded to
  // two places, so 5 gives "0x 5".
  struct {
    const char* Fmt;
    std::vector<TFmtArg> Args;
    const char* Expected;
  } Cases[] = {
      {ErrInvalidRecordId, {0x201}, "Record with ID 0x201 is invalid"},
      {ErrTooManyEntries, {65536, 65535}, "Too many entries for this kind of record (65536 out of a maximum of 65535)"},
      {ErrBadToken, {5}, "Error reading formula, Token Id: 0x 5 is not supported"},
      {ErrBadToken, {0x3A}, "Error reading formula, Token Id: 0x3a is not supported"},
      {ErrInvalidRow, {-1}, "Invalid Row (-1)"},
      {ErrCantFindFile, {u"Bücher"}, "Can't find the file \"Bücher\""},
      {ErrUnexpectedChar, {"#", 3, "=A#"}, "Unexpected char \"#\" at pos 3 on formula: \"=A#\""},
      {"100%% of %s", {"it"}, "100% of it"},
      {ErrInvalidSheetNo, {7}, "Sheet number \"7\" invalid. Must be between  and "},  // missing arguments
      {"%d", {"text"}, "text"},                                                       // wrong kind: as it is
  };
  for (const auto& C : Cases) {
    std::string Got;
    // TbrFormat takes a braced list, so each argument count the table uses (1 to 3) is spelled
    // out.
    switch (C.Args.size()) {
      case 1: Got = TbrFormat(C.Fmt, {C.Args[0]}); break;
      case 2: Got = TbrFormat(C.Fmt, {C.Args[0], C.Args[1]}); break;
      case 3: Got = TbrFormat(C.Fmt, {C.Args[0], C.Args[1], C.Args[2]}); break;
    }
    EXPECT_EQ(Got, C.Expected) << C.Fmt;
  }
  EXPECT_TBR_ERROR(TbrRaise(ErrInvalidRecordId, 0x1002), "Record with ID 0x1002 is invalid");
}

TEST(TbrMessages, ErrorCodes) {
  EXPECT_STREQ(ErrorCodeText(0x07), "#DIV/0!");
  EXPECT_STREQ(ErrorCodeText(0x2A), "#N/A");
  // 0x08 has no error text, so the result is nullptr, not an empty string.
  EXPECT_EQ(ErrorCodeText(0x08), nullptr);
}

// ---------------------------------------------------------------- fields and counters

TEST(TbrFields, ReadAndWriteLittleEndian) {
  TBytes D{0x34, 0x12, 0x78, 0x56, 0x34, 0x12};
  EXPECT_EQ(GetWord(D, 0), 0x1234);
  EXPECT_EQ(GetLongWord(D, 2), 0x12345678u);
  SetWord(D, 4, 0xBEEF);
  EXPECT_EQ(D[4], 0xEF);
  EXPECT_EQ(D[5], 0xBE);
  // The assignment inside the argument first replaces D with 8 zero bytes, so SetDouble writes
  // into a buffer of the right size.
  SetDouble(D = TBytes(8), 0, 3.5);
  EXPECT_EQ(GetDouble(D, 0), 3.5);
  // Outside the data: a clean failure, nothing written.
  TBytes Small{1, 2, 3};
  EXPECT_TBR_ERROR(GetWord(Small, 2), "Error reading record");
  EXPECT_TBR_ERROR(GetLongWord(Small, 0), "Error reading record");
  EXPECT_TBR_ERROR(SetWord(Small, 2, 0xFFFF), "Error reading record");
  // SIZE_MAX as the offset must fail as well, so the bounds check cannot be defeated when offset
  // plus size wraps around.
  EXPECT_TBR_ERROR(GetByte(Small, SIZE_MAX), "Error reading record");
  EXPECT_EQ(Small, (TBytes{1, 2, 3}));
}

TEST(TbrCounters, IncrementWithinLimits) {
  struct {
    // The error text names the value the field would have reached; {2, 200, 56, 255} shows that
    // the Max passed in bounds even a two-byte field.
    int Bytes;  // 1 IncByte, 2 IncWord
    int Start, Delta, Max;
    bool Ok;
  } Cases[] = {
      {2, 10, 5, 65535, true},     {2, 65535, 1, 65535, false}, {2, 0, -1, 65535, false},
      {2, 100, -100, 65535, true}, {2, 200, 56, 255, false},    {1, 250, 5, 255, true},
      {1, 250, 10, 255, false},    {1, 3, -4, 255, false},
  };
  for (const auto& C : Cases) {
    // Guard bytes 0xAA and 0xBB around the field at offset 1 show that an increment writes only
    // its own one or two bytes.
    TBytes D{0xAA, 0, 0, 0xBB};
    if (C.Bytes == 2) SetWord(D, 1, static_cast<std::uint16_t>(C.Start));
    else D[1] = static_cast<std::uint8_t>(C.Start);
    TBytes Before = D;
    auto Run = [&] { C.Bytes == 2 ? IncWord(D, 1, C.Delta, C.Max) : IncByte(D, 1, C.Delta, C.Max); };
    if (C.Ok) {
      Run();
      EXPECT_EQ(C.Bytes == 2 ? GetWord(D, 1) : D[1], C.Start + C.Delta);
    } else {
      EXPECT_TBR_ERROR(Run(), TbrFormat(ErrTooManyEntries, {C.Start + C.Delta, C.Max}));
      EXPECT_EQ(D, Before) << "a failure leaves the field as it was";
    }
    EXPECT_EQ(D[0], 0xAA);
    EXPECT_EQ(D[3], 0xBB);
  }
  std::uint16_t V = 65000;
  // 65000 + 1000 = 66000 is past 65535: the call raises and V keeps 65000, while the later -1000
  // succeeds.
  EXPECT_TBR_ERROR(IncWordVar(V, 1000, 65535), "Too many entries for this kind of record (66000 out of a maximum of 65535)");
  EXPECT_EQ(V, 65000);
  IncWordVar(V, -1000, 65535);
  EXPECT_EQ(V, 64000);

  TBytes L{0xFF, 0xFF, 0xFF, 0xFF};
  // 0xFFFFFFFF + 2 gives 1.
  IncLongWord(L, 0, 2);
  EXPECT_EQ(GetLongWord(L, 0), 1u) << "wraps without a check";

  // The result is held within [Min, Max]: 10 + 500 stops at 100, and 10 - 20 stops at 5 when Min
  // is 5, or at 0 when Min is 0.
  struct {
    int Start, Delta, Max, Min, Expected;
  } Clamped[] = {{10, 5, 100, 0, 15}, {10, 500, 100, 0, 100}, {10, -20, 100, 5, 5}, {10, -20, 100, 0, 0}};
  for (const auto& C : Clamped) {
    std::uint16_t W = static_cast<std::uint16_t>(C.Start);
    IncWordClamped(W, C.Delta, C.Max, C.Min);
    EXPECT_EQ(W, C.Expected);
  }
}

TEST(TbrRanges, Offset) {
  TXlsCellRange R{1, 2, 3, 4}, Out;
  // The second and fourth members move by 10, and the first and third by 20.
  OffsetRange(R, 10, 20, Out);
  EXPECT_EQ(Out, (TXlsCellRange{21, 12, 23, 14}));
}

// ---------------------------------------------------------------- strings in one block

TEST(TbrStrings, SizeOfEveryForm) {
  // Option 0x09 (wide, rich) with 2 runs and n characters, 1-byte count.
  for (int n : {0, 1, 5}) {
    // Layout: 1-byte count n, option byte 0x09, run count 2 as a word, 2n bytes of characters,
    // then 2 runs of 4 bytes each; for n = 5 that is 1+1+2+10+8 = 22.
    TBytes D{static_cast<std::uint8_t>(n), 0x09, 2, 0};
    D.resize(D.size() + 2 * n + 8, 0x41);
    EXPECT_EQ(StrByteSize(false, D, 0), static_cast<std::size_t>(1 + 1 + 2 + 2 * n + 8));
  }
  // Far-east data and a 16-bit count, at an offset.
  TBytes F{0xEE, 3, 0, 0x04, 2, 0, 0, 0, 'a', 'b', 'c', 0x11, 0x22};
  // From offset 1: count 3 as a word, option 0x04, far-east size 2 as four bytes, 'a' 'b' 'c',
  // then the 2 far-east bytes, 12 in all.
  EXPECT_EQ(StrByteSize(true, F, 1), 2u + 1 + 4 + 3 + 2);
  // A known count: no count field.
  TBytes K{0x00, 'x', 'y'};
  // With the count given and the last argument true, only the option byte and the 2 compressed
  // characters are counted, 3 bytes.
  EXPECT_EQ(StrByteSize(true, K, 0, 2, true), 3u);
  std::u16string T;
  EXPECT_EQ(ReadBiffString(true, K, 0, T, 2, true), 3u);
  EXPECT_EQ(T, u"xy");
}

TEST(TbrStrings, CountsAreCheckedAgainstTheData) {
  const TBytes Bad[] = {
      {5, 0, 'a', 'b'},                       // 5 characters, 2 there
      {2, 0x01, 'a', 0},                      // 2 wide characters, 1 there
      {1, 0x08, 0xFF, 0xFF, 'a'},             // 65,535 runs
      {1, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}, // 4 GB of far-east data
      {1},                                    // no option byte
      {},
  };
  for (const TBytes& D : Bad) {
    std::u16string T = u"kept";
    EXPECT_TBR_ERROR(StrByteSize(false, D, 0), "Error reading record");
    EXPECT_TBR_ERROR(ReadBiffString(false, D, 0, T), "Error reading record");
    // A failed read leaves the output string as it was.
    EXPECT_EQ(T, u"kept");
  }
  TBytes D{1, 0, 'a'};
  EXPECT_TBR_ERROR(StrByteSize(false, D, 4), "Error reading record");
}

TEST(TbrStrings, ReadCompressedAndWide) {
  // Option 0 means one byte per character, so 0xE9 reads as é; the 3 characters plus the 2-byte
  // header make 5.
  TBytes C{3, 0, 'a', 0xE9, 'z'};
  std::u16string T;
  // 1-byte count: bytes are characters 0-255 of the same value.
  EXPECT_EQ(ReadBiffString(false, C, 0, T), 5u);
  EXPECT_EQ(T, u"a\u00e9z");
  // Count 2 as a word, option 0x01 (wide), then α and с low byte first: 2+1+4 = 7 bytes.
  TBytes W{2, 0, 0x01, 0xB1, 0x03, 0x41, 0x04};
  EXPECT_EQ(ReadBiffString(true, W, 0, T), 7u);
  EXPECT_EQ(T, u"\u03b1\u0441");
}

TEST(TbrStrings, WideAndCompressed) {
  EXPECT_FALSE(IsWide(u"plain \u00ff"));
  EXPECT_TRUE(IsWide(u"\u0100"));
  // WideToCompressed keeps each character's low byte (Ł, U+0141, gives 0x41), while CompressWide
  // below writes '?' for characters above 0xFF.
  EXPECT_EQ(WideToCompressed(u"A\u00e9\u0141"), std::string("A\xe9\x41"));
  TBytes D(6, '.');
  CompressWide(u"x\u03b1\u0436y", D, 1);
  EXPECT_EQ(D, (TBytes{'.', 'x', '?', '?', 'y', '.'})) << "Greek and Cyrillic become ?";
  // Seven characters from offset 1 do not fit in 6 bytes; the call raises instead of writing past
  // the end.
  EXPECT_TBR_ERROR(CompressWide(u"toolong", D, 1), "Error reading record");
  EXPECT_EQ(CompressedToWide(std::string("\xe9\x01")), u"\u00e9\u0001");

  // Round trips for empty, one-byte and wide text with both count widths; the size returned must
  // equal all the bytes written.
  for (std::u16string Text : {std::u16string(u"abc"), std::u16string(u"\u03b1\u03b2"), std::u16string()}) {
    for (bool Count16 : {false, true}) {
      TBytes B = BiffStringBytes(Text, Count16);
      std::u16string Back;
      EXPECT_EQ(ReadBiffString(Count16, B, 0, Back), B.size());
      EXPECT_EQ(Back, Text);
    }
  }
  // 256 characters cannot be held by a one-byte count.
  EXPECT_TBR_ERROR(BiffStringBytes(std::u16string(256, u'a'), false), "Invalid String record");
}

// ---------------------------------------------------------------- across CONTINUE records

TEST(TbrChain, ReadMemCrossesRecords) {
  auto R = Chain(0x00FC, {1, 2, 3}, {{}, {4, 5}, {6}});
  const TBaseRecord* Cur = R.get();
  std::size_t Off = 1;
  TBytes Out(5);
  // Reading 5 bytes from offset 1: 2 and 3 come from the first record, the empty CONTINUE is
  // passed over, then 4, 5 and 6; Cur ends on the last record with Off 1.
  ReadMem(Cur, Off, 5, Out);
  EXPECT_EQ(Out, (TBytes{2, 3, 4, 5, 6}));
  EXPECT_EQ(Cur, R->Continue()->Continue()->Continue());
  EXPECT_EQ(Off, 1u);
  // Skipping, and reading nothing at the very end.
  Cur = R.get();
  Off = 0;
  // Calling ReadMem without an output buffer skips bytes; the 6 bytes reach the very end, reading
  // 0 more is allowed there, and 1 more raises.
  ReadMem(Cur, Off, 6);
  ReadMem(Cur, Off, 0);
  EXPECT_TBR_ERROR(ReadMem(Cur, Off, 1), "Error reading record");

  Cur = R.get();
  // An offset past the current record raises even though later records still hold data.
  Off = 4;  // beyond the data
  EXPECT_TBR_ERROR(ReadMem(Cur, Off, 1), "Error reading record");
}

TEST(TbrChain, TenCharactersWidenAtTheBoundary) {
  // A compressed string of 10 characters with 4 bytes left in its record;
  // the CONTINUE record says the other 6 are two-byte.
  TBytes First{10, 0, 0x00, 'a', 'b', 'c', 'd'};
  TBytes Next{0x01};
  for (char16_t C : std::u16string(u"\u03b1\u03b2ef\u0436h")) Append(Next, {static_cast<std::uint8_t>(C), static_cast<std::uint8_t>(C >> 8)});
  auto R = Chain(0x00FC, First, {Next});
  const TBaseRecord* Cur = R.get();
  // Off 3 skips the count word and the option byte, which ReadStr is given through its arguments
  // instead.
  std::size_t Off = 3;
  std::uint8_t Option = 0;
  bool Widened = false;
  // The first record holds 4 compressed characters; the CONTINUE starts with a fresh option byte
  // 0x01, so the other 6 are read two bytes each. Off ends at 1 + 6·2 = 13, the size of Next.
  EXPECT_EQ(ReadStr(Cur, Off, 10, Option, Widened), u"abcd\u03b1\u03b2ef\u0436h");
  EXPECT_TRUE(Widened);
  EXPECT_EQ(Cur, R->Continue());
  EXPECT_EQ(Off, Next.size());

  Cur = R.get();
  Off = 0;
  // Starting at offset 0, ReadBiffStringAcross reads the 16-bit count and the option byte itself
  // and gives the same text.
  EXPECT_EQ(ReadBiffStringAcross(Cur, Off, true), u"abcd\u03b1\u03b2ef\u0436h");
}

TEST(TbrChain, StringEndingAtTheRecordEndLeavesTheNextAlone) {
  // The CONTINUE record is empty: touching it would fail.
  auto R = Chain(0x00FC, {3, 0, 0, 'x', 'y', 'z'}, {{}});
  const TBaseRecord* Cur = R.get();
  std::size_t Off = 0;
  // The string fills the first record exactly (Off 6), so Cur must stay on it; stepping to the
  // empty CONTINUE would fail.
  EXPECT_EQ(ReadBiffStringAcross(Cur, Off, true), u"xyz");
  EXPECT_EQ(Cur, R.get());
  EXPECT_EQ(Off, 6u);
}

TEST(TbrChain, BrokenStringsFailInsteadOfLooping) {
  // Each malformed chain must raise "Error reading record"; none may loop or read past its data.
  struct {
    const char* Name;
    TBytes First;
    std::vector<TBytes> Links;
  } Cases[] = {
      {"two-byte character cut by the record end", {2, 0, 0x01, 0x41}, {{0x01, 0x42, 0}}},
      {"empty CONTINUE inside the characters", {3, 0, 0, 'a'}, {{}}},
      {"no CONTINUE for the rest", {3, 0, 0, 'a'}, {}},
      {"runs cut short", {1, 0, 0x08, 2, 0, 'a', 0, 0}, {}},
      {"far-east size larger than the chain", {1, 0, 0x04, 0, 1, 0, 0, 'a'}, {{1, 2, 3}}},
  };
  for (const auto& C : Cases) {
    // The chain is linked by hand here, because the link lists vary in length down to none.
    auto R = std::make_unique<TBaseRecord>(0x00FC, C.First);
    TBaseRecord* Last = R.get();
    for (const TBytes& L : C.Links) {
      Last->AddContinue(std::make_unique<TContinueRecord>(xlr::CONTINUE, L));
      Last = Last->Continue();
    }
    const TBaseRecord* Cur = R.get();
    std::size_t Off = 0;
    EXPECT_TBR_ERROR(ReadBiffStringAcross(Cur, Off, true), "Error reading record") << C.Name;
  }
}

TEST(TbrChain, RunsAndFarEastCrossWithoutAnOptionByte) {
  // 2 characters, 1 run, 3 far-east bytes; the runs start in the next record.
  auto R = Chain(0x00FC, {2, 0, 0x0C, 1, 0, 3, 0, 0, 0, 'h', 'i', 0}, {{0, 7, 0, 0xA}, {0xB, 0xC}});
  // Count 2, option 0x0C, 1 run, far-east size 3, then "hi". The run's 4 bytes are 0 here plus 0,
  // 7, 0 in the next record, and the 3 far-east bytes are 0xA then 0xB and 0xC. No option byte is
  // read at either boundary, so Off ends at 2 in the third record.
  const TBaseRecord* Cur = R.get();
  std::size_t Off = 0;
  EXPECT_EQ(ReadBiffStringAcross(Cur, Off, true), u"hi");
  EXPECT_EQ(Cur, R->Continue()->Continue());
  EXPECT_EQ(Off, 2u);
}

// ---------------------------------------------------------------- texts

TEST(TbrTexts, Utf8) {
  // U+1F600 is a surrogate pair in UTF-16 and 4 bytes in UTF-8.
  std::u16string W = u"A\u00e9\u03b1\U0001F600";
  EXPECT_EQ(WideToUtf8(W), "A\xc3\xa9\xce\xb1\xf0\x9f\x98\x80");
  EXPECT_EQ(Utf8ToWide(WideToUtf8(W)), W);
  // A lone surrogate becomes U+FFFD, EF BF BD.
  EXPECT_EQ(WideToUtf8(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");
  // The stray byte 0xFF and the lead byte 0xC3 cut short at the end each become one U+FFFD.
  EXPECT_EQ(Utf8ToWide("a\xff" "b\xc3"), u"a\ufffdb\ufffd");
  EXPECT_EQ(Utf8ToWide("\xc0\x80"), u"\ufffd\ufffd") << "overlong forms are refused";
}

TEST(TbrTexts, ColumnLetters) {
  struct {
    int Column;
    const char16_t* Letters;
  } Cases[] = {{1, u"A"}, {26, u"Z"}, {27, u"AA"}, {52, u"AZ"}, {53, u"BA"}, {256, u"IV"}, {702, u"ZZ"}, {703, u"AAA"}};
  // Numbering starts at 1 with no zero digit: 27 is AA, 702 (26·26 + 26) is ZZ, 703 is AAA; 0
  // raises.
  for (const auto& C : Cases) EXPECT_EQ(ColumnLetters(C.Column), C.Letters) << C.Column;
  EXPECT_TBR_ERROR(ColumnLetters(0), "Invalid Column (0)");
}

TEST(TbrTexts, ReplaceOutsideQuotes) {
  struct {
    const char16_t *Source, *Pattern, *Replacement, *Expected;
  } Cases[] = {
      {u"h:mm AMPM", u"AMPM", u"AM/PM", u"h:mm AM/PM"},
      {u"h:mm ampm \"AMPM\" AmPm", u"AMPM", u"AM/PM", u"h:mm AM/PM \"AMPM\" AM/PM"},
      {u"\"unclosed ampm", u"ampm", u"x", u"\"unclosed ampm"},
      {u"aaa", u"a", u"aa", u"aaaaaa"},
      {u"text", u"", u"x", u"text"},
  };
  // The pattern matches whatever its case outside double quotes. Quoted text, and everything after
  // an unclosed quote, is left alone. Replaced text is not searched again ("aaa" gives six a's),
  // and an empty pattern changes nothing.
  for (const auto& C : Cases) EXPECT_EQ(ReplaceOutsideQuotes(C.Source, C.Pattern, C.Replacement), C.Expected);
}

TEST(TbrTexts, PosFrom) {
  // Positions are 1-based both for the start and for the result; -1 means not found, and covers a
  // start past the end and an empty pattern too.
  EXPECT_EQ(PosFrom(u"b", u"abcabc", 1), 2);
  EXPECT_EQ(PosFrom(u"b", u"abcabc", 3), 5);
  EXPECT_EQ(PosFrom(u"b", u"abcabc", 6), -1);
  EXPECT_EQ(PosFrom(u"b", u"abcabc", 99), -1);
  EXPECT_EQ(PosFrom(u"", u"abc", 1), -1);
}

TEST(TbrTexts, FindWorkbookFile) {
  qbtest::TTempDir Dir;
  { std::ofstream(Dir.File("book.xls")) << "x"; }
  { std::ofstream(Dir.File("other.dat")) << "x"; }
  // A name with no extension is found with ".xls" added; a name that has an extension is returned
  // as it is.
  EXPECT_EQ(FindWorkbookFile(Dir.File("book")), Dir.File("book.xls"));
  EXPECT_EQ(FindWorkbookFile(Dir.File("other.dat")), Dir.File("other.dat"));
  EXPECT_TBR_ERROR(FindWorkbookFile(Dir.File("missing")), "Can't find the file \"" + Dir.File("missing") + "\"");

  // A bare name is looked for along PATH.
  std::string OldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  // PATH is changed for the whole process, so it is put back before the checks run; the first
  // entry does not exist, so the lookup has to go on to Dir.
  setenv("PATH", ("/nonexistent:" + Dir.Path()).c_str(), 1);
  std::string Found = FindWorkbookFile("book");
  // Missing holds the message raised by the lookup of a name found on no PATH entry.
  std::string Missing = ErrorText([] { FindWorkbookFile("nothere"); });
  setenv("PATH", OldPath.c_str(), 1);
  EXPECT_EQ(Found, Dir.File("book.xls"));
  EXPECT_EQ(Missing, "Can't find the file \"nothere\"");
}
