/*
 * Maps the program's picture requests to QIcons. Each one asks the desktop icon theme by name and
 * falls back to an SVG of the same base name under :/icons/. GetExtIcon tries a file type's theme
 * names in turn before a plain document icon.
 */
#include "AppIcons.h"

#include "FileTypes.h"

namespace {

// A theme icon, or our own picture of the same thing.
QIcon Themed(const char* ThemeName, const char* Fallback) {
  // QIcon::fromTheme returns the resource icon when the theme has no icon of that name.
  return QIcon::fromTheme(QString::fromLatin1(ThemeName), QIcon(QStringLiteral(":/icons/") + Fallback + ".svg"));
}

}  // namespace

QIcon TreeImage(int Index) {
  switch (Index) {
    case 1: return Themed("folder-open", "folder-open");
    case 2: return Themed("drive-harddisk", "drive-harddisk");
    // Any index other than 1 or 2, negative ones included, gets the plain folder.
    default: return Themed("folder", "folder");
  }
}

QIcon DriveImage(int Index) {
  switch (Index) {
    case 1: return Themed("drive-removable-media", "drive-removable-media");
    case 2: return Themed("drive-optical", "drive-optical");
    // Any index other than 1 or 2 gets the fixed disk.
    default: return Themed("drive-harddisk", "drive-harddisk");
  }
}

QIcon AppImage(TAppImage Image) {
  switch (Image) {
    case TAppImage::NewScan: return Themed("system-search", "new-scan");
    case TAppImage::Recover: return Themed("document-save", "recover");
    case TAppImage::Preview: return Themed("document-print-preview", "preview");
    case TAppImage::Imaging: return Themed("media-floppy", "imaging");
    case TAppImage::BulkSelect: return Themed("edit-select-all", "bulk-select");
    case TAppImage::FileSort: return Themed("view-sort-ascending", "file-sort");
    case TAppImage::QuickFind: return Themed("edit-find", "quick-find");
    case TAppImage::Help: return Themed("help-browser", "help");
    // Program alone has no theme name and always uses the resource picture.
    case TAppImage::Program: return QIcon(QStringLiteral(":/icons/program.svg"));
  }
  return QIcon();
}

QIcon GetExtIcon(const std::string& Extension) {
  const platform::TFileIconNames Names = platform::GetFileIconNames(Extension);
  // Names are tried in order: own, generic, fallback. An empty name, or one the theme lacks, is
  // skipped.
  for (const std::string* Name : {&Names.IconName, &Names.GenericIconName, &Names.FallbackIconName}) {
    const QString Theme = QString::fromStdString(*Name);
    if (!Theme.isEmpty() && QIcon::hasThemeIcon(Theme)) return QIcon::fromTheme(Theme);
  }
  return Themed("text-x-generic", "file");
}
