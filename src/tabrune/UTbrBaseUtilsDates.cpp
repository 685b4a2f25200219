// Dates and times as text: writing them with a date-time format, and
// recognising a date or time that a user typed into a cell.
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "UTbrBaseUtils.h"

namespace {

// Folds ASCII capitals and the Latin-1 capitals 0xC0 to 0xDE (all but the multiplication sign
// 0xD7) by adding 32, so 'Ä' (0xC4) becomes 'ä' (0xE4); every other character is returned
// unchanged.
char16_t Lower(char16_t C) {
  if ((C >= u'A' && C <= u'Z') || (C >= 0xC0 && C <= 0xDE && C != 0xD7)) return static_cast<char16_t>(C + 32);
  return C;
}

// Case-insensitive equality through Lower; texts of different lengths are never equal.
bool SameText(std::u16string_view A, std::u16string_view B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char16_t X, char16_t Y) {
           return Lower(X) == Lower(Y);
         });
}

// False when Pos is past the end or Word does not fit in the rest of Text; Pos is checked first so
// that Text.size() - Pos cannot wrap around.
bool StartsWithText(std::u16string_view Text, std::size_t Pos, std::u16string_view Word) {
  return Pos <= Text.size() && Word.size() <= Text.size() - Pos && SameText(Text.substr(Pos, Word.size()), Word);
}

// Builds the digits of the absolute value from the lowest up, pads them with zeros to MinDigits
// and puts the sign in front of the padding: -5 with MinDigits 2 gives "-05", 7 with 1 gives "7".
void AppendNumber(std::u16string& Out, int Value, int MinDigits) {
  std::u16string Digits;
  unsigned V = static_cast<unsigned>(Value < 0 ? -Value : Value);
  do {
    Digits.insert(Digits.begin(), static_cast<char16_t>(u'0' + V % 10));
    V /= 10;
  } while (V > 0);
  while (static_cast<int>(Digits.size()) < MinDigits) Digits.insert(Digits.begin(), u'0');
  if (Value < 0) Out += u'-';
  Out += Digits;
}

// ---------------------------------------------------------------- writing

struct TDateParts {
  int Year, Month, Day, Hour, Min, Sec, MSec, DayOfWeek;  // DayOfWeek 0 = Sunday
  bool HasTime;
};

// Splits a serial date-time into its calendar and clock parts; the day of the week is worked out
// from the whole day number that the date part encodes back to.
TDateParts SplitDateTime(TDateTime Value) {
  TDateParts P{};
  DecodeDateTime(Value, P.Year, P.Month, P.Day, P.Hour, P.Min, P.Sec, P.MSec);
  TDateTime Date = 0;
  TryEncodeDate(P.Year, P.Month, P.Day, Date);
  // 1899-12-30, day 0, was a Saturday.
  std::int64_t D = static_cast<std::int64_t>(Date);
  // Day 0 gives (0 + 13) % 7 = 6 (Saturday), day 1 gives 0 (Sunday), and day -1 gives (-1 + 13) %
  // 7 = 5 (Friday); the added 7 keeps the remainder of a negative day non-negative.
  P.DayOfWeek = static_cast<int>(((D % 7) + 7 + 6) % 7);
  P.HasTime = P.Hour != 0 || P.Min != 0 || P.Sec != 0 || P.MSec != 0;
  return P;
}

// Whether an AM/PM specifier follows Pos in the format (outside quotes).
bool AmPmFollows(std::u16string_view Format, std::size_t Pos) {
  // Scans to the end of the format and skips quoted stretches, so an "am/pm" anywhere later
  // counts, not only one right after the hour; the match ignores letter case.
  char16_t Quote = 0;
  for (std::size_t i = Pos; i < Format.size(); ++i) {
    char16_t C = Format[i];
    if (Quote) {
      if (C == Quote) Quote = 0;
    } else if (C == u'"' || C == u'\'') {
      Quote = C;
    } else if (StartsWithText(Format, i, u"am/pm") || StartsWithText(Format, i, u"a/p") ||
               StartsWithText(Format, i, u"ampm")) {
      return true;
    }
  }
  return false;
}

