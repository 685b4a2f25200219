/*
 * Turns a formula's stored tokens back into formula text, and installs the text conversions into
 * the hook table the record code calls. TDecoder reads the tokens as reverse Polish: each operand
 * pushes its text on a stack and each operator or function pops its operands and pushes the joined
 * text, so the last entry is the formula. A second cursor, FExtra, reads the data stored after the
 * tokens, such as array-constant values and memory-area rectangles, in the order the tokens ask
 * for it. Names come through TFormulaNames and sheets, references and ARRAY/TABLE data through
 * TFormulaCells. TokensToText and TextToTokens wrap a TNameRecordList and a TCellList in those
 * interfaces before calling the decoder or the parser.
 */
#include "UXlsFormulaParser.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

#include "UTbrBaseUtils.h"
#include "UTbrMessages.h"
#include "UTbrStack.h"
#include "UXlsBaseRecords.h"
#include "UXlsFormula.h"
#include "UXlsReferences.h"
#include "UXlsRowColEntries.h"
#include "UXlsEncodeFormula.h"
#include "XlsFormulaMessages.h"

// ---------------------------------------------------------------- words

std::u16string ErrorCodeToText(int Code) {
  // Linear search of FormulaErrorWords; a code with no entry gives fmErrUnknown instead of
  // raising.
  for (const TFormulaErrorWord& W : FormulaErrorWords)
    if (W.Code == Code) return std::u16string(W.Text);
  return std::u16string(fmErrUnknown);
}

namespace {

// Each char becomes one char16_t of the same value, so this suits ASCII text such as the digits
// std::to_string and PlainNumberText produce.
std::u16string Ascii(std::string_view S) { return std::u16string(S.begin(), S.end()); }

}  // namespace

std::u16string FormulaFloatToText(double Value) { return Ascii(PlainNumberText(Value)); }

bool FormulaTextToFloat(std::u16string_view Text, double& Value) {
  std::string Narrow;
  for (char16_t C : Text) {
    // Any character above 0x7F makes the whole text fail rather than being narrowed.
    if (C > 0x7F) return false;
    Narrow += static_cast<char>(C);
  }
  if (Narrow.empty()) return false;
  double V = 0;
  auto [End, Error] = std::from_chars(Narrow.data(), Narrow.data() + Narrow.size(), V);
  // The whole text must be consumed: "1.5x" fails, leading spaces or a '+' fail because from_chars
  // does not accept them, and "inf" or "nan" parse but are refused by isfinite. Value is written
  // only on success.
  if (Error != std::errc() || End != Narrow.data() + Narrow.size() || !std::isfinite(V)) return false;
  Value = V;
  return true;
}

// Used for case-insensitive comparison (FindSheet); each character maps to at most one character,
// so the length never changes and characters outside the handled ranges stay as they are. Example:
// u'a' (0x61) minus 0x20 gives u'A' (0x41).
std::u16string WideUpperCase(std::u16string_view Text) {
  std::u16string Out(Text);
  for (char16_t& C : Out) {
    if ((C >= u'a' && C <= u'z') || (C >= 0xE0 && C <= 0xFE && C != 0xF7) || (C >= 0x3B1 && C <= 0x3CB && C != 0x3C2) ||
        (C >= 0x430 && C <= 0x44F))
      C = static_cast<char16_t>(C - 0x20);
    else if (C == 0xFF)
      C = 0x178;
    else if (C == 0x3AC)
      C = 0x386;
    else if (C >= 0x3AD && C <= 0x3AF)
      C = static_cast<char16_t>(C - 0x25);
    else if (C == 0x3CC)
      C = 0x38C;
    else if (C == 0x3CD || C == 0x3CE)
      C = static_cast<char16_t>(C - 0x3F);
    else if (C == 0x3C2)
      C = 0x3A3;
    else if (C >= 0x450 && C <= 0x45F)
      C = static_cast<char16_t>(C - 0x50);
    else if (C >= 0x100 && C <= 0x17F && C != 0x130 && C != 0x131 && C != 0x138 && C != 0x149 && C != 0x17F) {
      // Latin Extended-A: upper and lower case alternate.
      bool OddLower = (C >= 0x139 && C <= 0x148) || (C >= 0x179 && C <= 0x17E);
      // Example: 0x101 is odd outside the OddLower ranges and becomes 0x100; 0x13A is even inside
      // 0x139..0x148 and becomes 0x139.
      if (OddLower ? (C % 2 == 0) : (C % 2 == 1)) C = static_cast<char16_t>(C - 1);
    }
  }
  return Out;
}

