// Typing a text into a cell value, and saving the open workbook.
#include <fcntl.h>

#include <charconv>
#include <cmath>
#include <filesystem>

#include "UTbrMessages.h"
#include "XLSAdapter.h"

namespace {

bool IsDigit(char16_t C) { return C >= u'0' && C <= u'9'; }

// The text as a whole as a number with Decimal as the decimal separator:
// blanks around it, a sign, digits with an optional fraction, an optional
// exponent.
bool TextToNumber(std::u16string_view Text, char16_t Decimal, double& Value) {
  // Only U+0020 blanks are trimmed from both ends; a tab or no-break space left at either end
  // makes the text fail.
  std::size_t b = 0, e = Text.size();
  while (b < e && Text[b] == u' ') ++b;
  while (e > b && Text[e - 1] == u' ') --e;
  // Ascii gets what std::from_chars reads: no plus sign, which it rejects, a point for the
  // locale's decimal, and 'e' for the exponent.
  std::string Ascii;
  std::size_t i = b;
  if (i < e && (Text[i] == u'+' || Text[i] == u'-')) {
    if (Text[i] == u'-') Ascii.push_back('-');
    ++i;
  }
  // True after a digit on either side of the decimal, so with a point decimal "5." and ".5" pass
  // but a lone sign does not; it also keeps Ascii non-empty below.
  bool Digits = false;
  for (; i < e && IsDigit(Text[i]); ++i, Digits = true) Ascii.push_back(static_cast<char>(Text[i]));
  if (i < e && Text[i] == Decimal) {
    Ascii.push_back('.');
    for (++i; i < e && IsDigit(Text[i]); ++i, Digits = true) Ascii.push_back(static_cast<char>(Text[i]));
  }
  if (!Digits) return false;
  if (i < e && (Text[i] == u'e' || Text[i] == u'E')) {
    Ascii.push_back('e');
    ++i;
    if (i < e && (Text[i] == u'+' || Text[i] == u'-')) Ascii.push_back(static_cast<char>(Text[i++]));
    bool ExpDigits = false;
    for (; i < e && IsDigit(Text[i]); ++i, ExpDigits = true) Ascii.push_back(static_cast<char>(Text[i]));
    if (!ExpDigits) return false;
  }
  // Anything left over, such as "12abc" or a second decimal, makes the whole text fail.
  if (i != e) return false;
  // A point with no digit before it gets a zero: "-.5" becomes "-0.5" and ".5" becomes "0.5".
  if (Ascii.size() > 1 && Ascii[0] == '-' && Ascii[1] == '.') Ascii.insert(1, "0");
  if (Ascii[0] == '.') Ascii.insert(0, "0");
  // Out-of-range input such as "1e400" sets an error, and a non-finite result is refused too, so
  // such texts are not numbers.
  const auto [End, Error] = std::from_chars(Ascii.data(), Ascii.data() + Ascii.size(), Value);
  return Error == std::errc() && End == Ascii.data() + Ascii.size() && std::isfinite(Value);
}

// Thousand separators go only when they stand where grouping puts them.
std::u16string WithoutGrouping(std::u16string_view Text, const LocaleSettings& L) {
  const char16_t Sep = L.ThousandSeparator;
  if (Sep == 0 || Text.find(Sep) == std::u16string_view::npos) return std::u16string(Text);
  const std::size_t p = Text.find(L.DecimalSeparator);
  const std::u16string_view IntPart = Text.substr(0, p);
  // A separator after the decimal, or one at the start, leaves the text as typed, for TextToNumber
  // to reject.
  if (p != std::u16string_view::npos && Text.substr(p).find(Sep) != std::u16string_view::npos)
    return std::u16string(Text);
  if (Text.front() == Sep) return std::u16string(Text);
  // Every fourth character from the right of the integer part must be the separator or a minus:
  // "-123,456" checks ',' at index 4 and '-' at index 0, while "12,34" fails at index 1.
  if (IntPart.size() >= 4)
    for (std::size_t k = 4; k <= IntPart.size(); k += 4) {
      const char16_t C = IntPart[IntPart.size() - k];
      if (C != Sep && C != u'-') return std::u16string(Text);
    }
  std::u16string Out;
  for (char16_t C : Text)
    if (C != Sep) Out.push_back(C);
  return Out;
}

std::u16string UpperAscii(std::u16string_view Text) {
  std::u16string Out(Text);
  for (char16_t& C : Out)
    if (C >= u'a' && C <= u'z') C = static_cast<char16_t>(C - 32);
  return Out;
}

// Days between the two date systems' day 0.
constexpr double Date1904Offset = 1462;

}  // namespace

