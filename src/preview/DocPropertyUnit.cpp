/*
 * Turns the summary-information property set of a compound document into name=value lines. Read
 * opens the stream through OpenStorageStream, loads it as a TPropertySet and copies every record
 * into Items. GetLines calls Read, takes the code page from record 1 through CodePage, then
 * formats each record with SummaryPropertyName and PropertyValueText. Items is the state these
 * share, so CodePage answers for the last Read.
 */
#include "DocPropertyUnit.h"

#include <memory>

#include "CodePage.h"
#include "DocFileUnit.h"
#include "LocaleFormats.h"
#include "SysUtils.h"

namespace {

// Indexed directly by property identifier. Entries 0 and 1 are empty, so those identifiers get no
// name.
constexpr const char* SummaryNames[20] = {
    "",         "",          "Title",        "Subject",       "Author",          "Keywords",        "Comments",
    "Template", "Saved By",  "Revision Number", "Editing Time", "Last Printed", "Create Time",     "Saved Time",
    "Number of Pages", "Number of Words", "Number of Characters", "Thumbnail", "Application", "Security",
};

const std::string SummaryStreamName = std::string(1, '\x05') + "SummaryInformation";

}  // namespace

std::string SummaryPropertyName(std::uint32_t PropId) { return PropId < 20 ? SummaryNames[PropId] : std::string(); }

std::string DurationText(std::uint64_t Ticks) {
  // Example: 4200000000 ticks are 420 seconds, giving "0:07:00". Hours are not wrapped, so
  // durations over a day show more than 24.
  const std::uint64_t Seconds = Ticks / 10000000;
  return Format("%llu:%02u:%02u", static_cast<unsigned long long>(Seconds / 3600),
                static_cast<unsigned>(Seconds / 60 % 60), static_cast<unsigned>(Seconds % 60));
}

std::string PropertyValueText(const TDocPropertyRecord& Record, std::uint16_t CodePage) {
  switch (Record.VarType) {
    case VT_I4:
      if (auto* V = std::get_if<std::int32_t>(&Record.Value)) return IntToStr(*V);
      break;
    case VT_LPSTR:
      if (auto* V = std::get_if<std::string>(&Record.Value)) return CodePageToUtf8(*V, CodePage);
      break;
    case VT_LPWSTR:
      if (auto* V = std::get_if<std::string>(&Record.Value)) return CodePageToUtf8(*V, CP_UTF16LE);
      break;
    case VT_FILETIME:
      if (auto* V = std::get_if<TFileTime>(&Record.Value)) {
        // The editing time holds a duration rather than a moment, so it bypasses the date
        // conversion.
        if (Record.PropId == EditingTimeId) return DurationText(V->Value);
        TDateTime Local;
        if (V->Value != 0 && platform::FileTimeToLocalDateTime(V->Value, Local))
          return platform::DateTimeToLocaleText(Local);
      }
      break;
  }
  return std::string();
}

bool TDocProperty::Read() {
  Items.clear();
  try {
    std::unique_ptr<platform::TCompoundFile> Storage;
    std::unique_ptr<platform::TCompoundStream> Stream;
    if (!OpenStorageStream(FileName, SummaryStreamName, Storage, Stream)) return false;
    TPropertySet Set(TGuid{}, FMTID_SummaryInformation);
    if (!Set.Load(*Stream)) return false;
    Set.Enumerate(0, [this](std::uint32_t VarType, std::uint32_t PropId, std::int32_t Param,
                            const TPropertyValue& Value) { Items.push_back({VarType, PropId, Value, Param}); });
    return true;
  } catch (const std::exception&) {
    // A throw partway through enumeration may have added some records; clearing keeps Items all or
    // nothing.
    Items.clear();
    return false;
  }
}

std::uint16_t TDocProperty::CodePage() const {
  for (const TDocPropertyRecord& R : Items)
    if (R.PropId == 1 && R.VarType == VT_I2)
      if (auto* V = std::get_if<std::int32_t>(&R.Value)) return static_cast<std::uint16_t>(*V);
  return CP_WINDOWS_1252;
}

bool TDocProperty::GetLines(std::vector<std::string>& Lines) {
  if (!Read()) return false;
  Lines.clear();
  const std::uint16_t Page = CodePage();
  for (const TDocPropertyRecord& R : Items) {
    // Identifiers from 20 up have no entry in the name table, so they are left out rather than
    // shown as a bare "=value".
    if (R.PropId >= 20) continue;
    const std::string Name = Trim(SummaryPropertyName(R.PropId));
    const std::string Value = Trim(PropertyValueText(R, Page));
    if (!Name.empty() || !Value.empty()) Lines.push_back(Name + "=" + Value);
  }
  return true;
}
