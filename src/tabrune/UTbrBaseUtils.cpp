/*
 * Low-level helpers for record data: bounds-checked little-endian field writes and counter
 * updates, and reads and writes of BIFF strings within one record or across a chain of
 * continuation records. It also converts between UTF-8 and UTF-16, forms column letters, replaces
 * text outside quotes, finds a workbook file and turns doubles into digit text. Strings are laid
 * out as a count, an option byte, optional run and far-east sizes, and then one or two bytes per
 * character; StrLayout measures this once for both sizing and reading. Functions that read across
 * records advance a record pointer and an offset passed by reference, so their calls can be
 * chained.
 */
#include "UTbrBaseUtils.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

#include "CodePage.h"
#include "LEReader.h"
#include "UTbrMessages.h"
#include "UXlsBaseRecords.h"

void RaiseReadingRecord() { throw ETbrError(ErrReadingRecord); }

namespace {

void RequireRange(std::size_t Size, std::size_t Offset, std::size_t Length) {
  // Comparing Length with Size - Offset, after checking Offset, avoids the overflow that Offset +
  // Length could cause.
  if (Offset > Size || Length > Size - Offset) RaiseReadingRecord();
}

void WriteLE(TMutableBytes Data, std::size_t Offset, std::uint64_t Value, std::size_t Bytes) {
  RequireRange(Data.size(), Offset, Bytes);
  PutLE(Data, Offset, Value, Bytes);
}

void IncField(TMutableBytes Data, std::size_t Offset, std::size_t Bytes, int Delta, int Max) {
  // The new value must lie between 0 and Max; otherwise the too-many-entries error is raised and
  // the field keeps its old value.
  std::int64_t NewValue = static_cast<std::int64_t>(ReadField(Data, Offset, Bytes)) + Delta;
  if (NewValue < 0 || NewValue > Max) TbrRaise(ErrTooManyEntries, NewValue, Max);
  WriteLE(Data, Offset, static_cast<std::uint64_t>(NewValue), Bytes);
}

// The header of a string in one block: its count and where its parts lie.
struct TStrLayout {
  std::size_t Count = 0;
  std::uint8_t Options = 0;
  std::size_t CharsOffset = 0;  // from the start of the data
  std::size_t TotalSize = 0;    // of the whole string
};

// Example: a 16-bit count of 5 with the wide and rich options set gives 2 count bytes, 1 option
// byte and 2 run bytes. The characters start at Offset + 5, and the total is 5 + 10 + 4 × runs.
TStrLayout StrLayout(bool CountIs16Bit, TConstBytes Data, std::size_t Offset, std::size_t KnownCount,
                     bool UseKnownCount) {
  TStrLayout L;
  std::size_t Pos = Offset;
  if (UseKnownCount) {
    L.Count = KnownCount;
  } else {
    std::size_t CountSize = CountIs16Bit ? 2 : 1;
    L.Count = static_cast<std::size_t>(ReadField(Data, Pos, CountSize));
    Pos += CountSize;
  }
  L.Options = static_cast<std::uint8_t>(ReadField(Data, Pos, 1));
  Pos += 1;
  std::uint64_t Runs = 0, FarEast = 0;
  if (L.Options & StrOptRich) {
    Runs = ReadField(Data, Pos, 2);
    Pos += 2;
  }
  if (L.Options & StrOptFarEast) {
    FarEast = ReadField(Data, Pos, 4);
    Pos += 4;
  }
  L.CharsOffset = Pos;
  // In 64 bits: a known count or a far-east size may be anything.
  std::uint64_t Rest = static_cast<std::uint64_t>(L.Count) * ((L.Options & StrOptWide) ? 2 : 1) + 4 * Runs + FarEast;
  // The whole string must fit in Data; otherwise the record-reading error is raised before any
  // character is read.
  if (Pos > Data.size() || Rest > Data.size() - Pos) RaiseReadingRecord();
  L.TotalSize = Pos - Offset + static_cast<std::size_t>(Rest);
  return L;
}

}  // namespace

// ---------------------------------------------------------------- fields

