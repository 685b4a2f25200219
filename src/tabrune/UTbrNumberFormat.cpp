#include "UTbrNumberFormat.h"
#include "UTbrNumberFormatInternal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "UTbrBaseUtils.h"
#include "UTbrValueText.h"
#include "UXlsFormulaParser.h"

namespace {

// Day 0 is 30 December 1899; past 31 December 9999 there is no date.
constexpr double DateLimit = 2958466.0;
// 1 January 1904 in the 1900 date system.
constexpr long long Date1904Offset = 1462;

char16_t Upper(char16_t C) { return (C >= u'a' && C <= u'z') ? static_cast<char16_t>(C - 32) : C; }

bool SameUpper(std::u16string_view A, std::u16string_view B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char16_t X, char16_t Y) {
           return Upper(X) == Upper(Y);
         });
}

// Shown as written: the signs below, and every character beyond ASCII
// (currency signs, letters and signs of any script), none of which means
// anything in a format.
bool IsLiteralChar(char16_t C) {
  return C >= 0x80 || std::u16string_view(u" !$&'()<=>^{}~").find(C) != std::u16string_view::npos;
}
// Met once or twice for every character of a date or time run: a switch,
// not a search.
bool IsDateChar(char16_t C) {
  switch (Upper(C)) {
    case u'.': case u'/': case u':': case u'A': case u'C': case u'D': case u'H': case u'M':
    case u'N': case u'P': case u'Q': case u'S': case u'T': case u'W': case u'Y':
      return true;
    default:
      return false;
  }
}
bool IsNumberChar(char16_t C) { return std::u16string_view(u"#%+,-.0Ee").find(C) != std::u16string_view::npos; }

std::u16string Digits(long long V, int MinDigits) {
  std::string S = std::to_string(V < 0 ? -V : V);
  if (static_cast<int>(S.size()) < MinDigits) S.insert(0, static_cast<std::size_t>(MinDigits) - S.size(), '0');
  return std::u16string(S.begin(), S.end());
}

// ---------------------------------------------------------------- the text shown

// Appends what fits of S to Out, one unit past Most so that CutShown sees
// whether a surrogate pair was cut; false once Out is full, and nothing more
// is wanted.
bool Append(std::u16string& Out, std::u16string_view S, std::size_t Most = MaxShownText) {
  if (Out.size() > Most) return false;
  Out.append(S.substr(0, Most + 1 - Out.size()));
  return Out.size() <= Most;
}

// Text cut to Most units, without parting a surrogate pair.
std::u16string CutShown(std::u16string S, std::size_t Most = MaxShownText) {
  if (S.size() <= Most) return S;
  std::size_t Keep = Most;
  if (S[Keep - 1] >= 0xD800 && S[Keep - 1] <= 0xDBFF && S[Keep] >= 0xDC00 && S[Keep] <= 0xDFFF) --Keep;
  S.resize(Keep);
  return S;
}

// ---------------------------------------------------------------- looking ahead

// Characters looked at ahead of where a walk over a format stands (searches
// for a closing character, the lengths of runs) on this thread, for tests
// (UTbrNumberFormatInternal.h). The look-ahead helpers (FindFrom, RunLength,
// DateRunLength) add what each search or run looked at once, never a
// character at a time.
thread_local std::uint64_t ScannedAhead = 0;

// The position of C at From or after it in S, or npos.
std::size_t FindFrom(std::u16string_view S, char16_t C, std::size_t From) {
  const std::size_t At = S.find(C, From);
  ScannedAhead += (At == std::u16string_view::npos ? S.size() : At + 1) - std::min(From, S.size());
  return At;
}

// The length of the run of characters from i on that Same takes.
template <class TSame>
std::size_t RunLength(std::u16string_view S, std::size_t i, TSame Same) {
  std::size_t End = i;
  while (End < S.size() && Same(S[End])) ++End;
  ScannedAhead += End - i;
  return End - i;
}

// ---------------------------------------------------------------- sections

// Walks a format outside quotes and escapes: OnBracket(Inner) for the text
// inside each "[...]", OnSplit(i) for each ";" at i.
template <class TOnBracket, class TOnSplit>
void WalkFormat(std::u16string_view F, TOnBracket OnBracket, TOnSplit OnSplit) {
  bool Quoted = false;
  // Once a "[" has no "]" after it, no later one has.
  bool Unclosed = false;
  for (std::size_t i = 0; i < F.size(); ++i) {
    const char16_t C = F[i];
    if (Quoted) {
      Quoted = C != u'"';
      continue;
    }
    if (C == u'"') {
      Quoted = true;
    } else if (C == u'\\' || C == u'*' || C == u'_') {
      ++i;
    } else if (C == u'[' && !Unclosed) {
      const std::size_t End = FindFrom(F, u']', i);
      if (End != std::u16string_view::npos) {
        OnBracket(F.substr(i + 1, End - i - 1));
        i = End;
      } else {
        Unclosed = true;
      }
    } else if (C == u';') {
      OnSplit(i);
    }
  }
}

// The sections of a format: split at ";" outside quotes, escapes and brackets.
std::vector<std::u16string_view> SplitSections(std::u16string_view F) {
  std::vector<std::u16string_view> Out;
  std::size_t Start = 0;
  WalkFormat(
      F, [](std::u16string_view) {},
      [&](std::size_t i) {
        Out.push_back(F.substr(Start, i - Start));
        Start = i + 1;
      });
  Out.push_back(F.substr(std::min(Start, F.size())));
  return Out;
}

// The system's long date ("[$-F800]") or long time ("[$-F400]") that a
// bracket of a section names, outside quotes and escapes; the date wins.
enum class TSystemFormat { None, LongDate, LongTime };

TSystemFormat SystemFormat(std::u16string_view F) {
  TSystemFormat Found = TSystemFormat::None;
  WalkFormat(
      F,
      [&Found](std::u16string_view Inner) {
        if (SameUpper(Inner, u"$-F800"))
          Found = TSystemFormat::LongDate;
        else if (SameUpper(Inner, u"$-F400") && Found == TSystemFormat::None)
          Found = TSystemFormat::LongTime;
      },
      [](std::size_t) {});
  return Found;
}

// ---------------------------------------------------------------- a section's items

enum class TKind { Text, Number, Code, At };

