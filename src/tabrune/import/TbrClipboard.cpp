/*
 * Reads and writes the two clipboard formats copy and paste use: a registered "Biff8" workbook
 * format and Unicode text. The two are read separately and written together by Place.
 */
#include "TbrClipboard.h"

#include "Clipbrd.h"

namespace tbrclip {

namespace {
TClipboardFormat Biff8Format() {
  // The format is registered once, on first use, and reused after that.
  static const TClipboardFormat F = RegisterClipboardFormat("Biff8");
  return F;
}
}  // namespace

bool HasBiff8() { return Clipboard().HasFormat(Biff8Format()); }
bool HasText() { return Clipboard().HasFormat(CF_UNICODETEXT); }
std::vector<std::uint8_t> Biff8() { return Clipboard().GetAsHandle(Biff8Format()); }

std::string TextUtf8() {
  const TClipboardData Data = Clipboard().GetAsHandle(CF_UNICODETEXT);
  return std::string(Data.begin(), Data.end());
}

void Place(const std::vector<std::uint8_t>& Biff8, const std::string& TextUtf8) {
  TClipboard& C = Clipboard();
  C.Open();
  // The clipboard is closed even when clearing it or setting data throws.
  struct TClose {
    TClipboard& C;
    ~TClose() { C.Close(); }
  } Closing{C};
  C.Clear();
  C.SetAsHandle(Biff8Format(), Biff8);
  C.SetAsHandle(CF_UNICODETEXT, TClipboardData(TextUtf8.begin(), TextUtf8.end()));
}

}  // namespace tbrclip
