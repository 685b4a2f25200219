/*
 * Out-of-line Peek and Pop for the text and space-record stacks: each throws its own error on an
 * empty stack instead of reading past the vector's end.
 */
#include "UTbrStack.h"

#include "UTbrMessages.h"

const std::u16string& TStringStack::Peek() const {
  if (FItems.empty()) throw ETbrError(ErrStringStackEmpty);
  return FItems.back();
}

std::u16string TStringStack::Pop() {
  if (FItems.empty()) throw ETbrError(ErrStringStackEmpty);
  // The top text is moved out because its slot is removed on the next line.
  std::u16string Top = std::move(FItems.back());
  FItems.pop_back();
  return Top;
}

std::uint16_t TWhiteSpaceStack::Peek() const {
  if (FItems.empty()) throw ETbrError(ErrWhiteSpaceStackEmpty);
  return FItems.back();
}

std::uint16_t TWhiteSpaceStack::Pop() {
  if (FItems.empty()) throw ETbrError(ErrWhiteSpaceStackEmpty);
  std::uint16_t Top = FItems.back();
  FItems.pop_back();
  return Top;
}
