// Ditherers: map each pixel of a 24-bit picture to a palette index through
// a colour lookup and, except the plain engine, spread each channel's error
// onto pixels not yet visited by an error-diffusion kernel. Rows are
// travelled in serpentine order (left to right, then right to left, ...)
// and every kernel is mirrored with the direction of travel.
//
// The caller asks Dither for the pixel at Column, which then moves by
// Direction, and calls NextLine at the end of each row. Each class's
// DitherWith does the work for a lookup whose class the caller knows, so a
// whole picture is dithered without a virtual call per pixel.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ColorLookup.h"

class TDitherEngine {
public:
  TDitherEngine(int RowWidth, TColorLookup& Lookup) : FLookup(&Lookup), FRowWidth(RowWidth) {}
  virtual ~TDitherEngine() = default;
  TDitherEngine(const TDitherEngine&) = delete;
  TDitherEngine& operator=(const TDitherEngine&) = delete;

  // The palette index of the pixel at Column and its palette colour.
  virtual std::uint8_t Dither(int Red, int Green, int Blue, int& R, int& G, int& B) {
    return DitherWith(*FLookup, Red, Green, Blue, R, G, B);
  }
  template <class L>
  std::uint8_t DitherWith(L& Lookup, int Red, int Green, int Blue, int& R, int& G, int& B) {
    const std::uint8_t Index = Lookup.Find(Red, Green, Blue, R, G, B);
    FColumn += FDirection;
    return Index;
  }
  // The direction turns; Column goes to the first pixel of the new row.
  virtual void NextLine();

  int Direction() const { return FDirection; }
  int Column() const { return FColumn; }
  int RowWidth() const { return FRowWidth; }
  TColorLookup& Lookup() const { return *FLookup; }

protected:
  static int Clamp(int V) { return V < 0 ? 0 : V > 255 ? 255 : V; }
  int FDirection = 1;
  int FColumn = 0;
  TColorLookup* FLookup;
  int FRowWidth;
};

// Floyd-Steinberg (divisor 16, rounding + 8): the error for the next pixel
// of the row goes in a carry; the errors for the next row go through two
// accumulators per channel into one row of cells, which is read and
// written in the same pass.
class TFloydSteinbergDitherer final : public TDitherEngine {
public:
  TFloydSteinbergDitherer(int RowWidth, TColorLookup& Lookup);
  std::uint8_t Dither(int Red, int Green, int Blue, int& R, int& G, int& B) override {
    return DitherWith(*FLookup, Red, Green, Blue, R, G, B);
  }
  template <class L>
  std::uint8_t DitherWith(L& Lookup, int Red, int Green, int Blue, int& R, int& G, int& B) {
    int* Cell = &FCells[std::size_t(FPos) * 3];
    const int V0 = Clamp(Red + (FCarry[0] + Cell[0] + 8) / 16);
    const int V1 = Clamp(Green + (FCarry[1] + Cell[1] + 8) / 16);
    const int V2 = Clamp(Blue + (FCarry[2] + Cell[2] + 8) / 16);
    const std::uint8_t Index = Lookup.Find(V0, V1, V2, R, G, B);
    // A channel without error moves its accumulators on like any other
    // (its cell takes what was gathered for it), so no error is lost or
    // passed twice.
    Spread(Cell, 0, V0 - R);
    Spread(Cell, 1, V1 - G);
    Spread(Cell, 2, V2 - B);
    FPos += FDirection;
    FColumn += FDirection;
    return Index;
  }
  void NextLine() override;
  // Moves past a pixel that takes no colour (a transparent one): the error
  // meant for it is dropped and it passes none on.
  void SkipPixel() {
    int* Cell = &FCells[std::size_t(FPos) * 3];
    for (int C = 0; C < 3; ++C) Spread(Cell, C, 0);
    FPos += FDirection;
    FColumn += FDirection;
  }
  // The cells of one channel (0 red, 1 green, 2 blue), for inspection.
  std::vector<int> Cells(int Channel) const;

private:
  void Spread(int* Cell, int C, int E) {
    Cell[C] = FA1[C] + 3 * E;
    FA1[C] = FA0[C] + 5 * E;
    FA0[C] = E;
    FCarry[C] = 7 * E;
  }
  std::vector<int> FCells;  // RowWidth + 2 positions of three channels
  int FPos = 0;
  int FCarry[3] = {0, 0, 0};
  int FA1[3] = {0, 0, 0};
  int FA0[3] = {0, 0, 0};
};

