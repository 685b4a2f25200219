// The qb-probe commands. Each takes the arguments after its name and returns
// the exit status; a bad command line raises EUsageError, any other failure
// an exception whose message main prints.
#pragma once

#include <string>
#include <vector>

namespace probe {

struct TCommand {
  const char* Name;
  const char* Usage;  // the arguments after the name
  int (*Run)(const std::vector<std::string>& Args);
};

// image FILE.kvz [--extract DIR]: lists a file image's entries and extracts their data.
int RunImageCommand(const std::vector<std::string>& Args);
// scan IMAGE [--ext .EXT] [--extract DIR] [--save-image FILE.kvz]: scans a
// volume image for deleted files, lists them, extracts or saves their data.
int RunScanCommand(const std::vector<std::string>& Args);

// preview FILE [options]: the preview kind of a file and what its viewer
// shows: hex lines, text lines, Word text, properties as name<TAB>value, a
// picture's width and height (and its pixels as a PAM file with --pam OUT).
// GIF files: the header, frames and extensions (--frames DIR: each frame's
// own pixels; --coalesce DIR: the picture after each frame as the animation
// shows it). PNG files: the chunks (--no-gamma: pixels as stored; --save
// OUT: the picture written again, --interlace with Adam7).
int RunPreviewCommand(const std::vector<std::string>& Args);

// What the GIF preview is asked for besides its lines.
struct TGifPreviewOptions {
  std::string FramesDir;    // each frame's own pixels as FramesDir/N.pam
  std::string CoalesceDir;  // the picture after frame N as CoalesceDir/N.pam
  std::string PamPath;      // the first frame as drawn over nothing
};

// The GIF part of preview: the header, each frame's descriptor and colour
// map size, and each extension, a line each (warnings of the file too), and
// the pictures the options ask for.
int RunGifPreview(const std::string& File, const TGifPreviewOptions& Options);

// sheet FILE [--raw]: every non-empty cell of a workbook as
// sheet<TAB>A1<TAB>type<TAB>text as shown (--raw: the stored value)<TAB>formula,
// then each sheet's merged ranges, notes, links and pictures, a line each.
int RunSheetCommand(const std::vector<std::string>& Args);

// grid FILE [--png DIR]: the workbook in the preview's grid (offscreen), a
// header line and then each cell of each tab that holds a value or is
// filled, as sheet<TAB>A1<TAB>text as formatted<TAB>fill<TAB>text colour
// <TAB>row height in pixels<TAB>text as drawn in the cell; --png DIR: the
// first screen of each tab as DIR/N.png.
int RunGridCommand(const std::vector<std::string>& Args);

}  // namespace probe
