// The Word viewer's text: what TDocRepair makes of a document, as lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Clears Lines and fills them with the readable text of the Word document
// FileName; false when the file could not be read.
bool ExtractWordText(const std::string& FileName, std::vector<std::string>& Lines);

// 0 unknown, 1 the older format, 2 the newer format, from the FIB at the
// start of the compound file's "WordDocument" stream.
std::uint8_t GetWordVersion(const std::string& FileName);
