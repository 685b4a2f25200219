/*
 * Registers the JPEG and icon classes with TPicture once, and gives file-backed pictures a load
 * that keeps the bytes only after they decode and a save that writes them back unchanged.
 */
#include "GraphicsFormats.h"

#include <mutex>

#include "GraphicsICO.h"
#include "GraphicsJPEG.h"

void RegisterPictureFormats() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    const TGraphicClass Jpeg = GraphicClassOf<TJPEGImage>("TJPEGImage");
    TPicture::RegisterFileFormat("jpg", "JPEG Image File", Jpeg);
    TPicture::RegisterFileFormat("jpeg", "JPEG Image File", Jpeg);
    TPicture::RegisterFileFormat("ico", "Icon", GraphicClassOf<TIcon>("TIcon"));
  });
}

void TFileGraphic::LoadFromStream(TStream& Stream) {
  const std::int64_t Left = Stream.Size() - Stream.Position();
  if (Left <= 0) throw EInvalidGraphic("The picture file is empty");
  std::vector<std::uint8_t> Data(static_cast<std::size_t>(Left));
  Stream.ReadBuffer(Data.data(), Left);
  // Decode runs before FData is replaced, so a throw leaves the previous file and picture as they
  // were.
  Decode(Data);
  FData = std::move(Data);
  Changed();
}

void TFileGraphic::SaveToStream(TStream& Stream) {
  if (!FData.empty()) Stream.WriteBuffer(FData.data(), static_cast<std::int64_t>(FData.size()));
}
