// Encoding of a frame's pixels into GIF image data: an LZW compressor with a
// hash table, and a run-length coder that only uses codes a decoder builds
// for runs of one colour.
#include <algorithm>

#include "GIFImage.h"

// ---------------------------------------------------------------- streams

std::int64_t TGIFStream::Read(void*, std::int64_t) { throw EStreamError(gifmsg::InvalidStreamOperation); }
std::int64_t TGIFStream::Write(const void*, std::int64_t) { throw EStreamError(gifmsg::InvalidStreamOperation); }
std::int64_t TGIFStream::Seek(std::int64_t, TSeekOrigin) { throw EStreamError(gifmsg::InvalidStreamOperation); }

TGIFWriter::~TGIFWriter() {
  // The last sub-block goes out also when encoding failed; a failure to
  // write it then is not raised from here.
  try {
    Flush();
  } catch (...) {
  }
}

std::int64_t TGIFWriter::Write(const void* Buffer, std::int64_t Count) {
  const auto* Bytes = static_cast<const std::uint8_t*>(Buffer);
  for (std::int64_t i = 0; i < Count; ++i) WriteByte(Bytes[i]);
  return Count;
}

// FBuffer[0] holds the sub-block length, and FCount counts that slot, so a value of 1 means
// nothing is pending. The state is reset before WriteBuffer, so a write that throws is not sent
// again by the destructor's Flush.
void TGIFWriter::Flush() {
  if (FCount <= 1) return;
  FBuffer[0] = static_cast<std::uint8_t>(FCount - 1);
  const int Count = FCount;
  FCount = 1;
  FDirty = false;
  FStream.WriteBuffer(FBuffer.data(), Count);
}

// ---------------------------------------------------------------- hash table

namespace {

int HomeSlot(std::uint32_t Key) { return static_cast<int>(((Key >> 4) ^ Key) % THashTable::Size); }

int NextSlot(int Slot, int Step) {
  Slot -= Step;
  return Slot < 0 ? Slot + THashTable::Size : Slot;
}

// Probing moves down by Size minus Home and wraps. From home slot 0 that step would land on slot 0
// again, so 1 is used instead.
int StepOf(int Home) { return Home == 0 ? 1 : THashTable::Size - Home; }

}  // namespace

// An entry holds the key above a 12-bit code. Keys are Prefix * 256 + C with Prefix below 4096, so
// they need at most 20 bits and the entry fits in 32. All ones marks an empty slot.
void THashTable::Insert(std::uint32_t Key, std::uint32_t Code) {
  int Slot = HomeSlot(Key);
  const int Step = StepOf(Slot);
  while (FTable[static_cast<std::size_t>(Slot)] != 0xFFFFFFFFu) Slot = NextSlot(Slot, Step);
  FTable[static_cast<std::size_t>(Slot)] = (Key << 12) | (Code & 0xFFF);
}

int THashTable::Lookup(std::uint32_t Key) const {
  int Slot = HomeSlot(Key);
  const int Step = StepOf(Slot);
  for (;;) {
    const std::uint32_t Entry = FTable[static_cast<std::size_t>(Slot)];
    if (Entry == 0xFFFFFFFFu) return -1;
    if ((Entry >> 12) == Key) return static_cast<int>(Entry & 0xFFF);
    Slot = NextSlot(Slot, Step);
  }
}

// ---------------------------------------------------------------- common encoder

