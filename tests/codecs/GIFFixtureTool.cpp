// gif-fixture-tool: what make-gif-fixtures needs of the picture class.
//
//   gif-fixture-tool view FILE...         the view of each file, as gifview prints giflib's
//   gif-fixture-tool resave IN OUT [rle]  loads IN and saves it as OUT
//   gif-fixture-tool encode DIR           writes the random frames as DIR/NAME.gif and
//                                         prints "NAME SHA256 PIXELS" for each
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
    auto Result = giftest::LoadBytes(Image, giftest::ReadFile(Args[1]));
    if (!Result.Error.empty()) {
      std::cerr << Args[1] << ": " << Result.Error << "\n";
      return 1;
    }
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
  std::cerr << "usage: gif-fixture-tool view FILE... | resave IN OUT [rle] | encode DIR\n";
  return 2;
}
