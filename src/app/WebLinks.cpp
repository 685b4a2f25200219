/*
 * Builds the site addresses from WebHost and the version constants, and asks the desktop to open a
 * given target.
 */
#include "WebLinks.h"

#include <QDesktopServices>
#include <QUrl>

#include "MainUnit.h"

void OpenURL(const std::string& Target) {
  const QString T = QString::fromStdString(Target);
  // A leading '/' marks a local file path; any other text is parsed as a URL as given.
  const QUrl Url = T.startsWith('/') ? QUrl::fromLocalFile(T) : QUrl(T);
  QDesktopServices::openUrl(Url);
}

std::string HomePageURL() { return "https://" + WebHost + "/"; }

std::string SupportURL() { return HomePageURL() + "support/"; }

std::string CheckUpdateURL() {
  return HomePageURL() + "checkupdate.asp?vid=" + VersionNumber + "&build=" + BuildNumber;
}

std::string AboutLinkURL() { return HomePageURL() + "?rid=quillobarde&vid=" + VersionNumber; }
