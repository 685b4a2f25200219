// gif-fixture-tool: what make-gif-fixtures needs of the picture class.
//
//   gif-fixture-tool view FILE...         the view of each file, as gifview prints giflib's
//   gif-fixture-tool resave IN OUT [rle]  loads IN and saves it as OUT
//   gif-fixture-tool encode DIR           writes the random frames as DIR/NAME.gif and
//                                         prints "NAME SHA256 PIXELS" for each
//   gif-fixture-tool painted FILE         the RGB hash of what the painter shows after
//                                         each frame over the tests' backdrop, a line each
//   gif-fixture-tool optimize IN OUT      loads IN, optimises it with every option and
//                                         saves it as OUT
#include <cstdio>
#include <iostream>
#include <string>

#include "GIFTestSupport.h"
#include "TestSupport.h"

namespace {

std::string BaseName(const std::string& Path) {
  const auto Slash = Path.rfind('/');
  return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

void WriteBytes(const std::string& Path, const std::vector<std::uint8_t>& Bytes) {
  TFileStream Out(Path, fmCreate);
  Out.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
}

// Loads a picture; false (with the reason on stderr) when it cannot be.
bool Load(TGIFImage& Image, const std::string& Path) {
  const auto Result = giftest::LoadBytes(Image, giftest::ReadFile(Path));
  if (Result.Error.empty()) return true;
  std::cerr << Path << ": " << Result.Error << "\n";
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> Args(argv + 1, argv + argc);
  if (Args.size() >= 2 && Args[0] == "view") {
    int Status = 0;
    for (std::size_t i = 1; i < Args.size(); ++i) {
      TGIFImage Image;
      auto Result = giftest::LoadBytes(Image, giftest::ReadFile(Args[i]));
      if (!Result.Error.empty()) {
        std::cout << "file " << BaseName(Args[i]) << "\nerror " << Result.Error << "\n";
        Status = 1;
        continue;
      }
      std::cout << giftest::View(Image, BaseName(Args[i]));
    }
    return Status;
  }
  if ((Args.size() == 3 || Args.size() == 4) && Args[0] == "resave") {
    TGIFImage Image;
    if (!Load(Image, Args[1])) return 1;
    if (Args.size() == 4 && Args[3] == "rle") Image.Compression = gcRLE;
    WriteBytes(Args[2], giftest::SaveBytes(Image));
    return 0;
  }
  if (Args.size() == 2 && Args[0] == "encode") {
    for (const auto& Frame : giftest::RandomFrames()) {
      const auto Bytes = giftest::EncodeFrame(Frame);
      WriteBytes(Args[1] + "/" + Frame.Name + ".gif", Bytes);
      char Hash[20];
      std::snprintf(Hash, sizeof Hash, "%016llx",
                    static_cast<unsigned long long>(giftest::Fnv(Frame.Pixels.data(), Frame.Pixels.size())));
      std::cout << Frame.Name << " " << qbtest::Sha256Hex(Bytes) << " " << Hash << "\n";
    }
    return 0;
  }
  if (Args.size() == 2 && Args[0] == "painted") {
    TGIFImage Image;
    if (!Load(Image, Args[1])) return 1;
    for (const auto& Hash : giftest::PaintedFrameHashes(Image)) std::cout << Hash << "\n";
    return 0;
  }
  if (Args.size() == 3 && Args[0] == "optimize") {
    TGIFImage Image;
    if (!Load(Image, Args[1])) return 1;
    Image.Optimize(ooAll, 0);
    WriteBytes(Args[2], giftest::SaveBytes(Image));
    return 0;
  }
  std::cerr << "usage: gif-fixture-tool view FILE... | resave IN OUT [rle] | encode DIR | painted FILE | "
               "optimize IN OUT\n";
  return 2;
}
