/*
 * Registers the built-in, PNG and GIF picture formats once, however often it is called.
 */
#include "PictureFormats.h"

#include <mutex>

#include "GIFImage.h"
#include "GraphicsFormats.h"
#include "PNGImage.h"

void RegisterAllPictureFormats() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    RegisterPictureFormats();
    RegisterPNGFormat();
    RegisterGIFFormat();
  });
}
