// The sizes along one axis of a grid: the widths of its columns or the
// heights of its rows, each followed by a grid line of a fixed width. A
// cell of size 0 is hidden and takes no room, its line neither.
//
// Every cell has the default size until one is set on its own; only then
// are the sizes kept one per cell, with a Fenwick tree of their running
// totals, so that the position of a cell and the cell at a position are
// found in O(log n) whatever the number of cells, and a sheet of no set
// sizes costs no memory per cell.
#pragma once

#include <cstdint>
#include <vector>

class TTbrGridAxis {
public:
  int Count() const { return FCount; }
  // Sizes set one by one stay with their cells; new cells get the default.
  void SetCount(int N);

  int DefaultSize() const { return FDefaultSize; }
  // Every cell takes the new default (sizes set one by one are dropped).
  void SetDefaultSize(int V);

  // The width of the grid line after each cell.
  int LineWidth() const { return FLineWidth; }
  void SetLineWidth(int W);

  // The size of cell I (0 outside 0..Count - 1).
  int Size(int I) const;
  // Sets the size of cell I (negative sizes count as 0); false when I lies
  // outside the axis or the size is unchanged.
  bool SetSize(int I, int V);
  // Whether any cell's size was set on its own.
  bool HasOwnSizes() const { return !FSizes.empty(); }

  // Where cell I begins: the sizes and lines of cells 0 to I - 1
  // (I is clamped to 0..Count).
  std::int64_t Pos(int I) const;
  std::int64_t Total() const { return Pos(FCount); }
  // The largest K in 0..Count with Pos(K) <= P, or -1 when P < 0. For a
  // point P that is the cell under it (Count past the last cell); for a
  // length P from the start it is the number of whole cells that fit.
  int IndexAt(std::int64_t P) const;

private:
  int Pitch(int I) const { return PitchOf(Size(I)); }
  int DefaultPitch() const { return PitchOf(FDefaultSize); }
  int PitchOf(int Size) const { return Size > 0 ? Size + FLineWidth : 0; }
  void OwnSizes();
  void Rebuild();

  int FCount = 0;
  int FDefaultSize = 0;
  int FLineWidth = 0;
  std::vector<int> FSizes;           // one per cell once any was set, else empty
  std::vector<std::int64_t> FTree;   // Fenwick tree (1-based) of the pitches
  int FTopBit = 0;                   // the highest power of two <= Count
};
