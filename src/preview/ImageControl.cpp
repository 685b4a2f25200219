#include "ImageControl.h"

#include <QPainter>

#include "GIFImage.h"

TImage::TImage(QWidget* Parent) : QWidget(Parent) {
  FPicture.OnChange = [this](TPicture&) { update(); };
}

TImage::~TImage() {
  // The picture goes first: its painters may hold the canvas.
  FPicture.SetGraphic(nullptr);
}

void TImage::FitPicture() { resize(FPicture.Width(), FPicture.Height()); }

QSize TImage::sizeHint() const { return QSize(FPicture.Width(), FPicture.Height()); }

void TImage::Render() {
  if (FBacking.size() != size()) {
    // A painter drawing straight onto the old canvas stops with it.
    if (auto* Gif = dynamic_cast<TGIFImage*>(FPicture.Graphic())) Gif->StopDraw();
    FCanvas.reset();
    FBacking = QImage(size(), QImage::Format_RGB32);
    FCanvas = std::make_unique<TCanvas>(&FBacking);
  }
  FBacking.fill(Qt::white);
  TGraphic* G = FPicture.Graphic();
  if (!G || G->Empty() || FBacking.isNull()) return;
  try {
    G->Draw(*FCanvas, Rect(0, 0, G->Width(), G->Height()));
  } catch (const std::exception&) {
    // A picture that cannot be drawn shows nothing; the viewer said so
    // when it failed to load.
  }
}

QImage TImage::Shown() {
  Render();
  return FBacking.copy();
}

void TImage::paintEvent(QPaintEvent*) {
  Render();
  QPainter P(this);
  P.drawImage(0, 0, FBacking);
}
