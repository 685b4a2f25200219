#include <iostream>

#include "Classes.h"
#include "DocPropertyUnit.h"
#include "HexDump.h"
#include "ImageUnit.h"
#include "PreviewKinds.h"
#include "ProbeCommands.h"
#include "ProbeCommon.h"
#include "SysUtils.h"
#include "WordViewUnit.h"

namespace probe {

namespace {

const char* PageCaption(std::uint8_t Route) {
  switch (Route) {
    case pkText: return "Text Viewer";
    case pkWord: return "TabWord";
    case pkProperties: return "OLE Viewer";
    case pkPicture: return "Image Viewer";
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
    const auto Line = All.subspan(At, std::min(PerLine, Bytes.size() - At));
    std::string Data = HexDataText(Line);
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
  if (!PamPath.empty()) {
    RefuseToOverwrite(PamPath, File);
    const QImage Image = PictureImage(Picture);
    const std::string Header = "P7\nWIDTH " + std::to_string(Image.width()) + "\nHEIGHT " +
                               std::to_string(Image.height()) + "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    std::vector<std::uint8_t> Pixels;
    Pixels.reserve(static_cast<std::size_t>(Image.width()) * Image.height() * 4);
    for (int Y = 0; Y < Image.height(); ++Y)
      for (int X = 0; X < Image.width(); ++X) {
        const QRgb P = Image.pixel(X, Y);
        Pixels.insert(Pixels.end(), {static_cast<std::uint8_t>(qRed(P)), static_cast<std::uint8_t>(qGreen(P)),
                                     static_cast<std::uint8_t>(qBlue(P)), static_cast<std::uint8_t>(qAlpha(P))});
      }
    TFileStream Out(PamPath, fmCreate | fmNoFollow);
    Out.WriteBuffer(Header.data(), static_cast<std::int64_t>(Header.size()));
    if (!Pixels.empty()) Out.WriteBuffer(Pixels.data(), static_cast<std::int64_t>(Pixels.size()));
  }
  std::cout.flush();
  return std::cout ? ExitOk : ExitFailure;
}

}  // namespace

int RunPreviewCommand(const std::vector<std::string>& Args) {
  TArguments A = ParseArguments(Args, {"--pam"}, 1);
  const std::string& File = A.Positional[0];
  const std::string Ext = ExtractFileExt(File);
  const std::uint8_t Kind = GetPreviewKind(File, Ext);
  const std::uint8_t Route = PreviewRoute(Kind);
  if (A.Has("--pam") && Route != pkPicture) throw EUsageError("--pam needs a picture file");
  std::cout << "kind\t" << int(Kind) << '\t' << PageCaption(Route) << '\n';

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
        const std::size_t Equals = L.find('=');
        std::cout << L.substr(0, Equals) << '\t' << L.substr(Equals + 1) << '\n';
      }
      break;
    }
    case pkPicture:
      return RunPicturePreview(File, A.Value("--pam"));
    default: {
      TFileStream S(File, fmOpenRead);
      PrintHex(ReadHexPreview(S));
      break;
    }
  }
  std::cout.flush();
  return std::cout ? ExitOk : ExitFailure;
}

}  // namespace probe
