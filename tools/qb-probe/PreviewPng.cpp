/*
 * Loads a PNG from Stream and prints one line with its header fields and transparency kind, then
 * one line per chunk with its name and data size. With a PAM path it writes the decoded pixels,
 * and with a save path it writes the loaded picture out again, Adam7 when asked, never over
 * Source.
 */
#include "PreviewPng.h"

#include <iostream>

#include "Classes.h"
#include "PNGImage.h"
#include "ProbeCommon.h"

namespace probe {

namespace {

const char* KindName(TTransparencyKind Kind) {
  switch (Kind) {
    case tkSingleColour: return "key colour";
    case tkAlpha: return "alpha";
    // Any other kind prints as none.
    default: return "none";
  }
}

}  // namespace

int PreviewPng(TStream& Stream, const TPreviewPngOptions& Options, std::ostream& Out) {
  TPNGObject Png;
  Png.ApplyGamma = !Options.NoGamma;
  Png.LoadFromStream(Stream);
  const TChunkIHDR& H = Png.HeaderChunk();
  Out << "PNG " << H.Width << 'x' << H.Height << ", colour type " << int(H.ColorType) << ", bit depth "
      << int(H.BitDepth) << ", interlace " << int(H.InterlaceMethod) << ", transparency "
      << KindName(Png.TransparencyKind()) << '\n';
  for (int i = 0; i < Png.Chunks().Count(); ++i) {
    const TChunk* C = Png.Chunks().Item(i);
    Out << "  " << C->ChunkName() << ' ' << C->DataSize();
    // A tEXt chunk also shows its keyword and the length of its text, not the text itself.
    if (auto* T = dynamic_cast<const TChunktEXt*>(C)) Out << ' ' << T->Keyword << '=' << T->Text.size() << " bytes";
    Out << '\n';
  }
  if (!Options.PamPath.empty()) WritePamFile(Options.PamPath, Png.ToImage(), Options.Source);
  if (!Options.SavePath.empty()) {
    RefuseToOverwrite(Options.SavePath, Options.Source);
    // Without --interlace the copy is saved without interlacing, whatever the loaded file used.
    Png.Interlacing = Options.Interlace ? 1 : 0;
    // fmNoFollow: the copy is not created through a link.
    TFileStream F(Options.SavePath, fmCreate | fmNoFollow);
    Png.SaveToStream(F);
    F.Close();  // a write that fails at the end is a failed save, not a quiet success
  }
  return ExitOk;
}

}  // namespace probe
