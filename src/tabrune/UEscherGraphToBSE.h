// A picture made into an entry of the drawing group's picture store: the
// entry's head, the picture's MD5 digest as its identifier, and the
// embedded picture record.
#pragma once

#include <memory>

#include "UEscherRecords.h"

inline constexpr char ErrCantConvertMetafile[] = "To insert WMF files you need to install a PNG picture class";

// A new picture entry (loaded, in no store yet, no references) for the
// picture bytes of Kind, made with the group's caches. A bitmap is given as
// a bitmap file; the entry keeps the device-independent bitmap inside it.
// EMF and WMF pictures cannot be converted ("To insert WMF files you need to
// install a PNG picture class").
std::unique_ptr<TEscherBSERecord> ConvertGraphicToBSE(TConstBytes Picture, TXlsImgTypes Kind,
                                                      TEscherDwgGroupCache& Group);
