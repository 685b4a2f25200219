#include "PreviewPng.h"

#include <fstream>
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
    default: return "none";
  }
}

void WritePam(const QImage& Image, const std::string& Path) {
  std::ofstream F(Path, std::ios::binary);
  F << "P7\nWIDTH " << Image.width() << "\nHEIGHT " << Image.height()
    << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  std::vector<char> Row(static_cast<std::size_t>(Image.width()) * 4);
  for (int Y = 0; Y < Image.height(); ++Y) {
    const auto* In = reinterpret_cast<const QRgb*>(Image.constScanLine(Y));
    for (int X = 0; X < Image.width(); ++X) {
      Row[4 * X] = static_cast<char>(qRed(In[X]));
      Row[4 * X + 1] = static_cast<char>(qGreen(In[X]));
      Row[4 * X + 2] = static_cast<char>(qBlue(In[X]));
      Row[4 * X + 3] = static_cast<char>(qAlpha(In[X]));
    }
    F.write(Row.data(), static_cast<std::streamsize>(Row.size()));
  }
  if (!F.flush()) throw std::runtime_error("cannot write " + Path);
}

}  // namespace

int PreviewPng(std::span<const std::uint8_t> Bytes, const TPreviewPngOptions& Options, std::ostream& Out) {
  RegisterPNGFormat();
  TMemoryStream Stream;
  Stream.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
  Stream.SetPosition(0);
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
    if (auto* T = dynamic_cast<const TChunktEXt*>(C)) Out << ' ' << T->Keyword << '=' << T->Text.size() << " bytes";
    Out << '\n';
  }
  if (!Options.PamPath.empty()) WritePam(Png.ToImage(), Options.PamPath);
  if (!Options.SavePath.empty()) {
    Png.Interlacing = Options.Interlace ? 1 : 0;
    TFileStream F(Options.SavePath, fmCreate);
    Png.SaveToStream(F);
  }
  return ExitOk;
}

int RunPreviewPngCommand(const std::vector<std::string>& Args) {
  TPreviewPngOptions Options;
  std::string File;
  for (std::size_t i = 0; i < Args.size(); ++i) {
    const std::string& A = Args[i];
    auto Value = [&]() -> std::string {
      if (i + 1 >= Args.size()) throw EUsageError(A + " needs a value");
      return Args[++i];
    };
    if (A == "--pam") Options.PamPath = Value();
    else if (A == "--save") Options.SavePath = Value();
    else if (A == "--no-gamma") Options.NoGamma = true;
    else if (A == "--interlace") Options.Interlace = true;
    else if (!A.empty() && A[0] == '-') throw EUsageError("unknown option " + A);
    else if (File.empty()) File = A;
    else throw EUsageError("one file only");
  }
  if (File.empty()) throw EUsageError("no file given");
  if (!Options.PamPath.empty()) RefuseToOverwrite(Options.PamPath, File);
  if (!Options.SavePath.empty()) RefuseToOverwrite(Options.SavePath, File);
  TMemoryStream In;
  In.LoadFromFile(File);
  return PreviewPng(In.Bytes(), Options, std::cout);
}

}  // namespace probe
