// The system clipboard for the program's clipboard formats.
//
// Each format travels under a MIME type of its own: CF_BITMAP as
// "image/bmp" (a whole BMP file, offered as a picture to other programs
// too), CF_UNICODETEXT as the platform's plain text, a named format as
// application/x-qt-windows-mime;value="NAME", "GIF Image" also as
// "image/gif", and "Biff8" (a spreadsheet range) also under the type the
// office suites on this platform exchange it with. The clipboard needs a running GUI
// application: without one it is empty and setting it does nothing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Graphics.h"

class QMimeData;

class TClipboard {
public:
  TClipboard();
  ~TClipboard();
  TClipboard(const TClipboard&) = delete;
  TClipboard& operator=(const TClipboard&) = delete;

  // Between Open and Close (which may nest) what is set is gathered and
  // reaches the clipboard at the last Close, replacing what it held.
  // SetAsHandle outside them replaces the clipboard's contents at once.
  void Open();
  void Close();
  // Empties the clipboard (or, while open, what was gathered).
  void Clear();

  bool HasFormat(TClipboardFormat Format) const;
  // The formats on the clipboard that this program knows, in the order
  // they were placed.
  std::vector<TClipboardFormat> Formats() const;
  // The data of a format; empty when the clipboard has none.
  TClipboardData GetAsHandle(TClipboardFormat Format) const;
  // False when there is no clipboard (no GUI application) or the format is
  // no known one.
  bool SetAsHandle(TClipboardFormat Format, const TClipboardData& Data);

  // Places a graphic: what its SaveToClipboardFormat gives (a graphic may
  // place further formats itself meanwhile). The clipboard is emptied first.
  void Assign(TGraphic& Graphic);
  void Assign(const TPicture& Picture);
  // Loads Picture from the first format on the clipboard that a registered
  // picture class reads; false when there is none.
  bool AssignTo(TPicture& Picture) const;

private:
  int FOpenCount = 0;
  std::unique_ptr<QMimeData> FPending;
};

// The program's clipboard.
TClipboard& Clipboard();

// The MIME types a format is stored under, the first being its own.
std::vector<std::string> ClipboardMimeTypes(TClipboardFormat Format);