void SetByte(TMutableBytes Data, std::size_t Offset, std::uint8_t Value) { WriteLE(Data, Offset, Value, 1); }
void SetWord(TMutableBytes Data, std::size_t Offset, std::uint16_t Value) { WriteLE(Data, Offset, Value, 2); }
void SetLongWord(TMutableBytes Data, std::size_t Offset, std::uint32_t Value) { WriteLE(Data, Offset, Value, 4); }
void SetDouble(TMutableBytes Data, std::size_t Offset, double Value) {
  std::uint64_t Bits;
  std::memcpy(&Bits, &Value, sizeof Bits);
  WriteLE(Data, Offset, Bits, 8);
}

// ---------------------------------------------------------------- counters

void IncWord(TMutableBytes Data, std::size_t Offset, int Delta, int Max) { IncField(Data, Offset, 2, Delta, Max); }
void IncByte(TMutableBytes Data, std::size_t Offset, int Delta, int Max) { IncField(Data, Offset, 1, Delta, Max); }

void IncWordVar(std::uint16_t& Value, int Delta, int Max) {
  std::int64_t NewValue = static_cast<std::int64_t>(Value) + Delta;
  if (NewValue < 0 || NewValue > Max) TbrRaise(ErrTooManyEntries, NewValue, Max);
  Value = static_cast<std::uint16_t>(NewValue);
}

// The sum wraps modulo 2^32 rather than raising; for example, 0 with a delta of -1 becomes
// 0xFFFFFFFF.
void IncLongWord(TMutableBytes Data, std::size_t Offset, std::int64_t Delta) {
  std::uint64_t V = ReadField(Data, Offset, 4) + static_cast<std::uint64_t>(Delta);
  WriteLE(Data, Offset, V & 0xFFFFFFFFu, 4);
}

void IncWordClamped(std::uint16_t& Value, int Delta, int Max, int Min) {
  std::int64_t NewValue = static_cast<std::int64_t>(Value) + Delta;
  // Max is applied before Min, so if Min exceeds Max the result is Min.
  if (NewValue > Max) NewValue = Max;
  if (NewValue < Min) NewValue = Min;
  // The field holds 16 bits whatever the limits say.
  Value = static_cast<std::uint16_t>(std::clamp<std::int64_t>(NewValue, 0, 0xFFFF));
}

// Each result field reads only its own counterpart, so Result may be the same object as Range.
void OffsetRange(const TXlsCellRange& Range, int RowOffset, int ColOffset, TXlsCellRange& Result) {
  Result.Left = Range.Left + ColOffset;
  Result.Right = Range.Right + ColOffset;
  Result.Top = Range.Top + RowOffset;
  Result.Bottom = Range.Bottom + RowOffset;
}

// ---------------------------------------------------------------- strings in one block

std::size_t StrByteSize(bool CountIs16Bit, TConstBytes Data, std::size_t Offset, std::size_t KnownCount,
                        bool UseKnownCount) {
  return StrLayout(CountIs16Bit, Data, Offset, KnownCount, UseKnownCount).TotalSize;
}

// Returns the bytes the whole string takes, including run and far-east data. Text is replaced only
// after every character has been read.
std::size_t ReadBiffString(bool CountIs16Bit, TConstBytes Data, std::size_t Offset, std::u16string& Text,
                           std::size_t KnownCount, bool UseKnownCount) {
  TStrLayout L = StrLayout(CountIs16Bit, Data, Offset, KnownCount, UseKnownCount);
  std::u16string Result;
  Result.resize(L.Count);
  if (L.Options & StrOptWide) {
    TLEReader R(Data);
    for (std::size_t i = 0; i < L.Count; ++i) Result[i] = static_cast<char16_t>(R.U16(L.CharsOffset + 2 * i));
  } else {
    // In the one-byte form each byte is taken as a code unit from 0 to 255.
    auto Chars = Data.subspan(L.CharsOffset, L.Count);
    std::transform(Chars.begin(), Chars.end(), Result.begin(), [](std::uint8_t B) { return char16_t(B); });
  }
  Text = std::move(Result);
  return L.TotalSize;
}

