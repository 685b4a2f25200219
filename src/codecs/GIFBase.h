// What every part of the GIF picture code shares: its exception class and
// two small helpers.
#pragma once

#include <cstdint>
#include <string>

#include "Graphics.h"

// The one exception class of the GIF code; it carries a fixed text.
class GIFException : public EInvalidGraphic {
public:
  using EInvalidGraphic::EInvalidGraphic;
};

[[noreturn]] inline void RaiseGIFError(const std::string& Message) { throw GIFException(Message); }

// Bytes in a row of Pixels pixels of Bits bits, the row padded to a
// multiple of Alignment bits. In 64 bits, so that no picture size wraps.
constexpr std::int64_t RowBytesAligned(std::int64_t Pixels, std::int64_t Bits, std::int64_t Alignment) {
  return (Pixels * Bits + Alignment - 1) / Alignment * Alignment / 8;
}

// Returns a resource that was obtained (a handle, a pointer, an object that
// converts to true); one that was not raises EOutOfResources.
template <class T>
T CheckGDI(T Value) {
  if (!Value) throw EOutOfResources("Out of system resources");
  return Value;
}
