/*
 * Loads pictures for the previews. LoadPictureFile decodes a temporary file into a TPicture
 * through the class registered for the name's extension. LoadPictureStream reads a found file's
 * stream whole into memory and hands a decoded GIF or PNG to the image control. PictureImage
 * renders a loaded picture onto a transparent image of its own size. Both loaders clear their
 * target before any check and return false for a rejected kind, an unusable stream or a decoder
 * exception.
 */
#include "ImageUnit.h"

#include "ImageControl.h"
#include "PictureFormats.h"
#include "PreviewKinds.h"
#include "SysUtils.h"

bool LoadPictureFile(const std::string& FileName, const std::string& Name, TPicture& Picture) {
  Picture.SetGraphic(nullptr);
  // The kind check comes after clearing, so a file of another kind never leaves the previous
  // picture on show.
  if (GetPreviewKind(Name, "") != pkPicture) return false;
  const std::string Ext = UpperCase(ExtractFileExt(Name));
  RegisterAllPictureFormats();
  try {
    TFileStream File(FileName, fmOpenRead);
    Picture.LoadFromStream(File, Ext);
    return Picture.Graphic() && !Picture.Graphic()->Empty();
  } catch (const std::exception&) {
    Picture.SetGraphic(nullptr);
    return false;
  }
}

bool LoadPictureStream(TStream& Stream, const std::string& Name, TImage& Image) {
  Image.Picture().SetGraphic(nullptr);
  Image.update();
  RegisterAllPictureFormats();
  if (GetPreviewKind(Name, "") != pkGifPng) return false;
  // The class registered for the extension: the PNG object or the GIF image.
  const std::optional<TGraphicClass> Class = TPicture::FindFileFormat(ExtractFileExt(Name));
  if (!Class) return false;
  std::unique_ptr<TGraphic> Graphic = Class->Create();
  try {
    TMemoryStream Bytes;
    // A stream that is empty or larger than the limit gives false here, before any decoding.
    if (!ReadWholePreview(Stream, PicturePreviewLimit, Bytes)) return false;
    Graphic->LoadFromStream(Bytes);
    if (Graphic->Empty()) return false;
    // The control takes the graphic only once it decoded to something non-empty, so a failed load
    // leaves the cleared picture in place.
    Image.Picture().SetGraphic(std::move(Graphic));
  } catch (const std::exception&) {
    Image.Picture().SetGraphic(nullptr);
    return false;
  }
  Image.FitPicture();
  Image.update();
  return true;
}

QImage PictureImage(const TPicture& Picture) {
  TGraphic* G = Picture.Graphic();
  if (!G || G->Empty()) return QImage();
  QImage Image(G->Width(), G->Height(), QImage::Format_ARGB32);
  if (Image.isNull()) return Image;
  // Pixels the graphic does not paint keep an alpha of zero.
  Image.fill(Qt::transparent);
  {
    TCanvas Canvas(&Image);
    G->Draw(Canvas, Rect(0, 0, G->Width(), G->Height()));
  }
  return Image;
}