// Codes: y m d h n s (count letters), f fraction of a second (count
// digits), A AM/PM, a A/P (Text keeps its letters), c (Text keeps its
// letter), t, '/' and ':' the locale's separators.
struct TItem {
  TKind Kind = TKind::Text;
  std::u16string Text;
  char16_t Code = 0;
  int Count = 0;
  bool Elapsed = false;
  bool Minutes = false;
  // The "%" signs of a Text item that stand apart from the digits ("0 %"):
  // they multiply the value as those among them do.
  int Percents = 0;
};

void AddText(std::vector<TItem>& Items, std::u16string_view Text) {
  if (!Items.empty() && Items.back().Kind == TKind::Text) {
    Items.back().Text += Text;
    return;
  }
  TItem I;
  I.Text = Text;
  Items.push_back(std::move(I));
}

void AddCode(std::vector<TItem>& Items, char16_t Code, int Count, bool Elapsed = false, std::u16string Text = {}) {
  TItem I;
  I.Kind = TKind::Code;
  I.Code = Code;
  I.Count = Count;
  I.Elapsed = Elapsed;
  I.Text = std::move(Text);
  Items.push_back(std::move(I));
}

// A run of date and time characters into codes.
void ParseDateRun(std::u16string_view Run, std::vector<TItem>& Items) {
  std::size_t i = 0;
  while (i < Run.size()) {
    const char16_t U = Upper(Run[i]);
    // The letters of a code, counted only where a code takes them all.
    auto Letters = [&] { return RunLength(Run, i, [U](char16_t C) { return Upper(C) == U; }); };
    switch (U) {
      case u'Y':
      case u'M':
      case u'D':
      case u'H':
      case u'N':
      case u'T': {
        const std::size_t k = Letters();
        AddCode(Items, static_cast<char16_t>(U + 32), static_cast<int>(k));
        i += k;
        break;
      }
      case u'S': {
        const std::size_t k = Letters();
        AddCode(Items, u's', static_cast<int>(k));
        i += k;
        // Fractions of a second: "ss.00" (or "ss,0" as some format tables write it).
        if (i + 1 < Run.size() && (Run[i] == u'.' || Run[i] == u',') && Run[i + 1] == u'0') {
          const std::size_t z = RunLength(Run, i + 1, [](char16_t C) { return C == u'0'; });
          AddCode(Items, u'f', static_cast<int>(z));
          i += 1 + z;
        }
        break;
      }
      case u'A':
        if (SameUpper(Run.substr(i, 4), u"AMPM")) {
          AddCode(Items, u'A', 1);
          i += 4;
        } else if (SameUpper(Run.substr(i, 3), u"A/P")) {
          AddCode(Items, u'a', 1, false, std::u16string(Run.substr(i, 3)));
          i += 3;
        } else {
          AddText(Items, Run.substr(i, 1));
          ++i;
        }
        break;
      case u'C':
        AddCode(Items, u'c', 1, false, std::u16string(Run.substr(i, 1)));
        ++i;
        break;
      case u'/':
      case u':':
        AddCode(Items, Run[i], 1);
        ++i;
        break;
      default:  // ".", and letters without a meaning here, as written
        AddText(Items, Run.substr(i, 1));
        ++i;
        break;
    }
  }
}

bool IsElapsed(std::u16string_view Inner) {
  if (Inner.empty()) return false;
  const char16_t U = Upper(Inner[0]);
  if (U != u'H' && U != u'M' && U != u'S') return false;
  return std::all_of(Inner.begin(), Inner.end(), [U](char16_t C) { return Upper(C) == U; });
}

struct TColorName {
  const char16_t* Name;
  int Color;
};
constexpr TColorName ColorNames[] = {{u"Black", 0x000000}, {u"Cyan", 0xFFFF00},    {u"Blue", 0xFF0000},
                                     {u"Green", 0x008000}, {u"Magenta", 0xFF00FF}, {u"Red", 0x0000FF},
                                     {u"White", 0xFFFFFF}, {u"Yellow", 0x00FFFF}};

// The section's colour, when it begins with one; the rest of the section.
std::u16string_view TakeColor(std::u16string_view S, int& Color) {
  if (S.empty() || S[0] != u'[') return S;
  const std::size_t End = FindFrom(S, u']', 0);
  if (End == std::u16string_view::npos) return S;
  std::u16string_view Name = S.substr(1, End - 1);
  for (const TColorName& C : ColorNames)
    if (Name == C.Name) {
      Color = C.Color;
      return S.substr(End + 1);
    }
  return S;
}

// A section that is the word General alone after its colour, in any letter
// case: Color takes the colour.
bool IsGeneralSection(std::u16string_view S, int& Color) {
  int Named = Color;
  if (!SameUpper(TakeColor(S, Named), u"GENERAL")) return false;
  Color = Named;
  return true;
}

// A "." that stands before a digit placeholder begins a number pattern
// (".0", ".00"): it is the decimal point, not a date-time separator.
bool StartsNumber(std::u16string_view S, std::size_t i) {
  return S[i] == u'.' && i + 1 < S.size() && (S[i + 1] == u'0' || S[i + 1] == u'#');
}

// The length of the run of date and time characters from i on.
std::size_t DateRunLength(std::u16string_view S, std::size_t i) {
  const std::size_t N = S.size();
  std::size_t End = i;
  while (End < N && IsDateChar(S[End]) && !StartsNumber(S, End)) {
    ++End;
    // "s." (or "s,") followed by zeros: the zeros belong to the seconds.
    if (End + 1 < N && (S[End] == u'.' || S[End] == u',') && Upper(S[End - 1]) == u'S' && S[End + 1] == u'0') {
      End += 2;
      while (End < N && S[End] == u'0') ++End;
    }
  }
  ScannedAhead += End - i;
  return End - i;
}

