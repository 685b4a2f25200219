// Pictures of a sheet as the grid shows them, and the brushes of the cell
// fill patterns.
#pragma once

#include <memory>

#include "Classes.h"
#include "Graphics.h"
#include "UEscherRecords.h"

// Loads a picture of a sheet from Stream (at its position) into Picture by
// its kind: JPEG through the JPEG class, BMP (a whole bitmap file) through
// the bitmap class. Other kinds (EMF, WMF, PNG, unknown) are not handled:
// false, and the picture is left as it was. A damaged JPEG or bitmap raises
// EInvalidGraphic and leaves the picture as it was.
bool LoadSheetPicture(TStream& Stream, TXlsImgTypes Kind, TPicture& Picture);

// The 8 x 8 bitmap of a cell fill pattern (1 no fill, 2 solid, 3 to 19 the
// shaded and hatched patterns), drawn in the foreground colour Fg and the
// background colour Bg. Pattern 1 is all Bg, 2 all Fg; any other value
// gives a plain white bitmap.
std::unique_ptr<TBitmap> CreateFillPatternBitmap(int Pattern, TColor Fg, TColor Bg);