// Walks the format one field at a time: a run of one letter in either case is taken together and
// written from P. LastLetter remembers the last field written, so that an "m" run directly after
// an hour field is read as minutes.
void FormatInto(std::u16string& Out, std::u16string_view Format, const TDateParts& P, const LocaleSettings& L,
                int Depth) {
  // Depth 0 is the caller's format; a locale format reached through c, ddddd, dddddd or t is
  // written at most two levels deep, and anything deeper writes nothing.
  if (Depth > 2) return;  // a locale format that names itself
  char16_t LastLetter = 0;
  std::size_t i = 0;
  while (i < Format.size()) {
    char16_t C = Format[i];
    char16_t U = Lower(C);
    // Run counts how many of the following characters equal C when case is ignored, so "Dd" is a
    // run of two.
    std::size_t Run = 1;
    while (i + Run < Format.size() && Lower(Format[i + Run]) == U) ++Run;
    // An hour, minute, second or millisecond field: one letter without
    // leading zeros, a run of letters with Width digits.
    auto TimeField = [&](int Value, int Width) {
      // A run shorter than Width writes the number without padding: "h" gives "9", "hh" and "hhh"
      // give "09", and "zz" gives "5" while "zzz" gives "005".
      AppendNumber(Out, Value, Run >= static_cast<std::size_t>(Width) ? Width : 1);
      LastLetter = U;
      i += Run;
    };
    switch (U) {
      case u'"':
      case u'\'': {
        // The literal runs up to the next copy of the same quote character; an unclosed quote runs
        // to the end of the format, and i then moves past the end, which stops the loop.
        std::size_t End = Format.find(C, i + 1);
        if (End == std::u16string_view::npos) End = Format.size();
        Out += Format.substr(i + 1, End - i - 1);
        i = End + 1;
        continue;
      }
      // Only one character is consumed, so "cc" writes the whole date and time twice.
      case u'c':
        FormatInto(Out, L.ShortDateFormat, P, L, Depth + 1);
        // The long time is appended only when some part of the time is not zero, so midnight shows
        // the date alone.
        if (P.HasTime) {
          Out += u' ';
          FormatInto(Out, L.LongTimeFormat, P, L, Depth + 1);
        }
        i += 1;
        continue;
      case u'd':
        // Runs of one or two write the day padded to the run; three and four write the short and
        // long day names; five writes the short date format and six or more the long one,
        // consuming the whole run.
        if (Run <= 2) AppendNumber(Out, P.Day, static_cast<int>(Run));
        else if (Run == 3) Out += L.ShortDayNames[P.DayOfWeek];
        else if (Run == 4) Out += L.LongDayNames[P.DayOfWeek];
        else if (Run == 5) FormatInto(Out, L.ShortDateFormat, P, L, Depth + 1);
        else FormatInto(Out, L.LongDateFormat, P, L, Depth + 1);
        LastLetter = u'd';
        i += Run;
        continue;
      case u'm':
        // Only a run of one or two right after an hour field means minutes; separators and quoted
        // literals do not change LastLetter, so the "mm" of "hh:mm" counts. LastLetter then
        // becomes 'n', so a second "mm" writes the month.
        if (LastLetter == u'h' && Run <= 2) {
          AppendNumber(Out, P.Min, static_cast<int>(Run));
          LastLetter = u'n';
        } else {
          if (Run <= 2) AppendNumber(Out, P.Month, static_cast<int>(Run));
          else if (Run == 3) Out += L.ShortMonthNames[P.Month - 1];
          else Out += L.LongMonthNames[P.Month - 1];
          LastLetter = u'm';
        }
        i += Run;
        continue;
      case u'y':
        // "y" and "yy" give the year modulo 100 in two digits (2004 gives "04"); three or more
        // letters give at least four digits.
        if (Run <= 2) AppendNumber(Out, P.Year % 100, 2);
        else AppendNumber(Out, P.Year, 4);
        LastLetter = u'y';
        i += Run;
        continue;
      case u'h': {
        int H = P.Hour;
        // With an AM/PM field later in the format the hour is written on a 12-hour clock: 0 gives
        // 12, 13 gives 1, and 12 stays 12.
        if (AmPmFollows(Format, i + Run)) H = H % 12 == 0 ? 12 : H % 12;
        TimeField(H, 2);
        continue;
      }
      case u'n':
        TimeField(P.Min, 2);
        continue;
      case u's':
        TimeField(P.Sec, 2);
        continue;
      case u'z':
        TimeField(P.MSec, 3);
        continue;
      case u't':
        // "t" writes the short time and "tt" the long time; a run of three consumes two letters,
        // and the third starts a new short time.
        FormatInto(Out, Run >= 2 ? L.LongTimeFormat : L.ShortTimeFormat, P, L, Depth + 1);
        i += Run >= 2 ? 2 : 1;
        continue;
      case u'a':
        // The case of the first letter alone chooses the case of the output, so "Am/pm" writes
        // "AM" or "PM"; "ampm" writes the locale's texts, and any other "a" is copied as it
        // stands.
        if (StartsWithText(Format, i, u"am/pm")) {
          bool Upper = C == u'A';
          Out += P.Hour < 12 ? (Upper ? u"AM" : u"am") : (Upper ? u"PM" : u"pm");
          i += 5;
        } else if (StartsWithText(Format, i, u"a/p")) {
          bool Upper = C == u'A';
          Out += P.Hour < 12 ? (Upper ? u'A' : u'a') : (Upper ? u'P' : u'p');
          i += 3;
        } else if (StartsWithText(Format, i, u"ampm")) {
          Out += P.Hour < 12 ? L.TimeAMString : L.TimePMString;
          i += 4;
        } else {
          Out += C;
          i += 1;
        }
        continue;
      case u'/':
        // "/" and ":" in a format stand for the locale's separators, not for themselves.
        Out += L.DateSeparator;
        i += 1;
        continue;
      case u':':
        Out += L.TimeSeparator;
        i += 1;
        continue;
      default:
        Out += C;
        i += 1;
        continue;
    }
  }
}

