// File types known to the system: extensions, their descriptions and icons.
//
// On Linux the shared MIME database plays the part of the system's file
// classes. Its "mime" folders are looked for in $XDG_DATA_HOME (default
// ~/.local/share) and then in $XDG_DATA_DIRS (default /usr/local/share and
// /usr/share), the first one having the highest priority. From each the
// globs2 file (or the older globs file) gives the patterns of the types,
// "<media>/<sub>.xml" a type's description (its <comment> without xml:lang),
// and the icons and generic-icons files the icon names of the types that do
// not use the default ones.
//
// Only globs of the form "*.ext" with a plain extension (no further dot, no
// wild card, no blank) count. An extension is known in lower case; when
// several types claim it, the glob of the highest weight wins, then one
// that is not case-sensitive, then the folder of higher priority.
//
// The database is read once, when first asked, and kept: the lists of types
// and icon names at the first call of any function here, the descriptions
// at the first call that needs them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct TFileTypeEntry {
  std::string Extension;    // lower case, with its dot: ".txt"
  std::string MimeType;     // "text/plain"
  std::string Description;  // "plain text document"; empty when the type has none
};

// Every known extension with its type, sorted by extension.
std::vector<TFileTypeEntry> GetFileTypeList();

// The type of an extension, given with or without its dot, in either case
// (".TXT", "txt"); none when the extension is not known.
std::optional<TFileTypeEntry> LookupFileType(const std::string& Extension);

// The line that stands for a file type in the wizard's list: "*", the
// extension in lower case (with its dot) padded with blanks to at least five
// characters, a blank and the description in parentheses:
// FormatFileTypeLine(".JPG", "JPEG image") is "*.jpg  (JPEG image)".
std::string FormatFileTypeLine(const std::string& Extension, const std::string& Description);

// Icon-theme names to try, in this order, for a file of an extension.
struct TFileIconNames {
  std::string IconName;         // the type's own icon ("text-plain"); empty when the type is not known
  std::string GenericIconName;  // the type's generic icon ("text-x-generic"); empty when not known
  std::string FallbackIconName; // a fixed icon by extension, for when neither of the above loads
};
TFileIconNames GetFileIconNames(const std::string& Extension);

// Reads the database from these data folders (each holding a "mime" folder)
// instead of the XDG ones, and forgets what was read; an empty list goes back
// to the XDG folders. For tests.
void SetMimeDataDirs(const std::vector<std::string>& Dirs);

}  // namespace platform