// The section as items; false when it holds something no renderer takes.
bool Tokenize(std::u16string_view S, bool ForText, std::vector<TItem>& Items) {
  std::size_t i = 0;
  const std::size_t N = S.size();
  while (i < N) {
    const char16_t C = S[i];
    if (C == u'[') {
      const std::size_t End = FindFrom(S, u']', i);
      if (End == std::u16string_view::npos) return false;
      std::u16string_view Inner = S.substr(i + 1, End - i - 1);
      if (!ForText && IsElapsed(Inner)) {
        AddCode(Items, static_cast<char16_t>(Upper(Inner[0]) + 32), static_cast<int>(Inner.size()), true);
      } else if (!Inner.empty() && Inner[0] == u'$') {
        AddText(Items, Inner.substr(1, Inner.find(u'-') == std::u16string_view::npos ? std::u16string_view::npos
                                                                                   : Inner.find(u'-') - 1));
      }
      i = End + 1;
    } else if (C == u'"') {
      const std::size_t End = FindFrom(S, u'"', i + 1);
      AddText(Items, S.substr(i + 1, End == std::u16string_view::npos ? std::u16string_view::npos : End - i - 1));
      i = End == std::u16string_view::npos ? N : End + 1;
    } else if (C == u'\\' || C == u'*') {
      if (i + 1 < N) AddText(Items, S.substr(i + 1, 1));
      i += 2;
    } else if (C == u'_') {
      AddText(Items, u" ");
      i += 2;
    } else if (IsLiteralChar(C)) {
      AddText(Items, S.substr(i, 1));
      ++i;
    } else if (ForText) {
      if (C != u'@') return false;
      TItem I;
      I.Kind = TKind::At;
      Items.push_back(I);
      ++i;
    } else if (IsDateChar(C) && !StartsNumber(S, i)) {
      const std::size_t End = i + DateRunLength(S, i);
      ParseDateRun(S.substr(i, End - i), Items);
      i = End;
    } else if (IsNumberChar(C)) {
      const std::size_t End = i + RunLength(S, i, IsNumberChar);
      std::u16string_view Run = S.substr(i, End - i);
      // Without a digit placeholder the run is only its characters ("-",
      // ",", " %").
      if (Run.find_first_of(u"0#") == std::u16string_view::npos) {
        AddText(Items, Run);
        Items.back().Percents += static_cast<int>(std::count(Run.begin(), Run.end(), u'%'));
      } else {
        TItem I;
        I.Kind = TKind::Number;
        I.Text = Run;
        Items.push_back(std::move(I));
      }
      i = End;
    } else {
      return false;
    }
  }
  return true;
}

// Digit placeholders beside date and time codes (those of a fraction of a
// second, "ss.00", are the second's): a number's text takes no date or
// time from its own value. The separators are no part of the value: ":"
// shows as written, as "-" does ("00:00" shows 1234 as 12:34), and so does
// a "/" with digits on one side only ("0 "km"/"h""); between digit
// placeholders "/" is a fraction, which is not rendered. Of the codes, a
// lone c, which spreadsheets know as none (the C of "0.0 °C"), is a letter
// shown as written; any other (d m y h n s t, AM/PM, A/P, elapsed time, cc)
// leaves the section to the value's plain text, and so does a c beside a
// "/" ("0 °C/W", which spreadsheets read as a fraction). False then.
bool CodesBesideDigits(std::vector<TItem>& Items) {
  std::size_t LastNumber = 0;
  for (std::size_t k = 0; k < Items.size(); ++k)
    if (Items[k].Kind == TKind::Number) LastNumber = k;
  auto IsCode = [&Items](std::size_t k, char16_t Code) {
    return k < Items.size() && Items[k].Kind == TKind::Code && Items[k].Code == Code;
  };
  bool NumberBefore = false, Letter = false, Slash = false;
  for (std::size_t k = 0; k < Items.size(); ++k) {
    const TItem& I = Items[k];
    NumberBefore = NumberBefore || I.Kind == TKind::Number;
    if (I.Kind != TKind::Code || I.Code == u':') continue;
    if (I.Code == u'/') {
      if (NumberBefore && k < LastNumber) return false;
      Slash = true;
    } else if (I.Code == u'c' && !(k > 0 && IsCode(k - 1, u'c')) && !IsCode(k + 1, u'c')) {
      Letter = true;
    } else {
      return false;
    }
  }
  if (Letter && Slash) return false;
  for (TItem& I : Items) {
    if (I.Kind != TKind::Code) continue;
    I.Kind = TKind::Text;
    if (I.Code != u'c') I.Text.assign(1, I.Code);  // a c keeps its letter as written
  }
  return true;
}

// An m next to an hour (before it) or a second (after it) is a minute.
void ClassifyMinutes(std::vector<TItem>& Items) {
  auto Neighbour = [&](std::size_t From, int Step) -> const TItem* {
    for (std::ptrdiff_t k = static_cast<std::ptrdiff_t>(From) + Step; k >= 0 && k < static_cast<std::ptrdiff_t>(Items.size());
         k += Step) {
      const TItem& I = Items[static_cast<std::size_t>(k)];
      if (I.Kind == TKind::Code && I.Code != u'/' && I.Code != u':') return &I;
      if (I.Kind == TKind::Number) return nullptr;
    }
    return nullptr;
  };
  for (std::size_t i = 0; i < Items.size(); ++i) {
    TItem& I = Items[i];
    if (I.Kind != TKind::Code || I.Code != u'm' || I.Count > 2) continue;
    if (I.Elapsed) {
      I.Minutes = true;
      continue;
    }
    const TItem* Before = Neighbour(i, -1);
    const TItem* After = Neighbour(i, +1);
    I.Minutes = (Before && Before->Code == u'h') || (After && After->Code == u's');
  }
}

// ---------------------------------------------------------------- dates and times

struct TMoment {
  long long Day = 0;
  int Year = 0, Month = 0, MDay = 0, WeekDay = 0;  // WeekDay 0 is Sunday
  long long Hour = 0, Min = 0, Sec = 0;
  long long Frac = 0;  // of a second, in units of 10^-FracDigits
  int FracDigits = 0;
  long long TotalSeconds = 0;
};

// Days since 1970-01-01 to a civil date.
void CivilFromDays(long long Z, int& Y, int& M, int& D) {
  Z += 719468;
  const long long Era = (Z >= 0 ? Z : Z - 146096) / 146097;
  const long long Doe = Z - Era * 146097;
  const long long Yoe = (Doe - Doe / 1460 + Doe / 36524 - Doe / 146096) / 365;
  const long long Doy = Doe - (365 * Yoe + Yoe / 4 - Yoe / 100);
  const long long Mp = (5 * Doy + 2) / 153;
  D = static_cast<int>(Doy - (153 * Mp + 2) / 5 + 1);
  M = static_cast<int>(Mp < 10 ? Mp + 3 : Mp - 9);
  Y = static_cast<int>(Yoe + Era * 400 + (M <= 2 ? 1 : 0));
}