// The kernels other than Floyd-Steinberg: Rows rows of error cells per
// channel (the current row and those below), each RowWidth + 2 * Margin
// cells wide with pixel x at cell x + Margin.
class TKernelDitherer : public TDitherEngine {
public:
  void NextLine() override;
  // The cells of one channel in the row Row rows below the current one.
  std::vector<int> Cells(int Channel, int Row) const;

protected:
  TKernelDitherer(int RowWidth, TColorLookup& Lookup, int Rows, int Margin, int Divisor);
  // Cells of channel C, row Dy below the current one, at the current position.
  int* At(int C, int Dy) {
    return &FCells[(std::size_t((FCurrent + Dy) % FRows) * 3 + std::size_t(C)) * FStride + std::size_t(FPos)];
  }
  // One pixel: add the current cells to the colour, look it up, and hand
  // each channel's error to Spread (channel, error).
  template <class L, class S>
  std::uint8_t DitherCore(L& Lookup, int Red, int Green, int Blue, int& R, int& G, int& B, S&& Spread) {
    const int V0 = Clamp(Red + (*At(0, 0) + FRounding) / FDivisor);
    const int V1 = Clamp(Green + (*At(1, 0) + FRounding) / FDivisor);
    const int V2 = Clamp(Blue + (*At(2, 0) + FRounding) / FDivisor);
    const std::uint8_t Index = Lookup.Find(V0, V1, V2, R, G, B);
    if (const int E = V0 - R) Spread(0, E);
    if (const int E = V1 - G) Spread(1, E);
    if (const int E = V2 - B) Spread(2, E);
    FPos += FDirection;
    FColumn += FDirection;
    return Index;
  }

private:
  std::vector<int> FCells;
  std::size_t FStride;
  int FRows;
  int FMargin;
  int FCurrent = 0;
  int FPos;
  int FDivisor;
  int FRounding;
};

// Kernels of three rows and two columns to either side. Propagate gets the
// cells of this pixel in the current row, the next and the one after.
class T5by3Ditherer : public TKernelDitherer {
public:
  virtual void Propagate(int* Current, int* Next, int Error, int* AfterNext) = 0;

protected:
  T5by3Ditherer(int RowWidth, TColorLookup& Lookup, int Divisor) : TKernelDitherer(RowWidth, Lookup, 3, 2, Divisor) {}
  template <class D, class L>
  std::uint8_t Dither5by3(D& Self, L& Lookup, int Red, int Green, int Blue, int& R, int& G, int& B) {
    return DitherCore(Lookup, Red, Green, Blue, R, G, B,
                      [&](int C, int E) { Self.D::Propagate(At(C, 0), At(C, 1), E, At(C, 2)); });
  }
};

#define QB_DITHERER_ENTRY                                                            \
  std::uint8_t Dither(int Red, int Green, int Blue, int& R, int& G, int& B) override {     \
    return DitherWith(*FLookup, Red, Green, Blue, R, G, B);                                 \
  }

// Stucki (42).
class TStuckiDitherer final : public T5by3Ditherer {
public:
  TStuckiDitherer(int RowWidth, TColorLookup& Lookup) : T5by3Ditherer(RowWidth, Lookup, 42) {}
  QB_DITHERER_ENTRY
  template <class L>
  std::uint8_t DitherWith(L& Lookup, int Red, int Green, int Blue, int& R, int& G, int& B) {
    return Dither5by3(*this, Lookup, Red, Green, Blue, R, G, B);
  }
  void Propagate(int* Current, int* Next, int Error, int* AfterNext) override;
};

// Sierra (32).
class TSierraDitherer final : public T5by3Ditherer {
public:
  TSierraDitherer(int RowWidth, TColorLookup& Lookup) : T5by3Ditherer(RowWidth, Lookup, 32) {}
  QB_DITHERER_ENTRY
  template <class L>
  std::uint8_t DitherWith(L& Lookup, int Red, int Green, int Blue, int& R, int& G, int& B) {
    return Dither5by3(*this, Lookup, Red, Green, Blue, R, G, B);
  }
  void Propagate(int* Current, int* Next, int Error, int* AfterNext) override;
};

// Jarvis, Judice and Ninke (48).
class TJaJuNiDitherer final : public T5by3Ditherer {
public:
  TJaJuNiDitherer(int RowWidth, TColorLookup& Lookup) : T5by3Ditherer(RowWidth, Lookup, 48) {}
  QB_DITHERER_ENTRY
  template <class L>
  std::uint8_t DitherWith(L& Lookup, int Red, int Green, int Blue, int& R, int& G, int& B) {
    return Dither5by3(*this, Lookup, Red, Green, Blue, R, G, B);
  }
  void Propagate(int* Current, int* Next, int Error, int* AfterNext) override;
};

// Stevenson and Arce (200): four rows, three columns to either side.
class TSteveArcheDitherer final : public TKernelDitherer {
public:
  TSteveArcheDitherer(int RowWidth, TColorLookup& Lookup) : TKernelDitherer(RowWidth, Lookup, 4, 3, 200) {}
  QB_DITHERER_ENTRY
  template <class L>
  std::uint8_t DitherWith(L& Lookup, int Red, int Green, int Blue, int& R, int& G, int& B) {
    return DitherCore(Lookup, Red, Green, Blue, R, G, B,
                      [&](int C, int E) { Propagate(At(C, 0), At(C, 1), At(C, 2), At(C, 3), E); });
  }
  void Propagate(int* Row0, int* Row1, int* Row2, int* Row3, int Error) const;
};

// Burkes (32): two rows.
class TBurkesDitherer final : public TKernelDitherer {
public:
  TBurkesDitherer(int RowWidth, TColorLookup& Lookup) : TKernelDitherer(RowWidth, Lookup, 2, 2, 32) {}
  QB_DITHERER_ENTRY
  template <class L>
  std::uint8_t DitherWith(L& Lookup, int Red, int Green, int Blue, int& R, int& G, int& B) {
    return DitherCore(Lookup, Red, Green, Blue, R, G, B, [&](int C, int E) { Propagate(At(C, 0), At(C, 1), E); });
  }
  void Propagate(int* Current, int* Next, int Error) const;
};

#undef QB_DITHERER_ENTRY
