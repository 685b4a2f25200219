// Pictures for the image viewer, loaded from the temporary copy of a file.
#pragma once

#include <QImage>

#include <string>

#include "Graphics.h"

// Loads the picture in FileName into Picture through the picture class of
// Name's extension (BMP, JPG, JPEG, ICO; EMF and WMF have no class here and
// give false, as a decoder failure does). Picture is emptied first and stays
// empty when the result is false.
bool LoadPictureFile(const std::string& FileName, const std::string& Name, TPicture& Picture);

// The picture as it is shown: its pixels at its own size, drawn over a
// transparent background (RGB_ALPHA, not premultiplied); null when empty.
QImage PictureImage(const TPicture& Picture);
