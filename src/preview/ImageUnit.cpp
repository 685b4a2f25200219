#include "ImageUnit.h"

#include "GraphicsFormats.h"
#include "SysUtils.h"

bool LoadPictureFile(const std::string& FileName, const std::string& Name, TPicture& Picture) {
  Picture.SetGraphic(nullptr);
  const std::string Ext = UpperCase(ExtractFileExt(Name));
  if (Ext != ".BMP" && Ext != ".JPG" && Ext != ".JPEG" && Ext != ".ICO" && Ext != ".EMF" && Ext != ".WMF")
    return false;
  RegisterPictureFormats();
  try {
    TFileStream File(FileName, fmOpenRead);
    Picture.LoadFromStream(File, Ext);
    return Picture.Graphic() && !Picture.Graphic()->Empty();
  } catch (const std::exception&) {
    Picture.SetGraphic(nullptr);
    return false;
  }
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
