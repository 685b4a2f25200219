// Runs the qb-probe binary and reads what it printed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace probetest {

struct TRun {
  int Status = -1;
  std::string Out, Err;
};

// Runs qb-probe with Args; its output goes through files in Dir.
TRun RunProbe(const qbtest::TTempDir& Dir, const std::vector<std::string>& Args);

// A command line that must fail with Status and say Message on stderr.
struct TFailureCase {
  std::vector<std::string> Args;
  int Status;
  std::string Message;
};
void ExpectFailures(const qbtest::TTempDir& Dir, std::span<const TFailureCase> Cases);

extern const char* const ListHeader;

// The lines of a listing, and whether Line is one of them.
std::vector<std::string> Lines(const std::string& Text);
bool Has(const std::vector<std::string>& Lines, const std::string& Line);
// A line's fields, split at tabs (a last tab ends an empty field).
std::vector<std::string> Fields(const std::string& Line);
// A file's bytes.
std::string ReadBytes(const std::string& Path);
// Writes a compound file holding Stream as its "Workbook".
void WriteWorkbookFile(const std::string& Path, const std::string& Stream);

// One line of a listing of found files.
struct TListLine {
  std::uint64_t N = 0;
  std::string Folder, Name;
  std::uint64_t Size = 0;
  std::string Modified;
  int Condition = 0, Compressed = 0, Resident = 0;
  std::int64_t MftRecord = 0;
  std::uint64_t FirstCluster = 0;
  std::string Text;  // the line as printed, without its n
};
// The lines after the header; false when the header is missing or a line
// does not have its ten fields.
bool ParseListing(const std::string& Out, std::vector<TListLine>& Lines);

}  // namespace probetest
