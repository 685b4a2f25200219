#include "UXlsBaseRecords.h"

#include <limits>
#include <new>
#include <typeinfo>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define TBR_POISON(Address, Size) ASAN_POISON_MEMORY_REGION(Address, Size)
#define TBR_UNPOISON(Address, Size) ASAN_UNPOISON_MEMORY_REGION(Address, Size)
#else
#define TBR_POISON(Address, Size) ((void)(Address), (void)(Size))
#define TBR_UNPOISON(Address, Size) ((void)(Address), (void)(Size))
#endif

#include <algorithm>

#include <sys/mman.h>

#include "LEReader.h"

#include "UTbrMessages.h"
#include "UXlsBaseRecordLists.h"
#include "UXlsRecordLoader.h"

void WriteRecordBytes(TStream& Stream, const void* Buffer, std::int64_t Count) {
  if (Count > 0 && Stream.Write(Buffer, Count) != Count) throw ETbrError(ErrCantWrite);
}

void WriteRecordData(TStream& Stream, std::uint16_t Id, TConstBytes Data) {
  std::uint8_t Header[4];
  PutLE(Header, 0, Id, 2);
  PutLE(Header, 2, Data.size(), 2);
  WriteRecordBytes(Stream, Header, 4);
  WriteRecordBytes(Stream, Data.data(), static_cast<std::int64_t>(Data.size()));
}

// ---------------------------------------------------------------- TRecordArena

namespace {

// The 8 bytes just before every allocation. In an arena: the allocation's
// distance from the start of its block (never 0) and its size, header
// included; from the heap: 0 and the size of what was allocated.
struct TAllocationHeader {
  std::uint32_t BlockOffset;
  std::uint32_t Size;
};
static_assert(sizeof(TAllocationHeader) == TRecordArena::Alignment);

constexpr std::size_t FirstBlockSize = std::size_t{64} << 10;
constexpr std::size_t LargestBlockSize = std::size_t{1} << 20;
// Larger allocations (the data of a big record) are not worth a block's tail.
constexpr std::size_t LargestInArena = std::size_t{16} << 10;
// Keeps the count of a scope's arena above zero until the scope ends.
constexpr std::size_t ScopeBias = std::size_t{1} << 62;

thread_local TRecordArena* CurrentArena = nullptr;

TAllocationHeader* HeaderOf(void* Memory) { return static_cast<TAllocationHeader*>(Memory) - 1; }

// A block's pages are mapped in one call as it is made: a block is filled
// soon, and a page first touched costs far more one at a time.
void* MapBlock(std::size_t Size) {
  void* Memory = mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (Memory == MAP_FAILED) throw std::bad_alloc();
  return Memory;
}

void UnmapBlock(void* Memory, std::size_t Size) noexcept { munmap(Memory, Size); }

}  // namespace

// A block: this head, then allocations, each of a multiple of 8 bytes and
// starting with its 8-byte header.
struct TRecordArena::TBlock {
  TBlock* Next;
  std::size_t Size;
  TRecordArena* Arena;
};

TRecordArena::TScope::TScope() : FArena(nullptr) {
  if (CurrentArena) return;
  FArena = new TRecordArena();
  FArena->FNextBlockSize = FirstBlockSize;
  FArena->FAlive.store(ScopeBias, std::memory_order_relaxed);
  CurrentArena = FArena;
}

TRecordArena::TScope::~TScope() {
  if (!FArena) return;
  CurrentArena = nullptr;
  // The bias goes; what stays counts the allocations still alive.
  FArena->Drop(ScopeBias - FArena->FMade);
}

TRecordArena::TPause::TPause() : FArena(CurrentArena) { CurrentArena = nullptr; }

TRecordArena::TPause::~TPause() { CurrentArena = FArena; }

TRecordArena::~TRecordArena() {
  while (FBlocks) {
    TBlock* Next = FBlocks->Next;
    TBR_UNPOISON(FBlocks, FBlocks->Size);
    UnmapBlock(FBlocks, FBlocks->Size);
    FBlocks = Next;
  }
}

void* TRecordArena::Take(std::size_t Size) {
  static_assert(sizeof(TBlock) % Alignment == 0);
  const std::size_t Total = (Size + sizeof(TAllocationHeader) + Alignment - 1) / Alignment * Alignment;
  if (static_cast<std::size_t>(FEnd - FTop) < Total) {
    const std::size_t BlockSize = std::max(FNextBlockSize, sizeof(TBlock) + Total);
    auto* Block = static_cast<TBlock*>(MapBlock(BlockSize));
    Block->Next = FBlocks;
    Block->Size = BlockSize;
    Block->Arena = this;
    FBlocks = Block;
    FTop = reinterpret_cast<std::byte*>(Block + 1);
    FEnd = reinterpret_cast<std::byte*>(Block) + BlockSize;
    TBR_POISON(FTop, static_cast<std::size_t>(FEnd - FTop));
    FNextBlockSize = std::min(FNextBlockSize * 2, LargestBlockSize);
  }
  std::byte* Result = FTop + sizeof(TAllocationHeader);
  TBR_UNPOISON(FTop, Total);
  auto* Header = reinterpret_cast<TAllocationHeader*>(FTop);
  Header->BlockOffset = static_cast<std::uint32_t>(Result - reinterpret_cast<std::byte*>(FBlocks));
  Header->Size = static_cast<std::uint32_t>(Total);
  FTop += Total;
  ++FMade;
  return Result;
}

