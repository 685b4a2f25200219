// The font matcher's choice of a face for a language.
#pragma once

#include <string>

// The family the system's font matcher (fontconfig) gives for a face named
// Family (UTF-8) in Language ("ja", "ko", "zh-cn", "zh-tw"): the face
// itself when the machine has it, else the face the matcher's settings
// prefer for that language. Empty when the matcher gives none.
std::string MatchFontForLanguage(const std::string& Family, const std::string& Language);
