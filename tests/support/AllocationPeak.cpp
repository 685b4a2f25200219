// Replaces the global operator new and delete with ones that keep the size of
// each block in front of it and count the bytes held. Aligned forms are left
// to the library (they never reach these).
#include "AllocationPeak.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Keeps the block behind it aligned as malloc's blocks are.
constexpr std::size_t HeaderSize = alignof(std::max_align_t);

std::atomic<std::size_t> Held{0};
std::atomic<std::size_t> Peak{0};
std::atomic<std::size_t> Base{0};

void* Allocate(std::size_t Size) {
  if (Size > ~std::size_t{0} - HeaderSize) return nullptr;
  auto* Block = static_cast<unsigned char*>(std::malloc(Size + HeaderSize));
  if (!Block) return nullptr;
  *reinterpret_cast<std::size_t*>(Block) = Size;
  const std::size_t Now = Held.fetch_add(Size) + Size;
  std::size_t Seen = Peak.load();
  while (Now > Seen && !Peak.compare_exchange_weak(Seen, Now)) {
  }
  return Block + HeaderSize;
}

void* AllocateOrThrow(std::size_t Size) {
  if (void* P = Allocate(Size)) return P;
  throw std::bad_alloc();
}

void Release(void* P) {
  if (!P) return;
  auto* Block = static_cast<unsigned char*>(P) - HeaderSize;
  Held.fetch_sub(*reinterpret_cast<std::size_t*>(Block));
  std::free(Block);
}

}  // namespace

namespace qbtest {

void ResetAllocationPeak() {
  const std::size_t Now = Held.load();
  Base.store(Now);
  Peak.store(Now);
}

std::size_t AllocationPeak() {
  const std::size_t P = Peak.load(), B = Base.load();
  return P > B ? P - B : 0;
}

}  // namespace qbtest

void* operator new(std::size_t Size) { return AllocateOrThrow(Size); }
void* operator new[](std::size_t Size) { return AllocateOrThrow(Size); }
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept { return Allocate(Size); }
void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept { return Allocate(Size); }
void operator delete(void* P) noexcept { Release(P); }
void operator delete[](void* P) noexcept { Release(P); }
void operator delete(void* P, std::size_t) noexcept { Release(P); }
void operator delete[](void* P, std::size_t) noexcept { Release(P); }
void operator delete(void* P, const std::nothrow_t&) noexcept { Release(P); }
void operator delete[](void* P, const std::nothrow_t&) noexcept { Release(P); }
