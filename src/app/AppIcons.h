// The program's pictures: tree nodes, tool buttons and drive kinds. They
// come from the desktop's icon theme, with small pictures of our own where
// the theme has none.
#pragma once

#include <QIcon>

#include <string>

// Folder tree images: 0 a folder, 1 the selected folder, 2 the drive (root).
QIcon TreeImage(int Index);
// Drive combo images: 0 fixed (and any other kind), 1 removable, 2 CD/DVD.
QIcon DriveImage(int Index);

// The small icon of a file type, given its extension with the dot in either
// case: the type's own icon in the icon theme, else its generic icon, else a
// fixed icon by extension, else a plain document.
QIcon GetExtIcon(const std::string& Extension);

// Tool bar and window pictures.
enum class TAppImage { NewScan, Recover, Preview, Imaging, BulkSelect, FileSort, QuickFind, Help, Program };
QIcon AppImage(TAppImage Image);
