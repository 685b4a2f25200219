// The system clipboard as the spreadsheet's copy and paste use it: a range
// as a workbook ("Biff8") and as text. Kept apart from the workbook headers
// (the toolkit's graphics and the model name some things alike).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tbrclip {

bool HasBiff8();
bool HasText();
// Empty when the clipboard holds none.
std::vector<std::uint8_t> Biff8();
std::string TextUtf8();
// Replaces the clipboard's contents by both formats at once.
void Place(const std::vector<std::uint8_t>& Biff8, const std::string& TextUtf8);

}  // namespace tbrclip