std::vector<std::uint8_t> BiffStringBytes(std::u16string_view Text, bool CountIs16Bit) {
  // The count field holds at most 255 or 65535.
  if (Text.size() > (CountIs16Bit ? 0xFFFFu : 0xFFu)) throw ETbrError(ErrInvalidStringRecord);
  bool Wide = IsWide(Text);
  std::size_t CountSize = CountIs16Bit ? 2 : 1;
  // Example: "Ab" with a one-byte count takes 1 + 1 + 2 = 4 bytes.
  std::vector<std::uint8_t> Out(CountSize + 1 + Text.size() * (Wide ? 2 : 1));
  PutLE(Out, 0, Text.size(), CountSize);
  Out[CountSize] = Wide ? StrOptWide : 0;
  if (Wide) {
    for (std::size_t i = 0; i < Text.size(); ++i) PutLE(Out, CountSize + 1 + 2 * i, Text[i], 2);
  } else {
    CompressWide(Text, Out, CountSize + 1);
  }
  return Out;
}

bool IsWide(std::u16string_view Text) {
  return std::any_of(Text.begin(), Text.end(), [](char16_t C) { return C >= 256; });
}

// Keeps only the low byte of each unit, whereas CompressWide writes '?' for units of 256 and
// above.
std::string WideToCompressed(std::u16string_view Text) {
  std::string Out(Text.size(), '\0');
  std::transform(Text.begin(), Text.end(), Out.begin(), [](char16_t C) { return static_cast<char>(C & 0xFF); });
  return Out;
}

void CompressWide(std::u16string_view Text, TMutableBytes Dest, std::size_t Offset) {
  RequireRange(Dest.size(), Offset, Text.size());
  auto Target = Dest.subspan(Offset, Text.size());
  std::transform(Text.begin(), Text.end(), Target.begin(),
                 [](char16_t C) { return C >= 256 ? std::uint8_t('?') : static_cast<std::uint8_t>(C); });
}

std::u16string CompressedToWide(std::string_view Bytes) {
  std::u16string Out(Bytes.size(), u'\0');
  std::transform(Bytes.begin(), Bytes.end(), Out.begin(), [](char B) { return char16_t(static_cast<std::uint8_t>(B)); });
  return Out;
}

std::u16string CompressedToWide(TConstBytes Bytes) {
  return CompressedToWide(std::string_view(reinterpret_cast<const char*>(Bytes.data()), Bytes.size()));
}

// ---------------------------------------------------------------- across a CONTINUE chain

void ReadMem(const TBaseRecord*& Record, std::size_t& Offset, std::size_t Count, TMutableBytes Dest) {
  // An empty Dest means the bytes are only skipped.
  if (!Dest.empty() && Dest.size() < Count) throw ETbrError(ErrInternal);
  std::size_t Done = 0;
  while (Done < Count) {
    if (!Record || Offset > Record->DataSize()) RaiseReadingRecord();
    // At the end of a record, reading moves on to its continuation. A missing continuation raises
    // the error on the next pass.
    if (Offset == Record->DataSize()) {
      Record = Record->Continue();
      Offset = 0;
      continue;
    }
    std::size_t Take = std::min(Count - Done, Record->DataSize() - Offset);
    if (!Dest.empty()) {
      auto Source = Record->Data().subspan(Offset, Take);
      std::copy(Source.begin(), Source.end(), Dest.begin() + static_cast<std::ptrdiff_t>(Done));
    }
    Offset += Take;
    Done += Take;
  }
}