// ---------------------------------------------------------------- reading

enum class TTokKind { Number, Month, AmPm, DayName, Sep, Space };

// One piece of typed text. Value holds the number, the month 1 to 12, or 0 for AM and 1 for PM;
// Digits counts every digit typed, even those beyond what Value keeps.
struct TToken {
  TTokKind Kind;
  int Value = 0;       // number, month 1-12, AM 0 / PM 1
  int Digits = 0;      // of a number
  char16_t Char = 0;   // of a separator
};

bool IsDigit(char16_t C) { return C >= u'0' && C <= u'9'; }
bool IsSpace(char16_t C) { return C == u' ' || C == u'\t' || C == 0xA0 || C == 0x202F; }
// Every character from 0xC0 up counts as a letter, apart from 0xD7 and 0xF7, so words in any
// non-Latin script are read as words too.
bool IsLetter(char16_t C) {
  return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z') || (C >= 0xC0 && C != 0xD7 && C != 0xF7);
}

// These names and their first three letters are accepted as months whatever the locale.
const std::u16string_view EnglishMonths[12] = {u"January", u"February", u"March",     u"April",
                                               u"May",     u"June",     u"July",      u"August",
                                               u"September", u"October", u"November", u"December"};

// Matches are tried in a fixed order: AM/PM texts (including the single letters "A" and "P"), then
// months, then day names. A month may be given by its locale long name, its short name without a
// trailing dot, or the English name or its first three letters; a day name carries no value.
std::optional<TToken> WordToken(std::u16string_view W, const LocaleSettings& L) {
  auto Is = [&](std::u16string_view Name) { return !Name.empty() && SameText(W, Name); };
  if (Is(L.TimeAMString) || Is(u"AM") || Is(u"A")) return TToken{TTokKind::AmPm, 0};
  if (Is(L.TimePMString) || Is(u"PM") || Is(u"P")) return TToken{TTokKind::AmPm, 1};
  for (int M = 0; M < 12; ++M) {
    std::u16string_view Short = L.ShortMonthNames[M];
    if (!Short.empty() && Short.back() == u'.') Short.remove_suffix(1);
    // Short had its trailing dot removed above, because the dot in typed text is never part of a
    // word and becomes a separator token.
    if (Is(L.LongMonthNames[M]) || Is(Short) || Is(EnglishMonths[M]) || Is(EnglishMonths[M].substr(0, 3)))
      return TToken{TTokKind::Month, M + 1};
  }
  for (int D = 0; D < 7; ++D)
    if (Is(L.LongDayNames[D]) || Is(L.ShortDayNames[D])) return TToken{TTokKind::DayName};
  return std::nullopt;
}