long long FloorDiv(long long A, long long B) { return A / B - ((A % B != 0) && ((A < 0) != (B < 0)) ? 1 : 0); }

// Value as a moment. Shown fractions of a second and elapsed times are
// rounded to what shows; a clock is taken to the millisecond and its
// seconds cut off (0.999 of a day is 23:58:33, as [s] it is 86314).
// Elapsed time counts the value's size; the clock counts from the day's
// start. DayShift moves the calendar day only (the 1904 date system counts
// its serials from a day 1,462 days later): the time of day and elapsed time
// are the value's own.
bool MakeMoment(double Value, long long DayShift, int FracDigits, bool Elapsed, TMoment& M) {
  if (!std::isfinite(Value) || std::fabs(Value + static_cast<double>(DayShift)) >= DateLimit) return false;
  const bool Round = Elapsed || FracDigits > 0;
  long long Scale = 1;  // units of a second the value is taken to
  for (int i = 0; i < (Round ? FracDigits : 3); ++i) Scale *= 10;
  const long long PerDay = 86400LL * Scale;
  const long long Total = std::llround((Elapsed ? std::fabs(Value) : Value) * static_cast<double>(PerDay));
  M.Day = FloorDiv(Total, PerDay);
  const long long InDay = Total - M.Day * PerDay;
  M.FracDigits = FracDigits;
  M.Frac = Round ? InDay % Scale : 0;
  const long long Secs = InDay / Scale;
  M.Hour = Secs / 3600;
  M.Min = Secs / 60 % 60;
  M.Sec = Secs % 60;
  M.TotalSeconds = Total / Scale;
  M.Day += DayShift;
  CivilFromDays(M.Day - 25569, M.Year, M.Month, M.MDay);
  M.WeekDay = static_cast<int>(((M.Day % 7) + 7 + 6) % 7);
  return true;
}

struct TFlags {
  bool Date = false;
  bool Time = false;
};

std::u16string RenderDateText(std::u16string_view Format, double Value, const LocaleSettings& Locale, int Depth,
                              TFlags& Flags);

// One code of a date-time section.
std::u16string RenderCode(const TItem& I, const TMoment& M, double Value, bool TwelveHour,
                          const LocaleSettings& Locale, int Depth, TFlags& Flags) {
  switch (I.Code) {
    case u'y':
      Flags.Date = true;
      return I.Count <= 2 ? Digits(M.Year % 100, 2) : Digits(M.Year, 4);
    case u'm':
      if (I.Minutes) {
        Flags.Time = true;
        return Digits(I.Elapsed ? M.TotalSeconds / 60 : M.Min, I.Count);
      }
      Flags.Date = true;
      if (I.Count <= 2) return Digits(M.Month, I.Count);
      if (I.Count == 3) return Locale.ShortMonthNames[static_cast<std::size_t>(M.Month - 1)];
      if (I.Count == 4) return Locale.LongMonthNames[static_cast<std::size_t>(M.Month - 1)];
      return Locale.LongMonthNames[static_cast<std::size_t>(M.Month - 1)].substr(0, 1);
    case u'd':
      Flags.Date = true;
      if (I.Count <= 2) return Digits(M.MDay, I.Count);
      if (I.Count == 3) return Locale.ShortDayNames[static_cast<std::size_t>(M.WeekDay)];
      if (I.Count == 4) return Locale.LongDayNames[static_cast<std::size_t>(M.WeekDay)];
      if (Depth > 0) return {};
      return RenderDateText(I.Count == 5 ? Locale.ShortDateFormat : Locale.LongDateFormat, Value, Locale, Depth + 1, Flags);
    case u'h': {
      Flags.Time = true;
      if (I.Elapsed) return Digits(M.TotalSeconds / 3600, I.Count);
      long long H = M.Hour;
      if (TwelveHour) H = H % 12 == 0 ? 12 : H % 12;
      return Digits(H, std::min(I.Count, 2));
    }
    case u'n':
      Flags.Time = true;
      return Digits(M.Min, std::min(I.Count, 2));
    case u's':
      Flags.Time = true;
      return Digits(I.Elapsed ? M.TotalSeconds : M.Sec, I.Elapsed ? I.Count : std::min(I.Count, 2));
    case u'f': {
      Flags.Time = true;
      std::u16string F = Digits(M.Frac, M.FracDigits);
      return Locale.DecimalSeparator + F.substr(0, static_cast<std::size_t>(I.Count));
    }
    case u'A':
      Flags.Time = true;
      return M.Hour < 12 ? Locale.TimeAMString : Locale.TimePMString;
    case u'a':
      Flags.Time = true;
      return std::u16string(1, M.Hour < 12 ? I.Text[0] : I.Text[2]);
    case u'c': {
      Flags.Date = true;
      if (Depth > 0) return {};
      std::u16string S = RenderDateText(Locale.ShortDateFormat, Value, Locale, Depth + 1, Flags);
      if (M.Hour || M.Min || M.Sec) S += u" " + RenderDateText(Locale.LongTimeFormat, Value, Locale, Depth + 1, Flags);
      return S;
    }
    case u't':
      Flags.Time = true;
      if (Depth > 0) return {};
      return RenderDateText(I.Count == 1 ? Locale.ShortTimeFormat : Locale.LongTimeFormat, Value, Locale, Depth + 1, Flags);
    case u'/':
      return std::u16string(1, Locale.DateSeparator);
    case u':':
      return std::u16string(1, Locale.TimeSeparator);
    default:
      return {};
  }
}

struct TDateLayout {
  bool TwelveHour = false;
  bool Elapsed = false;
  int FracDigits = 0;
};

TDateLayout DateLayoutOf(const std::vector<TItem>& Items) {
  TDateLayout L;
  for (const TItem& I : Items) {
    if (I.Kind != TKind::Code) continue;
    if (I.Code == u'A' || I.Code == u'a') L.TwelveHour = true;
    if (I.Elapsed) L.Elapsed = true;
    if (I.Code == u'f') L.FracDigits = std::max(L.FracDigits, std::min(I.Count, 3));
  }
  return L;
}

