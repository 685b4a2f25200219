/*
 * Checks how Qt locale data becomes the library's LocaleSettings. Qt date and time patterns turn
 * into the library's format codes, and the separators, formats and names come from an English (US)
 * QLocale and a German QLocale. The German settings are then passed to TextToDateTime, which reads
 * a day-first date with them.
 */
#include <gtest/gtest.h>

#include "QtLocaleSettings.h"
#include "UTbrBaseUtils.h"

TEST(QtLocaleSettings, FormatsConverted) {
  // Each case pairs a Qt pattern with the expected text: M becomes m, H becomes h, AP or a becomes
  // AMPM, the zone letter t is dropped with the space before it, and single-quoted literals become
  // double-quoted, with '' inside turning into one apostrophe.
  struct {
    const char* Qt;
    const char16_t* Ours;
  } Cases[] = {
      {"M/d/yy", u"m/d/yy"},
      {"dd.MM.yyyy", u"dd.mm.yyyy"},
      {"dddd, MMMM d, yyyy", u"dddd, mmmm d, yyyy"},
      {"h:mm:ss AP t", u"h:mm:ss AMPM"},
      {"HH:mm", u"hh:mm"},
      {"H:mm a", u"h:mm AMPM"},
      {"d 'de' MMMM", u"d \"de\" mmmm"},
      {"h 'o''clock'", u"h \"o'clock\""},
  };
  for (const auto& C : Cases) EXPECT_EQ(ConvertQtDateTimeFormat(QString::fromUtf8(C.Qt)), C.Ours) << C.Qt;
}

TEST(QtLocaleSettings, EnglishAndGerman) {
  LocaleSettings US = LocaleSettingsFromQLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(US.DecimalSeparator, u'.');
  EXPECT_EQ(US.ThousandSeparator, u',');
  EXPECT_EQ(US.ListSeparator, u',');
  EXPECT_EQ(US.DateSeparator, u'/');
  EXPECT_EQ(US.TimeSeparator, u':');
  EXPECT_EQ(US.ShortDateFormat, u"m/d/yyyy");
  EXPECT_EQ(US.LongMonthNames[2], u"March");
  EXPECT_EQ(US.LongDayNames[0], u"Sunday");
  EXPECT_EQ(US.TimeAMString, u"AM");

  LocaleSettings DE = LocaleSettingsFromQLocale(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(DE.DecimalSeparator, u',');
  EXPECT_EQ(DE.ThousandSeparator, u'.');
  EXPECT_EQ(DE.ListSeparator, u';');
  EXPECT_EQ(DE.DateSeparator, u'.');
  EXPECT_EQ(DE.ShortDateFormat, u"dd.mm.yyyy");
  EXPECT_EQ(DE.ShortTimeFormat, u"hh:mm");
  EXPECT_EQ(DE.LongDayNames[5], u"Freitag");

  // The German settings drive the date recogniser.
  TDateTime V;
  std::u16string F;
  bool HasTime, HasDate;
  // With the German settings "3.5.2004" is read day first, as 3 May 2004, and the format found is
  // the German short date.
  ASSERT_TRUE(TextToDateTime(u"3.5.2004", V, F, u"", u"", HasTime, HasDate, DE));
  EXPECT_EQ(F, u"dd.mm.yyyy");
  TDateTime Expected;
  ASSERT_TRUE(TryEncodeDate(2004, 5, 3, Expected));
  EXPECT_EQ(V, Expected);
}
