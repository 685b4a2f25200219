// The empty one-sheet workbook that new files (and delimited text) start from.
#include <initializer_list>
#include <vector>

#include "XLSAdapter.h"

namespace {

using TBytes = std::vector<std::uint8_t>;

void Record(TBytes& Out, std::uint16_t Id, std::initializer_list<std::uint8_t> Data) {
  const auto Size = static_cast<std::uint16_t>(Data.size());
  Out.insert(Out.end(), {static_cast<std::uint8_t>(Id), static_cast<std::uint8_t>(Id >> 8),
                         static_cast<std::uint8_t>(Size), static_cast<std::uint8_t>(Size >> 8)});
  Out.insert(Out.end(), Data);
}

// FONT: 10 points, no colour of its own (0x7FFF), weight 400, Arial.
void Font(TBytes& Out) {
  Record(Out, 0x0031, {0xC8, 0x00, 0x00, 0x00, 0xFF, 0x7F, 0x90, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                       0x05, 0x00, 'A', 'r', 'i', 'a', 'l'});
}

// XF: font, number format, then the protection and parent word (0xFFF5: a
// style, locked; 0x0001: a cell format of style 0, locked), bottom
// alignment, and which attributes a style leaves to the cells (UsedAttr).
void XF(TBytes& Out, std::uint8_t FontIndex, std::uint8_t FormatIndex, bool Style, std::uint8_t UsedAttr) {
  Record(Out, 0x00E0, {FontIndex, 0x00, FormatIndex, 0x00, static_cast<std::uint8_t>(Style ? 0xF5 : 0x01),
                       static_cast<std::uint8_t>(Style ? 0xFF : 0x00), 0x20, 0x00, 0x00, UsedAttr, 0x00, 0x00,
                       0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x20});
}

// STYLE of a built-in style: its XF, the style's number.
void Style(TBytes& Out, std::uint8_t XFIndex, std::uint8_t BuiltIn) {
  Record(Out, 0x0293, {XFIndex, 0x80, BuiltIn, 0xFF});
}

TBytes MakeTemplate() {
  TBytes Out;
  // BOF of the globals: BIFF8, workbook globals.
  Record(Out, 0x0809, {0x00, 0x06, 0x05, 0x00, 0xBB, 0x0D, 0xCC, 0x07, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00,
                       0x00});
  Record(Out, 0x00E1, {0xB0, 0x04});  // INTERFACEHDR: UTF-16
  Record(Out, 0x00C1, {0x00, 0x00});  // MMS
  Record(Out, 0x00E2, {});            // INTERFACEEND
  Record(Out, 0x0042, {0xB0, 0x04});  // CODEPAGE: UTF-16
  Record(Out, 0x0161, {0x00, 0x00});  // DSF
  Record(Out, 0x013D, {0x01, 0x00});  // TABID: one sheet
  Record(Out, 0x009C, {0x0E, 0x00});  // FNGROUPCOUNT
  Record(Out, 0x0019, {0x00, 0x00});  // WINDOWPROTECT
  Record(Out, 0x0012, {0x00, 0x00});  // PROTECT
  Record(Out, 0x0013, {0x00, 0x00});  // PASSWORD
  Record(Out, 0x01AF, {0x00, 0x00});  // PROT4REV
  Record(Out, 0x01BC, {0x00, 0x00});  // PROT4REVPASS
  // WINDOW1: position and size, tabs shown, sheet 0 active and the first
  // tab shown, one tab selected, tab bar ratio 600.
  Record(Out, 0x003D, {0x68, 0x01, 0x1E, 0x00, 0x98, 0x3A, 0x4C, 0x1D, 0x38, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
                       0x00, 0x58, 0x02});
  Record(Out, 0x0040, {0x00, 0x00});  // BACKUP
  Record(Out, 0x008D, {0x00, 0x00});  // HIDEOBJ
  Record(Out, 0x0022, {0x00, 0x00});  // 1904: no
  Record(Out, 0x000E, {0x01, 0x00});  // PRECISION: full
  Record(Out, 0x01B7, {0x00, 0x00});  // REFRESHALL
  Record(Out, 0x00DA, {0x00, 0x00});  // BOOKBOOL
  for (int i = 0; i < 4; ++i) Font(Out);
  // Style formats: Normal (0), the outline levels' row and column styles
  // (1-14), the default cell format (15), Comma, Comma [0], Currency,
  // Currency [0] and Percent (16-20).
  XF(Out, 0, 0, true, 0x00);
  for (std::uint8_t i = 1; i <= 14; ++i) XF(Out, i <= 2 ? 1 : i <= 4 ? 2 : 0, 0, true, 0xF4);
  XF(Out, 0, 0, false, 0x00);
  for (std::uint8_t Format : {0x2B, 0x29, 0x2C, 0x2A, 0x09}) XF(Out, 1, Format, true, 0xF8);
  Style(Out, 0x10, 3);  // Comma
  Style(Out, 0x11, 6);  // Comma [0]
  Style(Out, 0x12, 4);  // Currency
  Style(Out, 0x13, 7);  // Currency [0]
  Style(Out, 0x00, 0);  // Normal
  Style(Out, 0x14, 5);  // Percent
  Record(Out, 0x0160, {0x01, 0x00});  // USESELFS
  // BOUNDSHEET: the offset is written on save; visible worksheet "Sheet"
  // (so that the sheets added to it are named "Sheet1", "Sheet2", ...).
  Record(Out, 0x0085, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 'S', 'h', 'e', 'e', 't'});
  Record(Out, 0x008C, {0x01, 0x00, 0x01, 0x00});  // COUNTRY
  Record(Out, 0x00FC, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});  // SST: empty
  Record(Out, 0x000A, {});                                                // EOF
  const std::span<const std::uint8_t> Sheet = TWorkSheet::EmptyTemplate();
  Out.insert(Out.end(), Sheet.begin(), Sheet.end());
  return Out;
}

}  // namespace

std::span<const std::uint8_t> EmptyWorkbookTemplate() {
  static const TBytes Template = MakeTemplate();
  return Template;
}
