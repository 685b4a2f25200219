/*
 * Reads the first section of an OLE property-set stream into Items and hands its values out by
 * type. Load copies that section whole into memory, then walks its table of property id and offset
 * pairs, taking each value's bytes through ReadValue. Enumerate later turns those bytes into typed
 * values for a callback. Any read past the stream or the section ends Load with false and leaves
 * Items empty.
 */
#include "PropertySetUnit.h"

#include <algorithm>
#include <cstring>

#include "LEReader.h"

const TGuid FMTID_SummaryInformation = {0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10,
                                        0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9};

namespace {

constexpr std::size_t HeaderSize = 28;
constexpr std::size_t SectionEntrySize = 20;

// The bytes of a value of a type, starting at its type field; none for a
// type whose value is not kept.
std::vector<std::uint8_t> ReadValue(const TLEReader& Section, std::size_t At, std::uint32_t Type) {
  auto Copy = [&](std::size_t Offset, std::size_t Length) {
    const auto B = Section.Bytes(Offset, Length);
    return std::vector<std::uint8_t>(B.begin(), B.end());
  };
  switch (Type) {
    case VT_I2:
    case VT_BOOL:
      return Copy(At + 4, 2);
    case VT_I4:
      return Copy(At + 4, 4);
    case VT_BSTR:
    case VT_LPSTR: {
      // A length that counts the terminating zero, then the characters.
      const std::uint32_t Length = Section.U32(At + 4);
      std::vector<std::uint8_t> Text = Copy(At + 8, Length);
      // Example: a length of 6 over "Title" and its zero copies 6 bytes and drops the zero,
      // leaving 5.
      if (!Text.empty() && Text.back() == 0) Text.pop_back();
      return Text;
    }
    case VT_LPWSTR: {
      // A length in characters (16-bit units) that counts the terminating zero.
      const std::uint32_t Length = Section.U32(At + 4);
      std::vector<std::uint8_t> Text = Copy(At + 8, std::size_t{Length} * 2);
      // Example: a length of 3 copies 6 bytes; when the last two are zero they go, leaving two
      // UTF-16 characters.
      if (Text.size() >= 2 && Text[Text.size() - 1] == 0 && Text[Text.size() - 2] == 0) Text.resize(Text.size() - 2);
      return Text;
    }
    case VT_FILETIME:
      return Copy(At + 4, 8);
    case VT_CLSID:
      return Copy(At + 4, 16);
    default:
      return {};
  }
}

}  // namespace

bool TPropertySet::Load(TStream& Stream) {
  Items.clear();
  try {
    const std::int64_t StreamSize = Stream.Size();
    std::uint8_t Head[HeaderSize + SectionEntrySize];
    Stream.SetPosition(0);
    Stream.ReadBuffer(Head, sizeof Head);
    const TLEReader H(Head, sizeof Head);
    std::memcpy(FormatId.data(), Head + HeaderSize, FormatId.size());
    // The offset sits after the first section entry's format id; held as 64 bits, a value near 4
    // GiB is compared with the stream size without wrapping.
    const std::int64_t Offset = H.U32(HeaderSize + 16);

    std::uint8_t SizeField[4];
    // The section must start at least 4 bytes before the stream's end so that its size field can
    // be read.
    if (Offset > StreamSize - 4 || Stream.Seek(Offset, TSeekOrigin::soBeginning) != Offset) return false;
    Stream.ReadBuffer(SizeField, 4);
    const std::int64_t SectionSize = TLEReader(SizeField, 4).U32(0);
    // The section lies inside the stream: its size never sizes more than that.
    if (SectionSize > StreamSize - Offset) return false;
    std::vector<std::uint8_t> Buffer(static_cast<std::size_t>(SectionSize));
    Stream.SetPosition(Offset);
    if (!Buffer.empty()) Stream.ReadBuffer(Buffer.data(), SectionSize);
    if (Buffer.empty()) return false;

    const TLEReader Section(Buffer);
    const std::uint32_t Count = Section.U32(4);
    // Each pair takes 8 bytes after the section's 8-byte head. Example: a 40-byte section allows
    // at most 4 pairs.
    if (Count > (Buffer.size() - 8) / 8) return false;
    std::vector<TPropertyRecord> Read;
    Read.reserve(Count);
    for (std::uint32_t i = 0; i < Count; ++i) {
      const std::size_t Pair = 8 + static_cast<std::size_t>(i) * 8;
      TPropertyRecord R;
      R.PropId = Section.U32(Pair);
      const std::size_t At = Section.U32(Pair + 4);
      R.VarType = Section.U32(At);
      R.Value = ReadValue(Section, At, R.VarType);
      R.Size = static_cast<std::uint32_t>(R.Value.size());
      Read.push_back(std::move(R));
    }
    // Items is replaced only after every record was read, so a failure midway never leaves a
    // partial list.
    Items = std::move(Read);
    return true;
  } catch (const EBoundsError&) {
    return false;
  } catch (const EStreamError&) {
    return false;
  }
}

void TPropertySet::Enumerate(std::int32_t Param, const TCallback& Callback) const {
  for (const TPropertyRecord& R : Items) {
    const TLEReader V(R.Value);
    TPropertyValue Value;
    // VT_BOOL is true only for 0xFFFF; VT_I2 is sign-extended. VT_CLSID and unknown types are kept
    // by Load but never reach the callback.
    switch (R.VarType) {
      case VT_I2: Value = static_cast<std::int32_t>(V.I16(0)); break;
      case VT_I4: Value = V.I32(0); break;
      case VT_BOOL: Value = V.U16(0) == 0xFFFF; break;
      case VT_BSTR:
      case VT_LPSTR:
      case VT_LPWSTR: Value = std::string(R.Value.begin(), R.Value.end()); break;
      case VT_FILETIME: Value = TFileTime{V.U64(0)}; break;
      default: continue;
    }
    Callback(R.VarType, R.PropId, Param, Value);
  }
}
