/*
 * Keeps cell sizes lazily. While FSizes is empty, every cell has the default size and positions
 * are plain products of the index and the default pitch. The first SetSize makes OwnSizes copy the
 * default into one size per cell, and Rebuild builds the Fenwick tree of pitches. After that,
 * SetSize patches the tree in place, while changing the count or the line width rebuilds it.
 */
#include "UTbrGridAxis.h"

#include <algorithm>

void TTbrGridAxis::SetCount(int N) {
  N = std::max(N, 0);
  if (N == FCount) return;
  FCount = N;
  if (!FSizes.empty()) {
    FSizes.resize(static_cast<std::size_t>(N), FDefaultSize);
    Rebuild();
  }
}

void TTbrGridAxis::SetDefaultSize(int V) {
  FDefaultSize = std::max(V, 0);
  // Dropping the sizes returns the axis to the lazy state, so no tree is kept.
  FSizes.clear();
  FTree.clear();
}

void TTbrGridAxis::SetLineWidth(int W) {
  W = std::max(W, 0);
  if (W == FLineWidth) return;
  FLineWidth = W;
  if (!FSizes.empty()) Rebuild();
}

int TTbrGridAxis::Size(int I) const {
  if (I < 0 || I >= FCount) return 0;
  return FSizes.empty() ? FDefaultSize : FSizes[static_cast<std::size_t>(I)];
}

bool TTbrGridAxis::SetSize(int I, int V) {
  if (I < 0 || I >= FCount) return false;
  V = std::max(V, 0);
  const int Old = Size(I);
  if (V == Old) return false;
  OwnSizes();
  const int OldPitch = Pitch(I);
  FSizes[static_cast<std::size_t>(I)] = V;
  const std::int64_t Delta = std::int64_t(Pitch(I)) - OldPitch;
  // Adds the change in pitch to each tree node whose range covers cell I. For example, with I = 2
  // the loop touches nodes 3, 4, 8 and so on, while they stay within Count.
  for (std::size_t K = static_cast<std::size_t>(I) + 1; K <= static_cast<std::size_t>(FCount); K += K & (~K + 1))
    FTree[K] += Delta;
  return true;
}

std::int64_t TTbrGridAxis::Pos(int I) const {
  I = std::clamp(I, 0, FCount);
  if (FSizes.empty()) return std::int64_t(I) * DefaultPitch();
  std::int64_t Sum = 0;
  for (std::size_t K = static_cast<std::size_t>(I); K > 0; K &= K - 1) Sum += FTree[K];
  return Sum;
}

int TTbrGridAxis::IndexAt(std::int64_t P) const {
  if (P < 0) return -1;
  if (FSizes.empty()) {
    const std::int64_t Step = DefaultPitch();
    // A default size of 0 hides every cell, so every position lies past them all.
    if (Step == 0) return FCount;
    return static_cast<int>(std::min<std::int64_t>(P / Step, FCount));
  }
  // Descend the tree: the largest K whose running total stays within P.
  std::size_t K = 0;
  // Each step tries the next lower power of two and keeps K's running total within P. Pitches are
  // never negative, so the descent ends at the largest such K.
  for (std::size_t Bit = static_cast<std::size_t>(FTopBit); Bit > 0; Bit >>= 1) {
    const std::size_t Next = K + Bit;
    if (Next <= static_cast<std::size_t>(FCount) && FTree[Next] <= P) {
      K = Next;
      P -= FTree[Next];
    }
  }
  return static_cast<int>(K);
}

void TTbrGridAxis::OwnSizes() {
  if (!FSizes.empty() || FCount == 0) return;
  FSizes.assign(static_cast<std::size_t>(FCount), FDefaultSize);
  Rebuild();
}

void TTbrGridAxis::Rebuild() {
  const std::size_t N = static_cast<std::size_t>(FCount);
  FTree.assign(N + 1, 0);
  for (std::size_t K = 1; K <= N; ++K) {
    FTree[K] += Pitch(static_cast<int>(K - 1));
    // Each node passes its finished total to its parent, the next node whose range covers it, so
    // the whole tree is built in one pass.
    const std::size_t Parent = K + (K & (~K + 1));
    if (Parent <= N) FTree[Parent] += FTree[K];
  }
  FTopBit = 1;
  while (static_cast<std::size_t>(FTopBit) * 2 <= N) FTopBit *= 2;
  // With no cells the axis goes back to the lazy state, so Pos and IndexAt take the default path.
  if (N == 0) {
    FSizes.clear();
    FTree.clear();
  }
}
