// How a found file is previewed: its extension chooses a preview kind, the
// kind a viewer page and how the data reaches it (straight from a stream
// over the file, or through a temporary copy for viewers that need a file).
// The window and qb-probe share these pieces.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Classes.h"

enum TPreviewKind : std::uint8_t {
  pkHex = 1,         // any other extension: the hex viewer
  pkText = 2,        // TXT INI INF LOG BAT
  pkGifPng = 3,      // GIF PNG
  pkSpreadsheet = 4, // XLS CSV
  pkWord = 5,        // DOC
  pkProperties = 6,  // PPT
  pkPicture = 7,     // BMP JPG JPEG ICO EMF WMF
};

// The kind of a file: Ext (with or without its dot), or the extension of
// Name when Ext is empty, compared without regard to case.
std::uint8_t GetPreviewKind(const std::string& Name, const std::string& Ext);
// Kinds whose viewer reads a file rather than a stream.
bool PreviewNeedsFile(std::uint8_t Kind);
// The kind whose viewer shows a file of Kind: Kind itself, or the hex
// viewer's for a kind without a viewer of its own.
std::uint8_t PreviewRoute(std::uint8_t Kind);

// The spreadsheet viewer reads files of at most this many bytes (a found
// file's size is untrusted).
inline constexpr std::int64_t SpreadsheetPreviewLimit = std::int64_t{256} << 20;
// The hex viewer holds at most this many of the file's first bytes.
inline constexpr std::int64_t HexPreviewLimit = 307200;
// The text viewer shows at most this many bytes, then TextCutNotice.
inline constexpr std::int64_t TextPreviewLimit = 32000;
inline constexpr const char* TextCutNotice = "[Only displayed the first 32 KB content ... ] ";

// The temporary copy of a previewed file: TempFolder + a fixed name + the
// file's extension (with its dot).
std::string TempCopyName(const std::string& TempFolder, const std::string& Ext);

// A file that is removed when the holder goes, whatever happened meanwhile.
class TTempCopy {
public:
  explicit TTempCopy(std::string Path) : FPath(std::move(Path)) {}
  ~TTempCopy();
  TTempCopy(const TTempCopy&) = delete;
  TTempCopy& operator=(const TTempCopy&) = delete;
  const std::string& Path() const { return FPath; }

private:
  std::string FPath;
};

// The bytes the hex viewer shows: the stream's first HexPreviewLimit bytes
// (all of a shorter stream), read from its start. A failed read raises.
std::vector<std::uint8_t> ReadHexPreview(TStream& Stream);

// What the text viewer shows: the lines (UTF-8) of the stream's first
// TextPreviewLimit bytes as TextFileToUtf8 reads them (UTF-16 with its
// byte-order mark, UTF-8, else Windows-1252; a character cut at the limit is
// left out), and whether the text was cut (the notice line is then the last
// line).
struct TTextPreview {
  std::vector<std::string> Lines;
  bool Cut = false;
};
TTextPreview ReadTextPreview(TStream& Stream);

// The rest of a found file, from Stream's position, read whole into Bytes
// (an empty stream, left at position 0) in pieces of known length: a found
// file's stream delivers a read completely or not at all. False, without
// reading, when nothing is left or more than Limit bytes (a found file's
// size is untrusted); a failed read raises.
bool ReadWholePreview(TStream& Stream, std::int64_t Limit, TMemoryStream& Bytes);

// Text split into lines: a line ends at CR, LF or CR LF; a break at the very
// end starts no further line.
std::vector<std::string> SplitTextLines(std::string_view Text);
