// One OLE property-set stream (the standard layout: a header, a list of
// sections, and per section a list of typed values) read into records.
// Only the first section is read.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "Classes.h"

using TGuid = std::array<std::uint8_t, 16>;

enum : std::uint32_t {
  VT_I2 = 2,
  VT_I4 = 3,
  VT_BSTR = 8,
  VT_BOOL = 11,
  VT_LPSTR = 30,
  VT_LPWSTR = 31,
  VT_FILETIME = 64,
  VT_CLSID = 72,
};

// A FILETIME: 100-nanosecond units since 1601-01-01 (UTC).
struct TFileTime {
  std::uint64_t Value = 0;
  bool operator==(const TFileTime&) const = default;
};

// A value handed out by Enumerate: 16- and 32-bit integers, a boolean, the
// bytes of a text (without its terminating zero; UTF-16 little-endian for a
// wide text), a FILETIME.
using TPropertyValue = std::variant<std::monostate, std::int32_t, bool, std::string, TFileTime>;

struct TPropertyRecord {
  std::uint32_t VarType = 0;
  std::vector<std::uint8_t> Value;  // the value's bytes as read; empty for a type without a value
  std::uint32_t Size = 0;           // bytes of Value
  std::uint32_t PropId = 0;
};

class TPropertySet {
public:
  TPropertySet(const TGuid& ClassId, const TGuid& FormatId) : ClassId(ClassId), FormatId(FormatId) {}

  // Reads the set from the stream's start; true when the first section was
  // parsed. A section whose size, count, offsets or text lengths run past
  // its end gives false.
  bool Load(TStream& Stream);

  using TCallback =
      std::function<void(std::uint32_t VarType, std::uint32_t PropId, std::int32_t Param, const TPropertyValue& Value)>;
  // Calls Callback for each record of types 2, 3, 8, 11, 30, 31 and 64, in
  // the order of the stream.
  void Enumerate(std::int32_t Param, const TCallback& Callback) const;

  TGuid ClassId{};
  TGuid FormatId{};  // of the first section, once loaded
  std::vector<TPropertyRecord> Items;
};

// The summary-information format identifier F29F85E0-4FF9-1068-AB91-08002B27B3D9.
extern const TGuid FMTID_SummaryInformation;
