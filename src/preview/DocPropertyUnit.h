// The summary properties of a compound document (title, author, dates,
// counts) as lines "name=value" for the property viewer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PropertySetUnit.h"

struct TDocPropertyRecord {
  std::uint32_t VarType = 0;
  std::uint32_t PropId = 0;
  TPropertyValue Value;
  std::int32_t Param = 0;  // passed through
};

class TDocProperty {
public:
  std::string FileName;
  std::vector<TDocPropertyRecord> Items;

  // Fills Items from the summary-information stream of FileName; false when
  // the file is not a compound file, has no such stream, or the set is malformed.
  bool Read();
  // Read, then one line name "=" value per named record (identifiers below
  // 20); Lines are replaced only on success.
  bool GetLines(std::vector<std::string>& Lines);
  // The code page the set's texts are stored in (identifier 1); Windows-1252
  // when the set does not say.
  std::uint16_t CodePage() const;
};

// The name of a summary property; empty for identifiers 0, 1 and from 20 up.
std::string SummaryPropertyName(std::uint32_t PropId);
// The identifier of the editing time: a FILETIME that holds a duration.
inline constexpr std::uint32_t EditingTimeId = 10;

// A duration in FILETIME units (100 ns) as hours, minutes and seconds
// ("0:07:00", "27:05:09").
std::string DurationText(std::uint64_t Ticks);
// The text a record shows: a 32-bit integer in decimal, a text in the set's
// code page (CodePageToUtf8), a wide text (type 31) from UTF-16, the editing
// time as a duration, another FILETIME as a local date-time in the locale's
// format (empty when it holds 0: never set); empty for every other type.
std::string PropertyValueText(const TDocPropertyRecord& Record, std::uint16_t CodePage);