// A locale's date or time format (codes and literals only).
std::u16string RenderDateText(std::u16string_view Format, double Value, const LocaleSettings& Locale, int Depth,
                              TFlags& Flags) {
  std::vector<TItem> Items;
  std::u16string F = ReplaceOutsideQuotes(Format, u"AM/PM", u"AMPM");
  if (!Tokenize(F, false, Items)) return {};
  ClassifyMinutes(Items);
  TDateLayout L = DateLayoutOf(Items);
  TMoment M;
  if (!MakeMoment(Value, 0, L.FracDigits, false, M)) return {};
  std::u16string Out;
  for (const TItem& I : Items) {
    if (I.Kind == TKind::Text) Out += I.Text;
    if (I.Kind == TKind::Code) Out += RenderCode(I, M, Value, L.TwelveHour, Locale, Depth, Flags);
  }
  return Out;
}

// ---------------------------------------------------------------- numbers

// The decimal digits of Value x 10^Shift rounded to FracDigits places,
// halves away from zero, the value first taken to 15 significant digits.
// Int has no leading zeros ("" for 0); Frac has FracDigits digits.
void DecimalParts(double Value, int Shift, int FracDigits, std::string& Int, std::string& Frac) {
  Int.clear();
  Frac.assign(static_cast<std::size_t>(FracDigits), '0');
  if (Value == 0) return;
  const std::string Sci = ScientificDigits(Value, 14);
  std::string Mantissa = Sci.substr(0, Sci.find('e'));
  Mantissa.erase(1, 1);  // the point
  const int Exp10 = std::atoi(Sci.c_str() + Sci.find('e') + 1);
  std::string D = Mantissa;
  long long Point = static_cast<long long>(Exp10) + 1 + Shift;  // digits of D before the point
  const long long Keep = Point + FracDigits;
  if (Keep < 0) return;
  if (Keep < static_cast<long long>(D.size())) {
    const bool Up = D[static_cast<std::size_t>(Keep)] >= '5';
    D.resize(static_cast<std::size_t>(Keep));
    if (Up) {
      std::ptrdiff_t k = static_cast<std::ptrdiff_t>(D.size()) - 1;
      while (k >= 0 && D[static_cast<std::size_t>(k)] == '9') D[static_cast<std::size_t>(k--)] = '0';
      if (k >= 0) {
        ++D[static_cast<std::size_t>(k)];
      } else {
        D.insert(D.begin(), '1');
        ++Point;
      }
    }
  } else {
    D.append(static_cast<std::size_t>(Keep) - D.size(), '0');
  }
  if (Point > 0) {
    Int = D.substr(0, static_cast<std::size_t>(Point));
    std::size_t First = Int.find_first_not_of('0');
    Int = First == std::string::npos ? std::string() : Int.substr(First);
    Frac = D.substr(static_cast<std::size_t>(Point));
  } else {
    Frac = std::string(static_cast<std::size_t>(-Point), '0') + D;
  }
  Frac.resize(static_cast<std::size_t>(FracDigits), '0');
}

// One element of a digit pattern.
struct TPat {
  char16_t Kind;  // '0' '#' '.' ',' '%' 'E' 'L' (literal)
  std::u16string Text;
};

struct TNumberPattern {
  std::vector<TPat> Int, Frac, Exp;
  bool HasPoint = false;
  bool HasExp = false;
  char16_t ExpLetter = u'E';
  char16_t ExpSign = u'+';
  int Percent = 0;
};

TNumberPattern ParsePattern(const std::vector<TItem>& Items, std::size_t First, std::size_t Last) {
  TNumberPattern P;
  std::vector<TPat>* Part = &P.Int;
  for (std::size_t k = First; k <= Last; ++k) {
    const TItem& I = Items[k];
    if (I.Kind != TKind::Number) {
      if (I.Kind == TKind::Text) Part->push_back({u'L', I.Text});
      continue;
    }
    const std::u16string& R = I.Text;
    for (std::size_t j = 0; j < R.size(); ++j) {
      const char16_t C = R[j];
      if (C == u'0' || C == u'#') {
        Part->push_back({C, {}});
      } else if (C == u'.' && !P.HasPoint && !P.HasExp) {
        P.HasPoint = true;
        Part = &P.Frac;
      } else if (C == u',') {
        Part->push_back({u',', {}});
      } else if (C == u'%') {
        ++P.Percent;
        Part->push_back({u'L', u"%"});
      } else if ((C == u'E' || C == u'e') && !P.HasExp && j + 1 < R.size() && (R[j + 1] == u'+' || R[j + 1] == u'-')) {
        P.HasExp = true;
        P.ExpLetter = C;
        P.ExpSign = R[++j];
        Part = &P.Exp;
      } else {
        Part->push_back({u'L', std::u16string(1, C)});
      }
    }
  }
  return P;
}

int CountDigits(const std::vector<TPat>& Part) {
  return static_cast<int>(std::count_if(Part.begin(), Part.end(), [](const TPat& E) { return E.Kind == u'0' || E.Kind == u'#'; }));
}