// Reads CharCount characters. The width comes from OptionByte, which is replaced by the first byte
// of each continuation record. Widened is set once any part has been read as two-byte characters.
std::u16string ReadStr(const TBaseRecord*& Record, std::size_t& Offset, std::size_t CharCount,
                       std::uint8_t& OptionByte, bool& Widened) {
  std::u16string Text;
  // The count comes from the file: reserve no more than a 16-bit count can ask.
  Text.reserve(std::min<std::size_t>(CharCount, 0x10000));
  while (Text.size() < CharCount) {
    if (!Record || Offset > Record->DataSize()) RaiseReadingRecord();
    if (Offset == Record->DataSize()) {
      // The characters go on in the next record, behind an option byte of its own.
      const TBaseRecord* Next = Record->Continue();
      if (!Next || Next->DataSize() < 1) RaiseReadingRecord();
      Record = Next;
      OptionByte = Next->Data()[0];
      Offset = 1;
      if ((OptionByte & StrOptWide) && !Widened) Widened = true;
      continue;
    }
    std::size_t Width = (OptionByte & StrOptWide) ? 2 : 1;
    std::size_t Fit = std::min(CharCount - Text.size(), (Record->DataSize() - Offset) / Width);
    // A two-byte character cut by the end of its record: the data is broken.
    if (Fit == 0) RaiseReadingRecord();
    TLEReader R(Record->Data());
    for (std::size_t i = 0; i < Fit; ++i)
      Text += static_cast<char16_t>(Width == 2 ? R.U16(Offset + 2 * i) : R.U8(Offset + i));
    Offset += Fit * Width;
  }
  return Text;
}

// The header is read through ReadMem, so it may itself be split across records. The run and
// far-east data after the text are skipped, which leaves Offset past the whole string.
std::u16string ReadBiffStringAcross(const TBaseRecord*& Record, std::size_t& Offset, bool CountIs16Bit) {
  std::uint8_t Head[4] = {0, 0, 0, 0};
  ReadMem(Record, Offset, CountIs16Bit ? 2 : 1, Head);
  std::size_t Count = CountIs16Bit ? GetWord(Head, 0) : Head[0];
  std::uint8_t Options = 0;
  ReadMem(Record, Offset, 1, {&Options, 1});
  std::uint64_t Runs = 0, FarEast = 0;
  if (Options & StrOptRich) {
    ReadMem(Record, Offset, 2, Head);
    Runs = GetWord(Head, 0);
  }
  if (Options & StrOptFarEast) {
    ReadMem(Record, Offset, 4, Head);
    FarEast = GetLongWord(Head, 0);
  }
  std::uint8_t Option = Options & StrOptWide;
  bool Widened = Option != 0;
  std::u16string Text = ReadStr(Record, Offset, Count, Option, Widened);
  ReadMem(Record, Offset, static_cast<std::size_t>(4 * Runs + FarEast));
  return Text;
}

// ---------------------------------------------------------------- texts

std::string WideToUtf8(std::u16string_view Text) {
  // The code units' bytes as they lie in memory.
  const std::span<const std::uint8_t> Bytes(reinterpret_cast<const std::uint8_t*>(Text.data()), Text.size() * 2);
  // The flag tells the converter the byte order of the units as they lie in memory.
  return Utf16ToUtf8(Bytes, std::endian::native == std::endian::big);
}

// A byte that starts no valid sequence becomes U+FFFD and decoding resumes at the next byte.
// Example: the overlong pair C0 80 decodes to 0 (below Least[2]), so it gives two U+FFFD.
std::u16string Utf8ToWide(std::string_view Text) {
  std::u16string Out;
  Out.reserve(Text.size());
  std::size_t i = 0;
  while (i < Text.size()) {
    auto B = [&](std::size_t k) { return static_cast<std::uint8_t>(Text[k]); };
    std::uint32_t C = B(i);
    std::size_t Len = C < 0x80 ? 1 : (C >> 5) == 0x6 ? 2 : (C >> 4) == 0xE ? 3 : (C >> 3) == 0x1E ? 4 : 0;
    bool Ok = Len > 0 && i + Len <= Text.size();
    for (std::size_t k = 1; Ok && k < Len; ++k) Ok = (B(i + k) & 0xC0) == 0x80;
    if (Ok && Len > 1) {
      // This strips the length marker bits: 0x1F for 2 bytes, 0x0F for 3 and 0x07 for 4.
      C &= 0xFF >> (Len + 1);
      for (std::size_t k = 1; k < Len; ++k) C = (C << 6) | (B(i + k) & 0x3F);
      static const std::uint32_t Least[5] = {0, 0, 0x80, 0x800, 0x10000};
      Ok = C >= Least[Len] && C < 0x110000 && !(C >= 0xD800 && C <= 0xDFFF);
    }
    if (!Ok) {
      Out += u'\xFFFD';
      ++i;
      continue;
    }
    // Example: U+1F600 less 0x10000 is 0xF600, which gives the units 0xD83D and 0xDE00.
    if (C >= 0x10000) {
      C -= 0x10000;
      Out += static_cast<char16_t>(0xD800 + (C >> 10));
      Out += static_cast<char16_t>(0xDC00 + (C & 0x3FF));
    } else {
      Out += static_cast<char16_t>(C);
    }
    i += Len;
  }
  return Out;
}

