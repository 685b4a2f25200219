/*
 * Formats the reader's messages: TFmtArg holds each argument as a 64-bit integer or UTF-8 text,
 * and TbrFormat copies the format once, filling each placeholder with the next argument in order.
 * ErrorCodeText maps BIFF8 cell error codes to their texts.
 */
#include "UTbrMessages.h"

#include "UTbrBaseUtils.h"

#include <cstdio>

TFmtArg::TFmtArg(std::u16string_view Value) : FIsText(true), FText(WideToUtf8(Value)) {}

std::string TbrFormat(std::string_view Fmt, std::initializer_list<TFmtArg> Args) {
  std::string Out;
  Out.reserve(Fmt.size() + 16);
  auto Arg = Args.begin();
  std::size_t i = 0;
  while (i < Fmt.size()) {
    char C = Fmt[i++];
    if (C != '%') {
      Out += C;
      continue;
    }
    if (i < Fmt.size() && Fmt[i] == '%') {
      Out += '%';
      ++i;
      continue;
    }
    int Width = 0;
    while (i < Fmt.size() && Fmt[i] >= '0' && Fmt[i] <= '9' && Width < 100) Width = Width * 10 + (Fmt[i++] - '0');
    // A "%" at the very end, with or without width, writes nothing.
    if (i >= Fmt.size()) break;
    // Any letter is taken as the kind; only x and X change an integer's form, others give decimal.
    char Kind = Fmt[i++];
    std::string Piece;
    if (Arg != Args.end()) {
      const TFmtArg& A = *Arg++;
      if (A.IsText()) {
        Piece = A.Text();
      } else {
        char Buf[32];
        long long V = static_cast<long long>(A.Int());
        if (Kind == 'x' || Kind == 'X') {
          // A negative value shows as its 32-bit pattern when it has one.
          unsigned long long U = V < 0 && V >= INT32_MIN ? static_cast<std::uint32_t>(V) : static_cast<unsigned long long>(V);
          std::snprintf(Buf, sizeof Buf, Kind == 'x' ? "%llx" : "%llX", U);
        }
        else
          std::snprintf(Buf, sizeof Buf, "%lld", V);
        Piece = Buf;
      }
    }
    // Pads on the left: "%4d" with 7 gives three blanks then 7.
    if (static_cast<int>(Piece.size()) < Width) Out.append(Width - Piece.size(), ' ');
    Out += Piece;
  }
  return Out;
}

const char* ErrorCodeText(int Code) {
  switch (Code) {
    case 0x00: return ErrCodeNull;
    case 0x07: return ErrCodeDiv0;
    case 0x0F: return ErrCodeValue;
    case 0x17: return ErrCodeRef;
    case 0x1D: return ErrCodeName;
    case 0x24: return ErrCodeNum;
    case 0x2A: return ErrCodeNA;
    default: return nullptr;
  }
}