// The digits of a number through its pattern; Zero tells whether what shows is 0.
std::u16string RenderNumber(double Abs, const TNumberPattern& P, const LocaleSettings& Locale, bool& Zero) {
  // Commas: among the integer placeholders they group thousands; after the
  // last one each divides by 1,000.
  int LastDigit = -1;
  for (std::size_t k = 0; k < P.Int.size(); ++k)
    if (P.Int[k].Kind == u'0' || P.Int[k].Kind == u'#') LastDigit = static_cast<int>(k);
  // Neither scales a number in scientific notation: the exponent takes its
  // size ("0.0E+00 %" shows 0.25 as 2.5E-01 %, "0,E+00" 1234567 as 1E+06).
  bool Group = false;
  int Shift = P.HasExp ? 0 : 2 * P.Percent;
  for (std::size_t k = 0; k < P.Int.size(); ++k) {
    if (P.Int[k].Kind != u',') continue;
    if (static_cast<int>(k) < LastDigit)
      Group = true;
    else if (LastDigit >= 0 && !P.HasExp)
      Shift -= 3;
  }
  // Commas after the last decimal placeholder divide as well ("0.0,,").
  for (auto It = P.Frac.rbegin(); !P.HasExp && It != P.Frac.rend() && It->Kind != u'0' && It->Kind != u'#'; ++It)
    if (It->Kind == u',') Shift -= 3;
  const int IntSlots = CountDigits(P.Int);
  const int FracSlots = CountDigits(P.Frac);
  std::string Int, Frac;
  long long Exponent = 0;
  if (P.HasExp) {
    const int Width = std::max(IntSlots, 1);
    const bool Engineering = IntSlots > 1 && std::any_of(P.Int.begin(), P.Int.end(), [](const TPat& E) { return E.Kind == u'#'; });
    if (Abs != 0) {
      const std::string Sci = ScientificDigits(Abs, 14);
      const long long Exp10 = std::atoi(Sci.c_str() + Sci.find('e') + 1);
      Exponent = Engineering ? FloorDiv(Exp10, IntSlots) * IntSlots : Exp10 - (Width - 1);
    }
    DecimalParts(Abs, Shift - static_cast<int>(Exponent), FracSlots, Int, Frac);
    if (static_cast<int>(Int.size()) > Width) {
      Exponent += Engineering ? IntSlots : 1;
      DecimalParts(Abs, Shift - static_cast<int>(Exponent), FracSlots, Int, Frac);
    }
  } else {
    DecimalParts(Abs, Shift, FracSlots, Int, Frac);
  }
  Zero = Int.empty() && Frac.find_first_not_of('0') == std::string::npos;

  std::u16string Out;
  // Integer digits, right-aligned on the placeholders; extra ones go first.
  const int Extra = std::max(0, static_cast<int>(Int.size()) - IntSlots);
  int Shown = Extra;
  for (int j = 0, Slot = 0; j < static_cast<int>(P.Int.size()); ++j) {
    const TPat& E = P.Int[static_cast<std::size_t>(j)];
    if (E.Kind != u'0' && E.Kind != u'#') continue;
    const int Index = static_cast<int>(Int.size()) - (IntSlots - Slot++);
    if (Index >= 0 || E.Kind == u'0') ++Shown;
  }
  int Emitted = 0;
  auto EmitDigit = [&](char C) {
    if (Group && Emitted > 0 && (Shown - Emitted) % 3 == 0) Out += Locale.ThousandSeparator;
    Out += static_cast<char16_t>(C);
    ++Emitted;
  };
  bool ExtraDone = false;
  for (int j = 0, Slot = 0; j < static_cast<int>(P.Int.size()); ++j) {
    const TPat& E = P.Int[static_cast<std::size_t>(j)];
    if (E.Kind == u'L') {
      Out += E.Text;
      continue;
    }
    if (E.Kind != u'0' && E.Kind != u'#') continue;
    if (!ExtraDone) {
      for (int k = 0; k < Extra; ++k) EmitDigit(Int[static_cast<std::size_t>(k)]);
      ExtraDone = true;
    }
    const int Index = static_cast<int>(Int.size()) - (IntSlots - Slot++);
    if (Index >= 0)
      EmitDigit(Int[static_cast<std::size_t>(Index)]);
    else if (E.Kind == u'0')
      EmitDigit('0');
  }
  if (!ExtraDone)
    for (int k = 0; k < Extra; ++k) EmitDigit(Int[static_cast<std::size_t>(k)]);

  // Fraction digits: trailing zeros of "#" placeholders are dropped, and the
  // point with them when nothing is left.
  if (P.HasPoint) {
    std::vector<char16_t> Kinds;
    for (const TPat& E : P.Frac)
      if (E.Kind == u'0' || E.Kind == u'#') Kinds.push_back(E.Kind);
    int Keep = FracSlots;
    while (Keep > 0 && Kinds[static_cast<std::size_t>(Keep - 1)] == u'#' && Frac[static_cast<std::size_t>(Keep - 1)] == '0') --Keep;
    if (Keep > 0 || FracSlots == 0) Out += Locale.DecimalSeparator;
    int Slot = 0;
    for (const TPat& E : P.Frac) {
      if (E.Kind == u'L') {
        Out += E.Text;
      } else if (E.Kind == u'0' || E.Kind == u'#') {
        if (Slot < Keep) Out += static_cast<char16_t>(Frac[static_cast<std::size_t>(Slot)]);
        ++Slot;
      }
    }
  }
  if (P.HasExp) {
    Out += P.ExpLetter;
    if (Exponent < 0)
      Out += u'-';
    else if (P.ExpSign == u'+')
      Out += u'+';
    int MinDigits = static_cast<int>(std::count_if(P.Exp.begin(), P.Exp.end(), [](const TPat& E) { return E.Kind == u'0'; }));
    Out += Digits(Exponent, std::max(MinDigits, 1));
    for (const TPat& E : P.Exp)
      if (E.Kind == u'L') Out += E.Text;
  }
  return Out;
}

// ---------------------------------------------------------------- a whole section

