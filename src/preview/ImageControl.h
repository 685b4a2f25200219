// The image control of the picture viewer: shows a picture of any
// registered class at its own size in the top-left corner, over white, and
// shows it again whenever the picture says it changed, which is how an
// animated GIF's next frames reach the screen.
#pragma once

#include <QImage>
#include <QWidget>

#include <memory>

#include "Graphics.h"

class TImage : public QWidget {
public:
  explicit TImage(QWidget* Parent = nullptr);
  ~TImage() override;

  TPicture& Picture() { return FPicture; }
  const TPicture& Picture() const { return FPicture; }
  // Gives the control the picture's size.
  void FitPicture();
  // What the control shows, at its size: the picture drawn over white.
  QImage Shown();

  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* Event) override;

private:
  // Draws the picture into the backing image (made at the control's size).
  void Render();

  TPicture FPicture;
  // What the picture is drawn into; kept from paint to paint, so that a
  // picture animating through its own bitmap is drawn onto the same canvas.
  QImage FBacking;
  std::unique_ptr<TCanvas> FCanvas;
};
