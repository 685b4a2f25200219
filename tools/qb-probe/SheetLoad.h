// What the sheet and grid commands share: a workbook opened the way the
// preview opens it, and the text of a cell's place and of a field.
#pragma once

#include <memory>
#include <string>
#include <string_view>

class TTabruneImport;
class TWorkbook;

namespace probe {

// A workbook opened through the import component, and whatever keeps it alive.
struct TLoadedBook {
  std::shared_ptr<void> Owner;
  TWorkbook* Workbook = nullptr;
  TTabruneImport* Import = nullptr;
};

// Opens File as the preview does: a name ending in ".csv" (any case) as
// delimited text, anything else as a workbook file. What the file held that
// is not shown is said on the error output; a file that cannot be read raises.
TLoadedBook LoadBook(const std::string& File);

// Text as a listing field: backslash, tab, CR and LF escaped.
std::string Field(std::u16string_view Text);

// "A1" for the 0-based Row and Col.
std::string CellName(int Row, int Col);

}  // namespace probe