// Renders a number or date section; false when the section holds something
// no renderer takes (or a date outside the calendar). DayShift: the days
// the date system adds to a serial that stands for a date. A negative
// value's minus sign leads digits that do not round to 0 and elapsed time;
// with SignBeforeText, text alone as well.
bool RenderSection(std::u16string_view Section, double Value, long long DayShift, bool SignBeforeText, int& Color,
                   const LocaleSettings& Locale, TFlags& Flags, std::u16string& Out) {
  std::vector<TItem> Items;
  std::u16string_view Rest = TakeColor(Section, Color);
  if (!Tokenize(Rest, false, Items)) return false;
  ClassifyMinutes(Items);

  std::size_t FirstNumber = Items.size(), LastNumber = 0;
  for (std::size_t k = 0; k < Items.size(); ++k)
    if (Items[k].Kind == TKind::Number) {
      FirstNumber = std::min(FirstNumber, k);
      LastNumber = k;
    }
  const bool HasNumber = FirstNumber < Items.size();
  if (HasNumber && !CodesBesideDigits(Items)) return false;
  const bool HasCodes = std::any_of(Items.begin(), Items.end(), [](const TItem& I) { return I.Kind == TKind::Code; });

  TMoment M;
  TDateLayout Layout = DateLayoutOf(Items);
  if (HasCodes && !MakeMoment(Value, DayShift, Layout.FracDigits, Layout.Elapsed, M)) return false;
  // The serial as a date, for the locale's own date and time formats.
  const double DateValue = Value + static_cast<double>(DayShift);

  std::u16string Number;
  bool Zero = true;
  if (HasNumber) {
    if (!std::isfinite(Value)) return false;
    TNumberPattern Pattern = ParsePattern(Items, FirstNumber, LastNumber);
    for (const TItem& I : Items) Pattern.Percent += I.Percents;
    Number = RenderNumber(std::fabs(Value), Pattern, Locale, Zero);
  }
  // c, and t of one count, show the same text wherever they stand: each is
  // made once.
  std::optional<std::u16string> Expanded[3];  // c, t, tt (or more t)
  auto AppendCode = [&](const TItem& I) {
    const int Slot = I.Code == u'c' ? 0 : I.Code != u't' ? -1 : I.Count == 1 ? 1 : 2;
    if (Slot < 0) return Append(Out, RenderCode(I, M, DateValue, Layout.TwelveHour, Locale, 0, Flags));
    std::optional<std::u16string>& E = Expanded[Slot];
    if (!E) E = RenderCode(I, M, DateValue, Layout.TwelveHour, Locale, 0, Flags);
    return Append(Out, *E);
  };
  Out.clear();
  const bool TextAlone = !HasNumber && !HasCodes && std::any_of(Items.begin(), Items.end(), [](const TItem& I) {
    return I.Kind == TKind::Text && !I.Text.empty();
  });
  if (Value < 0 && ((HasNumber && !Zero) || Layout.Elapsed || (SignBeforeText && TextAlone))) Out += u'-';
  for (std::size_t k = 0; k < Items.size(); ++k) {
    const TItem& I = Items[k];
    bool Room = true;
    if (HasNumber && k >= FirstNumber && k <= LastNumber) {
      if (k == FirstNumber) Room = Append(Out, Number);
    } else if (I.Kind == TKind::Text) {
      Room = Append(Out, I.Text);
    } else if (I.Kind == TKind::Code) {
      Room = AppendCode(I);
    }
    if (!Room) break;
  }
  Out = CutShown(std::move(Out));
  return true;
}

// ---------------------------------------------------------------- conditions

// A section's condition: "[<n]", "[<=n]", "[>n]", "[>=n]", "[=n]" or "[<>n]".
struct TCondition {
  enum class TOp { Less, LessEqual, Greater, GreaterEqual, Equal, NotEqual };
  TOp Op = TOp::Equal;
  double Limit = 0;

  bool Holds(double V) const {
    switch (Op) {
      case TOp::Less: return V < Limit;
      case TOp::LessEqual: return V <= Limit;
      case TOp::Greater: return V > Limit;
      case TOp::GreaterEqual: return V >= Limit;
      case TOp::Equal: return V == Limit;
      case TOp::NotEqual: return V != Limit;
    }
    return false;
  }
};

// The text between a bracket's "[" and "]" as a condition.
bool ReadCondition(std::u16string_view Inner, TCondition& C) {
  using TOp = TCondition::TOp;
  static constexpr std::pair<std::u16string_view, TOp> Ops[] = {
      {u"<=", TOp::LessEqual}, {u">=", TOp::GreaterEqual}, {u"<>", TOp::NotEqual},
      {u"<", TOp::Less},       {u">", TOp::Greater},       {u"=", TOp::Equal}};
  for (const auto& [Text, Op] : Ops) {
    if (Inner.substr(0, Text.size()) != Text) continue;
    C.Op = Op;
    return FormulaTextToFloat(Inner.substr(Text.size()), C.Limit);
  }
  return false;
}

// A number section with its condition (when one of the brackets it begins
// with holds one) taken out, so that a colour next to the condition still
// begins the section.
struct TNumberSection {
  std::u16string_view Written;
  std::optional<TCondition> Condition;
  std::u16string WithoutCondition;

  std::u16string_view Text() const { return Condition ? std::u16string_view(WithoutCondition) : Written; }
};

TNumberSection ReadNumberSection(std::u16string_view S) {
  TNumberSection N;
  N.Written = S;
  for (std::size_t i = 0; i < S.size() && S[i] == u'[';) {
    const std::size_t End = FindFrom(S, u']', i);
    if (End == std::u16string_view::npos) break;
    TCondition C;
    if (ReadCondition(S.substr(i + 1, End - i - 1), C)) {
      N.Condition = C;
      N.WithoutCondition = std::u16string(S.substr(0, i)) + std::u16string(S.substr(End + 1));
      break;
    }
    i = End + 1;
  }
  return N;
}

// The section shown for V and whether it drops V's minus sign, as
// spreadsheets choose it. Every section without a written condition has one
// implied: the first "> 0", or ">= 0" where no section is for zero and the
// second has none written; the second "any other number" where no section
// is for zero, else "< 0"; the third "= 0". No section is for zero where
// there are two, or the third has a written condition.
// Sections are tried in order and the first whose condition holds is shown.
// The minus goes where the sections tried say the value is shown as its
// magnitude: a failed "> v" or ">= v" with v <= 0, or "<> v" with v < 0; a
// holding "< v" with v <= 0, or "<= v" or "= v" with v < 0; and "any other
// number" after a first section whose written condition would drop it when
// it held. A written condition tried after a section without one forgets
// what was said before it (0;[<5]"lt5";"z" shows -3 as -lt5).
// Where no condition holds the last section shows the value with its sign,
// if it has no written condition ("p"0;[>=0]"q"0;"r"0 shows -3 as -r3, 0.00
// shows -5 as -5.00); else none does (-1), and the value shows as its plain
// text.
struct TSectionChoice {
  int Index = -1;
  bool DropsMinus = false;
};

