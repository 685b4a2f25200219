// The picture classes of the toolkit besides bitmaps, registered with
// TPicture by extension: JPEG ("jpg", "jpeg") and icons ("ico").
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "Graphics.h"

// Registers them once; later calls do nothing.
void RegisterPictureFormats();

// A picture decoded when it is loaded and kept as the file it came from:
// a damaged file fails then, not while it is drawn, and is saved back as
// it was.
class TFileGraphic : public TGraphic {
public:
  // Reads the rest of the stream and decodes it; a failure raises
  // EInvalidGraphic and leaves the picture as it was.
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) override;

protected:
  // Takes over the decoded picture of Data, or raises without changing anything.
  virtual void Decode(std::span<const std::uint8_t> Data) = 0;
  std::vector<std::uint8_t> FData;  // the file
};