void TGIFEncoder::Encode(TStream& Stream, int Bits, int Colors, std::span<const std::uint8_t> Pixels,
                         bool Interlaced, int Rows, int Columns) {
  if (Columns < 0 || Rows < 0 ||
      Pixels.size() < static_cast<std::size_t>(Columns) * static_cast<std::size_t>(Rows))
    RaiseGIFError(gifmsg::InvalidDimensions);
  // Bits of 1 is clamped to 2, giving ClearCode 4, EOFCode 5 and first free code 6, with codes
  // starting 3 bits wide.
  BitsPerPixel = std::clamp(Bits, 2, 8);
  MaxColor = Colors;
  Data = Pixels;
  Interlace = Interlaced;
  Height = Rows;
  Width = Columns;
  WriteByteTo(Stream, static_cast<std::uint8_t>(BitsPerPixel));

  InitialBitSize = BitsPerPixel + 1;
  BitSize = InitialBitSize;
  MaxCode = (1 << BitSize) - 1;
  ClearCode = 1 << BitsPerPixel;
  EOFCode = ClearCode + 1;
  BaseCode = ClearCode + 2;
  OutputBucket = 0;
  OutputBits = 0;
  ClearFlag = false;

  FPixel = 0;
  FPixelsLeft = Interlace ? Width : static_cast<std::int64_t>(Width) * Height;
  FRow = 0;
  FPass = 0;

  {
    // Writer is cleared on both paths, so it never outlives this local writer. The terminating 0
    // goes out after the writer's destructor.
    TGIFWriter SubBlocks(Stream);
    Writer = &SubBlocks;
    try {
      if (Width > 0 && Height > 0) Compress();
      Output(EOFCode);
      SubBlocks.Flush();
    } catch (...) {
      Writer = nullptr;
      throw;
    }
    Writer = nullptr;
  }
  WriteByteTo(Stream, 0);
}

// Gives -1 when no pixels are left. Interlaced with Height 5, the rows run 0, 4, 2, 1, 3, and each
// overshoot past Height starts the next pass.
int TGIFEncoder::NextPixel() {
  if (FPixelsLeft <= 0) return -1;
  const int Pixel = Data[FPixel];
  if (--FPixelsLeft > 0) {
    ++FPixel;
    return Pixel;
  }
  if (!Interlace) return Pixel;
  // The next row of the interlace passes: rows 0, 8, ...; 4, 12, ...; 2, 6,
  // ...; 1, 3, ...
  static constexpr int Start[4] = {0, 4, 2, 1};
  static constexpr int Step[4] = {8, 8, 4, 2};
  FRow += Step[FPass];
  while (FRow >= Height) {
    if (++FPass > 3) return Pixel;
    FRow = Start[FPass];
  }
  FPixelsLeft = Width;
  FPixel = static_cast<std::size_t>(FRow) * static_cast<std::size_t>(Width);
  return Pixel;
}

int TGIFEncoder::CheckedPixel(int Pixel) const {
  if (Pixel >= MaxColor) RaiseGIFError(gifmsg::ColorNotInTable);
  return Pixel;
}

// Codes are packed low bit first. With 6 bits held and a 3-bit code, 9 bits give one byte and 1
// bit waits. EOFCode also pushes out the last partial byte.
void TGIFEncoder::Output(int Code) {
  OutputBucket &= (1u << OutputBits) - 1;
  OutputBucket |= static_cast<std::uint32_t>(Code) << OutputBits;
  OutputBits += BitSize;
  while (OutputBits >= 8) {
    Writer->WriteByte(static_cast<std::uint8_t>(OutputBucket));
    OutputBucket >>= 8;
    OutputBits -= 8;
  }
  if (Code == EOFCode && OutputBits > 0) {
    Writer->WriteByte(static_cast<std::uint8_t>(OutputBucket));
    OutputBucket = 0;
    OutputBits = 0;
  }
}

void TGIFEncoder::Clear() {
  ClearFlag = true;
  Output(ClearCode);
}

// ---------------------------------------------------------------- LZW

void TLZWEncoder::Output(int Code) {
  // The code is written at the old width first. A MaxCode of 4096 at 12 bits is never passed,
  // because Compress clears when FreeEntry reaches 4095.
  TGIFEncoder::Output(Code);
  if (FreeEntry > MaxCode || ClearFlag) {
    if (ClearFlag) {
      BitSize = InitialBitSize;
      MaxCode = (1 << BitSize) - 1;
      ClearFlag = false;
    } else {
      ++BitSize;
      // At 12 bits the table is cleared before a code would need 13.
      MaxCode = BitSize == 12 ? 4096 : (1 << BitSize) - 1;
    }
  }
}

