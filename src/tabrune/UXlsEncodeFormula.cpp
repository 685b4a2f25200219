/*
 * Turns formula text that begins with "=" into a byte string of tokens in reverse Polish order,
 * using recursive descent. The chain Comparison → Concat → Add → Mul → Power → Percent → Unary →
 * RefOp → Factor sets the precedence, lowest first. Each token goes through AddParsed. AddParsed
 * pops one whitespace record, which SkipWhiteSpace pushed earlier, and writes it as an attribute
 * token placed before the token. FLastToken lets MakeLastValue and MakeLastArray change an
 * operand's class after it has been emitted. Result puts a two-byte length before the tokens, and
 * Parse decodes that result again before returning.
 */
#include "UXlsEncodeFormula.h"

#include <algorithm>
#include <cmath>

#include "UTbrMessages.h"
#include "UXlsReferences.h"
#include "XlsFormulaMessages.h"

namespace {

// Token ids (reference class where they have a class).
constexpr std::uint8_t ptgAdd = 0x03, ptgSub = 0x04, ptgMul = 0x05, ptgDiv = 0x06, ptgPower = 0x07,
                       ptgConcat = 0x08, ptgLT = 0x09, ptgLE = 0x0A, ptgEQ = 0x0B, ptgGE = 0x0C, ptgGT = 0x0D,
                       ptgNE = 0x0E, ptgUnion = 0x10, ptgRange = 0x11, ptgUplus = 0x12, ptgUminus = 0x13,
                       ptgPercent = 0x14, ptgParen = 0x15, ptgMissArg = 0x16, ptgStr = 0x17, ptgAttr = 0x19, ptgErr = 0x1C,
                       ptgBool = 0x1D, ptgInt = 0x1E, ptgNum = 0x1F, ptgFunc = 0x21, ptgFuncVar = 0x22,
                       ptgName = 0x23, ptgRef = 0x24, ptgArea = 0x25, ptgNameX = 0x39, ptgRef3d = 0x3A,
                       ptgArea3d = 0x3B;
// The function number of add-in calls.
constexpr int AddInFunctionIndex = 255;
// Second byte of a ptgAttr token that carries a whitespace record, followed by the kind byte and
// the count byte.
constexpr std::uint8_t AttrSpace = 0x40;
// Kinds of a space record: before "(", before ")", anywhere else.
constexpr int SpaceBeforeOpen = 2, SpaceBeforeClose = 4, SpacePlain = 0;

bool IsLetter(char16_t C) { return (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z'); }
bool IsDigit(char16_t C) { return C >= u'0' && C <= u'9'; }
// Letters, digits, backslash, underscore and dot, in ASCII only; ':' is added separately where a
// name may hold a sheet range.
bool IsIdentifierChar(char16_t C) { return IsLetter(C) || IsDigit(C) || C == u'\\' || C == u'_' || C == u'.'; }

// Writes the low 16 bits little-endian, so 0x1234 becomes bytes 34 12.
void PutWord(std::vector<std::uint8_t>& Out, int V) {
  Out.push_back(static_cast<std::uint8_t>(V));
  Out.push_back(static_cast<std::uint8_t>(V >> 8));
}

std::u16string ToText(int V) {
  std::string S = std::to_string(V);
  return std::u16string(S.begin(), S.end());
}

}  // namespace

TParseString::TParseString(std::u16string_view Text, TFormulaCells* CellList, const TFormulaNames* NameList)
    : FText(Text), FCells(CellList), FNames(NameList) {
  // The longest error word bounds how far ErrorLiteral reads before it gives up.
  for (const TFormulaErrorWord& W : FormulaErrorWords) FMaxErrorLen = std::max(FMaxErrorLen, W.Text.size());
}

TParseString::TParseString(std::u16string_view Text, TFormulaCells* CellList, const TFormulaNames* NameList,
                           std::u16string_view DefaultSheet, bool ForceSheet)
    : TParseString(Text, CellList, NameList) {
  // With ForceSheet set, CellReference writes every plain cell reference as a 3D reference to this
  // sheet, with all parts absolute.
  FDefaultSheet = DefaultSheet;
  FForceSheet = ForceSheet;
}

// ---------------------------------------------------------------- characters

bool TParseString::NextChar(char16_t& C) const {
  // FPos is 1-based: position 1 is FText[0], and any position past the end reads as no character.
  if (FPos > static_cast<int>(FText.size())) return false;
  C = FText[static_cast<std::size_t>(FPos - 1)];
  return true;
}

bool TParseString::PeekSkipSpaces(char16_t& C, int& At) const {
  // Looks ahead without consuming; At is the 1-based position of the first non-space character.
  for (At = FPos; At <= static_cast<int>(FText.size()); ++At)
    if (FText[static_cast<std::size_t>(At - 1)] != u' ') {
      C = FText[static_cast<std::size_t>(At - 1)];
      return true;
    }
  return false;
}

void TParseString::Consume() {
  ++FPos;
  // The limit is checked on every advance, so any overlong text fails as soon as the parse reaches
  // that point.
  if (FPos > MaxFormulaLength) TbrRaise(ErrFormulaTooLong, FText);
}

void TParseString::SkipWhiteSpace() {
  // Pushes exactly one record on each call, even when there are no spaces. Its high byte holds the
  // kind and its low byte the count, capped at 255. For example, two spaces before "(" give
  // 0x0202. Every AddParsed with PopWhiteSpace true needs one matching push.
  int Count = 0;
  char16_t C;
  while (NextChar(C) && C == u' ') {
    Consume();
    if (Count < 255) ++Count;
  }
  int Kind = SpacePlain;
  if (NextChar(C)) {
    if (C == u'(')
      Kind = SpaceBeforeOpen;
    else if (C == u')')
      Kind = SpaceBeforeClose;
  }
  FWhiteSpace.Push(static_cast<std::uint16_t>(Kind << 8 | Count));
}

void TParseString::AddParsed(const std::vector<std::uint8_t>& Bytes, bool PopWhiteSpace) {
  if (PopWhiteSpace) {
    std::uint16_t Record = FWhiteSpace.Pop();
    // A record with count zero is popped and dropped, so no empty attribute token is written.
    if (Record & 0xFF)
      FTokens.insert(FTokens.end(), {ptgAttr, AttrSpace, static_cast<std::uint8_t>(Record >> 8),
                                     static_cast<std::uint8_t>(Record & 0xFF)});
  }
  // Parentheses and attribute tokens are skipped, so later class changes apply to the operand
  // itself.
  if (Bytes[0] != ptgParen && Bytes[0] != ptgAttr) FLastToken = static_cast<int>(FTokens.size());
  FTokens.insert(FTokens.end(), Bytes.begin(), Bytes.end());
}

void TParseString::AddParsed(std::initializer_list<std::uint8_t> Bytes, bool PopWhiteSpace) {
  AddParsed(std::vector<std::uint8_t>(Bytes), PopWhiteSpace);
}

void TParseString::MakeLastValue() {
  // Switches reference class (0x20) to value class (0x40) and leaves other tokens alone; ptgRef
  // 0x24 becomes 0x44.
  if (FLastToken < 0) return;
  std::uint8_t& Id = FTokens[static_cast<std::size_t>(FLastToken)];
  if ((Id & 0x60) == 0x20) Id = static_cast<std::uint8_t>((Id & 0x9F) | 0x40);
}

void TParseString::MakeLastArray() {
  if (FLastToken < 0) return;
  // Any classed token becomes array class; 0x25 or 0x45 becomes 0x65, while tokens with no class
  // bits stay as they are.
  std::uint8_t& Id = FTokens[static_cast<std::size_t>(FLastToken)];
  if (Id & 0x60) Id = static_cast<std::uint8_t>(Id | 0x60);
}

void TParseString::UnexpectedChar(char16_t C, int At) const {
  TbrRaise(ErrUnexpectedChar, std::u16string(1, C), At, FText);
}

void TParseString::UnexpectedChar() const {
  char16_t C;
  int At;
  // With nothing left but spaces, the error is end of text and not a bad character.
  if (!PeekSkipSpaces(C, At)) TbrRaise(ErrUnexpectedEof, FText);
  UnexpectedChar(C, At);
}

// ---------------------------------------------------------------- grammar

void TParseString::Parse() {
  char16_t C;
  // The text must start with "="; leading spaces are not allowed.
  if (!NextChar(C) || C != u'=') TbrRaise(ErrFormulaStart, FText);
  Consume();
  Comparison();
  // The final result of the formula is always value class.
  MakeLastValue();
  if (NextChar(C)) UnexpectedChar(C, FPos);
  // Any record left on the stack means a push was never paired with a pop.
  if (FWhiteSpace.Count() != 0) throw ETbrError(ErrInternal);
  // What the decoder cannot read is refused now.
  std::vector<std::uint8_t> Stored = Result();
  std::u16string Check;
  RPNToString(Stored, 2, FNames, Check, FCells);
}

void TParseString::Comparison() {
  Concat();
  bool First = true;
  for (;;) {
    char16_t C;
    int At;
    if (!PeekSkipSpaces(C, At) || (C != u'<' && C != u'>' && C != u'=')) return;
    // Because At is 1-based, FText[At] is the character after the operator. That character is used
    // to recognise "<=", ">=" and "<>". "=<" parses as "=" followed by "<".
    char16_t Next = At < static_cast<int>(FText.size()) ? FText[static_cast<std::size_t>(At)] : 0;
    std::uint8_t Op = C == u'<' ? ptgLT : C == u'>' ? ptgGT : ptgEQ;
    bool Two = false;
    if (C == u'<' && Next == u'=') Op = ptgLE, Two = true;
    if (C == u'>' && Next == u'=') Op = ptgGE, Two = true;
    if (C == u'<' && Next == u'>') Op = ptgNE, Two = true;
    // Only the first left operand is a token the parser can still reclass. After that, the left
    // side is the previous operator, which has no class.
    if (First) MakeLastValue();
    First = false;
    SkipWhiteSpace();
    Consume();
    if (Two) Consume();
    Concat();
    MakeLastValue();
    AddParsed({Op}, true);
  }
}

void TParseString::BinaryLevel(void (TParseString::*Next)(), std::uint8_t (*OperatorOf)(char16_t)) {
  (this->*Next)();
  bool First = true;
  for (;;) {
    char16_t C;
    if (!PeekSkipSpaces(C)) return;
    std::uint8_t Op = OperatorOf(C);
    if (!Op) return;
    if (First) MakeLastValue();
    First = false;
    SkipWhiteSpace();
    Consume();
    (this->*Next)();
    MakeLastValue();
    AddParsed({Op}, true);
  }
}

void TParseString::Concat() {
  BinaryLevel(&TParseString::Add, [](char16_t C) -> std::uint8_t { return C == u'&' ? ptgConcat : 0; });
}

void TParseString::Add() {
  BinaryLevel(&TParseString::Mul, [](char16_t C) -> std::uint8_t { return C == u'+' ? ptgAdd : C == u'-' ? ptgSub : 0; });
}

void TParseString::Mul() {
  BinaryLevel(&TParseString::Power,
              [](char16_t C) -> std::uint8_t { return C == u'*' ? ptgMul : C == u'/' ? ptgDiv : 0; });
}

void TParseString::Power() {
  BinaryLevel(&TParseString::Percent, [](char16_t C) -> std::uint8_t { return C == u'^' ? ptgPower : 0; });
}

void TParseString::Percent() {
  // Postfix and repeatable; "5%%" gives 5 % %.
  Unary();
  char16_t C;
  while (PeekSkipSpaces(C) && C == u'%') {
    SkipWhiteSpace();
    Consume();
    AddParsed({ptgPercent}, true);
  }
}

void TParseString::Unary() {
  // Signs bind tighter than "^" and "%", so "-2^2" becomes (-2)^2. Each sign pushes its own
  // whitespace record, which its sign token pops.
  std::vector<std::uint8_t> Signs;
  char16_t C;
  while (PeekSkipSpaces(C) && (C == u'-' || C == u'+')) {
    SkipWhiteSpace();
    Consume();
    Signs.push_back(C == u'+' ? ptgUplus : ptgUminus);
  }
  RefOp();
  if (Signs.empty()) return;
  MakeLastValue();
  for (std::uint8_t Sign : Signs) AddParsed({Sign}, true);
}

void TParseString::RefOp() {
  Factor();
  for (;;) {
    char16_t C;
    if (!PeekSkipSpaces(C)) return;
    std::uint8_t Op;
    // A comma is a union except directly inside a function's argument list (top of FNesting is
    // '1'). So in a function, "(A1,B1)" is one union argument, because the parentheses push '0'.
    if (C == u':')
      Op = ptgRange;
    else if (C == u',' && (FNesting.empty() || FNesting.back() != u'1'))
      Op = ptgUnion;
    else
      return;
    SkipWhiteSpace();
    Consume();
    Factor();
    AddParsed({Op}, true);
  }
}

void TParseString::Factor() {
  char16_t C;
  int At;
  if (!PeekSkipSpaces(C, At)) TbrRaise(ErrUnexpectedEof, FText);
  // Only characters below 256 can start an operand.
  if (C >= 256) UnexpectedChar(C, At);
  if (IsDigit(C)) {
    // Digits are tried as a whole-row range such as "1:3" before they are read as a number.
    if (!WholeRange()) {
      SkipWhiteSpace();
      Number();
    }
  } else if (C == u'(') {
    SkipWhiteSpace();
    Consume();
    FNesting.push_back(u'0');
    Comparison();
    FNesting.pop_back();
    if (!PeekSkipSpaces(C) || C != u')') TbrRaise(ErrMissingParenthesis, FText);
    SkipWhiteSpace();
    Consume();
    // Pops the record for spaces before ")" and writes it directly. AddParsed then pops the record
    // for spaces before "(", which was pushed when the "(" was read.
    std::uint16_t Close = FWhiteSpace.Pop();
    if (Close & 0xFF)
      FTokens.insert(FTokens.end(),
                     {ptgAttr, AttrSpace, static_cast<std::uint8_t>(Close >> 8), static_cast<std::uint8_t>(Close & 0xFF)});
    AddParsed({ptgParen}, true);
  } else if (C == u'"') {
    SkipWhiteSpace();
    String();
  } else if (C == u'{') {
    throw ETbrError(ErrArrayFormulasNotSupported);
  } else if (C == u'#') {
    SkipWhiteSpace();
    ErrorLiteral();
  } else if (!CellReference() && !WholeRange()) {
    if (IsLetter(C) || C == u'\\' || C == u'_')
      Identifier();
    else if (C == u'\'')
      QuotedSheet();
    else
      UnexpectedChar(C, At);
  }
}

void TParseString::Number() {
  std::u16string Digits;
  char16_t C;
  bool Point = false;
  // Reads digits with at most one decimal point, then an optional exponent with a sign.
  while (NextChar(C) && (IsDigit(C) || (C == u'.' && !Point))) {
    Point = Point || C == u'.';
    Digits += C;
    Consume();
  }
  if (NextChar(C) && (C == u'e' || C == u'E')) {
    Digits += C;
    Consume();
    if (NextChar(C) && (C == u'+' || C == u'-')) {
      Digits += C;
      Consume();
    }
    while (NextChar(C) && IsDigit(C)) {
      Digits += C;
      Consume();
    }
  }
  double Value;
  if (!FormulaTextToFloat(Digits, Value)) TbrRaise(ErrUnexpectedId, Digits, FText);
  std::vector<std::uint8_t> Token;
  // Whole values from 0 to 65535 become a two-byte integer token: "42" gives 1E 2A 00, and "1e3"
  // also becomes an integer token. Any other value becomes a token with an 8-byte double after the
  // id.
  if (Value >= 0 && Value <= 65535 && Value == std::floor(Value)) {
    Token.push_back(ptgInt);
    PutWord(Token, static_cast<int>(Value));
  } else {
    Token.push_back(ptgNum);
    Token.resize(9);
    SetDouble(Token, 1, Value);
  }
  AddParsed(Token, true);
}

std::u16string TParseString::QuotedText(char16_t Quote) {
  std::u16string Text;
  char16_t C;
  for (;;) {
    if (!NextChar(C)) TbrRaise(ErrUnterminatedString, FText);
    Consume();
    if (C == Quote) {
      char16_t Next;
      // A doubled quote stands for one literal quote, so 'It''s' reads as It's. A single quote
      // ends the text.
      if (!NextChar(Next) || Next != Quote) break;
      Consume();
    }
    Text += C;
  }
  return Text;
}

void TParseString::String() {
  Consume();  // the opening quote
  const std::u16string Text = QuotedText(u'"');
  std::vector<std::uint8_t> Token{ptgStr};
  std::vector<std::uint8_t> Bytes = BiffStringBytes(Text, false);
  Token.insert(Token.end(), Bytes.begin(), Bytes.end());
  AddParsed(Token, true);
}

void TParseString::ErrorLiteral() {
  std::u16string Text;
  char16_t C;
  for (;;) {
    // Grows the text one character at a time, "#" included, and takes the first error word that
    // equals it ignoring case. Once the text is longer than any word, it raises.
    if (Text.size() > FMaxErrorLen || !NextChar(C)) TbrRaise(ErrUnexpectedId, Text, FText);
    Consume();
    Text += C;
    std::u16string Upper = WideUpperCase(Text);
    for (const TFormulaErrorWord& W : FormulaErrorWords)
      if (Upper == W.Text) {
        AddParsed({ptgErr, W.Code}, true);
        return;
      }
  }
}

bool TParseString::ReadCell(int& Row, int& Col, bool& AbsRow, bool& AbsCol) {
  char16_t C;
  Row = 0;
  Col = 0;
  // Returns a 1-based row and column. It consumes characters even when it fails, so callers
  // restore FPos or raise.
  AbsCol = NextChar(C) && C == u'$';
  if (AbsCol) Consume();
  int Letters = 0;
  while (Letters < 2 && NextChar(C) && IsLetter(C)) {
    // Base-26 with A=1 over at most two letters: "AB" gives 1*26+2=28, and "IV" gives 256, the
    // last valid column.
    Col = Col * 26 + (C >= u'a' ? C - u'a' : C - u'A') + 1;
    ++Letters;
    Consume();
  }
  AbsRow = NextChar(C) && C == u'$';
  if (AbsRow) Consume();
  // Reading stops once the row passes 65536, so long digit runs cannot overflow; the range check
  // below then rejects them.
  while (Row < 65537 && NextChar(C) && IsDigit(C)) {
    Row = Row * 10 + (C - u'0');
    Consume();
  }
  if (Letters == 0 || Row < 1 || Row > 65536 || Col < 1 || Col > 256) return false;
  // A name that merely begins like a cell ("ATAN2(", "A1B") is no cell.
  return !(NextChar(C) && (IsIdentifierChar(C) || C == u'(' || C == u'!'));
}

bool TParseString::ReadAreaEnd(int& Row, int& Col, bool& AbsRow, bool& AbsCol) {
  char16_t C;
  // Without ":" nothing is consumed. After ":" a second cell is required, and an error points at
  // the place where it should begin.
  if (!NextChar(C) || C != u':') return false;
  Consume();
  int At = FPos;
  if (!ReadCell(Row, Col, AbsRow, AbsCol)) {
    if (At <= static_cast<int>(FText.size())) UnexpectedChar(FText[static_cast<std::size_t>(At - 1)], At);
    TbrRaise(ErrUnexpectedEof, FText);
  }
  return true;
}

bool TParseString::CellReference() {
  int Saved = FPos;
  SkipWhiteSpace();
  int Row1, Col1, Row2 = 0, Col2 = 0;
  bool AbsRow1, AbsCol1, AbsRow2 = false, AbsCol2 = false;
  if (!ReadCell(Row1, Col1, AbsRow1, AbsCol1)) {
    // On failure both the position and the pushed whitespace record are undone, so another
    // alternative can be tried.
    FPos = Saved;
    DiscardWhiteSpace();
    return false;
  }
  bool Area = ReadAreaEnd(Row2, Col2, AbsRow2, AbsCol2);
  int ExternSheet = -1;
  if (FForceSheet) ExternSheet = ExternSheetOf(FDefaultSheet, FDefaultSheet);
  WriteReference(ExternSheet, Area, Row1, Col1, AbsRow1 || FForceSheet, AbsCol1 || FForceSheet, Row2, Col2,
                 AbsRow2 || FForceSheet, AbsCol2 || FForceSheet);
  return true;
}

bool TParseString::WholeRange() {
  int Saved = FPos;
  SkipWhiteSpace();
  int Start = FPos;
  char16_t C;
  // One side: "$" and one or two letters, or "$" and a row number.
  auto Side = [&](bool Rows, int& Value, bool& Absolute) {
    Absolute = NextChar(C) && C == u'$';
    if (Absolute) Consume();
    Value = 0;
    int Count = 0;
    while (NextChar(C) && (Rows ? IsDigit(C) && Value < 65537 : IsLetter(C) && Count < 2)) {
      Value = Rows ? Value * 10 + (C - u'0') : Value * 26 + (C >= u'a' ? C - u'a' : C - u'A') + 1;
      ++Count;
      Consume();
    }
    return Count > 0 && Value >= 1 && Value <= (Rows ? 65536 : 256);
  };
  // Tries a column range such as "B:D" first, then a row range such as "2:5", starting each
  // attempt from the same position.
  for (bool Rows : {false, true}) {
    FPos = Start;
    int First, Last;
    bool AbsFirst, AbsLast;
    if (Side(Rows, First, AbsFirst) && NextChar(C) && C == u':') {
      Consume();
      if (Side(Rows, Last, AbsLast) && !(NextChar(C) && (IsIdentifierChar(C) || C == u'(' || C == u'!'))) {
        std::vector<std::uint8_t> Token{ptgArea};
        if (Rows) {
          // Row range: rows are 0-based and the columns run from 0 to 0xFF; the relative-row flag
          // 0x8000 goes in each column word. "$2:5" gives rows 1 and 4, with column words 0x0000
          // and 0x80FF.
          PutWord(Token, First - 1);
          PutWord(Token, Last - 1);
          PutWord(Token, AbsFirst ? 0 : 0x8000);
          PutWord(Token, 0xFF | (AbsLast ? 0 : 0x8000));
        } else {
          // Column range: rows run from 0 to 0xFFFF, and 0x4000 marks a relative column. "B:$D"
          // gives column words 0x4001 and 0x0003.
          PutWord(Token, 0);
          PutWord(Token, 0xFFFF);
          PutWord(Token, (First - 1) | (AbsFirst ? 0 : 0x4000));
          PutWord(Token, (Last - 1) | (AbsLast ? 0 : 0x4000));
        }
        AddParsed(Token, true);
        return true;
      }
    }
  }
  FPos = Saved;
  DiscardWhiteSpace();
  return false;
}

void TParseString::WriteReference(int ExternSheet, bool Area, int Row1, int Col1, bool AbsRow1, bool AbsCol1,
                                  int Row2, int Col2, bool AbsRow2, bool AbsCol2) {
  auto ColWord = [](int Col, bool AbsRow, bool AbsCol) {
    // The column word holds the 0-based column, plus 0x4000 for a relative column and 0x8000 for a
    // relative row. A relative B3 gives row word 2 and column word 0xC001.
    return (Col - 1) | (AbsCol ? 0 : 0x4000) | (AbsRow ? 0 : 0x8000);
  };
  std::vector<std::uint8_t> Token;
  // A sheet index of zero or more selects the 3D form, and its index word comes before the rows.
  Token.push_back(ExternSheet >= 0 ? (Area ? ptgArea3d : ptgRef3d) : (Area ? ptgArea : ptgRef));
  if (ExternSheet >= 0) PutWord(Token, ExternSheet);
  PutWord(Token, Row1 - 1);
  if (Area) PutWord(Token, Row2 - 1);
  PutWord(Token, ColWord(Col1, AbsRow1, AbsCol1));
  if (Area) PutWord(Token, ColWord(Col2, AbsRow2, AbsCol2));
  AddParsed(Token, true);
}

void TParseString::Identifier() {
  SkipWhiteSpace();
  std::u16string Name;
  char16_t C;
  // ':' is accepted so that a sheet range such as "Sheet1:Sheet3" before "!" reads as one name.
  // The name is then compared in upper case.
  while (NextChar(C) && (IsIdentifierChar(C) || C == u':')) {
    Name += C;
    Consume();
  }
  Name = WideUpperCase(Name);
  if (NextChar(C) && C == u'(') {
    FunctionCall(Name);
  } else if (NextChar(C) && C == u'!') {
    Consume();
    SheetReference(Name);
  } else if (Name == fmTrue || Name == fmFalse) {
    AddParsed({ptgBool, static_cast<std::uint8_t>(Name == fmTrue ? 1 : 0)}, true);
  } else {
    // A defined name of the workbook.
    for (int i = 0; FNames && i < FNames->NameCount(); ++i)
      if (WideUpperCase(FNames->NameText(i)) == Name) {
        std::vector<std::uint8_t> Token{ptgName};
        PutWord(Token, i + 1);
        PutWord(Token, 0);
        AddParsed(Token, true);
        return;
      }
    TbrRaise(ErrUnexpectedId, Name, FText);
  }
}

void TParseString::QuotedSheet() {
  SkipWhiteSpace();
  Consume();  // the opening quote
  const std::u16string Sheet = QuotedText(u'\'');
  char16_t C;
  // A quoted name can only be a sheet, so "!" must follow it.
  if (!NextChar(C) || C != u'!') UnexpectedChar();
  Consume();
  SheetReference(Sheet);
}

int TParseString::ExternSheetOf(std::u16string_view First, std::u16string_view Last) {
  // Both sheets must exist. The references table then adds or finds an entry for the range, and
  // its index is returned.
  if (!FCells || !FCells->References()) throw ETbrError(ErrReferencesNil);
  int FirstSheet = FCells->FindSheet(First);
  if (FirstSheet < 0) TbrRaise(ErrInvalidSheet, First);
  int LastSheet = FCells->FindSheet(Last);
  if (LastSheet < 0) TbrRaise(ErrInvalidSheet, Last);
  int Count = FCells->Sheets() ? FCells->Sheets()->SheetCount() : 0;
  return FCells->References()->AddSheet(Count, FirstSheet, LastSheet);
}

void TParseString::SheetReference(std::u16string_view Sheets) {
  // The name is split at the first ":"; a single sheet serves as both first and last.
  std::size_t Colon = Sheets.find(u':');
  std::u16string_view First = Sheets.substr(0, Colon);
  std::u16string_view Last = Colon == std::u16string_view::npos ? First : Sheets.substr(Colon + 1);
  int ExternSheet = ExternSheetOf(First, Last);
  int Row1, Col1, Row2 = 0, Col2 = 0;
  bool AbsRow1, AbsCol1, AbsRow2 = false, AbsCol2 = false;
  // A sheet prefix must be followed by a cell or area; whole-row and whole-column ranges are not
  // read here.
  if (!ReadCell(Row1, Col1, AbsRow1, AbsCol1)) TbrRaise(ErrUnexpectedId, ToText(Row1) + u", " + ToText(Col1), FText);
  bool Area = ReadAreaEnd(Row2, Col2, AbsRow2, AbsCol2);
  WriteReference(ExternSheet, Area, Row1, Col1, AbsRow1, AbsCol1, Row2, Col2, AbsRow2, AbsCol2);
}

void TParseString::FunctionCall(const std::u16string& Name) {
  int Index = FindFunction(Name);
  int AddInSheet = -1, AddInName = -1;
  if (Index < 0 && !FindAddIn(Name, AddInSheet, AddInName)) TbrRaise(ErrFunctionNotFound, Name, FText);
  if (Index < 0) {
    // An add-in function: its name as an external name, then its arguments.
    FWhiteSpace.Push(0);
    std::vector<std::uint8_t> Token{ptgNameX};
    PutWord(Token, AddInSheet);
    PutWord(Token, AddInName);
    PutWord(Token, 0);
    AddParsed(Token, true);
  }
  const TCellFunctionData& F = FuncNameArray(Index < 0 ? AddInFunctionIndex : Index);
  FNesting.push_back(u'1');
  Consume();  // "("
  int ArgCount = 0;
  char16_t C;
  int At;
  for (;;) {
    // An empty call "F()" has zero arguments.
    if (ArgCount == 0 && PeekSkipSpaces(C) && C == u')') break;
    // An empty argument is a missing-argument token. Nothing was pushed for it, so nothing is
    // popped.
    if (PeekSkipSpaces(C, At) && (C == u',' || C == u')')) {
      AddParsed({ptgMissArg}, false);  // an empty argument
    } else {
      Comparison();
      if (!PeekSkipSpaces(C, At)) TbrRaise(ErrMissingParenthesis, FText);
      if (C != u',' && C != u')') UnexpectedChar(C, At);
      if (Index >= 0) {
        // The function table's class for this parameter sets the class of the argument's last
        // token: 0 makes it value class, 2 makes it array class, and anything else keeps it.
        switch (FunctionParamClass(F, ArgCount)) {
          case 0: MakeLastValue(); break;
          case 2: MakeLastArray(); break;
          default: break;
        }
      }
    }
    // After an argument, the spaces and the "," are consumed; a ")" ends the list.
    ++ArgCount;
    if (C == u')') break;
    while (FPos < At) Consume();
    Consume();  // ","
  }
  FNesting.pop_back();
  if (!PeekSkipSpaces(C, At) || C != u')') TbrRaise(ErrMissingParenthesis, FText);
  while (FPos <= At) Consume();
  // An add-in call is a variable-argument value token for function 255. Its count includes the
  // name token, so two arguments store 3, and the count must fit in 7 bits.
  if (Index < 0) {
    if (ArgCount + 1 > 0x7F) TbrRaise(ErrInvalidNumberOfParams, Name, 0, ArgCount);
    AddParsed({static_cast<std::uint8_t>((ptgFuncVar & 0x1F) | 0x40), static_cast<std::uint8_t>(ArgCount + 1),
               AddInFunctionIndex & 0xFF, 0},
              true);
    return;
  }
  if (ArgCount < F.MinArgCount || ArgCount > F.MaxArgCount)
    TbrRaise(ErrInvalidNumberOfParams, F.Name, F.MinArgCount, ArgCount);
  // Return type 0 gives value class, 1 gives reference class, and any other gives array class. A
  // function with MinArgCount 1 and MaxArgCount 30, called with 2 arguments and return type 0,
  // gives 0x42 0x02 followed by the index word.
  std::uint8_t Class = F.ReturnType == 0 ? 0x40 : F.ReturnType == 1 ? 0x20 : 0x60;
  std::vector<std::uint8_t> Token;
  if (F.MinArgCount == F.MaxArgCount) {
    Token.push_back(static_cast<std::uint8_t>((ptgFunc & 0x1F) | Class));
  } else {
    Token.push_back(static_cast<std::uint8_t>((ptgFuncVar & 0x1F) | Class));
    Token.push_back(static_cast<std::uint8_t>(ArgCount));
  }
  PutWord(Token, Index);
  AddParsed(Token, true);
}

bool TParseString::FindAddIn(std::u16string_view Name, int& ExternSheet, int& NameIndex) {
  // Without a references table there can be no add-ins. Name is already upper case, so each
  // external name is uppercased before the comparison.
  TReferences* Refs = FCells ? FCells->References() : nullptr;
  if (!Refs) return false;
  for (int b = 0; b < Refs->SupBookCount(); ++b) {
    const TSupBookRecord* Book = Refs->SupBook(b);
    if (!Book->IsAddIn()) continue;
    const TExternNameRecordList& Names = Book->ExternNames();
    for (std::size_t n = 0; n < Names.Count(); ++n)
      if (WideUpperCase(Names[n]->Name()) == Name) {
        // The external reference uses NoSheet at both ends, and the name index stored in the token
        // is 1-based.
        ExternSheet = Refs->AddExternRef({static_cast<std::uint16_t>(b), NoSheet, NoSheet});
        NameIndex = static_cast<int>(n) + 1;
        return true;
      }
  }
  return false;
}

// ---------------------------------------------------------------- result

void TParseString::CopyToPtrNoLen(TMutableBytes Dest, std::size_t Offset) const {
  // The tokens and FExtra must fit after Offset, or an internal error is raised and nothing is
  // written.
  if (Offset > Dest.size() || FTokens.size() + FExtra.size() > Dest.size() - Offset) throw ETbrError(ErrInternal);
  std::copy(FTokens.begin(), FTokens.end(), Dest.begin() + static_cast<std::ptrdiff_t>(Offset));
  std::copy(FExtra.begin(), FExtra.end(), Dest.begin() + static_cast<std::ptrdiff_t>(Offset + FTokens.size()));
}

void TParseString::CopyToPtr(TMutableBytes Dest, std::size_t Offset) const {
  if (Offset > Dest.size() || TotalSize() > Dest.size() - Offset) throw ETbrError(ErrInternal);
  // The length word covers the tokens and FExtra, and the bytes follow two bytes later.
  SetWord(Dest, Offset, static_cast<std::uint16_t>(FTokens.size() + FExtra.size()));
  CopyToPtrNoLen(Dest, Offset + 2);
}

std::vector<std::uint8_t> TParseString::Result() const {
  // The buffer is sized by TotalSize, which must cover the length word and the bytes that
  // CopyToPtr checks.
  std::vector<std::uint8_t> Out(TotalSize());
  CopyToPtr(Out, 0);
  return Out;
}