void TRecordArena::Drop(std::size_t Count) noexcept {
  if (FAlive.fetch_sub(Count, std::memory_order_acq_rel) == Count) delete this;
}

void* TRecordArena::Allocate(std::size_t Size) {
  if (Size > LargestInArena || !CurrentArena) {
    if (Size > std::numeric_limits<std::uint32_t>::max() - 2 * Alignment) throw std::bad_alloc();
    // From the heap: the header in the second half of the first 16 bytes.
    auto* Memory = static_cast<std::byte*>(::operator new(Size + 2 * sizeof(TAllocationHeader)));
    auto* Result = Memory + 2 * sizeof(TAllocationHeader);
    *HeaderOf(Result) = {0, static_cast<std::uint32_t>(Size + 2 * sizeof(TAllocationHeader))};
    return Result;
  }
  return CurrentArena->Take(Size);
}

void TRecordArena::Free(void* Memory) noexcept {
  if (!Memory) return;
  TAllocationHeader* Header = HeaderOf(Memory);
  if (Header->BlockOffset == 0) {
    ::operator delete(static_cast<std::byte*>(Memory) - 2 * sizeof(TAllocationHeader));
    return;
  }
  TRecordArena* Arena = reinterpret_cast<TBlock*>(static_cast<std::byte*>(Memory) - Header->BlockOffset)->Arena;
  // A second free of the same memory reads a poisoned header.
  TBR_POISON(Header, Header->Size);
  Arena->Drop(1);
}

// ---------------------------------------------------------------- TBaseRecord

TBaseRecord::TBaseRecord(std::uint16_t Id, TConstBytes Data, std::size_t MinDataSize)
    : FId(Id) {
  if (Data.size() < MinDataSize || Data.size() > MaxRecordDataSize) RaiseInvalid();
  AssignData(Data.data(), Data.size());
}

TBaseRecord::TBaseRecord(const TBaseRecord& Other) : FId(Other.FId) { AssignData(Other.DataBytes(), Other.FSize); }

void TBaseRecord::AssignData(const std::uint8_t* Data, std::size_t Size) {
  std::uint8_t* Block = Size > InlineSize ? static_cast<std::uint8_t*>(TRecordArena::Allocate(Size)) : nullptr;
  ReleaseData();
  if (Block) FHeap = Block;
  FSize = static_cast<std::uint16_t>(Size);
  if (Size > 0) std::memcpy(DataBytes(), Data, Size);
}

void TBaseRecord::ReleaseData() noexcept {
  if (FSize > InlineSize) TRecordArena::Free(FHeap);
  FSize = 0;
}

TBaseRecord::~TBaseRecord() {
  // Unhook the chain link by link, so that freeing a long chain never recurses.
  std::unique_ptr<TContinueRecord> Link = std::move(FContinue);
  while (Link) {
    std::unique_ptr<TContinueRecord> Next = Link->ExtractContinue();
    Link = std::move(Next);
  }
  ReleaseData();
}

void TBaseRecord::RaiseInvalid() const { TbrRaise(ErrInvalidRecordId, FId); }

void TBaseRecord::SetData(TRecordData NewData) {
  if (NewData.size() > MaxRecordDataSize) RaiseInvalid();
  AssignData(NewData.data(), NewData.size());
}

void TBaseRecord::AddContinue(std::unique_ptr<TContinueRecord> Record) {
  if (FContinue) throw ETbrError(ErrInvalidContinue);
  FContinue = std::move(Record);
}

std::unique_ptr<TBaseRecord> TBaseRecord::CloneSelf() const {
  return std::unique_ptr<TBaseRecord>(new TBaseRecord(*this));
}

std::unique_ptr<TBaseRecord> TBaseRecord::Clone() const {
  std::unique_ptr<TBaseRecord> Result = CloneSelf();
  // A class that forgot to declare its copy would come back as its base.
  const TBaseRecord& Made = *Result;
  if (typeid(Made) != typeid(*this)) throw ETbrError(ErrInternal);
  TBaseRecord* Last = Result.get();
  for (const TContinueRecord* Link = FContinue.get(); Link; Link = Link->FContinue.get()) {
    Last->FContinue = std::make_unique<TContinueRecord>(*Link);
    Last = Last->FContinue.get();
  }
  return Result;
}