bool Tokenize(std::u16string_view Text, const LocaleSettings& L, std::vector<TToken>& Tokens) {
  std::size_t i = 0;
  while (i < Text.size()) {
    char16_t C = Text[i];
    if (IsDigit(C)) {
      TToken T{TTokKind::Number};
      while (i < Text.size() && IsDigit(Text[i])) {
        // Value stops growing once it reaches 100000, so a long digit string cannot overflow:
        // "1234567" gives Value 123456 with Digits 7.
        if (T.Value < 100000) T.Value = T.Value * 10 + (Text[i] - u'0');
        ++T.Digits;
        ++i;
      }
      Tokens.push_back(T);
    } else if (IsLetter(C)) {
      std::size_t Start = i;
      while (i < Text.size() && IsLetter(Text[i])) ++i;
      // A short month name may be written with its dot ("Mär.", "Sept.").
      auto T = WordToken(Text.substr(Start, i - Start), L);
      // One word that is neither an AM/PM text, a month nor a day name rejects the whole text.
      if (!T) return false;
      Tokens.push_back(*T);
    } else if (IsSpace(C)) {
      // A stretch of spaces becomes a single Space token, so later code needs to skip at most one
      // token between items.
      if (Tokens.empty() || Tokens.back().Kind != TTokKind::Space) Tokens.push_back({TTokKind::Space});
      ++i;
    } else {
      // Any other character becomes a separator token that keeps the character; whether it is
      // allowed is decided later.
      Tokens.push_back(TToken{TTokKind::Sep, 0, 0, C});
      ++i;
    }
  }
  return true;
}

struct TTimeParts {
  bool Present = false;
  int Hour = 0, Min = 0, Sec = 0, MSec = 0;
};

bool IsTimeSep(char16_t C, const LocaleSettings& L) {
  if (C == u':') return true;
  // A locale that writes times with a dot keeps the dot for them unless it
  // also writes dates with it.
  return C == L.TimeSeparator && C != L.DateSeparator;
}

bool IsDateSep(char16_t C, const LocaleSettings& L) {
  return C == u'/' || C == u'-' || C == L.DateSeparator;
}

// Returns the index of the first token at or after i that is not a space, or the token count.
std::size_t SkipSpaces(const std::vector<TToken>& T, std::size_t i) {
  while (i < T.size() && T[i].Kind == TTokKind::Space) ++i;
  return i;
}

// Takes the time out of the tokens (marking them used); false when a time is
// malformed.
bool TakeTime(std::vector<TToken>& T, std::vector<bool>& Used, const LocaleSettings& L, TTimeParts& Time) {
  // A time starts at a number that is followed directly by a time separator, or by an AM/PM text
  // after optional spaces. For "10:30:15.5 pm" the parts are 10, 30 and 15, the fraction gives 500
  // ms, and PM makes the hour 22.
  for (std::size_t i = 0; i < T.size(); ++i) {
    if (T[i].Kind != TTokKind::Number) continue;
    std::size_t j = i + 1;
    bool ColonForm = j < T.size() && T[j].Kind == TTokKind::Sep && IsTimeSep(T[j].Char, L);
    std::size_t k = SkipSpaces(T, j);
    bool AmPmForm = !ColonForm && k < T.size() && T[k].Kind == TTokKind::AmPm;
    if (!ColonForm && !AmPmForm) continue;
    // A second time anywhere in the text rejects the whole text.
    if (Time.Present) return false;  // two times
    Time.Present = true;
    int Parts[3] = {T[i].Value, 0, 0};
    int Count = 1;
    std::size_t End = i + 1;
    while (Count < 3 && End + 1 < T.size() && T[End].Kind == TTokKind::Sep && IsTimeSep(T[End].Char, L) &&
           T[End + 1].Kind == TTokKind::Number) {
      // The minute and second parts may have at most two digits; the hour is not limited here.
      if (T[End + 1].Digits > 2) return false;
      Parts[Count++] = T[End + 1].Value;
      End += 2;
    }
    if (ColonForm && Count == 1) return false;  // "10:" alone
    // Fractions of a second after the seconds.
    if (Count == 3 && End + 1 < T.size() && T[End].Kind == TTokKind::Sep &&
        (T[End].Char == L.DecimalSeparator || T[End].Char == u'.') && T[End + 1].Kind == TTokKind::Number) {
      int Digits = T[End + 1].Digits;
      // Value holds at most six digits of the fraction, hence the cap: "15.1234567" gives Value
      // 123456, so 0.123456 s and 123 ms.
      double Frac = T[End + 1].Value / std::pow(10.0, std::min(Digits, 6));
      // A fraction that rounds up to 1000 ms, such as .9996, is held at 999.
      Time.MSec = std::min(999, static_cast<int>(std::lround(Frac * 1000)));
      End += 2;
    }
    std::size_t A = SkipSpaces(T, End);
    int AmPm = -1;
    if (A < T.size() && T[A].Kind == TTokKind::AmPm) {
      AmPm = T[A].Value;
      End = A + 1;
    }
    // The time's tokens are marked used so that TakeDate skips them and treats the gap they leave
    // as a break between items.
    for (std::size_t u = i; u < End; ++u) Used[u] = true;
    Time.Hour = Parts[0];
    Time.Min = Parts[1];
    Time.Sec = Parts[2];
    if (AmPm >= 0) {
      // With AM or PM the hour must be 1 to 12: 12 AM becomes 0, 12 PM stays 12, and 1 PM becomes
      // 13.
      if (Time.Hour < 1 || Time.Hour > 12) return false;
      Time.Hour = Time.Hour % 12 + (AmPm == 1 ? 12 : 0);
    }
    // The loop's ++i continues with the first token after the time.
    i = End - 1;
  }
  return true;
}