void TLZWEncoder::Clear() {
  TGIFEncoder::Clear();
  FHashTable->Clear();
  FreeEntry = ClearCode + 2;
}

// Prefix is the code of the longest string matched so far. With 2-bit pixels 1, 1, 1: key 257
// misses, so 1 is written and 257 becomes code 6. The next 1 hits, Prefix becomes 6, and 6 is
// written at the end.
void TLZWEncoder::Compress() {
  FHashTable = std::make_unique<THashTable>();
  FreeEntry = 0;
  Clear();
  int Prefix = CheckedPixel(NextPixel());
  for (int C = NextPixel(); C >= 0; C = NextPixel()) {
    CheckedPixel(C);
    const std::uint32_t Key = static_cast<std::uint32_t>(Prefix) * 256 + static_cast<std::uint32_t>(C);
    const int Code = FHashTable->Lookup(Key);
    if (Code >= 0) {
      Prefix = Code;
      continue;
    }
    Output(Prefix);
    Prefix = C;
    // At 4095 entries a clear replaces the insert, which keeps codes within 12 bits.
    if (FreeEntry >= 4095) {
      Clear();
    } else {
      FHashTable->Insert(Key, static_cast<std::uint32_t>(FreeEntry));
      ++FreeEntry;
    }
  }
  Output(Prefix);
  FHashTable.reset();
}

// ---------------------------------------------------------------- run-length

void TRLEEncoder::Clear() {
  OutBump = BumpInit;
  OutClear = ClearInit;
  OutCount = 0;
  RunTableMax = 0;
  TGIFEncoder::Clear();
  BitSize = InitialBitSize;
}

// Every code counts as one table entry. With 8 bits, BumpInit is 255: the 255th code widens codes
// from 9 to 10 bits, and the next bump is at 767.
void TRLEEncoder::OutputPlain(int Code) {
  ClearFlag = false;
  Output(Code);
  ++OutCount;
  if (OutCount >= OutBump) {
    ++BitSize;
    OutBump += 1 << (BitSize - 1);
  }
  if (OutCount >= OutClear) Clear();
}

// Newton steps from a power of two above the root. For Value 10 it starts at 4, then gets 3, which
// repeats, so it returns 3.
int TRLEEncoder::IntegerSquareRoot(int Value) {
  if (Value < 2) return Value;
  int Root = 1;
  for (int V = Value; V != 0; V >>= 2) Root <<= 1;
  for (;;) {
    const int Next = (Value / Root + Root) / 2;
    if (Next == Root || Next == Root + 1) return Root;
    Root = Next;
  }
}

// Codes needed for a run of Count pixels built up from a cleared table
// whose runs grow by one pixel per code, at most Max codes per table.
int TRLEEncoder::TriangleCount(int Count, int Max) {
  int Cost = 0;
  const std::int64_t PerTable = static_cast<std::int64_t>(Max) * (Max + 1) / 2;
  std::int64_t Left = Count;
  while (Left >= PerTable) {
    Cost += Max;
    Left -= PerTable;
  }
  if (Left > 0) {
    // K ends as the least value with K(K+1)/2 at least Left. Left 10 gives 4 (runs 1+2+3+4), and
    // Left 11 gives 5.
    std::int64_t K = IntegerSquareRoot(static_cast<int>(Left));
    while (K * (K + 1) >= 2 * Left) --K;
    while (K * (K + 1) < 2 * Left) ++K;
    Cost += static_cast<int>(K);
  }
  return Cost;
}

void TRLEEncoder::ResetClearPoint() {
  OutClear = ClearInit;
  if (OutCount >= OutClear) Clear();
}

