// qb-probe preview of a GIF file: what the picture class reads of it.
//
//   header  version 89a  screen 20x22  background 0  aspect 0  global-map 8
//   frame   0  left 0  top 0  width 20  height 22  interlaced no  local-map 0
//   extension  0  graphic-control  transparent yes  index 1  delay 0  disposal 0  user-input no
//   extension  0  comment  "text, escaped"
//   warning  Invalid Image trailer
#include <filesystem>
#include <iostream>
#include <sstream>

#include "GIFImage.h"
#include "ProbeCommands.h"
#include "ProbeCommon.h"

namespace probe {

namespace {

// Boolean fields are printed as yes or no.
const char* YesNo(bool Value) { return Value ? "yes" : "no"; }

// Text of a comment or plain-text extension: printable ASCII as it is, the
// rest as \xNN, lines joined by "|".
std::string Quoted(const std::vector<std::string>& Lines) {
  std::string Out = "\"";
  for (std::size_t i = 0; i < Lines.size(); ++i) {
    if (i > 0) Out += '|';
    for (unsigned char C : Lines[i]) {
      // Backslash, double quote and '|' are escaped as well, so the quotes and the '|' that joins
      // lines stay unambiguous: the lines hi and a|b print as "hi|a\x7Cb".
      if (C >= 0x20 && C < 0x7F && C != '\\' && C != '"' && C != '|') {
        Out += static_cast<char>(C);
      } else {
        char Buffer[8];
        std::snprintf(Buffer, sizeof Buffer, "\\x%02X", C);
        Out += Buffer;
      }
    }
  }
  return Out + "\"";
}

// Unlike Quoted, nothing is escaped: every byte outside printable ASCII becomes '.', keeping
// identifiers at their byte length.
std::string Printable(const char* Bytes, std::size_t Count) {
  std::string Out;
  for (std::size_t i = 0; i < Count; ++i) {
    const unsigned char C = static_cast<unsigned char>(Bytes[i]);
    Out += C >= 0x20 && C < 0x7F ? static_cast<char>(C) : '.';
  }
  return Out;
}

std::string ExtensionLine(int Frame, TGIFExtension& Extension) {
  std::ostringstream Out;
  Out << "extension\t" << Frame << '\t';
  // The casts are tried in order and the first match decides the line; an extension of no listed
  // type is printed only by its label number.
  if (auto* G = dynamic_cast<TGIFGraphicControlExtension*>(&Extension)) {
    Out << "graphic-control\ttransparent " << YesNo(G->Transparent()) << "\tindex " << G->TransparentColorIndex()
        << "\tdelay " << G->Delay() << "\tdisposal " << G->Disposal() << "\tuser-input " << YesNo(G->UserInput());
  } else if (auto* C = dynamic_cast<TGIFCommentExtension*>(&Extension)) {
    Out << "comment\t" << Quoted(C->Text);
  } else if (auto* T = dynamic_cast<TGIFTextExtension*>(&Extension)) {
    const auto& R = T->Record;
    Out << "plain-text\tleft " << R.Left << "\ttop " << R.Top << "\twidth " << R.Width << "\theight " << R.Height
        << "\tcell " << int(R.CellWidth) << 'x' << int(R.CellHeight) << "\tcolors " << int(R.TextFGColorIndex) << '/'
        << int(R.TextBGColorIndex) << '\t' << Quoted(T->Text);
  } else if (auto* L = dynamic_cast<TGIFAppExtNSLoop*>(&Extension)) {
    const auto Id = L->Identifier.Bytes();
    Out << "loop\t" << Printable(Id.data(), Id.size()) << "\tloops " << L->Loops;
    // The buffer size is printed only when it is nonzero.
    if (L->BufferSize) Out << "\tbuffer " << L->BufferSize;
  } else if (auto* U = dynamic_cast<TGIFUnknownAppExtension*>(&Extension)) {
    std::size_t Bytes = 0;
    for (const auto& B : U->Blocks) Bytes += B.Data.size();
    // With an odd block size the identifier is printed from its raw bytes together with their
    // count, in place of the usual identifier.
    if (U->OddBlockSize) {
      Out << "application\tidentifier of " << U->OddIdentifier.size() << " bytes "
          << Printable(reinterpret_cast<const char*>(U->OddIdentifier.data()), U->OddIdentifier.size());
    } else {
      const auto Id = U->Identifier.Bytes();
      Out << "application\t" << Printable(Id.data(), Id.size());
    }
    Out << "\tblocks " << U->Blocks.size() << "\tbytes " << Bytes;
  } else {
    Out << "label " << int(Extension.ExtensionType());
  }
  return Out.str();
}

}  // namespace

int RunGifPreview(const std::string& File, const TGifPreviewOptions& Options) {
  TGIFImage Image;
  std::vector<std::string> Warnings;
  // Warnings raised while loading are collected and printed after every frame line, not mixed in
  // among them.
  Image.OnWarning = [&Warnings](TGIFObject&, TGIFSeverity, const std::string& Message) {
    Warnings.push_back(Message);
  };
  {
    // The stream is closed as soon as loading ends, before anything is printed.
    TFileStream Stream(File, fmOpenRead);
    Image.LoadFromStream(Stream);
  }
  const TGIFHeader& H = Image.Header();
  const TGIFVersion Version = Image.GetVersion();
  // Any version other than 89a or 87a is printed as none.
  std::cout << "header\tversion " << (Version == gv89a ? "89a" : Version == gv87a ? "87a" : "none") << "\tscreen "
            << H.Width << 'x' << H.Height << "\tbackground " << int(H.BackgroundIndex) << "\taspect "
            << int(H.AspectRatio) << "\tglobal-map " << H.ColorMap.Count() << '\n';
  for (int i = 0; i < Image.Images().Count(); ++i) {
    TGIFSubImage& Frame = Image.Images()[i];
    // A frame's extensions are printed before its own frame line.
    for (const auto& Extension : Frame.Extensions) std::cout << ExtensionLine(i, *Extension) << '\n';
    // An empty frame gets a no image line and is skipped by the frame pictures below.
    if (Frame.Empty()) {
      std::cout << "frame\t" << i << "\tno image\n";
      continue;
    }
    std::cout << "frame\t" << i << "\tleft " << Frame.Left() << "\ttop " << Frame.Top() << "\twidth " << Frame.Width()
              << "\theight " << Frame.Height() << "\tinterlaced " << YesNo(Frame.Interlaced()) << "\tlocal-map "
              << Frame.ColorMap.Count() << '\n';
  }
  for (const auto& W : Warnings) std::cout << "warning\t" << W << '\n';

  if (!Options.FramesDir.empty()) {
    std::filesystem::create_directories(Options.FramesDir);
    for (int i = 0; i < Image.Images().Count(); ++i) {
      TGIFSubImage& Frame = Image.Images()[i];
      // Files are named by frame index, so empty frames leave gaps in the numbering.
      if (!Frame.Empty())
        WritePamFile(Options.FramesDir + "/" + std::to_string(i) + ".pam", Frame.ToImage(true), File);
    }
  }
  if (!Options.CoalesceDir.empty()) {
    // The animation played once over nothing, at its own size, with a clock
    // of the probe's own: no waiting.
    std::filesystem::create_directories(Options.CoalesceDir);
    QImage Screen(Image.Width(), Image.Height(), QImage::Format_ARGB32);
    Screen.fill(Qt::transparent);
    // The callback saves the shared screen after each drawn frame, naming the file by the
    // painter's active frame index.
    PlayWithoutWaiting(Image, Screen, [&](TGIFPainter& P) {
      WritePamFile(Options.CoalesceDir + "/" + std::to_string(P.ActiveImage) + ".pam", Screen, File);
    });
  }
  if (!Options.PamPath.empty()) {
    // The first frame as drawn at its own size over nothing.
    QImage Shown(Image.Width(), Image.Height(), QImage::Format_ARGB32);
    Shown.fill(Qt::transparent);
    TCanvas Canvas(&Shown);
    // Clearing goAnimate makes Draw paint a still picture rather than start the animation.
    Image.DrawOptions = static_cast<TGIFDrawOptions>(Image.DrawOptions & ~goAnimate);
    Image.Draw(Canvas, Rect(0, 0, Image.Width(), Image.Height()));
    WritePamFile(Options.PamPath, Shown, File);
  }
  std::cout.flush();
  // Returns ExitFailure when writing to the standard output failed.
  return std::cout ? ExitOk : ExitFailure;
}

}  // namespace probe
