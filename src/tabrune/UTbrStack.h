// The stacks of the formula conversions: texts while tokens are turned into
// formula text, and pending space records while text is turned into tokens.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A stack of texts. Peek or Pop on an empty stack: "String Stack is empty".
class TStringStack {
public:
  int Count() const { return static_cast<int>(FItems.size()); }
  void Push(std::u16string Text) { FItems.push_back(std::move(Text)); }
  const std::u16string& Peek() const;
  std::u16string Pop();

private:
  std::vector<std::u16string> FItems;
};

// The text stack of formula decoding, with the whitespace that a space
// attribute asks for until the next text uses it: before an operand or
// operator, before an opening and before a closing parenthesis. Every Push
// empties all three, so whitespace the pushed text did not use is dropped.
class TFormulaStack : public TStringStack {
public:
  std::u16string PendingSpace;
  std::u16string PendingBeforeOpen;
  std::u16string PendingBeforeClose;

  void Push(std::u16string Text) {
    TStringStack::Push(std::move(Text));
    PendingSpace.clear();
    PendingBeforeOpen.clear();
    PendingBeforeClose.clear();
  }
};

// A stack of 16-bit space records. Peek or Pop on an empty stack:
// "WhiteSpace Stack is empty".
class TWhiteSpaceStack {
public:
  int Count() const { return static_cast<int>(FItems.size()); }
  void Push(std::uint16_t Value) { FItems.push_back(Value); }
  std::uint16_t Peek() const;
  std::uint16_t Pop();

private:
  std::vector<std::uint16_t> FItems;
};

inline constexpr char ErrStringStackEmpty[] = "String Stack is empty";
inline constexpr char ErrWhiteSpaceStackEmpty[] = "WhiteSpace Stack is empty";
