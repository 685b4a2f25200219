// The help file and the program's web pages.
#pragma once

#include <string>

inline constexpr const char* VersionNumber = "3.50";
inline constexpr const char* BuildNumber = "0201";

// Asks the desktop to open Target (a web address, or a file with its default
// application). A failure is not reported.
void OpenURL(const std::string& Target);

// The web site's pages, on the host from the settings.
std::string HomePageURL();
std::string SupportURL();
std::string CheckUpdateURL();  // with "vid" and "build"
std::string AboutLinkURL();    // the home page with "rid" and "vid"