// Columns are numbered from 1 in bijective base 26. Example: 28 gives 'B' from 27 % 26, then N
// becomes 1, which gives 'A', so the result is "AB".
std::u16string ColumnLetters(int Column) {
  if (Column < 1) TbrRaise(ErrInvalidColumn, Column);
  std::u16string Letters;
  std::int64_t N = Column;
  while (N > 0) {
    Letters.insert(Letters.begin(), static_cast<char16_t>(u'A' + (N - 1) % 26));
    N = (N - 1) / 26;
  }
  return Letters;
}

namespace {
// Upper case for the comparisons of format texts: ASCII and Latin-1 letters.
char16_t UpperChar(char16_t C) {
  if (C >= u'a' && C <= u'z') return static_cast<char16_t>(C - 32);
  // Covers à to þ except ÷. ÿ and ß are left unchanged.
  if (C >= 0xE0 && C <= 0xFE && C != 0xF7) return static_cast<char16_t>(C - 32);
  return C;
}
bool SameTextAt(std::u16string_view Text, std::size_t Pos, std::u16string_view Pattern) {
  if (Pos > Text.size() || Pattern.size() > Text.size() - Pos) return false;
  for (std::size_t i = 0; i < Pattern.size(); ++i)
    if (UpperChar(Text[Pos + i]) != UpperChar(Pattern[i])) return false;
  return true;
}
}  // namespace

// The match ignores case. Each double quote toggles quoting, so text after an unmatched quote is
// never replaced. Example: pattern "m" in m"m" gives the replacement followed by "m" in quotes.
std::u16string ReplaceOutsideQuotes(std::u16string_view Source, std::u16string_view Pattern,
                                    std::u16string_view Replacement) {
  if (Pattern.empty()) return std::u16string(Source);
  std::u16string Out;
  Out.reserve(Source.size());
  bool InQuotes = false;
  std::size_t i = 0;
  while (i < Source.size()) {
    if (Source[i] == u'"') {
      InQuotes = !InQuotes;
      Out += Source[i++];
    } else if (!InQuotes && SameTextAt(Source, i, Pattern)) {
      Out += Replacement;
      i += Pattern.size();
    } else {
      Out += Source[i++];
    }
  }
  return Out;
}

// Start and the result are 1-based, and -1 means not found. Example: "b" in "abcb" from 3 searches
// from index 2 and returns 4.
int PosFrom(std::u16string_view Pattern, std::u16string_view Text, int Start) {
  if (Pattern.empty() || Start > static_cast<int>(Text.size())) return -1;
  std::size_t From = Start < 1 ? 0 : static_cast<std::size_t>(Start - 1);
  std::size_t Found = Text.find(Pattern, From);
  return Found == std::u16string_view::npos ? -1 : static_cast<int>(Found + 1);
}

namespace {
bool IsRegularFile(const std::string& Path) {
  struct stat St;
  return ::stat(Path.c_str(), &St) == 0 && S_ISREG(St.st_mode);
}
}  // namespace