// ---------------------------------------------------------------- names

std::u16string NameRecordText(const TNameRecord& Name) {
  // Indexed by the single character of a built-in name's stored text.
  static constexpr const char16_t* BuiltIn[] = {
      u"Consolidate_Area", u"Auto_Open",  u"Auto_Close",    u"Extract",         u"Database",
      u"Criteria",         u"Print_Area", u"Print_Titles",  u"Recorder",        u"Data_Form",
      u"Auto_Activate",    u"Auto_Deactivate", u"Sheet_Title", u"_FilterDatabase"};
  std::u16string Text = Name.Name();
  // Bit 0x20 of the options word marks a built-in name; its one character below 14 selects the
  // text, e.g. a character of value 6 gives Print_Area. Any other name, or a built-in character of
  // 14 or more, keeps its stored text.
  if ((Name.GetWord(0) & 0x20) && Text.size() == 1 && Text[0] < std::size(BuiltIn)) return BuiltIn[Text[0]];
  return Text;
}

int TNameListNames::NameCount() const { return static_cast<int>(FList.Count()); }

std::u16string TNameListNames::NameText(int Index) const {
  return NameRecordText(*FList.Items(static_cast<std::size_t>(Index)));
}

// The name record stores its token count at offset 4, apart from the tokens, so a two-byte
// little-endian count is put in front and the decoder starts at offset 2. Example: a count of 7
// gives the bytes 0x07, 0x00.
std::u16string NameFormulaText(const TNameRecord& Name, const TFormulaNames* NameList, const TFormulaCells* CellList) {
  // The decoder wants the token count right before the tokens.
  TConstBytes Data = Name.Data();
  // Clamped so a token offset past the record copies nothing; the decoder then refuses a nonzero
  // count with ErrReadingRecord.
  std::size_t From = std::min(Name.TokenOffset(), Data.size());
  std::vector<std::uint8_t> Buffer{static_cast<std::uint8_t>(Name.TokenCount()),
                                   static_cast<std::uint8_t>(Name.TokenCount() >> 8)};
  Buffer.insert(Buffer.end(), Data.begin() + static_cast<std::ptrdiff_t>(From), Data.end());
  std::u16string Text;
  RPNToString(Buffer, 2, NameList, Text, CellList);
  return Text;
}

// Returns the 0-based index of the first sheet whose upper-cased name equals the upper-cased Name;
// -1 without a sheet source or without a match.
int TFormulaCells::FindSheet(std::u16string_view Name) const {
  const TSheetNameSource* S = Sheets();
  if (!S) return -1;
  std::u16string Wanted = WideUpperCase(Name);
  for (int i = 0; i < S->SheetCount(); ++i)
    if (WideUpperCase(S->SheetName(i)) == Wanted) return i;
  return -1;
}

// ---------------------------------------------------------------- references

std::u16string CellRefText(int Row, int ColWord) {
  std::u16string Out;
  // Bit 0x4000 clear means an absolute column and bit 0x8000 clear an absolute row. Example: Row
  // 4, ColWord 0xC002 is fully relative and gives the letters of column 3 followed by "5".
  if (!(ColWord & 0x4000)) Out += fmAbsoluteRef;
  Out += ColumnLetters((ColWord & 0xFF) + 1);
  if (!(ColWord & 0x8000)) Out += fmAbsoluteRef;
  Out += Ascii(std::to_string(Row + 1));
  return Out;
}

