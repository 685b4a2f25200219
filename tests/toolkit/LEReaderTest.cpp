/*
 * Checks TLEReader's little-endian reads at fixed offsets and TLECursor's reads, which advance
 * through the same nine bytes, including that any read past the end throws EBoundsError.
 */
#include <gtest/gtest.h>

#include "LEReader.h"

TEST(LEReader, ReadsLittleEndianAndRefusesReadsPastTheEnd) {
  const std::uint8_t D[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xFF};
  TLEReader R(D, sizeof D);
  EXPECT_EQ(R.U16(0), 0x0201);
  EXPECT_EQ(R.U32(1), 0x05040302u);
  EXPECT_EQ(R.U64(0), 0x0807060504030201ull);
  EXPECT_EQ(R.Signed(8, 1), -1);
  // Bytes 7 and 8 are 0x08 and 0xFF, read low byte first as 0xFF08, which is negative as a signed
  // 16-bit value.
  EXPECT_EQ(R.Signed(7, 2), static_cast<std::int16_t>(0xFF08));
  EXPECT_EQ(R.Unsigned(0, 0), 0u);
  EXPECT_THROW(R.U16(8), EBoundsError);
  EXPECT_THROW(R.U64(2), EBoundsError);
  EXPECT_THROW(R.Bytes(5, 5), EBoundsError);
  EXPECT_THROW(R.Sub(static_cast<std::size_t>(-1), 2), EBoundsError);
  EXPECT_FALSE(R.Has(static_cast<std::size_t>(-1), 2));
  EXPECT_TRUE(R.Has(9, 0));
  // Sub(2, 3) covers bytes 0x03 to 0x05, so its offset 2 is 0x05 and offset 3 lies outside it.
  EXPECT_EQ(R.Sub(2, 3).U8(2), 0x05);
  EXPECT_THROW(R.Sub(2, 3).U8(3), EBoundsError);

  TLECursor C(std::span<const std::uint8_t>(D, sizeof D));
  EXPECT_EQ(C.U8(), 1);
  EXPECT_EQ(C.U32(), 0x05040302u);
  // One byte plus four leaves four of the nine.
  EXPECT_EQ(C.Remaining(), 4u);
  EXPECT_THROW(C.U64(), EBoundsError);
}