// Two-digit years pivot at 30: "04" is 2004 and "75" is 1975; three or more digits are taken as
// written, so "004" is year 4.
int FullYear(const TToken& T) {
  if (T.Digits <= 2) return T.Value < 30 ? 2000 + T.Value : 1900 + T.Value;
  return T.Value;
}

// A number is taken as a year when it has three or more digits or cannot be a day (above 31).
bool YearLike(const TToken& T) { return T.Digits >= 3 || T.Value > 31; }

// The order of day, month and year in the locale's short date format:
// "mdy", "dmy" or "ymd".
std::u16string DateOrder(const LocaleSettings& L) {
  // Collects the first appearance of each of d, m and y outside quotes: "dd.MM.yyyy" gives "dmy".
  std::u16string Order;
  char16_t Quote = 0;
  for (char16_t C : L.ShortDateFormat) {
    if (Quote) {
      if (C == Quote) Quote = 0;
      continue;
    }
    if (C == u'"' || C == u'\'') {
      Quote = C;
      continue;
    }
    char16_t U = Lower(C);
    if ((U == u'd' || U == u'm' || U == u'y') && Order.find(U) == std::u16string::npos) Order += U;
  }
  // A short date format that lacks any of the three letters falls back to month, day, year.
  if (Order.size() != 3) return u"mdy";
  return Order;
}

int CurrentYear() {
  int Y, M, D, H, N, S, Ms;
  DecodeDateTime(Now(), Y, M, D, H, N, S, Ms);
  return Y;
}