std::u16string AreaRefText(int FirstRow, int LastRow, int FirstColWord, int LastColWord) {
  std::u16string Out;
  // Columns 0 to 0xFF mean whole rows, written only as row numbers: rows 2..4 give "3",
  // fmRangeSep, "5". Only the row-relative bits matter here.
  if ((FirstColWord & 0xFF) == 0 && (LastColWord & 0xFF) == 0xFF) {
    if (!(FirstColWord & 0x8000)) Out += fmAbsoluteRef;
    Out += Ascii(std::to_string(FirstRow + 1));
    Out += fmRangeSep;
    if (!(LastColWord & 0x8000)) Out += fmAbsoluteRef;
    Out += Ascii(std::to_string(LastRow + 1));
  } else if (FirstRow == 0 && LastRow == 0xFFFF) {
    if (!(FirstColWord & 0x4000)) Out += fmAbsoluteRef;
    Out += ColumnLetters((FirstColWord & 0xFF) + 1);
    Out += fmRangeSep;
    if (!(LastColWord & 0x4000)) Out += fmAbsoluteRef;
    Out += ColumnLetters((LastColWord & 0xFF) + 1);
  } else {
    Out = CellRefText(FirstRow, FirstColWord) + std::u16string(fmRangeSep) + CellRefText(LastRow, LastColWord);
  }
  return Out;
}

// ---------------------------------------------------------------- decoding

namespace {

// Wraps the text in fmStr and doubles every inner occurrence of fmStr's first character, so the
// quoted text reads back unambiguously.
std::u16string Quoted(std::u16string_view Text) {
  std::u16string Out(fmStr);
  for (char16_t C : Text) {
    Out += C;
    if (C == fmStr[0]) Out += C;
  }
  Out += fmStr;
  return Out;
}

// One decoder reads one token array; FDepth is 0 for a cell or name formula and 1 for the ARRAY
// formula it opens.
class TDecoder {
public:
  TDecoder(TConstBytes Data, std::size_t TokenOffset, const TFormulaNames* Names, const TFormulaCells* Cells,
           int Depth)
      : FData(Data), FNames(Names), FCells(Cells), FDepth(Depth) {
    // The u16 token count sits in the two bytes before TokenOffset, so the offset must be at least
    // 2; the extra data starts right after the tokens, hence FExtra = FEnd.
    if (TokenOffset < 2) throw ETbrError(ErrReadingRecord);
    FPos = TokenOffset;
    FEnd = TokenOffset + GetWord(Data, TokenOffset - 2);
    if (FEnd > Data.size()) throw ETbrError(ErrReadingRecord);
    FExtra = FEnd;
  }

  std::u16string Run();

private:
  // The token's data bytes must lie inside the tokens.
  void Need(std::size_t Size) const {
    // FPos < FEnd holds inside Run, so the subtraction cannot wrap. Example: FEnd 10, FPos 5
    // leaves 4 data bytes; Need(4) passes and Need(5) raises.
    if (Size > FEnd - FPos - 1) TbrRaise(ErrBadToken, FToken);
  }
  std::uint8_t Byte(std::size_t At) const { return GetByte(FData, FPos + 1 + At); }
  std::uint16_t Word(std::size_t At) const { return GetWord(FData, FPos + 1 + At); }
  // A subexpression of Size bytes must lie inside the tokens after this one.
  void NeedFollowing(std::size_t TokenSize, std::size_t Size) const {
    // Only checks that the subexpression a memory token announces fits; those tokens are still
    // decoded one by one afterwards.
    if (Size > FEnd - FPos - TokenSize) TbrRaise(ErrBadToken, FToken);
  }
  // Additional data at the running position; it must lie inside the data.
  void NeedExtra(std::uint64_t Size) const {
    // Takes a 64-bit size so Rows * Cols * 4 in ArrayConstant cannot overflow before the check.
    if (Size > FData.size() - FExtra) TbrRaise(ErrBadToken, FToken);
  }

