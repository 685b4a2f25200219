#include "WordRepairUnit.h"

#include <algorithm>

#include "Classes.h"
#include "DocFileUnit.h"
#include "LEReader.h"

namespace {

constexpr std::size_t FibBlock = 512;
constexpr std::size_t CleanBlock = 16;

// A block of text holds neither 0x00 nor 0xFF.
bool IsClean(std::span<const std::uint8_t> Block) {
  return std::none_of(Block.begin(), Block.end(), [](std::uint8_t B) { return B == 0x00 || B == 0xFF; });
}

bool KeepsByte(std::uint8_t B) {
  return (B >= 32 && B <= 33) || (B >= 35 && B <= 38) || (B >= 40 && B <= 94) || (B >= 97 && B <= 126);
}

// The size of the open file; raises when it is larger than the preview reads.
std::int64_t CheckedSize(TFileStream& File) {
  const std::int64_t Size = File.Size();
  if (Size > TDocRepair::MaxFileBytes) throw EReadError("The document is too large to preview");
  return Size;
}

void DropFront(std::vector<std::uint8_t>& Data, std::size_t Count) {
  Data.erase(Data.begin(), Data.begin() + static_cast<std::ptrdiff_t>(std::min(Count, Data.size())));
}

}  // namespace

std::uint8_t TDocRepair::WordVersionOf(std::span<const std::uint8_t> Stream) {
  if (Stream.size() < 5 || Stream[1] != 0xA5) return 0;
  return Stream[2] < 105 ? 1 : 2;
}

std::int64_t TDocRepair::FindRawFib(std::span<const std::uint8_t> Raw) {
  const TLEReader R(Raw);
  if (Raw.size() <= 16 || !(R.U8(0) == 0xD0 && R.U8(1) == 0xCF && R.U8(2) == 0x11 && R.U8(3) == 0xE0)) return -1;
  const std::size_t Last = Raw.size() / FibBlock * FibBlock;
  for (std::size_t At = FibBlock; At < Last; At += FibBlock) {
    if (!R.Has(At, 16)) break;
    if (R.U8(At + 1) == 0xA5 && R.U8(At + 3) == 0 && (R.U8(At) == 0xEC || R.U8(At) == 0xDC))
      return static_cast<std::int64_t>(At);
  }
  return -1;
}

void TDocRepair::LoadWholeFile() {
  TFileStream File(FileName, fmOpenRead);
  const std::int64_t Size = CheckedSize(File);
  Data.assign(static_cast<std::size_t>(std::max<std::int64_t>(Size, 0)), 0);
  if (!Data.empty()) File.ReadBuffer(Data.data(), static_cast<std::int64_t>(Data.size()));
}

void TDocRepair::Prepare() {
  MinTextOffset = 768;
  IsUnicode = FromStorage = HasFib = ExtChar = false;
  WordVersion = 0;
  FcMin = FcMac = 0;
  Data.clear();
  {
    // Its "WordDocument" stream lies within the file: bounded by it too.
    TFileStream File(FileName, fmOpenRead);
    CheckedSize(File);
  }

  std::vector<std::uint8_t> Stream;
  const std::uint8_t Version = ReadStorageStream(FileName, "WordDocument", Stream) ? WordVersionOf(Stream) : 0;
  if (Version != 0) {
    MinTextOffset = Version == 1 ? 768 : 1024;
    Data = std::move(Stream);
    FromStorage = HasFib = true;
    WordVersion = Version;
  } else {
    LoadWholeFile();
  }
  if (FromStorage && Data.size() < 1024) {
    FromStorage = HasFib = false;
    LoadWholeFile();
  }
  if (!FromStorage) {
    const std::int64_t At = FindRawFib(Data);
    if (At >= 0) {
      DropFront(Data, static_cast<std::size_t>(At));
      HasFib = true;
      MinTextOffset = 768;
    }
  }
}

void TDocRepair::ParseAndCut() {
  std::int64_t Min = 0, Mac = 0;
  std::uint16_t Flags = 0;
  if (HasFib && Data.size() >= 33) {
    const TLEReader Fib(std::span<const std::uint8_t>(Data).first(32));
    Flags = Fib.U16(10);
    Min = Fib.I32(24);
    Mac = Fib.I32(28);
  }
  if (Min >= MinTextOffset) {
    FcMin = static_cast<std::int32_t>(Min);
    FcMac = static_cast<std::int32_t>(Mac);
    ExtChar = (Flags & 0x1000) != 0;
  }
  if (!NoCut) {
    if (Mac > Min && Mac < static_cast<std::int64_t>(Data.size()) && Min >= MinTextOffset) {
      DropFront(Data, static_cast<std::size_t>(Min));
      // A FIB found in a damaged file is trusted with the text's end only
      // for a longer text; the FIB of a well-formed "WordDocument" stream
      // always (a short text would otherwise run on into what follows it,
      // and the block trimming below could drop it whole).
      const std::int64_t Length = Mac - Min;
      if ((Length >= 513 || FromStorage) && Length < static_cast<std::int64_t>(Data.size()))
        Data.resize(static_cast<std::size_t>(Length));
    } else if (HasFib) {
      DropFront(Data, static_cast<std::size_t>(MinTextOffset));
    }
  }
  IsUnicode = false;
  if (!NoCut) TrimToCleanBlocks();
}

void TDocRepair::TrimToCleanBlocks() {
  const std::span<const std::uint8_t> All(Data);
  const std::size_t Blocks = Data.size() / CleanBlock;
  for (std::size_t i = 0; i < Blocks; ++i)
    if (IsClean(All.subspan(i * CleanBlock, CleanBlock))) {
      DropFront(Data, i * CleanBlock);
      break;
    }

  const std::span<const std::uint8_t> Rest(Data);
  std::size_t End = 0;
  for (std::size_t i = Rest.size() / CleanBlock; i-- > 0;)
    if (IsClean(Rest.subspan(i * CleanBlock, CleanBlock))) {
      End = i * CleanBlock + CleanBlock;
      break;
    }
  if (End == 0) return;  // no clean block: nothing is cut
  // Up to 16 bytes past the last clean block are the text's own end (the
  // bytes after a text cut at its FIB length): they stay; the character
  // mapping drops what is not text.
  if (Rest.size() - End < 17) End = Rest.size();
  Data.resize(End);
}

void TDocRepair::MapCharacters() {
  std::vector<std::uint8_t> Out;
  Out.reserve(Data.size());
  std::uint8_t Prev = 0;
  for (std::uint8_t B : Data) {
    switch (B) {
      case 7:
        if (Prev == 7) {
          Out.push_back('\r');
          Out.push_back('\n');
        } else {
          Out.push_back(' ');
        }
        break;
      case 9:
        Out.push_back(' ');
        Out.push_back(' ');
        break;
      case 11:
      case 12:
      case 13:
        Out.push_back('\r');
        Out.push_back('\n');
        break;
      case 30:
      case 31:
      case 45:
        Out.push_back('-');
        break;
      default:
        if (KeepsByte(B)) Out.push_back(B);
    }
    Prev = B;
  }
  Data = std::move(Out);
}

void TDocRepair::Execute() {
  Prepare();
  ParseAndCut();
  MapCharacters();
}