// A name without an extension gets ".xls". A name containing '/' is tried as given; otherwise the
// current folder is tried first, then each non-empty PATH entry. The first regular file found is
// returned as a normalised absolute path, or as found if that path cannot be formed.
std::string FindWorkbookFile(const std::string& FileName) {
  namespace fs = std::filesystem;
  if (FileName.empty()) TbrRaise(ErrCantFindFile, FileName);
  std::string Name = FileName;
  if (fs::path(Name).extension().empty()) Name += ".xls";
  std::vector<std::string> Candidates;
  if (Name.find('/') != std::string::npos) {
    Candidates.push_back(Name);
  } else {
    Candidates.push_back(Name);  // the current folder
    if (const char* Path = std::getenv("PATH")) {
      std::string_view Rest(Path);
      while (true) {
        std::size_t Colon = Rest.find(':');
        std::string Dir(Rest.substr(0, Colon));
        if (!Dir.empty()) Candidates.push_back(Dir + "/" + Name);
        if (Colon == std::string_view::npos) break;
        Rest.remove_prefix(Colon + 1);
      }
    }
  }
  for (const std::string& C : Candidates) {
    if (!IsRegularFile(C)) continue;
    std::error_code Ec;
    fs::path Full = fs::absolute(C, Ec);
    return Ec ? C : Full.lexically_normal().string();
  }
  TbrRaise(ErrCantFindFile, FileName);
}

namespace {

std::string NumberDigits(double Value, std::chars_format Form, int Precision) {
  char Buf[400];  // the widest fixed form of a double with its digits
  const auto [End, Error] = std::to_chars(Buf, Buf + sizeof Buf, Value, Form, Precision);
  return Error == std::errc() ? std::string(Buf, End) : std::string();
}

}  // namespace

std::string ScientificDigits(double Value, int Precision) {
  return NumberDigits(Value, std::chars_format::scientific, Precision);
}

std::string FixedDigits(double Value, int Precision) { return NumberDigits(Value, std::chars_format::fixed, Precision); }

TSignificantDigits SignificantDigits(double Abs) {
  // Example: 1187.52823498812 gives the digits "118752823498812" and Exp 3.
  const std::string Sci = ScientificDigits(Abs, 14);  // "1.18752823498812e+03"
  const std::size_t E = Sci.find('e');
  TSignificantDigits D;
  for (std::size_t i = 0; i < E; ++i)
    if (Sci[i] != '.') D.Digits += Sci[i];
  D.Exp = std::atoi(Sci.c_str() + E + 1);
  while (!D.Digits.empty() && D.Digits.back() == '0') D.Digits.pop_back();
  return D;
}

std::string FixedNotation(const TSignificantDigits& D) {
  if (D.Digits.empty()) return "0";
  // Examples: Digits "125" with Exp -2 gives "0.0125", Exp 4 gives "12500" and Exp 0 gives "1.25".
  if (D.Exp < 0) return "0." + std::string(static_cast<std::size_t>(-D.Exp - 1), '0') + D.Digits;
  const std::size_t Int = static_cast<std::size_t>(D.Exp) + 1;
  if (D.Digits.size() <= Int) return D.Digits + std::string(Int - D.Digits.size(), '0');
  return D.Digits.substr(0, Int) + "." + D.Digits.substr(Int);
}

std::string ScientificNotation(const TSignificantDigits& D) {
  if (D.Digits.empty()) return "0";
  std::string S = D.Digits.substr(0, 1);
  if (D.Digits.size() > 1) S += "." + D.Digits.substr(1);
  // Example: "125" with Exp 3 gives "1.25E3".
  return S + "E" + std::to_string(D.Exp);
}

std::string PlainNumberText(double Value) {
  if (std::isnan(Value)) return "NAN";
  if (std::isinf(Value)) return Value > 0 ? "INF" : "-INF";
  if (Value == 0) return "0";
  const TSignificantDigits D = SignificantDigits(std::fabs(Value));
  // Fixed form is used for exponents from -5 to 14. For example, 0.00001 gives "0.00001", while
  // 1e15 gives "1E15".
  return (Value < 0 ? "-" : "") + (D.Exp >= -5 && D.Exp < 15 ? FixedNotation(D) : ScientificNotation(D));
}