// Codes build runs of 1, 2, 3 pixels, and a remainder shorter than the next step takes one code.
// Count 5 sends the pixel, the run-2 code and the run-2 code again, after which the table reaches
// runs of 3.
void TRLEEncoder::FlushFromClear(int Count) {
  OutClear = MaxCodes;
  RunTablePixel = RunPixel;
  int Step = 1;
  while (Count > 0) {
    if (Step == 1) {
      RunTableMax = 1;
      OutputPlain(RunPixel);
      --Count;
    } else if (Count >= Step) {
      RunTableMax = Step;
      OutputPlain(BaseCode + Step - 2);
      Count -= Step;
    } else if (Count == 1) {
      ++RunTableMax;
      OutputPlain(RunPixel);
      Count = 0;
    } else {
      ++RunTableMax;
      OutputPlain(BaseCode + Count - 2);
      Count = 0;
    }
    // A clear inside OutputPlain sets OutCount to 0, so the steps start over at 1.
    Step = OutCount == 0 ? 1 : Step + 1;
  }
  ResetClearPoint();
}

void TRLEEncoder::FlushClearOrRepeat(int Count) {
  // Weighs a clear plus growing runs against one code per pixel. Count 10 costs 1 + 4 = 5, so it
  // clears; Count 3 costs 3, so the pixel is repeated.
  if (1 + TriangleCount(Count, MaxCodes) < Count) {
    Clear();
    FlushFromClear(Count);
  } else {
    for (; Count > 0; --Count) OutputPlain(RunPixel);
  }
}

// Repeats the longest run code. With RunTableMax 4 and Count 10 this is two repeats plus one code
// for 2, three codes in all, against 1 + 4 after a clear, so the table is kept.
void TRLEEncoder::FlushWithTable(int Count) {
  int Repeats = Count / RunTableMax;
  int Leftover = Count % RunTableMax;
  int Extra = Leftover > 0 ? 1 : 0;
  if (OutCount + Repeats + Extra > MaxCodes) {
    Repeats = MaxCodes - OutCount;
    Leftover = Count - Repeats * RunTableMax;
    Extra = 1 + TriangleCount(Leftover, MaxCodes);
  }
  if (1 + TriangleCount(Count, MaxCodes) < Repeats + Extra) {
    Clear();
    FlushFromClear(Count);
    return;
  }
  OutClear = MaxCodes;
  for (; Repeats > 0; --Repeats) OutputPlain(BaseCode + RunTableMax - 2);
  if (Leftover > 0) {
    // A clear during the repeats leaves a fresh table for the remainder.
    if (ClearFlag)
      FlushFromClear(Leftover);
    else if (Leftover == 1)
      OutputPlain(RunPixel);
    else
      OutputPlain(BaseCode + Leftover - 2);
  }
  ResetClearPoint();
}

void TRLEEncoder::Flush(int Count) {
  if (Count == 1)
    OutputPlain(RunPixel);
  else if (ClearFlag)
    FlushFromClear(Count);
  else if (RunTableMax >= 2 && RunTablePixel == RunPixel)
    FlushWithTable(Count);
  else
    FlushClearOrRepeat(Count);
}

void TRLEEncoder::Compress() {
  BumpInit = ClearCode - 1;
  ClearInit = BitsPerPixel >= 4 ? BumpInit - 1 : 9;
  MaxCodes = 4095 - BaseCode;
  Clear();
  RunPixel = -1;
  int RunLength = 0;
  for (int C = NextPixel(); C >= 0; C = NextPixel()) {
    CheckedPixel(C);
    if (RunLength > 0 && C != RunPixel) {
      Flush(RunLength);
      RunLength = 0;
    }
    if (C == RunPixel) {
      ++RunLength;
    } else {
      RunPixel = C;
      RunLength = 1;
    }
  }
  if (RunLength > 0) Flush(RunLength);
}
