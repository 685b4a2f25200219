#include "ImageUnit.h"

#include "GIFImage.h"
#include "ImageControl.h"
#include "PNGImage.h"
#include "PictureFormats.h"
#include "PreviewKinds.h"
#include "SysUtils.h"

bool LoadPictureFile(const std::string& FileName, const std::string& Name, TPicture& Picture) {
  Picture.SetGraphic(nullptr);
  const std::string Ext = UpperCase(ExtractFileExt(Name));
  if (Ext != ".BMP" && Ext != ".JPG" && Ext != ".JPEG" && Ext != ".ICO" && Ext != ".EMF" && Ext != ".WMF")
    return false;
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
  const std::string Ext = UpperCase(ExtractFileExt(Name));
  std::unique_ptr<TGraphic> Graphic;
  if (Ext == ".PNG")
    Graphic = std::make_unique<TPNGObject>();
  else if (Ext == ".GIF")
    Graphic = std::make_unique<TGIFImage>();
  else
    return false;
  try {
    TMemoryStream Bytes;
    if (!ReadWholePreview(Stream, PicturePreviewLimit, Bytes)) return false;
    Graphic->LoadFromStream(Bytes);
    if (Graphic->Empty()) return false;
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
  Image.fill(Qt::transparent);
  {
    TCanvas Canvas(&Image);
    G->Draw(Canvas, Rect(0, 0, G->Width(), G->Height()));
  }
  return Image;
}
