/*
 * Turns a Word file into lines of text through TDocRepair, and reads its format version from the
 * compound file's "WordDocument" stream.
 */
#include "WordViewUnit.h"

#include <string_view>

#include "DocFileUnit.h"
#include "PreviewKinds.h"
#include "WordRepairUnit.h"

bool ExtractWordText(const std::string& FileName, std::vector<std::string>& Lines) {
  Lines.clear();
  try {
    TDocRepair Repair(FileName);
    Repair.ForceAnsi = true;
    Repair.NoCut = false;
    Repair.Execute();
    Lines = SplitTextLines(std::string_view(reinterpret_cast<const char*>(Repair.Data.data()), Repair.Data.size()));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::uint8_t GetWordVersion(const std::string& FileName) {
  std::vector<std::uint8_t> Stream;
  return ReadStorageStream(FileName, "WordDocument", Stream) ? TDocRepair::WordVersionOf(Stream) : 0;
}