void TBaseRecord::WriteOwn(TStream& Stream) const { WriteRecordData(Stream, FId, Data()); }

void TBaseRecord::SaveToStream(TStream& Stream) const {
  WriteOwn(Stream);
  for (const TContinueRecord* Link = FContinue.get(); Link; Link = Link->FContinue.get()) Link->WriteOwn(Stream);
}

std::int64_t TBaseRecord::TotalSize() const {
  std::int64_t Size = 4 + static_cast<std::int64_t>(FSize);
  for (const TContinueRecord* Link = FContinue.get(); Link; Link = Link->FContinue.get())
    Size += 4 + static_cast<std::int64_t>(Link->FSize);
  return Size;
}

std::int64_t TBaseRecord::TotalSizeNoHeaders() const {
  std::int64_t Size = static_cast<std::int64_t>(FSize);
  for (const TContinueRecord* Link = FContinue.get(); Link; Link = Link->FContinue.get())
    Size += static_cast<std::int64_t>(Link->FSize);
  return Size;
}

void TBaseRecord::AttachFollower(std::unique_ptr<TBaseRecord> Follower) { throw ETbrError(ErrExcelInvalid); }

void TBaseRecord::SetByte(std::size_t Offset, std::uint8_t Value) {
  RequireData(Offset, 1);
  ::SetByte(MutableData(), Offset, Value);
}
void TBaseRecord::SetWord(std::size_t Offset, std::uint16_t Value) {
  RequireData(Offset, 2);
  ::SetWord(MutableData(), Offset, Value);
}
void TBaseRecord::SetLongWord(std::size_t Offset, std::uint32_t Value) {
  RequireData(Offset, 4);
  ::SetLongWord(MutableData(), Offset, Value);
}
void TBaseRecord::SetDouble(std::size_t Offset, double Value) {
  RequireData(Offset, 8);
  ::SetDouble(MutableData(), Offset, Value);
}

// ---------------------------------------------------------------- special records

std::u16string TStringRecord::Value() const {
  const TBaseRecord* Record = this;
  std::size_t Offset = 0;
  return ReadBiffStringAcross(Record, Offset, true);
}

void TSubListRecord::SaveToStream(TStream& Stream) const {
  if (FList) FList->SaveToStream(Stream);
}

// ---------------------------------------------------------------- rows and columns

void TBaseRowColRecord::SetRow(int Value) {
  if (Value < 0 || Value > 0xFFFF) TbrRaise(ErrInvalidRow, Value);
  SetWord(0, static_cast<std::uint16_t>(Value));
}

void TBaseRowColRecord::SetColumn(int Value) {
  if (Value < 0 || Value > 0xFFFF) TbrRaise(ErrInvalidColumn, Value);
  SetWord(2, static_cast<std::uint16_t>(Value));
}

void TBaseRowColRecord::ArrangeInsert(int Pos, int Count, const TSheetInfo& SheetInfo) {
  RequireData(0, 4);
  if (SheetInfo.InsSheet < 0 || SheetInfo.InsSheet != SheetInfo.FormulaSheet) return;
  if (Pos <= Row()) IncWord(MutableData(), 0, Count, 0xFFFF);
}

void TBaseRowColRecord::ArrangeCopy(int RowOffset, int ColOffset) {
  RequireData(0, 4);
  // Check both before changing either.
  std::uint16_t NewRow = static_cast<std::uint16_t>(Row());
  std::uint16_t NewCol = static_cast<std::uint16_t>(Column());
  IncWordVar(NewRow, RowOffset, 0xFFFF);
  IncWordVar(NewCol, ColOffset, 0xFFFF);
  SetWord(0, NewRow);
  SetWord(2, NewCol);
}

void TCellRecord::SetXF(int Value) {
  if (Value < 0 || Value > 0xFFFF) TbrRaise(ErrTooManyEntries, Value, 0xFFFF);
  SetWord(4, static_cast<std::uint16_t>(Value));
}

// ---------------------------------------------------------------- registration

namespace {
std::unique_ptr<TBaseRecord> RefusePasswordProtected(std::uint16_t, TConstBytes) {
  throw ETbrError(ErrFileIsPasswordProtected);
}
}  // namespace

void RegisterXlsBaseRecordClasses(TRecordClassTable& Table) {
  Table.Register<TContinueRecord>(xlr::CONTINUE);
  Table.Register<TStringRecord>(xlr::STRING);
  Table.Register(xlr::FILEPASS, &RefusePasswordProtected);
  for (std::uint16_t Id : {xlr::XCT, xlr::CRN, xlr::DBCELL, xlr::MSODRAWINGSELECTION, xlr::EXTSST, xlr::RECALCID,
                           xlr::INDEX})
    Table.Register<TIgnoreRecord>(Id);
}