void TXLSFile::SetCellString(int Row, int Col, std::u16string_view Text, const TTbrFormat* Format) {
  SetCellString(Row, Col, Text, Format, {}, {});
}

// Tries a number, then a boolean, then a date or time, and otherwise stores a plain string; a text
// read as a number is never tried as a date.
void TXLSFile::SetCellString(int Row, int Col, std::u16string_view Text, const TTbrFormat* Format,
                             std::u16string_view DateFormat, std::u16string_view TimeFormat) {
  const LocaleSettings& L = CurrentLocale();
  TXlsCellValue V;
  // Registers the caller's format through AddFormat only when one is given.
  auto StoreWithFormat = [&] {
    if (Format) V.XF = AddFormat(*Format);
    SetCellValueX(Row, Col, V);
  };

  const std::u16string Plain = WithoutGrouping(Text, L);
  double Number = 0;
  if (!Plain.empty() && TextToNumber(Plain, L.DecimalSeparator, Number)) {
    V.Value = TVariant(Number);
    StoreWithFormat();
    return;
  }
  const std::u16string Upper = UpperAscii(Text);
  // The typed text, not Plain, is compared after raising its ASCII letters; the value is true only
  // when it equals the true text.
  if (Upper == Utf8ToWide(FalseStr) || Upper == Utf8ToWide(TrueStr)) {
    V.Value = TVariant(Upper == Utf8ToWide(TrueStr));
    StoreWithFormat();
    return;
  }
  TDateTime Date = 0;
  std::u16string DateShown;
  bool HasTime = false, HasDate = false;
  if (!Text.empty() && TextToDateTime(Text, Date, DateShown, DateFormat, TimeFormat, HasTime, HasDate, L)) {
    // A date typed into a workbook that counts from 1904 gets that count.
    if (GetOptions1904Dates()) Date -= Date1904Offset;
    // A caller's format is used whole. Otherwise the cell's present format (format 0 when its XF
    // is negative) keeps everything but its number format, which becomes DateShown.
    TTbrFormat F;
    if (Format) {
      F = *Format;
    } else {
      const int Present = GetCellValueX(Row, Col).XF;
      F = GetFormat(Present < 0 ? 0 : Present);
      F.Format = DateShown;
    }
    V.Value = TVariant(Date);
    // Unlike StoreWithFormat, this branch always adds a format, so a date cell gets a display
    // format even without Format.
    V.XF = AddFormat(F);
    SetCellValueX(Row, Col, V);
    return;
  }
  V.Value = TVariant(std::u16string(Text));
  StoreWithFormat();
}

// ---------------------------------------------------------------- saving

namespace {

// Matches a stream, not a storage, named WorkbookStrS, comparing ASCII letters without regard to
// case.
bool IsRootWorkbook(const TXlsStorage& E) {
  const std::u16string Name = Utf8ToWide(WorkbookStrS);
  if (E.IsStorage || E.Name.size() != Name.size()) return false;
  for (std::size_t i = 0; i < Name.size(); ++i) {
    char16_t C = E.Name[i];
    if (C >= u'A' && C <= u'Z') C = static_cast<char16_t>(C + 32);
    char16_t N = Name[i];
    if (N >= u'A' && N <= u'Z') N = static_cast<char16_t>(N + 32);
    if (C != N) return false;
  }
  return true;
}

// A deep copy, so Kept owns its own tree; null children are skipped.
std::unique_ptr<TXlsStorage> CopyOf(const TXlsStorage& E) {
  auto Copy = std::make_unique<TXlsStorage>();
  Copy->Name = E.Name;
  Copy->IsStorage = E.IsStorage;
  Copy->Data = E.Data;
  for (const auto& Child : E.Children)
    if (Child) Copy->Children.push_back(CopyOf(*Child));
  return Copy;
}

// A new file that is never one that exists (nor a link followed).
std::unique_ptr<TFileStream> CreateNewFile(const std::string& FileName) {
  // O_EXCL fails on anything already at the path and O_NOFOLLOW on a final link; 0666 is reduced
  // by the umask.
  const int Handle = ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (Handle < 0) TbrRaise(ErrCantWriteToFile, FileName);
  return std::make_unique<TFileStream>(Handle, FileName);
}

}  // namespace