  // A text beyond any formula a spreadsheet writes is refused, so that a
  // damaged token array cannot make the decoder copy ever longer texts.
  void Push(std::u16string Text, bool ExternalName = false) {
    if (Text.size() > MaxFormulaTextLength)
      TbrRaise(ErrFormulaTooLong, Text.substr(0, 40) + u"...");
    FStack.Push(std::move(Text));
    // FExternalName is resized to the stack count on every push so the flag of each entry sits at
    // its stack index for Function's add-in test.
    FExternalName.resize(static_cast<std::size_t>(FStack.Count()));
    FExternalName.back() = ExternalName;
  }
  std::u16string Pending() const { return FStack.PendingSpace; }
  void Binary(std::u16string_view Operator);
  void Function(int Index, int ArgCount);
  std::u16string SpecialFormula(bool Table, int Row, int Col);
  std::u16string ArrayConstant();
  std::u16string ArrayValue();
  std::optional<std::u16string> SheetPrefix(int ExternSheet) const;
  std::u16string ExternalName(int ExternSheet, int NameIndex) const;
  const TFormulaCells& Cells() const {
    if (!FCells || !FCells->References()) throw ETbrError(ErrReferencesNil);
    return *FCells;
  }

  TConstBytes FData;
  const TFormulaNames* FNames;
  const TFormulaCells* FCells;
  int FDepth;
  std::size_t FPos = 0, FEnd = 0, FExtra = 0;
  std::uint8_t FToken = 0;
  TFormulaStack FStack;
  // Per stack entry: whether it is an external name (an add-in function's).
  std::vector<bool> FExternalName;
  bool FDropPrefix = false;
};

// Right is popped first because it was pushed last; pending spaces go before the operator. Tokens
// A1, B1, plus give "A1" + "+" + "B1".
void TDecoder::Binary(std::u16string_view Operator) {
  std::u16string Right = FStack.Pop();
  std::u16string Left = FStack.Pop();
  Left += FStack.PendingSpace;
  Left += Operator;
  Left += Right;
  Push(std::move(Left));
}

void TDecoder::Function(int Index, int ArgCount) {
  // FunctionCount bounds the table; a negative ArgCount (fixed-argument token 0x21) takes the
  // function's MaxArgCount.
  if (Index >= FunctionCount) TbrRaise(ErrIndexOutOfBounds, Index, "Function name", 0, FunctionCount - 1);
  const TCellFunctionData& F = FuncNameArray(Index);
  if (ArgCount < 0) ArgCount = F.MaxArgCount;
  std::u16string Head = Pending();
  // An add-in function: its name comes first, as an external name.
  bool AddIn = Index == 255 && ArgCount > 0 && FStack.Count() >= ArgCount &&
               FExternalName[static_cast<std::size_t>(FStack.Count() - ArgCount)];
  std::vector<std::u16string> Args(static_cast<std::size_t>(std::max(ArgCount, 0)));
  // Popped from the last argument back, so Args[0] is the earliest pushed.
  for (int i = ArgCount - 1; i >= 0; --i) Args[static_cast<std::size_t>(i)] = FStack.Pop();
  std::size_t First = 0;
  if (AddIn) {
    Head += Args[0];
    First = 1;
  } else {
    Head += F.Name;
  }
  Head += fmOpenParen;
  for (std::size_t i = First; i < Args.size(); ++i) {
    if (i > First) Head += fmFunctionSep;
    Head += Args[i];
  }
  Head += fmCloseParen;
  Push(std::move(Head));
}

// The text is fmOpenArray, the nested formula with its own fmStartFormula, and fmCloseArray;
// FDropPrefix stops the outer Run adding a second fmStartFormula.
std::u16string TDecoder::SpecialFormula(bool Table, int Row, int Col) {
  // An array or table formula is not read inside another one.
  if (FDepth > 0) TbrRaise(ErrBadToken, FToken);
  if (!FCells) throw ETbrError(ErrReferencesNil);
  FDropPrefix = true;
  std::u16string Out(fmOpenArray);
  if (!Table) {
    // Offset 14 is where ARRAY tokens start, with their count at 12.
    Out += TDecoder(FCells->GetArrayData(Row, Col), 14, FNames, FCells, FDepth + 1).Run();
  } else {
    TConstBytes D = FCells->GetTableData(Row, Col);
    Out += fmStartFormula;
    Out += fmTable;
    Out += fmOpenParen;
    Out += CellRefText(GetWord(D, 8), GetWord(D, 10));
    Out += fmFunctionSep;
    // Input cells are at 8/10 and 12/14 of the TABLE data; option bit 0x08 adds the second one.
    if (GetByte(D, 6) & 0x08) Out += CellRefText(GetWord(D, 12), GetWord(D, 14));
    Out += fmCloseParen;
  }
  Out += fmCloseArray;
  return Out;
}

std::u16string TDecoder::ArrayValue() {
  NeedExtra(1);
  // Type 0x01 is a double, 0x02 a string, 0x04 a boolean and 0x10 an error code; every type but
  // the string takes exactly 8 bytes after the type byte.
  std::uint8_t Type = GetByte(FData, FExtra++);
  switch (Type) {
    case 0x01:
      NeedExtra(8);
      FExtra += 8;
      return FormulaFloatToText(GetDouble(FData, FExtra - 8));
    case 0x02: {
      std::u16string Text;
      FExtra += ReadBiffString(true, FData, FExtra, Text);
      return Quoted(Text);
    }
    case 0x04:
      NeedExtra(8);
      FExtra += 8;
      return std::u16string(GetByte(FData, FExtra - 8) == 1 ? fmTrue : fmFalse);
    case 0x10:
      NeedExtra(8);
      FExtra += 8;
      return ErrorCodeToText(GetByte(FData, FExtra - 8));
    default: TbrRaise(ErrBadToken, Type);
  }
}

std::u16string TDecoder::ArrayConstant() {
  NeedExtra(3);
  // Stored counts are one less than the real ones: a column byte of 2 and a row word of 0 give 3
  // columns and 1 row.
  std::uint64_t Cols = GetByte(FData, FExtra) + 1u;
  std::uint64_t Rows = GetWord(FData, FExtra + 1) + 1u;
  FExtra += 3;
  // Every value takes at least 9 bytes (a string of no characters: 4).
  NeedExtra(Rows * Cols * 4);
  std::u16string Out(fmOpenArray);
  for (std::uint64_t r = 0; r < Rows; ++r)
    for (std::uint64_t c = 0; c < Cols; ++c) {
      // A column separator goes between values of a row and a row separator before the first value
      // of each later row.
      if (c > 0)
        Out += fmArrayColSep;
      else if (r > 0)
        Out += fmArrayRowSep;
      Out += ArrayValue();
    }
  Out += fmCloseArray;
  return Out;
}

std::optional<std::u16string> TDecoder::SheetPrefix(int ExternSheet) const {
  const TFormulaCells& C = Cells();
  const TSheetNameSource* Sheets = C.Sheets();
  struct TNoSheets : TSheetNameSource {
    int SheetCount() const override { return 0; }
    std::u16string SheetName(int) const override { return {}; }
  } None;
  // nullopt means the external sheet has no printable prefix; callers turn it into the
  // reference-error text.
  return C.References()->GetSheetName(ExternSheet, Sheets ? *Sheets : None);
}

std::u16string TDecoder::ExternalName(int ExternSheet, int NameIndex) const {
  const TReferences& Refs = *Cells().References();
  const TExternRef& R = Refs.ExternRef(ExternSheet);
  const TSupBookRecord* Book = Refs.SupBookOf(ExternSheet);
  if (!Book) return std::u16string(ErrCodeRef, ErrCodeRef + 5);
  std::u16string Name;
  // Names of this workbook are looked up 1-based in the formula's own name list; names of other
  // books in that book's external names.
  if (Book->IsLocal() || static_cast<int>(R.SupBook) == Refs.LocalSupBook()) {
    // A name of this workbook.
    if (NameIndex < 1 || NameIndex > FNames->NameCount())
      TbrRaise(ErrIndexOutOfBounds, NameIndex, "Name", 0, FNames->NameCount());
    Name = FNames->NameText(NameIndex - 1);
  } else {
    const TExternNameRecordList& List = Book->ExternNames();
    int Count = static_cast<int>(List.Count());
    if (NameIndex < 1 || NameIndex > Count) TbrRaise(ErrIndexOutOfBounds, NameIndex, "Name", 0, Count);
    Name = List[static_cast<std::size_t>(NameIndex - 1)]->Name();
  }
  // Add-in names never get a prefix.
  if (Book->IsAddIn()) return Name;
  if (R.FirstSheet == NoSheet) {
    // A name of a whole other workbook: the book before it.
    if (Book->IsLocal() || static_cast<int>(R.SupBook) == Refs.LocalSupBook()) return Name;
    std::u16string BookName = Book->FileName();
    if (BookName.empty()) return Name;
    // The book's file name is quoted with apostrophes doubled: a file O'x gives 'O''x'!Name.
    std::u16string Out = u"'";
    for (char16_t C : BookName) {
      Out += C;
      if (C == u'\'') Out += C;
    }
    return Out + u"'!" + Name;
  }
  std::optional<std::u16string> Prefix = SheetPrefix(ExternSheet);
  if (!Prefix) return std::u16string(ErrCodeRef, ErrCodeRef + 5);
  return *Prefix + Name;
}

std::u16string TDecoder::Run() {
  const std::u16string RefError(ErrCodeRef, ErrCodeRef + 5);
  while (FPos < FEnd) {
    FToken = FData[FPos];
    if (FToken >= 0x80) TbrRaise(ErrBadToken, FToken);
    // Class bits are folded away so every reference class shares one case: 0x44 and 0x64 both give
    // 0x24, while 0x24 stays 0x24.
    std::uint8_t Base = (FToken & 0x40) ? ((FToken | 0x20) & 0x3F) : (FToken & 0x3F);
    // These ids have no meaning and are refused before the switch.
    if (Base > 0x3D || Base == 0x00 || Base == 0x18 || (Base >= 0x30 && Base <= 0x38)) TbrRaise(ErrBadToken, FToken);
    std::size_t Size = 0;  // data bytes after the token byte
    switch (Base) {
      case 0x01:
      case 0x02:
        Need(Size = 4);
        Push(SpecialFormula(Base == 0x02, Word(0), Word(2)));
        break;
      case 0x03: Binary(fmPlus); break;
      case 0x04: Binary(fmMinus); break;
      case 0x05: Binary(fmMul); break;
      case 0x06: Binary(fmDiv); break;
      case 0x07: Binary(fmPower); break;
      case 0x08: Binary(fmAnd); break;
      case 0x09: Binary(fmLT); break;
      case 0x0A: Binary(fmLE); break;
      case 0x0B: Binary(fmEQ); break;
      case 0x0C: Binary(fmGE); break;
      case 0x0D: Binary(fmGT); break;
      case 0x0E: Binary(fmNE); break;
      case 0x0F: Binary(fmIntersect); break;
      case 0x10: Binary(fmUnion); break;
      case 0x11: Binary(fmRangeSep); break;
      case 0x12:
      case 0x13: {
        std::u16string X = FStack.Pop();
        // Unary plus and minus write the sign in front of the operand.
        Push(Pending() + std::u16string(Base == 0x12 ? fmPlus : fmMinus) + X);
        break;
      }
      case 0x14: {
        std::u16string X = FStack.Pop();
        X += FStack.PendingSpace;
        X += fmPercent;
        Push(std::move(X));
        break;
      }
      // Parentheses take the spaces recorded for before the opening and the closing parenthesis.
      case 0x15: {
        std::u16string X = FStack.Pop();
        Push(FStack.PendingBeforeOpen + std::u16string(fmOpenParen) + X + FStack.PendingBeforeClose +
             std::u16string(fmCloseParen));
        break;
      }
      // A missing argument pushes only the pending spaces.
      case 0x16: Push(Pending()); break;
      case 0x17: {
        Need(2);
        std::u16string Text;
        try {
          // The string may not run past the tokens because the data is cut at FEnd; Size becomes
          // its byte length.
          Size = ReadBiffString(false, FData.first(FEnd), FPos + 1, Text);
        } catch (const ETbrError&) {
          TbrRaise(ErrBadToken, FToken);
        }
        Push(Pending() + Quoted(Text));
        break;
      }
      case 0x19: {
        Need(Size = 3);
        std::uint8_t Bits = Byte(0);
        if (Bits & 0x04) {
          // A choose attribute carries count + 1 jump words, skipped as data.
          std::size_t Jumps = (static_cast<std::size_t>(Word(1)) + 1) * 2;
          Need(Size += Jumps);
        } else if (Bits & 0x10) {
          std::u16string X = FStack.Pop();
          Push(Pending() + FuncNameArray(SumFunctionIndex).Name + std::u16string(fmOpenParen) + X +
               std::u16string(fmCloseParen));
        } else if (Bits & 0x40) {
          std::uint8_t Kind = Byte(1);
          // An odd kind records carriage returns, an even kind spaces; the count is the third data
          // byte.
          std::u16string Spaces(Byte(2), Kind % 2 ? u'\r' : u' ');
          switch (Kind) {
            case 0:
            case 1: FStack.PendingSpace = Spaces; break;
            case 2:
            case 3: FStack.PendingBeforeOpen = Spaces; break;
            case 4:
            case 5: FStack.PendingBeforeClose = Spaces; break;
            default: break;
          }
        }
        break;
      }
      case 0x1A:
      // These two ids take no data bytes here.
      case 0x1B: break;
      case 0x1C:
        Need(Size = 1);
        Push(Pending() + ErrorCodeToText(Byte(0)));
        break;
      case 0x1D:
        Need(Size = 1);
        Push(Pending() + std::u16string(Byte(0) == 1 ? fmTrue : fmFalse));
        break;
      case 0x1E:
        Need(Size = 2);
        Push(Pending() + Ascii(std::to_string(Word(0))));
        break;
      case 0x1F:
        Need(Size = 8);
        Push(Pending() + FormulaFloatToText(GetDouble(FData, FPos + 1)));
        break;
      case 0x20:
        Need(Size = 7);
        Push(Pending() + ArrayConstant());
        break;
      case 0x21:
        Need(Size = 2);
        Function(Word(0), -1);
        break;
      case 0x22:
        Need(Size = 3);
        // The low 7 bits are the argument count; the function index follows in the word.
        Function(Word(1), Byte(0) & 0x7F);
        break;
      case 0x23: {
        Need(Size = 4);
        int Index = Word(0);
        // Name tokens are 1-based into the formula's name list.
        if (Index < 1 || Index > FNames->NameCount()) TbrRaise(ErrIndexOutOfBounds, Index, "Name", 0, FNames->NameCount());
        Push(Pending() + FNames->NameText(Index - 1));
        break;
      }
      case 0x24:
      // Relative-offset forms are written with the same text as plain references.
      case 0x2C:
        Need(Size = 4);
        Push(Pending() + CellRefText(Word(0), Word(2)));
        break;
      case 0x25:
      case 0x2D:
        Need(Size = 8);
        Push(Pending() + AreaRefText(Word(0), Word(2), Word(4), Word(6)));
        break;
      case 0x26:
      case 0x2E: {
        Need(Size = 6);
        // Memory-area tokens carry 4 unused bytes and the subexpression size; their extra data, a
        // u16 rectangle count and 8 bytes per rectangle, is skipped.
        NeedFollowing(1 + Size, Word(4));
        NeedExtra(2);
        std::uint64_t Rects = GetWord(FData, FExtra);
        NeedExtra(2 + 8 * Rects);
        FExtra += static_cast<std::size_t>(2 + 8 * Rects);
        break;
      }
      case 0x27:
      case 0x28:
      case 0x2F:
        Need(Size = 6);
        NeedFollowing(1 + Size, Word(4));
        break;
      case 0x29:
        Need(Size = 2);
        NeedFollowing(1 + Size, Word(0));
        break;
      case 0x2A:
        Need(Size = 4);
        Push(Pending() + RefError);
        break;
      case 0x2B:
        Need(Size = 8);
        Push(Pending() + RefError);
        break;
      case 0x39:
        Need(Size = 6);
        if (!FCells) throw ETbrError(ErrReferencesNil);
        Push(Pending() + ExternalName(Word(0), Word(2)), true);
        break;
      case 0x3A: {
        Need(Size = 6);
        // Word(0) is the external-sheet index; for the 3-D area below the words are first row,
        // last row, first column, last column.
        std::optional<std::u16string> Prefix = SheetPrefix(Word(0));
        Push(Pending() + (Prefix ? *Prefix + CellRefText(Word(2), Word(4)) : RefError));
        break;
      }
      case 0x3B: {
        Need(Size = 10);
        std::optional<std::u16string> Prefix = SheetPrefix(Word(0));
        Push(Pending() + (Prefix ? *Prefix + CellRefText(Word(2), Word(6)) + std::u16string(fmRangeSep) +
                                       CellRefText(Word(4), Word(8))
                                 : RefError));
        break;
      }
      case 0x3C:
        Need(Size = 6);
        Push(Pending() + RefError);
        break;
      case 0x3D:
        Need(Size = 10);
        Push(Pending() + RefError);
        break;
      default: TbrRaise(ErrBadToken, FToken);
    }
    // Size counts only the data bytes, so 1 is added for the token id.
    FPos += 1 + Size;
  }
  // The top entry is the result; any entries left under it are dropped.
  std::u16string Top = FStack.Pop();
  return FDropPrefix ? Top : std::u16string(fmStartFormula) + Top;
}

}  // namespace

