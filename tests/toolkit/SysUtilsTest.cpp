/*
 * Checks date encoding against its origins, with 1899-12-30 as zero and 1970-01-01 as
 * UnixDateDelta, and a leap-day round trip through decoding and ISO text.
 */
#include <gtest/gtest.h>

#include "SysUtils.h"

TEST(SysUtils, DateEncodingRoundTripsAndRejectsBadFields) {
  TDateTime D;
  ASSERT_TRUE(TryEncodeDate(1899, 12, 30, D));
  EXPECT_EQ(D, 0.0);
  ASSERT_TRUE(TryEncodeDate(1970, 1, 1, D));
  EXPECT_EQ(D, UnixDateDelta);
  ASSERT_TRUE(TryEncodeDateTime(2024, 2, 29, 23, 59, 58, 0, D));
  int Y, Mo, Dd, H, Mi, S, Ms;
  DecodeDateTime(D, Y, Mo, Dd, H, Mi, S, Ms);
  EXPECT_EQ(std::vector<int>({Y, Mo, Dd, H, Mi, S}), std::vector<int>({2024, 2, 29, 23, 59, 58}));
  EXPECT_EQ(DateTimeToISO(D), "2024-02-29T23:59:58");
  // 2023 is no leap year, so February 29 is refused, as are month 13 and hour 24.
  EXPECT_FALSE(TryEncodeDate(2023, 2, 29, D));
  EXPECT_FALSE(TryEncodeDate(2023, 13, 1, D));
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, D));
  EXPECT_EQ(DateTimeToUnixLocal(UnixLocalToDateTime(1614834368)), 1614834368);
  EXPECT_EQ(Trim("  a b \t"), "a b");
}
