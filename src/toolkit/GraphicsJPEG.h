// JPEG pictures through libjpeg, decoded when they are loaded: a damaged
// file fails then, not while it is drawn.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "GraphicsFormats.h"

class TJPEGImage : public TFileGraphic {
public:
  TJPEGImage() = default;

  void Draw(TCanvas& Canvas, const TRect& R) override { FBitmap.Draw(Canvas, R); }
  bool Empty() const override { return FBitmap.Empty(); }
  int Width() const override { return FBitmap.Width(); }
  int Height() const override { return FBitmap.Height(); }

  void Assign(const TGraphic& Source) override;
  bool AssignTo(TGraphic& Dest) const override;
  std::string ClassName() const override { return "TJPEGImage"; }

  // The decoded pixels (24 bits).
  const TBitmap& Bitmap() const { return FBitmap; }
  bool Progressive() const { return FProgressive; }
  bool Grayscale() const { return FGrayscale; }

protected:
  // A file that libjpeg cannot decode, that ends early, or whose size asks
  // for more pixels than TBitmap::MaxPixels or than its data could hold
  // raises EInvalidGraphic.
  void Decode(std::span<const std::uint8_t> Data) override;

private:
  TBitmap FBitmap;
  bool FProgressive = false;
  bool FGrayscale = false;
};

// Decodes a JPEG file into a 24-bit bitmap; raises EInvalidGraphic.
void DecodeJPEG(std::span<const std::uint8_t> Data, TBitmap& Bitmap, bool& Progressive, bool& Grayscale);
