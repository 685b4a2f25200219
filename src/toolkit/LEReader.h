// Bounds-checked little-endian reading over a span of bytes.
//
// Every parser of outside data (boot sectors, MFT records, run lists,
// directory entries, file images, picture chunks, workbook records) reads
// through this class: it knows the size of what it was given and refuses a
// read past the end with EBoundsError, so a parser cannot touch memory it was
// not handed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>

class EBoundsError : public std::out_of_range {
public:
  using std::out_of_range::out_of_range;
};

class TLEReader {
public:
  TLEReader() = default;
  explicit TLEReader(std::span<const std::uint8_t> Data) : FData(Data) {}
  TLEReader(const void* Data, std::size_t Size)
      : FData(static_cast<const std::uint8_t*>(Data), Size) {}

  std::size_t Size() const { return FData.size(); }
  std::span<const std::uint8_t> Data() const { return FData; }

  // True when [Offset, Offset + Length) lies inside the data.
  bool Has(std::size_t Offset, std::size_t Length) const {
    return Offset <= FData.size() && Length <= FData.size() - Offset;
  }

  std::uint8_t U8(std::size_t Offset) const { return static_cast<std::uint8_t>(Unsigned(Offset, 1)); }
  std::uint16_t U16(std::size_t Offset) const { return static_cast<std::uint16_t>(Unsigned(Offset, 2)); }
  std::uint32_t U32(std::size_t Offset) const { return static_cast<std::uint32_t>(Unsigned(Offset, 4)); }
  std::uint64_t U64(std::size_t Offset) const { return Unsigned(Offset, 8); }
  std::int8_t I8(std::size_t Offset) const { return static_cast<std::int8_t>(U8(Offset)); }
  std::int16_t I16(std::size_t Offset) const { return static_cast<std::int16_t>(U16(Offset)); }
  std::int32_t I32(std::size_t Offset) const { return static_cast<std::int32_t>(U32(Offset)); }
  std::int64_t I64(std::size_t Offset) const { return static_cast<std::int64_t>(U64(Offset)); }
  double F64(std::size_t Offset) const {
    std::uint64_t Bits = U64(Offset);
    double Value;
    std::memcpy(&Value, &Bits, sizeof Value);
    return Value;
  }

  // An unsigned value of 0 to 8 bytes (0 bytes reads as 0).
  std::uint64_t Unsigned(std::size_t Offset, std::size_t Bytes) const {
    Require(Offset, Bytes);
    if (Bytes > 8) throw EBoundsError("integer wider than 8 bytes");
    std::uint64_t Value = 0;
    for (std::size_t i = 0; i < Bytes; ++i)
      Value |= static_cast<std::uint64_t>(FData[Offset + i]) << (8 * i);
    return Value;
  }

  // A two's-complement value of 0 to 8 bytes, sign-extended (0 bytes reads as 0).
  std::int64_t Signed(std::size_t Offset, std::size_t Bytes) const {
    std::uint64_t Value = Unsigned(Offset, Bytes);
    if (Bytes > 0 && Bytes < 8 && (Value & (std::uint64_t{1} << (8 * Bytes - 1))))
      Value |= ~std::uint64_t{0} << (8 * Bytes);
    return static_cast<std::int64_t>(Value);
  }

  std::span<const std::uint8_t> Bytes(std::size_t Offset, std::size_t Length) const {
    Require(Offset, Length);
    return FData.subspan(Offset, Length);
  }

  TLEReader Sub(std::size_t Offset, std::size_t Length) const { return TLEReader(Bytes(Offset, Length)); }

  // The bytes from Offset to the end.
  TLEReader From(std::size_t Offset) const {
    Require(Offset, 0);
    return TLEReader(FData.subspan(Offset));
  }

  std::string String(std::size_t Offset, std::size_t Length) const {
    auto B = Bytes(Offset, Length);
    return std::string(reinterpret_cast<const char*>(B.data()), B.size());
  }

  bool Equals(std::size_t Offset, const char* Text) const {
    std::size_t Length = std::strlen(Text);
    return Has(Offset, Length) && std::memcmp(FData.data() + Offset, Text, Length) == 0;
  }

  void Require(std::size_t Offset, std::size_t Length) const {
    if (!Has(Offset, Length)) throw EBoundsError("read outside the data");
  }

private:
  std::span<const std::uint8_t> FData;
};

// A reader that walks forward through its data.
class TLECursor {
public:
  TLECursor() = default;
  explicit TLECursor(std::span<const std::uint8_t> Data) : FReader(Data) {}

  std::size_t Position() const { return FPos; }
  std::size_t Remaining() const { return FReader.Size() - FPos; }
  void Seek(std::size_t Position) {
    FReader.Require(Position, 0);
    FPos = Position;
  }
  void Skip(std::size_t Count) {
    FReader.Require(FPos, Count);
    FPos += Count;
  }

  std::uint8_t U8() { return Take<std::uint8_t>(FReader.U8(FPos), 1); }
  std::uint16_t U16() { return Take<std::uint16_t>(FReader.U16(FPos), 2); }
  std::uint32_t U32() { return Take<std::uint32_t>(FReader.U32(FPos), 4); }
  std::uint64_t U64() { return Take<std::uint64_t>(FReader.U64(FPos), 8); }
  std::int16_t I16() { return static_cast<std::int16_t>(U16()); }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  std::int64_t I64() { return static_cast<std::int64_t>(U64()); }
  std::span<const std::uint8_t> Bytes(std::size_t Length) {
    auto B = FReader.Bytes(FPos, Length);
    FPos += Length;
    return B;
  }
  std::string String(std::size_t Length) {
    std::string S = FReader.String(FPos, Length);
    FPos += Length;
    return S;
  }
  const TLEReader& Reader() const { return FReader; }

private:
  template <typename T>
  T Take(T Value, std::size_t Width) {
    FPos += Width;
    return Value;
  }
  TLEReader FReader;
  std::size_t FPos = 0;
};

// Little-endian writing into a byte buffer (for formats this program writes).
inline void PutLE(std::span<std::uint8_t> Target, std::size_t Offset, std::uint64_t Value,
                  std::size_t Bytes) {
  if (Offset > Target.size() || Bytes > Target.size() - Offset || Bytes > 8)
    throw EBoundsError("write outside the buffer");
  for (std::size_t i = 0; i < Bytes; ++i) Target[Offset + i] = static_cast<std::uint8_t>(Value >> (8 * i));
}
