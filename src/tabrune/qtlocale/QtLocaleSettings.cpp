/*
 * Builds the reader's locale settings from a QLocale and translates Qt date and time patterns into
 * the reader's format language. LocaleSettingsFromQLocale takes the separators from the first
 * character of Qt's strings and converts each Qt format with ConvertQtDateTimeFormat. It then
 * reads the date and time separators back out of the converted short formats. The converter walks
 * the pattern in runs of equal characters, so a run such as "MMM" is mapped as one unit.
 */
#include "QtLocaleSettings.h"

namespace {

std::u16string ToWide(const QString& S) { return S.toStdU16String(); }

char16_t FirstChar(const QString& S, char16_t Default) { return S.isEmpty() ? Default : S.at(0).unicode(); }

// The first character of a format that is not a letter, a quote or a blank.
char16_t SeparatorOf(const std::u16string& Format, char16_t Default) {
  bool Quoted = false;
  for (char16_t C : Format) {
    if (C == u'"') Quoted = !Quoted;
    // Both quotes and everything between them are skipped, as are blanks including U+00A0 and
    // U+202F: "dd.mm.yyyy" gives '.', while "d mmm yyyy" gives the default.
    if (Quoted || C == u'"' || C == u' ' || C == 0xA0 || C == 0x202F) continue;
    bool Letter = (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z');
    if (!Letter) return C;
  }
  return Default;
}

}  // namespace

std::u16string ConvertQtDateTimeFormat(const QString& Format) {
  std::u16string Qt = ToWide(Format);
  std::u16string Out;
  std::size_t i = 0;
  while (i < Qt.size()) {
    char16_t C = Qt[i];
    std::size_t Run = 1;
    while (i + Run < Qt.size() && Qt[i + Run] == C) ++Run;
    if (C == u'\'') {
      // Two quotes give one literal quote; only two are consumed, so a third starts quoted text.
      if (Run >= 2) {  // '' is a quote character
        Out += u'\'';
        i += 2;
        continue;
      }
      std::size_t End = i + 1;
      std::u16string Text;
      while (End < Qt.size()) {
        if (Qt[End] == u'\'') {
          if (End + 1 < Qt.size() && Qt[End + 1] == u'\'') {
            Text += u'\'';
            End += 2;
            continue;
          }
          break;
        }
        Text += Qt[End++];
      }
      Out += u'"' + Text + u'"';
      // Skips the closing quote; quoted text with no closing quote runs to the end and ends the
      // loop.
      i = End + 1;
      continue;
    }
    switch (C) {
      case u'M':
        Out.append(Run, u'm');
        break;
      case u'H':
      case u'h':
        // Any run of two or more becomes "hh": "HH" and "hh" both give "hh", and "H" gives "h".
        Out.append(Run >= 2 ? 2 : 1, u'h');
        break;
      case u'A':
      case u'a':
        // "AP", "ap", "A" and "a" all stand for the locale's AM/PM texts.
        Out += u"AMPM";
        // A P or p right after the run is taken with it, so "AP" yields a single "AMPM".
        if (i + Run < Qt.size() && (Qt[i + Run] == u'P' || Qt[i + Run] == u'p')) ++Run;
        break;
      case u't':
        // No time zone: drop it with the blank before it.
        while (!Out.empty() && Out.back() == u' ') Out.pop_back();
        break;
      default:
        Out.append(Run, C);
        break;
    }
    i += Run;
  }
  while (!Out.empty() && Out.back() == u' ') Out.pop_back();
  return Out;
}

LocaleSettings LocaleSettingsFromQLocale(const QLocale& Locale) {
  LocaleSettings S;
  S.DecimalSeparator = FirstChar(Locale.decimalPoint(), u'.');
  S.ThousandSeparator = FirstChar(Locale.groupSeparator(), u',');
  S.ListSeparator = LocaleSettings::ListSeparatorFor(S.DecimalSeparator);
  S.ShortDateFormat = ConvertQtDateTimeFormat(Locale.dateFormat(QLocale::ShortFormat));
  // A short date shows the whole year, as the reader's users expect.
  if (S.ShortDateFormat.find(u"yyyy") == std::u16string::npos) {
    std::size_t Y = S.ShortDateFormat.find(u"yy");
    if (Y != std::u16string::npos) S.ShortDateFormat.insert(Y, u"yy");
  }
  S.LongDateFormat = ConvertQtDateTimeFormat(Locale.dateFormat(QLocale::LongFormat));
  S.ShortTimeFormat = ConvertQtDateTimeFormat(Locale.timeFormat(QLocale::ShortFormat));
  S.LongTimeFormat = ConvertQtDateTimeFormat(Locale.timeFormat(QLocale::LongFormat));
  S.DateSeparator = SeparatorOf(S.ShortDateFormat, u'/');
  S.TimeSeparator = SeparatorOf(S.ShortTimeFormat, u':');
  S.TimeAMString = ToWide(Locale.amText());
  S.TimePMString = ToWide(Locale.pmText());
  for (int M = 1; M <= 12; ++M) {
    S.ShortMonthNames[M - 1] = ToWide(Locale.monthName(M, QLocale::ShortFormat));
    S.LongMonthNames[M - 1] = ToWide(Locale.monthName(M, QLocale::LongFormat));
  }
  // Qt counts days from Monday (1) to Sunday (7); the reader from Sunday.
  for (int D = 0; D < 7; ++D) {
    // D 0 (Sunday) maps to Qt's 7; 1 to 6 keep their numbers.
    int QtDay = D == 0 ? 7 : D;
    S.ShortDayNames[D] = ToWide(Locale.dayName(QtDay, QLocale::ShortFormat));
    S.LongDayNames[D] = ToWide(Locale.dayName(QtDay, QLocale::LongFormat));
  }
  return S;
}
