#include "GraphicsJPEG.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

namespace {

constexpr std::size_t MaxDecoderMemory = std::size_t{768} << 20;

// libjpeg's error manager with a way back: error_exit jumps to the decoder
// instead of ending the program; the decoder then raises.
struct TErrorManager {
  jpeg_error_mgr Base;
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
};

[[noreturn]] void ErrorExit(j_common_ptr Info) {
  auto* E = reinterpret_cast<TErrorManager*>(Info->err);
  (*Info->err->format_message)(Info, E->Message);
  std::longjmp(E->Jump, 1);
}

void EmitMessage(j_common_ptr Info, int Level) {
  // Warnings are kept quiet, except that data ending before the picture
  // does is a failure: libjpeg would fill the rest with grey.
  if (Level < 0 && Info->err->msg_code == JWRN_JPEG_EOF) ErrorExit(Info);
  if (Level < 0) ++Info->err->num_warnings;
}

}  // namespace

void DecodeJPEG(std::span<const std::uint8_t> Data, TBitmap& Bitmap, bool& Progressive, bool& Grayscale) {
  jpeg_decompress_struct Info{};
  TErrorManager Error{};
  Info.err = jpeg_std_error(&Error.Base);
  Error.Base.error_exit = ErrorExit;
  Error.Base.emit_message = EmitMessage;
  // A jump back lands in this frame: every C++ object of it is made before
  // setjmp, so that the exception raised there destroys them all.
  TBitmap Decoded;
  std::vector<std::uint8_t> Row;
  if (setjmp(Error.Jump)) {
    jpeg_destroy_decompress(&Info);
    throw EInvalidGraphic(std::string("JPEG error: ") + Error.Message);
  }
  jpeg_create_decompress(&Info);
  Info.mem->max_memory_to_use = MaxDecoderMemory;
  jpeg_mem_src(&Info, Data.data(), static_cast<unsigned long>(Data.size()));
  jpeg_read_header(&Info, TRUE);

  // Refused before anything is allocated: more pixels than the cap, or (for
  // Huffman coding, which spends at least one bit on every 8 x 8 block of
  // the first component) more blocks than the data has bits.
  const std::uint64_t Pixels = std::uint64_t{Info.image_width} * Info.image_height;
  const std::uint64_t Blocks = std::uint64_t{(Info.image_width + 7) / 8} * ((Info.image_height + 7) / 8);
  if (Pixels == 0 || Pixels > static_cast<std::uint64_t>(TBitmap::MaxPixels) ||
      (!Info.arith_code && Blocks > std::uint64_t{Data.size()} * 8)) {
    jpeg_destroy_decompress(&Info);
    throw EInvalidGraphic("JPEG image is too large for its data");
  }
  const bool Cmyk = Info.jpeg_color_space == JCS_CMYK || Info.jpeg_color_space == JCS_YCCK;
  Info.out_color_space = Cmyk ? JCS_CMYK : JCS_RGB;
  Progressive = jpeg_has_multiple_scans(&Info);
  Grayscale = Info.jpeg_color_space == JCS_GRAYSCALE;
  jpeg_start_decompress(&Info);

  Decoded.SetPixelFormat(pf24bit);
  Decoded.SetSize(static_cast<int>(Info.output_width), static_cast<int>(Info.output_height));
  Row.resize(static_cast<std::size_t>(Info.output_width) * Info.output_components);
  // Adobe's CMYK files store the inks inverted.
  const bool Inverted = Cmyk && Info.saw_Adobe_marker;
  while (Info.output_scanline < Info.output_height) {
    JSAMPROW Rows[1] = {Row.data()};
    const int Y = static_cast<int>(Info.output_scanline);
    if (jpeg_read_scanlines(&Info, Rows, 1) != 1) continue;
    std::uint8_t* Out = Decoded.ScanLine(Y);
    for (JDIMENSION X = 0; X < Info.output_width; ++X) {
      const std::uint8_t* In = Row.data() + static_cast<std::size_t>(X) * Info.output_components;
      if (Cmyk) {
        int C = In[0], M = In[1], Ye = In[2], K = In[3];
        if (!Inverted) C = 255 - C, M = 255 - M, Ye = 255 - Ye, K = 255 - K;
        Out[3 * X + 0] = static_cast<std::uint8_t>(Ye * K / 255);
        Out[3 * X + 1] = static_cast<std::uint8_t>(M * K / 255);
        Out[3 * X + 2] = static_cast<std::uint8_t>(C * K / 255);
      } else {
        Out[3 * X + 0] = In[2];
        Out[3 * X + 1] = In[1];
        Out[3 * X + 2] = In[0];
      }
    }
  }
  jpeg_finish_decompress(&Info);
  jpeg_destroy_decompress(&Info);
  Bitmap = Decoded;
}

void TJPEGImage::Decode(std::span<const std::uint8_t> Data) {
  TBitmap Decoded;
  bool Progressive = false, Grayscale = false;
  DecodeJPEG(Data, Decoded, Progressive, Grayscale);
  FBitmap = Decoded;
  FProgressive = Progressive;
  FGrayscale = Grayscale;
}

void TJPEGImage::Assign(const TGraphic& Source) {
  if (auto* J = dynamic_cast<const TJPEGImage*>(&Source)) {
    FData = J->FData;
    FBitmap = J->FBitmap;
    FProgressive = J->FProgressive;
    FGrayscale = J->FGrayscale;
    Changed();
    return;
  }
  TGraphic::Assign(Source);
}

bool TJPEGImage::AssignTo(TGraphic& Dest) const {
  if (auto* B = dynamic_cast<TBitmap*>(&Dest)) {
    *B = FBitmap;
    return true;
  }
  return false;
}