bool TakeDate(const std::vector<TToken>& T, const std::vector<bool>& Used, const LocaleSettings& L, bool& Present,
              TDateTime& Date) {
  // Checks the unused tokens for a well-formed date, collecting its numbers and at most one month
  // name, and then assigns day, month and year from how many numbers there are.
  std::vector<TToken> Numbers;
  int Month = 0;
  bool NeedSep = false;  // a number was read and no separator since
  bool SepSeen = false;  // a separator since the last item
  std::size_t Items = 0;
  for (std::size_t i = 0; i < T.size(); ++i) {
    // A used token (part of the time) ends the current item, so no separator is required across
    // the time.
    if (Used[i]) {
      NeedSep = false;
      SepSeen = false;
      continue;
    }
    const TToken& K = T[i];
    switch (K.Kind) {
      case TTokKind::Space:
        break;
      case TTokKind::DayName:
        if (Items > 0) return false;  // only in front ("Friday, March 5, 2004")
        break;
      case TTokKind::AmPm:
        return false;  // not behind a time
      case TTokKind::Sep:
        if (K.Char == u',') {
          // Only behind a day name or in a date written with a month name.
          bool AfterDayName = (i > 0 && T[i - 1].Kind == TTokKind::DayName) ||
                              (i > 1 && T[i - 1].Kind == TTokKind::Space && T[i - 2].Kind == TTokKind::DayName);
          if (!AfterDayName && !Month) return false;
        } else if (IsDateSep(K.Char, L)) {
          // A date separator needs an item before it and none directly since that item, so "/3/5"
          // and "3//5" are rejected.
          if (Items == 0 || SepSeen) return false;
        } else {
          return false;
        }
        SepSeen = true;
        NeedSep = false;
        break;
      case TTokKind::Month:
        if (Month) return false;
        Month = K.Value;
        ++Items;
        NeedSep = false;
        SepSeen = false;
        break;
      case TTokKind::Number:
        // Two numbers need a separator between them unless a month name is there.
        if (NeedSep && !SepSeen && !Month) return false;
        Numbers.push_back(K);
        ++Items;
        NeedSep = true;
        SepSeen = false;
        break;
    }
  }
  // No date items: Present stays false and the text may still be a time alone.
  if (Items == 0) return true;
  // A separator at the end is allowed only as a dot after a day or month ("3.5.").
  for (std::size_t i = T.size(); i-- > 0;) {
    if (Used[i] || T[i].Kind == TTokKind::Space) continue;
    if (T[i].Kind == TTokKind::Sep && !(T[i].Char == u'.' && L.DateSeparator == u'.')) return false;
    break;
  }
  int Y = 0, M = 0, D = 0;
  // With a month name, one number is the year when it looks like one ("March 2004" is March 1) and
  // otherwise the day of the current year; with two numbers a year-like first number is the year,
  // else the first is the day ("March 5, 2004").
  if (Month) {
    M = Month;
    if (Numbers.size() == 1) {
      if (YearLike(Numbers[0])) {
        Y = FullYear(Numbers[0]);
        D = 1;
      } else {
        D = Numbers[0].Value;
        Y = CurrentYear();
      }
    } else if (Numbers.size() == 2) {
      if (YearLike(Numbers[0])) {
        Y = FullYear(Numbers[0]);
        D = Numbers[1].Value;
      } else {
        D = Numbers[0].Value;
        Y = FullYear(Numbers[1]);
      }
    } else {
      return false;
    }
  } else if (Numbers.size() == 2) {
    // Two numbers without a month name: when either looks like a year, the other is the month;
    // otherwise the locale's order decides, so "3/5" is March 5 in mdy and 3 May in dmy.
    if (YearLike(Numbers[1]) || YearLike(Numbers[0])) {
      // Month and year ("3/2004", "2004-3"): the first of the month.
      bool YearFirst = YearLike(Numbers[0]);
      Y = FullYear(Numbers[YearFirst ? 0 : 1]);
      M = Numbers[YearFirst ? 1 : 0].Value;
      D = 1;
    } else {
      bool DayFirst = DateOrder(L).find(u'd') < DateOrder(L).find(u'm');
      D = Numbers[DayFirst ? 0 : 1].Value;
      M = Numbers[DayFirst ? 1 : 0].Value;
      Y = CurrentYear();
    }
  } else if (Numbers.size() == 3) {
    // A year-like first number forces year, month, day ("2004-03-05"); otherwise the locale order
    // applies, so "05/03/04" in dmy is 5 March 2004.
    std::u16string Order = YearLike(Numbers[0]) ? u"ymd" : DateOrder(L);
    for (int k = 0; k < 3; ++k) {
      if (Order[k] == u'y') Y = FullYear(Numbers[k]);
      else if (Order[k] == u'm') M = Numbers[k].Value;
      else D = Numbers[k].Value;
    }
  } else {
    return false;
  }
  Present = true;
  // Present is set before encoding, so a date that cannot be encoded fails the whole text instead
  // of being ignored.
  return TryEncodeDate(Y, M, D, Date);
}

