// GIF pictures: registration with the picture holder, the clipboard, and
// the picture within other data.
#include <QGuiApplication>
#include <QScreen>

#include <mutex>

#include "Clipbrd.h"
#include "GIFImage.h"

namespace {

std::mutex RegistrationLock;
bool Registered = false;

// The number of "GIF Image" (registered with the system on first use).
TClipboardFormat GIFFormat() {
  if (CF_GIF == 0) CF_GIF = RegisterClipboardFormat("GIF Image");
  return CF_GIF;
}

}  // namespace

void RegisterGIFFormat() {
  std::lock_guard<std::mutex> Guard(RegistrationLock);
  if (Registered) return;
  Registered = true;
  TPicture::RegisterFileFormat("gif", "GIF Image", GraphicClassOf<TGIFImage>("TGIFImage"));
  if (GIFFormat() != 0) TPicture::RegisterClipboardFormat(CF_GIF, GraphicClassOf<TGIFImage>("TGIFImage"));
  // A screen of 8 bits or fewer shows palettes: frames are then dithered.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    if (const QScreen* Screen = QGuiApplication::primaryScreen()) {
      PaletteDevice = Screen->depth() <= 8;
      DoAutoDither = PaletteDevice;
    }
}

void UnregisterGIFFormat() {
  std::lock_guard<std::mutex> Guard(RegistrationLock);
  if (!Registered) return;
  Registered = false;
  TPicture::UnregisterGraphicClass(typeid(TGIFImage));
}

// ---------------------------------------------------------------- clipboard

void TGIFImage::LoadFromClipboardFormat(TClipboardFormat Format, const TClipboardData& Data,
                                        const TPalette& Palette) {
  const TClipboardData Fetched = Data.empty() && Format != 0 ? Clipboard().GetAsHandle(Format) : TClipboardData();
  const TClipboardData& Bytes = Data.empty() ? Fetched : Data;
  if (!Bytes.empty() && Format != 0 && Format == GIFFormat()) {
    TMemoryStream Stream;
    Stream.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
    Stream.SetPosition(0);
    LoadFromStream(Stream);
  } else if (!Bytes.empty() && Format == CF_BITMAP) {
    TBitmap Bitmap;
    Bitmap.LoadFromClipboardFormat(Format, Bytes, Palette);
    Assign(Bitmap);
  } else {
    RaiseGIFError(gifmsg::UnsupportedClipboard);
  }
}

void TGIFImage::SaveToClipboardFormat(TClipboardFormat& Format, TClipboardData& Data, TPalette& Palette) {
  if (Empty()) return;
  // The caller gets the picture as a bitmap; the GIF file goes onto the
  // clipboard beside it.
  if (TBitmap* Bitmap = GetBitmap()) Bitmap->SaveToClipboardFormat(Format, Data, Palette);
  TMemoryStream Stream;
  SaveToStream(Stream);
  if (GIFFormat() == 0 || !Clipboard().SetAsHandle(CF_GIF, Stream.Bytes())) RaiseGIFError(gifmsg::ClipboardFailed);
}

// ---------------------------------------------------------------- within other data

void TGIFImage::WriteData(TStream& Stream) {
  if (OptimizeOnStream) Optimize(ooAll, 0);
  SaveToStream(Stream);
}
