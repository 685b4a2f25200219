/*
 * Prints what the preview pane would show for one file, starting with a line of the detected kind
 * and the caption of the page it routes to. Option checks against the file's type run first, so a
 * misused option fails before anything is printed. GIF and PNG files go to their own previews.
 * Every other file follows its route: text lines, document text, property name and value pairs,
 * picture size, spreadsheet tabs, or a hex dump for any route not named.
 */
#include <iostream>

#include "Classes.h"
#include "DocPropertyUnit.h"
#include "HexDump.h"
#include "ImageUnit.h"
#include "PictureFormats.h"
#include "PreviewKinds.h"
#include "PreviewPng.h"
#include "ProbeCommands.h"
#include "ProbeCommon.h"
#include "SysUtils.h"
#include "UTabruneImport.h"
#include "UTbrBaseUtils.h"
#include "UTbrLocale.h"
#include "WordViewUnit.h"
#include "XLSAdapter.h"

namespace probe {

namespace {

// Two kinds share the image viewer caption, and any route without a case of its own is captioned
// as the hex viewer, matching the default branch of the switch in RunPreviewCommand.
const char* PageCaption(std::uint8_t Route) {
  switch (Route) {
    case pkText: return "Text Viewer";
    case pkWord: return "TabWord";
    case pkProperties: return "OLE Viewer";
    case pkPicture:
    case pkGifPng: return "Image Viewer";
    case pkSpreadsheet: return "TabExcel";
    default: return "Hex Viewer";
  }
}

void PrintLines(const std::vector<std::string>& Lines) {
  for (const auto& L : Lines) std::cout << L << '\n';
}

// The hex viewer's lines at 16 bytes a line: offset, hex digits, characters.
void PrintHex(const std::vector<std::uint8_t>& Bytes) {
  constexpr std::size_t PerLine = 16;
  const std::span<const std::uint8_t> All(Bytes);
  for (std::size_t At = 0; At < Bytes.size(); At += PerLine) {
    // Only the last line can be short: 40 bytes give lines at offsets 0, 16 and 32, the last one
    // holding 8 bytes.
    const auto Line = All.subspan(At, std::min(PerLine, Bytes.size() - At));
    std::string Data = HexDataText(Line);
    // Tabs from the hex text become spaces so each output line keeps exactly three tab-separated
    // fields.
    for (char& C : Data)
      if (C == '\t') C = ' ';
    std::cout << HexAddrText(static_cast<std::uint32_t>(At)) << '\t' << Data << '\t' << HexCharsText(Line) << '\n';
  }
}

// Width and height of a picture the image viewer loads; its pixels as a PAM
// file (RGB_ALPHA) when asked.
int RunPicturePreview(const std::string& File, const std::string& PamPath) {
  TPicture Picture;
  if (!LoadPictureFile(File, File, Picture)) throw std::runtime_error("Invalid or corrupted image, unable to preview");
  std::cout << "width\t" << Picture.Width() << "\nheight\t" << Picture.Height() << '\n';
  // An empty path means no --pam was given, and only the size is printed.
  if (!PamPath.empty()) WritePamFile(PamPath, PictureImage(Picture), File);
  std::cout.flush();
  return std::cout ? ExitOk : ExitFailure;
}

// The tabs the spreadsheet page shows, each with the sheet's last row and
// column: "sheet<TAB>N<TAB>name<TAB>rows<TAB>columns".
void PrintSpreadsheet(const std::string& File, const std::string& Ext) {
  TXLSAdapter Adapter;
  TTabruneImport Import;
  Import.SetAdapter(&Adapter);
  TMemoryStream S;
  S.LoadFromFile(File);
  // Ext arrives upper-cased, so a lower-case .csv also opens as delimited text, split on the
  // current locale's list separator.
  if (Ext == ".CSV")
    Import.OpenTextDelim(S, CurrentLocale().ListSeparator);
  else
    Import.OpenStream(S);
  // Sheets are numbered from 1 up to and including GetSheetCount.
  for (int i = 1; i <= Import.GetSheetCount(); ++i) {
    Import.SetActiveSheet(i);
    std::cout << "sheet\t" << i << '\t' << WideToUtf8(Import.GetActiveSheetName()) << '\t' << Import.GetMaxRow()
              << '\t' << Import.GetMaxCol() << '\n';
  }
}

}  // namespace

int RunPreviewCommand(const std::vector<std::string>& Args) {
  // The first list names options that take a value, 1 is the count of positional arguments, and
  // the last list names flags without a value.
  TArguments A = ParseArguments(Args, {"--pam", "--frames", "--coalesce", "--save"}, 1, {"--no-gamma", "--interlace"});
  const std::string& File = A.Positional[0];
  const std::string Ext = UpperCase(ExtractFileExt(File));
  const std::uint8_t Kind = GetPreviewKind(File, Ext);
  const std::uint8_t Route = PreviewRoute(Kind);
  // Only these two extensions take the GIF and PNG paths; a file of this kind with another
  // extension falls to the route switch below.
  const bool Gif = Kind == pkGifPng && Ext == ".GIF";
  const bool Png = Kind == pkGifPng && Ext == ".PNG";
  if (A.Has("--pam") && Route != pkPicture && !Gif && !Png) throw EUsageError("--pam needs a picture file");
  for (const char* Option : {"--frames", "--coalesce"})
    if (A.Has(Option) && !Gif) throw EUsageError(std::string(Option) + " needs a GIF file");
  for (const char* Option : {"--no-gamma", "--save", "--interlace"})
    if (A.Has(Option) && !Png) throw EUsageError(std::string(Option) + " needs a PNG file");
  // --interlace only shapes the file that --save writes, so it is refused on its own.
  if (A.Has("--interlace") && !A.Has("--save")) throw EUsageError("--interlace needs --save");
  // Registration comes before any picture is loaded on the paths below.
  RegisterAllPictureFormats();
  // The kind line is printed on every path, including the GIF and PNG previews that return early.
  std::cout << "kind\t" << int(Kind) << '\t' << PageCaption(Route) << '\n';
  if (Gif) return RunGifPreview(File, {A.Value("--frames"), A.Value("--coalesce"), A.Value("--pam")});
  if (Png) {
    TMemoryStream In;
    In.LoadFromFile(File);
    const int Status = PreviewPng(
        In, {File, A.Value("--pam"), A.Has("--no-gamma"), A.Value("--save"), A.Has("--interlace")}, std::cout);
    std::cout.flush();
    // The PNG preview's own status is kept unless writing to the standard output failed.
    return std::cout ? Status : ExitFailure;
  }

  switch (Route) {
    case pkText: {
      TFileStream S(File, fmOpenRead);
      PrintLines(ReadTextPreview(S).Lines);
      break;
    }
    case pkWord: {
      std::vector<std::string> Lines;
      if (!ExtractWordText(File, Lines)) throw std::runtime_error("the document cannot be read");
      PrintLines(Lines);
      break;
    }
    case pkProperties: {
      TDocProperty Properties;
      Properties.FileName = File;
      std::vector<std::string> Lines;
      if (!Properties.GetLines(Lines)) throw std::runtime_error("Invalid or corrupted document, unable to preview");
      for (const auto& L : Lines) {
        // A line without '=' makes find return npos; substr(0, npos) is then the whole line and
        // npos + 1 wraps to 0, so such a line is printed in both fields.
        const std::size_t Equals = L.find('=');
        std::cout << L.substr(0, Equals) << '\t' << L.substr(Equals + 1) << '\n';
      }
      break;
    }
    case pkPicture:
      return RunPicturePreview(File, A.Value("--pam"));
    case pkSpreadsheet:
      PrintSpreadsheet(File, Ext);
      break;
    default: {
      TFileStream S(File, fmOpenRead);
      PrintHex(ReadHexPreview(S));
      break;
    }
  }
  std::cout.flush();
  // A failed write anywhere in the output, for example to a closed pipe, turns the result into
  // ExitFailure.
  return std::cout ? ExitOk : ExitFailure;
}

}  // namespace probe
