/*
 * Moves ditherers to the next row and spreads error with the fixed kernels. Every NextLine
 * reverses the direction of travel and puts the position at the start of the new row.
 * Floyd-Steinberg first flushes its pending accumulators into the cell row. The kernel ditherers
 * keep a ring of cell rows: the current row is cleared and becomes the farthest row below. Spread
 * adds weight times error to the cells around a pixel, mirrored for leftward travel.
 */
#include "Dithering.h"

void TDitherEngine::NextLine() {
  FDirection = -FDirection;
  // With a width of 5, a leftward row starts at column 4 and a rightward row at column 0.
  FColumn = FDirection > 0 ? 0 : FRowWidth - 1;
}

// ---------------------------------------------------------------- Floyd-Steinberg

TFloydSteinbergDitherer::TFloydSteinbergDitherer(int RowWidth, TColorLookup& Lookup)
    : TDitherEngine(RowWidth, Lookup), FCells((std::size_t(std::max(RowWidth, 0)) + 2) * 3, 0) {}

void TFloydSteinbergDitherer::NextLine() {
  // The position is one past the row's last pixel: it takes what was
  // gathered for the cell behind that pixel.
  for (int C = 0; C < 3; ++C) {
    FCells[std::size_t(FPos) * 3 + std::size_t(C)] = FA1[C];
    // Clearing the carry and the accumulators keeps error from the end of one row out of the first
    // pixel of the next.
    FCarry[C] = FA1[C] = FA0[C] = 0;
  }
  TDitherEngine::NextLine();
  // The cell row has one spare position at each end, and travel starts from the end it enters at.
  FPos = FDirection > 0 ? 0 : FRowWidth + 1;
}

std::vector<int> TFloydSteinbergDitherer::Cells(int Channel) const {
  std::vector<int> Out;
  for (std::size_t i = std::size_t(Channel); i < FCells.size(); i += 3) Out.push_back(FCells[i]);
  return Out;
}

// ---------------------------------------------------------------- kernels

TKernelDitherer::TKernelDitherer(int RowWidth, TColorLookup& Lookup, int Rows, int Margin, int Divisor)
    : TDitherEngine(RowWidth, Lookup),
      FStride(std::size_t(std::max(RowWidth, 0)) + 2 * std::size_t(Margin)),
      FRows(Rows),
      FMargin(Margin),
      FPos(Margin),
      FDivisor(Divisor),
      FRounding(Divisor / 2) {
  FCells.assign(FStride * 3 * std::size_t(Rows), 0);
}

void TKernelDitherer::NextLine() {
  // The cleared row is reused as the farthest row below the new current one, so it starts with no
  // error.
  std::fill_n(FCells.begin() + std::ptrdiff_t(std::size_t(FCurrent) * 3 * FStride), 3 * FStride, 0);
  FCurrent = (FCurrent + 1) % FRows;
  TDitherEngine::NextLine();
  // Pixel x sits at cell x + Margin; with margin 2 and width 10, a leftward row starts at cell 11.
  FPos = FMargin + (FDirection > 0 ? 0 : FRowWidth - 1);
}

std::vector<int> TKernelDitherer::Cells(int Channel, int Row) const {
  // The cell rows form a ring, so the row Row below the current one sits at (FCurrent + Row) mod
  // FRows.
  const std::size_t Start = (std::size_t((FCurrent + Row) % FRows) * 3 + std::size_t(Channel)) * FStride;
  return std::vector<int>(FCells.begin() + std::ptrdiff_t(Start), FCells.begin() + std::ptrdiff_t(Start + FStride));
}

namespace {

// Adds Weight[row][column] x E to the cells around the pixel, row 0 being
// the current row and the middle column the pixel's own; columns count in
// the direction of travel D.
template <int Rows, int Cols>
void Spread(int* const (&Cells)[Rows], int D, int E, const int (&Weight)[Rows][Cols]) {
  for (int Row = 0; Row < Rows; ++Row)
    for (int Col = 0; Col < Cols; ++Col)
      if (const int W = Weight[Row][Col]) Cells[Row][(Col - Cols / 2) * D] += W * E;
}

// Each table's weights add up to the divisor its class passes: Stucki 42, Sierra 32,
// Jarvis-Judice-Ninke 48, Burkes 32, Stevenson-Arce 200.
constexpr int StuckiWeights[3][5] = {{0, 0, 0, 8, 4}, {2, 4, 8, 4, 2}, {1, 2, 4, 2, 1}};
constexpr int SierraWeights[3][5] = {{0, 0, 0, 5, 3}, {2, 4, 5, 4, 2}, {0, 2, 3, 2, 0}};
constexpr int JaJuNiWeights[3][5] = {{0, 0, 0, 7, 5}, {3, 5, 7, 5, 3}, {1, 3, 5, 3, 1}};
constexpr int BurkesWeights[2][5] = {{0, 0, 0, 8, 4}, {2, 4, 8, 4, 2}};
// The zeros space the weights apart, so each row reaches only every other column.
constexpr int SteveArcheWeights[4][7] = {
    {0, 0, 0, 0, 0, 32, 0}, {12, 0, 26, 0, 30, 0, 16}, {0, 12, 0, 26, 0, 12, 0}, {5, 0, 12, 0, 12, 0, 5}};

}  // namespace

void TStuckiDitherer::Propagate(int* Current, int* Next, int E, int* AfterNext) {
  // The braced list binds to the array of row pointers, in the order current, next, after next.
  Spread({Current, Next, AfterNext}, FDirection, E, StuckiWeights);
}

void TSierraDitherer::Propagate(int* Current, int* Next, int E, int* AfterNext) {
  Spread({Current, Next, AfterNext}, FDirection, E, SierraWeights);
}

void TJaJuNiDitherer::Propagate(int* Current, int* Next, int E, int* AfterNext) {
  Spread({Current, Next, AfterNext}, FDirection, E, JaJuNiWeights);
}

void TSteveArcheDitherer::Propagate(int* Row0, int* Row1, int* Row2, int* Row3, int E) const {
  Spread({Row0, Row1, Row2, Row3}, FDirection, E, SteveArcheWeights);
}

void TBurkesDitherer::Propagate(int* Current, int* Next, int E) const {
  Spread({Current, Next}, FDirection, E, BurkesWeights);
}
