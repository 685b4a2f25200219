// The destination check shared by recovery and the file image.
#pragma once

#include <string>

// True when the destination path may be used: a same-drive warning (OK
// goes on), then the writability test.
bool CheckDestination(char SourceDriveLetter, const std::string& Path);
