// Windows icon files (.ico), decoded when they are loaded. Of the images an
// icon file holds, the one of 32 x 32 pixels (the deepest, when there are
// several) is taken, else the first: the size the desktop shows icons at.
#pragma once

#include <QImage>

#include <cstdint>
#include <span>
#include <vector>

#include "GraphicsFormats.h"

class TIcon : public TFileGraphic {
public:
  TIcon() = default;

  // Draws the icon over what lies underneath, its transparent parts left out.
  void Draw(TCanvas& Canvas, const TRect& R) override;
  bool Empty() const override { return FImage.isNull(); }
  int Width() const override { return FImage.width(); }
  int Height() const override { return FImage.height(); }
  bool Transparent() const override { return true; }

  void Assign(const TGraphic& Source) override;
  std::string ClassName() const override { return "TIcon"; }

  // The chosen image, 32 bits with alpha (not premultiplied).
  const QImage& Image() const { return FImage; }

protected:
  // A damaged file, or one whose image asks for more pixels than its data
  // holds or than TBitmap::MaxPixels, raises EInvalidGraphic.
  void Decode(std::span<const std::uint8_t> Data) override;

private:
  QImage FImage;
};

// The image of an icon file chosen as above; raises EInvalidGraphic.
QImage DecodeIcon(std::span<const std::uint8_t> Data);