// Whether the text reads as a number with dots: two whole numbers with one
// dot between them, or three or more pieces of which the first three are
// whole numbers.
bool LooksLikeDottedNumber(std::u16string_view Text) {
  // Splits on every dot: "1.2" and "1.2.3" give true, "1." and "1.2.x" give false, and "1.2.3.x"
  // gives true because only the first three pieces are checked.
  std::vector<std::u16string_view> Pieces;
  std::size_t Start = 0;
  while (true) {
    std::size_t Dot = Text.find(u'.', Start);
    Pieces.push_back(Text.substr(Start, Dot == std::u16string_view::npos ? std::u16string_view::npos : Dot - Start));
    if (Dot == std::u16string_view::npos) break;
    Start = Dot + 1;
  }
  auto Whole = [](std::u16string_view P) { return !P.empty() && std::all_of(P.begin(), P.end(), IsDigit); };
  if (Pieces.size() == 2) return Whole(Pieces[0]) && Whole(Pieces[1]);
  return Pieces.size() >= 3 && Whole(Pieces[0]) && Whole(Pieces[1]) && Whole(Pieces[2]);
}

}  // namespace

std::u16string DateTimeToText(std::u16string_view Format, TDateTime Value, const LocaleSettings& Locale) {
  std::u16string Out;
  // A value that is not finite or lies more than 3e6 days from day 0 gives an empty text.
  if (!std::isfinite(Value) || std::fabs(Value) > 3e6) return Out;  // beyond year 9999
  FormatInto(Out, Format, SplitDateTime(Value), Locale, 0);
  return Out;
}

bool ParseDateTimeText(std::u16string_view Text, TDateTime& Value, const LocaleSettings& Locale) {
  std::vector<TToken> Tokens;
  // Texts longer than 256 characters are rejected before tokenising.
  if (Text.size() > 256 || !Tokenize(Text, Locale, Tokens)) return false;
  std::vector<bool> Used(Tokens.size(), false);
  TTimeParts Time;
  // The time is taken first, so that the date is read only from the tokens the time left.
  if (!TakeTime(Tokens, Used, Locale, Time)) return false;
  bool HasDate = false;
  TDateTime Date = 0;
  if (!TakeDate(Tokens, Used, Locale, HasDate, Date)) return false;
  if (!HasDate && !Time.Present) return false;
  TDateTime T = 0;
  if (Time.Present && !TryEncodeTime(Time.Hour, Time.Min, Time.Sec, Time.MSec, T)) return false;
  // For a date before day 0 the time is subtracted, so that the time moves the value away from
  // zero: day -1 with 06:00 gives -1.25.
  Value = Date >= 0 ? Date + T : Date - T;
  return true;
}

bool TextToDateTime(std::u16string_view Text, TDateTime& Value, std::u16string& Format,
                    std::u16string_view DateFormat, std::u16string_view TimeFormat, bool& HasTime, bool& HasDate,
                    const LocaleSettings& Locale) {
  std::u16string DateFmt(DateFormat.empty() ? std::u16string_view(Locale.ShortDateFormat) : DateFormat);
  std::u16string TimeFmt(TimeFormat.empty() ? std::u16string_view(Locale.ShortTimeFormat) : TimeFormat);
  // Every "AMPM" outside quotes, in any letter case, becomes "AM/PM" in the format handed back.
  TimeFmt = ReplaceOutsideQuotes(TimeFmt, u"AMPM", u"AM/PM");

  TDateTime Parsed = 0;
  if (!ParseDateTimeText(Text, Parsed, Locale)) return false;
  // A whole part of 0 means no date was found (or the date is day 0 itself).
  double Whole = std::trunc(Parsed);
  // A time with dots that reads as well as a number ("1.2", "1.2.3") is a number.
  if (Whole == 0 && LooksLikeDottedNumber(Text)) return false;

  auto Has = [&](char16_t C) { return Text.find(C) != std::u16string_view::npos; };
  // The kind is judged from the raw text: a date needs a ".", "/", "-" or the locale's date
  // separator and a day after day 0, and a time needs ":" or the locale's time separator. So
  // "March 2004" and "10 pm" parse but are still rejected here.
  bool IsDate = (Has(u'.') || Has(u'/') || Has(u'-') || Has(Locale.DateSeparator)) && Whole > 0;
  bool IsTime = Has(u':') || Has(Locale.TimeSeparator);
  if (!IsDate && !IsTime) return false;

  // The format handed back is the date format, a space, then the time format, keeping only the
  // parts that were found.
  std::u16string Fmt;
  if (IsDate) Fmt = DateFmt;
  if (IsTime) {
    if (!Fmt.empty()) Fmt += u' ';
    Fmt += TimeFmt;
  }
  Value = Parsed;
  Format = std::move(Fmt);
  HasDate = IsDate;
  HasTime = IsTime;
  return true;
}