void RPNToString(TConstBytes Data, std::size_t TokenOffset, const TFormulaNames* NameList, std::u16string& Text,
                 const TFormulaCells* CellList) {
  // A name list is required, while CellList may be null until a token needs sheets, references or
  // ARRAY/TABLE data.
  if (!NameList) throw ETbrError(ErrNameTableNil);
  Text = TDecoder(Data, TokenOffset, NameList, CellList, 0).Run();
}

// ---------------------------------------------------------------- hooks

namespace {

int ExternSheetToSheet(const TReferences& References, int ExternSheet) {
  // An index outside the references gives -1 instead of reaching GetSheet.
  if (ExternSheet < 0 || ExternSheet >= References.ExternRefCount()) return -1;
  return References.GetSheet(ExternSheet);
}

// A sheet's cell list as the formula conversions see it. A cell list made
// without the workbook's sheet names reads 3-D references to sheets of the
// workbook as "#REF!".
class TCellListFormulaCells : public TFormulaCells {
public:
  explicit TCellListFormulaCells(const TCellList& Cells) : FCells(Cells) {}
  TConstBytes GetArrayData(int Row, int Col) const override { return FCells.GetArrayData(Row, Col); }
  TConstBytes GetTableData(int Row, int Col) const override { return FCells.GetTableData(Row, Col); }
  // The references belong to the workbook, which lets formulas add entries
  // to them; the cell list only hands them on.
  TReferences* References() const override { return const_cast<TReferences*>(FCells.Context().References); }
  const TSheetNameSource* Sheets() const override { return FCells.Context().Sheets; }

private:
  const TCellList& FCells;
};

// A cell list made without the workbook's names has none.
const TNameRecordList& NamesOrNone(const TNameRecordList* Names) {
  // A function-local static empty list serves every cell list that has no names.
  static const TNameRecordList None;
  return Names ? *Names : None;
}

std::u16string TokensToText(TConstBytes Data, std::size_t TokenOffset, const TNameRecordList* Names,
                            const TCellList* Cells) {
  TNameListNames NameList(NamesOrNone(Names));
  std::u16string Text;
  if (Cells) {
    TCellListFormulaCells CellList(*Cells);
    RPNToString(Data, TokenOffset, &NameList, Text, &CellList);
  } else {
    RPNToString(Data, TokenOffset, &NameList, Text, nullptr);
  }
  return Text;
}

std::vector<std::uint8_t> TextToTokens(std::u16string_view Text, const TNameRecordList* Names, TCellList* Cells) {
  TNameListNames NameList(NamesOrNone(Names));
  // The adapter is built in place only when a cell list is given.
  std::optional<TCellListFormulaCells> CellList;
  if (Cells) CellList.emplace(*Cells);
  TParseString Parser(Text, CellList ? &*CellList : nullptr, &NameList);
  Parser.Parse();
  return Parser.Result();
}

}  // namespace

// The record table is not used; the three conversions are installed together, replacing whatever
// hooks were set before.
void RegisterFormulaTextHooks(TRecordClassTable&) {
  TFormulaTextHooks Hooks;
  Hooks.TokensToText = &TokensToText;
  Hooks.TextToTokens = &TextToTokens;
  Hooks.ExternSheetToSheet = &ExternSheetToSheet;
  SetFormulaTextHooks(Hooks);
}
