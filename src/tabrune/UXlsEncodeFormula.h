// Formula text to tokens: a recursive-descent parser over the text that
// writes BIFF8 parsed tokens in reverse Polish order, records whitespace as
// space attributes, gives operand tokens their class (reference, value,
// array) from their context, and decodes its own result once so that
// anything the decoder cannot read is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "UTbrBaseUtils.h"
#include "UTbrStack.h"
#include "UXlsFormulaParser.h"

inline constexpr char ErrArrayFormulasNotSupported[] = "Writing array formulas is not yet supported";
// Formulas longer than this many characters are refused.
inline constexpr int MaxFormulaLength = 1024;

class TParseString {
public:
  TParseString(std::u16string_view Text, TFormulaCells* CellList, const TFormulaNames* NameList);
  // Every cell or area reference written becomes a 3-D reference to
  // DefaultSheet when ForceSheet is set.
  TParseString(std::u16string_view Text, TFormulaCells* CellList, const TFormulaNames* NameList,
               std::u16string_view DefaultSheet, bool ForceSheet);

  // Parses the whole text; fails with the parser's messages.
  void Parse();

  // Token bytes + 2 + additional bytes.
  std::size_t TotalSize() const { return FTokens.size() + 2 + FExtra.size(); }
  // The u16 count, the tokens and the additional data at Offset of Dest.
  void CopyToPtr(TMutableBytes Dest, std::size_t Offset) const;
  // The tokens and the additional data, without the count.
  void CopyToPtrNoLen(TMutableBytes Dest, std::size_t Offset) const;
  // The stored form: u16 count, tokens, additional data.
  std::vector<std::uint8_t> Result() const;

private:
  bool NextChar(char16_t& C) const;
  // The first character that is not a space, and its 1-based position.
  bool PeekSkipSpaces(char16_t& C, int& At) const;
  bool PeekSkipSpaces(char16_t& C) const {
    int At;
    return PeekSkipSpaces(C, At);
  }
  void Consume();
  void SkipWhiteSpace();
  void AddParsed(std::initializer_list<std::uint8_t> Bytes, bool PopWhiteSpace);
  void AddParsed(const std::vector<std::uint8_t>& Bytes, bool PopWhiteSpace);
  void DiscardWhiteSpace() { FWhiteSpace.Pop(); }
  void MakeLastValue();
  void MakeLastArray();
  [[noreturn]] void UnexpectedChar(char16_t C, int At) const;
  [[noreturn]] void UnexpectedChar() const;

  // Next { operator Next }, left-associative; OperatorOf gives the token of an operator character or 0.
  void BinaryLevel(void (TParseString::*Next)(), std::uint8_t (*OperatorOf)(char16_t));
  void Comparison();
  void Concat();
  void Add();
  void Mul();
  void Power();
  void Percent();
  void Unary();
  void RefOp();
  void Factor();
  void Number();
  void String();
  void ErrorLiteral();
  bool CellReference();
  // Whole columns ("A:C", "$A:$C") and whole rows ("1:3", "$1:$3").
  bool WholeRange();
  // An add-in function of that name among the add-in SUPBOOK's external names.
  bool FindAddIn(std::u16string_view Name, int& ExternSheet, int& NameIndex);
  // After a first cell: ":" and a second cell make an area (a bad second cell is refused).
  bool ReadAreaEnd(int& Row, int& Col, bool& AbsRow, bool& AbsCol);
  bool ReadCell(int& Row, int& Col, bool& AbsRow, bool& AbsCol);
  void Identifier();
  void QuotedSheet();
  // After the opening quote: the text up to the closing one, a doubled quote
  // standing for one ("Unterminated string: %s" at the end of the text).
  std::u16string QuotedText(char16_t Quote);
  void SheetReference(std::u16string_view Sheets);
  void FunctionCall(const std::u16string& Name);
  int ExternSheetOf(std::u16string_view First, std::u16string_view Last);
  void WriteReference(int ExternSheet, bool Area, int Row1, int Col1, bool AbsRow1, bool AbsCol1, int Row2, int Col2,
                      bool AbsRow2, bool AbsCol2);

  std::u16string FText;
  int FPos = 1;
  std::vector<std::uint8_t> FTokens;
  std::vector<std::uint8_t> FExtra;
  std::size_t FMaxErrorLen = 0;
  std::u16string FNesting;
  int FLastToken = -1;
  TFormulaCells* FCells;
  const TFormulaNames* FNames;
  TWhiteSpaceStack FWhiteSpace;
  std::u16string FDefaultSheet;
  bool FForceSheet = false;
};