void TXLSFile::Save(const std::string& FileName, TStream* DataStream, const TExcelSaveEvents& Events) {
  // Nothing is lost silently: what the load left out would be missing.
  if (Book().LeftOut().Any()) throw ETbrError(ErrPartsLeftOut);
  const TSetOfExcelSaveFormatNative Formats = FAdapter ? FAdapter->SaveFormat() : SaveFormatBit(snXLS);
  if (Formats & ~(SaveFormatBit(snXLS) | SaveFormatBit(snCSVComma) | SaveFormatBit(snCSVSemiColon) |
                  SaveFormatBit(snTabDelimited)))
    throw ETbrError(ErrInternal);
  // Each requested format goes to SaveAs in a fixed order with the same FileName and DataStream;
  // OnGetFileName is how each one can get its own name.
  for (TExcelSaveFormatNative F : {snXLS, snCSVComma, snCSVSemiColon, snTabDelimited})
    if (Formats & SaveFormatBit(F)) SaveAs(F, FileName, DataStream, Events);
}

void TXLSFile::SaveAs(TExcelSaveFormatNative Format, const std::string& FileName, TStream* DataStream,
                      const TExcelSaveEvents& Events) {
  std::string Name = FileName;
  if (!DataStream) {
    // When OnGetFileName is set, it alone decides the name: neither OnCheckFile nor the existence
    // test runs.
    if (Events.OnGetFileName) {
      Events.OnGetFileName(Format, Name);
    } else {
      if (Events.OnCheckFile) Events.OnCheckFile(Name);
      std::error_code Ignored;
      // symlink_status does not follow links, so a dangling link counts as present; a status that
      // cannot be read counts as absent.
      if (std::filesystem::exists(std::filesystem::symlink_status(Name, Ignored))) TbrRaise(ErrCantWriteToFile, Name);
    }
  }
  if (Format == snXLS) {
    // The kept elements, without a "Workbook" stream a template store's list holds.
    TXlsStorageList Kept;
    // FStorages is used as is unless a top-level element is the root Workbook stream; then Kept
    // gets deep copies of the other elements, and FStorages stays unchanged.
    const TXlsStorageList* Others = FStorages;
    if (Others && std::any_of(Others->begin(), Others->end(), [](const auto& E) { return E && IsRootWorkbook(*E); })) {
      for (const auto& E : *Others)
        if (E && !IsRootWorkbook(*E)) Kept.push_back(CopyOf(*E));
      Others = &Kept;
    }
    static const TXlsStorageList None;
    SaveWorkbook(DataStream ? std::string() : Name, DataStream, Book(), Others ? *Others : None);
    return;
  }
  const char16_t Delimiter = Format == snCSVComma ? u',' : Format == snCSVSemiColon ? u';' : u'\t';
  const TXlsCellRange Used{1, 1, GetMaxCol(), GetMaxRow()};
  if (DataStream) {
    SaveAsTextDelim(*this, *DataStream, Delimiter, Used);
    return;
  }
  // Created exclusively, so a file that appeared since the check above makes this raise instead of
  // being overwritten.
  std::unique_ptr<TFileStream> Out = CreateNewFile(Name);
  try {
    SaveAsTextDelim(*this, *Out, Delimiter, Used);
    // Closed here rather than by the destructor, so a failing close raises and reaches the cleanup
    // below.
    Out->Close();
  } catch (...) {
    // A text cut short is not left behind as if it were the whole.
    Out.reset();
    std::error_code Ignored;
    std::filesystem::remove(Name, Ignored);
    throw;
  }
}
