// The user's choices kept between runs, and the user's folders that the
// internet-folder exclusion of the scan filter skips.
#pragma once

#include <string>

struct TConfigData {
  bool WizardOnStartup = true;  // open the scan wizard at the first idle moment
  bool HelperOnDone = true;     // closing a scan's done dialog opens the recovery helper
  std::string Cookie;
  std::string History;
  std::string Recent;
};

// Reads the settings from the store: the two flags from the program's key
// (created when missing; an empty or missing value counts as "YES", and a
// flag is set exactly when its value is "YES" in any case) and the three
// folders from the Shell Folders key (shorter than 5 characters after
// trimming: "\Cookies\", "\History.", "\Recent\").
TConfigData ReadConfig();
// Writes "WizardOnStartup" and then "HelperOnDone" as "YES" or "NO".
void WriteConfig(const TConfigData& Config);

// The host of the program's web pages: the store's value "WebHost", or
// "www.quillobarde.example" when it is missing or empty. Never written.
std::string ReadWebHost();
