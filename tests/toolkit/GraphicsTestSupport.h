// Helpers for the picture tests: a GUI application for fonts, BMP files
// built byte by byte, and pixel comparisons.
#pragma once

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <cstdint>
#include <string>
#include <vector>

#include "Graphics.h"
#include "LEReader.h"

namespace qbtest {

// A BMP file: file header, a 40-byte (or HeaderSize) info header, optional
// bit fields after it, a colour table and the pixel bytes as given.
struct TBMPBuilder {
  std::uint32_t HeaderSize = 40;
  std::int32_t Width = 1;
  std::int32_t Height = 1;
  std::uint16_t Bits = 24;
  std::uint32_t Compression = 0;
  std::uint32_t ColorsUsed = 0;
  std::vector<TColor> Palette;
  std::vector<std::uint32_t> Masks;  // written after the 40-byte header
  std::vector<std::uint8_t> Pixels;
  std::int64_t OffBitsOverride = -1;

  std::vector<std::uint8_t> Build() const {
    const bool Core = HeaderSize == 12;
    const std::size_t Entry = Core ? 3 : 4;
    const std::size_t Off = 14 + HeaderSize + 4 * Masks.size() + Entry * Palette.size();
    std::vector<std::uint8_t> F(Off, 0);
    F[0] = 'B';
    F[1] = 'M';
    PutLE(F, 2, Off + Pixels.size(), 4);
    PutLE(F, 10, OffBitsOverride >= 0 ? std::uint64_t(OffBitsOverride) : Off, 4);
    PutLE(F, 14, HeaderSize, 4);
    if (Core) {
      PutLE(F, 18, std::uint16_t(Width), 2);
      PutLE(F, 20, std::uint16_t(Height), 2);
      PutLE(F, 22, 1, 2);
      PutLE(F, 24, Bits, 2);
    } else {
      PutLE(F, 18, std::uint32_t(Width), 4);
      PutLE(F, 22, std::uint32_t(Height), 4);
      PutLE(F, 26, 1, 2);
      PutLE(F, 28, Bits, 2);
      PutLE(F, 30, Compression, 4);
      PutLE(F, 46, ColorsUsed, 4);
    }
    std::size_t At = 14 + HeaderSize;
    for (std::uint32_t M : Masks) PutLE(F, std::exchange(At, At + 4), M, 4);
    for (TColor C : Palette) {
      F[At] = GetBValue(C);
      F[At + 1] = GetGValue(C);
      F[At + 2] = GetRValue(C);
      At += Entry;
    }
    F.insert(F.end(), Pixels.begin(), Pixels.end());
    return F;
  }
};

inline std::vector<std::uint8_t> SaveBitmap(TBitmap& B) {
  TMemoryStream S;
  B.SaveToStream(S);
  return S.Bytes();
}

inline void LoadBitmap(TBitmap& B, const std::vector<std::uint8_t>& Bytes) {
  TMemoryStream S;
  if (!Bytes.empty()) S.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
  S.SetPosition(0);
  B.LoadFromStream(S);
}

// All pixels of a bitmap, row by row, as colours.
inline std::vector<TColor> Pixels(const TBitmap& B) {
  std::vector<TColor> Out;
  QImage I = B.ToImage();
  for (int Y = 0; Y < I.height(); ++Y)
    for (int X = 0; X < I.width(); ++X) Out.push_back(QRgbToColor(I.pixel(X, Y)));
  return Out;
}

}  // namespace qbtest
