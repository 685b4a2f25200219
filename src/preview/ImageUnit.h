// Pictures for the image viewer, loaded from the temporary copy of a file.
#pragma once

#include <QImage>

#include <string>

#include "Classes.h"
#include "Graphics.h"

class TImage;

// Loads the picture in FileName into Picture through the picture class of
// Name's extension, when Name is of the picture kind (BMP, JPG, JPEG, ICO;
// EMF and WMF have no class here and give false, as a decoder failure does). Picture is emptied first and stays
// empty when the result is false.
bool LoadPictureFile(const std::string& FileName, const std::string& Name, TPicture& Picture);

// The GIF and PNG viewer: loads the picture in Stream (from its position),
// when Name is of the GIF and PNG kind, through the picture class of its
// extension into the image control, which takes the picture's size. False for any other extension,
// for a picture that does not load, and for a stream of more than
// PicturePreviewLimit bytes; the control is empty then.
bool LoadPictureStream(TStream& Stream, const std::string& Name, TImage& Image);
// The largest file the GIF and PNG viewer reads (the size of a found file
// is not to be trusted).
inline constexpr std::int64_t PicturePreviewLimit = std::int64_t{256} << 20;

// The picture as it is shown: its pixels at its own size, drawn over a
// transparent background (RGB_ALPHA, not premultiplied); null when empty.
QImage PictureImage(const TPicture& Picture);