TSectionChoice ChooseSection(std::span<const TNumberSection> Number, double V) {
  using TOp = TCondition::TOp;
  const std::size_t Count = Number.size();
  auto Written = [&Number](std::size_t k) { return Number[k].Condition.has_value(); };
  auto DropsWhenHolds = [](const TCondition& C) {
    return ((C.Op == TOp::Less) && C.Limit <= 0) || ((C.Op == TOp::LessEqual || C.Op == TOp::Equal) && C.Limit < 0);
  };
  auto DropsWhenFails = [](const TCondition& C) {
    return ((C.Op == TOp::Greater || C.Op == TOp::GreaterEqual) && C.Limit <= 0) || (C.Op == TOp::NotEqual && C.Limit < 0);
  };
  const bool ZeroSection = Count >= 3 && !Written(2);
  TSectionChoice Choice;
  bool AfterUnwritten = false;
  for (std::size_t k = 0; k < Count; ++k) {
    TCondition C;
    if (Written(k)) {
      C = *Number[k].Condition;
      if (AfterUnwritten) Choice.DropsMinus = false;
    } else if (k == 0) {
      C.Op = ZeroSection || (Count >= 2 && Written(1)) ? TOp::Greater : TOp::GreaterEqual;
    } else if (k == 1 && !ZeroSection) {
      // Any other number.
      if (Written(0) && DropsWhenHolds(*Number[0].Condition)) Choice.DropsMinus = true;
      Choice.Index = 1;
      return Choice;
    } else {
      C.Op = k == 1 ? TOp::Less : TOp::Equal;
    }
    if (C.Holds(V)) {
      Choice.Index = static_cast<int>(k);
      Choice.DropsMinus = Choice.DropsMinus || DropsWhenHolds(C);
      return Choice;
    }
    Choice.DropsMinus = Choice.DropsMinus || DropsWhenFails(C);
    AfterUnwritten = AfterUnwritten || !Written(k);
  }
  Choice.DropsMinus = false;
  Choice.Index = Written(Count - 1) ? -1 : static_cast<int>(Count - 1);
  return Choice;
}

}  // namespace

std::u16string XlsFormatValue(const TVariant& Value, std::u16string_view Format, int& Color, bool& HasDate,
                              bool& HasTime, bool& IsPlain, bool Date1904, const LocaleSettings& Locale) {
  HasDate = HasTime = IsPlain = false;
  // The value's plain text, made only where it is the answer: most values
  // show through their format.
  auto Plain = [&] {
    IsPlain = true;
    return ValueToText(Value, Locale);
  };
  if (Format.empty()) return Plain();
  const std::u16string F = ReplaceOutsideQuotes(Format, u"AM/PM", u"AMPM");
  const std::vector<std::u16string_view> Sections = SplitSections(F);
  TFlags Flags;
  std::u16string Out;

  if (Value.IsBoolean()) return Value.AsBoolean() ? u"TRUE" : u"FALSE";

  if (Value.IsText()) {
    std::u16string_view S = Sections.size() >= 4 ? Sections[3] : Sections[0];
    if (Sections.size() < 4 && S.find(u'@') == std::u16string_view::npos) return Plain();
    std::vector<TItem> Items;
    if (!Tokenize(S, true, Items)) return Plain();
    // The cell's own text shows whole; what the format adds, up to the most
    // a cell's text holds.
    const std::size_t Most = MaxShownText + Value.AsText().size();
    for (const TItem& I : Items)
      if (!Append(Out, I.Kind == TKind::At ? Value.AsText() : I.Text, Most)) break;
    return CutShown(std::move(Out), Most);
  }

  const bool IsDate = Value.Type() == TVarType::Date;
  if (!Value.IsNumber() && !IsDate) return Plain();
  double V = Value.AsDouble();
  if (std::isnan(V)) return Plain();
  // A number counts days from the workbook's first day; a date value is one
  // already. Only the calendar moves: elapsed time is the value's own.
  const long long Shift = (Date1904 && !IsDate) ? Date1904Offset : 0;

  // Up to three number sections; the fourth is for text.
  TNumberSection Number[3];
  const std::size_t NumberCount = std::min<std::size_t>(Sections.size(), 3);
  for (std::size_t k = 0; k < NumberCount; ++k) Number[k] = ReadNumberSection(Sections[k]);
  const TSectionChoice Choice = ChooseSection(std::span<const TNumberSection>(Number, NumberCount), V);
  if (Choice.Index < 0) return Plain();
  double SectionValue = V;
  if (Choice.DropsMinus && V < 0) {
    // A date has no negative section to show in.
    if (IsDate) return u"###################";
    SectionValue = -V;
  }
  const std::u16string_view Section = Number[static_cast<std::size_t>(Choice.Index)].Text();
  // A section naming the system's long date or time shows the value it is
  // given that way, and nothing else.
  if (const TSystemFormat System = SystemFormat(Section); System != TSystemFormat::None) {
    Out = RenderDateText(System == TSystemFormat::LongDate ? Locale.LongDateFormat : Locale.LongTimeFormat,
                         SectionValue + static_cast<double>(Shift), Locale, 0, Flags);
    Out = CutShown(std::move(Out));
    HasDate = Flags.Date;
    HasTime = Flags.Time;
    return Out;
  }
  // Where sections carry conditions, the sign leads text alone too.
  const bool SignBeforeText =
      std::any_of(Number, Number + NumberCount, [](const TNumberSection& N) { return N.Condition.has_value(); });
  // A section of General alone shows the plain text of the value it is
  // given: a negative section, without the sign (0.00;[Red]General shows
  // -5.5 as 5.5 in red).
  if (SectionValue != V && IsGeneralSection(Section, Color)) {
    IsPlain = true;
    return ValueToText(TVariant(SectionValue), Locale);
  }
  if (!RenderSection(Section, SectionValue, Shift, SignBeforeText, Color, Locale, Flags, Out)) return Plain();
  HasDate = Flags.Date;
  HasTime = Flags.Time;
  return Out;
}

std::u16string XlsFormatValue(const TVariant& Value, std::u16string_view Format, int& Color, bool& HasDate,
                              bool& HasTime, bool Date1904, const LocaleSettings& Locale) {
  bool IsPlain;
  return XlsFormatValue(Value, Format, Color, HasDate, HasTime, IsPlain, Date1904, Locale);
}

std::u16string XlsFormatValue(const TVariant& Value, std::u16string_view Format, int& Color, bool Date1904,
                              const LocaleSettings& Locale) {
  bool HasDate, HasTime, IsPlain;
  return XlsFormatValue(Value, Format, Color, HasDate, HasTime, IsPlain, Date1904, Locale);
}

std::uint64_t tbrformat::CharsScannedAhead() { return ScannedAhead; }
