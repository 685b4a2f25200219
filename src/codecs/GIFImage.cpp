// GIF pictures: the image, its frames, the header and the file as a whole.
#include "GIFImage.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cctype>
#include <cstring>

#include "ColorLookup.h"

// ---------------------------------------------------------------- reading

std::span<const std::uint8_t> TGIFReader::ReadExact(std::size_t Count) {
  // The check runs before the cursor moves, so a short read raises "Premature end of data" and
  // leaves the position where it was. For example, with 3 bytes left, ReadExact(7) raises at the
  // same position.
  if (Count > Remaining()) RaiseGIFError(gifmsg::PrematureEnd);
  return FCursor.Bytes(Count);
}

std::uint16_t TGIFReader::ReadU16() {
  if (Remaining() < 2) RaiseGIFError(gifmsg::PrematureEnd);
  return FCursor.U16();
}

void LoadFromStreamBytes(TStream& Stream, const std::function<void(TGIFReader&)>& Load) {
  // Start is the base for both outcomes: the stream is sought back to it when Load raises, and to
  // Start plus what Load consumed when it succeeds.
  const std::int64_t Start = Stream.Position();
  std::vector<std::uint8_t> Copy;
  std::span<const std::uint8_t> Bytes;
  // ReadStreamRest fills Copy and Bytes. Both live in this frame until Load has returned, so the
  // reader never outlives the bytes it walks.
  if (!ReadStreamRest(Stream, TGIFLimits::MaxStreamBytes, Copy, Bytes)) RaiseGIFError(gifmsg::FileTooLarge);
  TGIFReader Reader(Bytes);
  try {
    Load(Reader);
  } catch (...) {
    Stream.Seek(Start, TSeekOrigin::soBeginning);
    throw;
  }
  // Only the bytes Load consumed count. Starting at 100 with the reader at 40, the stream ends at
  // 140, and any data after the GIF stays for the caller.
  Stream.Seek(Start + static_cast<std::int64_t>(Reader.Position()), TSeekOrigin::soBeginning);
}

void WriteByteTo(TStream& Stream, std::uint8_t Value) { Stream.WriteBuffer(&Value, 1); }

void WriteWordTo(TStream& Stream, std::uint16_t Value) {
  // Low byte first: 0x1234 is written as 0x34, then 0x12.
  const std::uint8_t Bytes[2] = {static_cast<std::uint8_t>(Value), static_cast<std::uint8_t>(Value >> 8)};
  Stream.WriteBuffer(Bytes, 2);
}

// Each string is cut into sub-blocks with a length byte in front. A 600-byte string becomes blocks
// of 255, 255 and 90. One zero terminator follows all strings together, not one per string.
void WriteSubBlocks(TStream& Stream, const std::vector<std::string>& Strings) {
  for (const std::string& S : Strings)
    for (std::size_t At = 0; At < S.size(); At += 255) {
      const std::size_t Length = std::min<std::size_t>(255, S.size() - At);
      WriteByteTo(Stream, static_cast<std::uint8_t>(Length));
      Stream.WriteBuffer(S.data() + At, static_cast<std::int64_t>(Length));
    }
  WriteByteTo(Stream, 0);
}

std::vector<std::string> ReadSubBlocks(TGIFReader& Reader) {
  std::vector<std::string> Strings;
  // ReadByte gives -1 at the end of the data, so the loop stops on either a zero length byte or
  // the end, whichever comes first.
  for (int Length = Reader.ReadByte(); Length > 0; Length = Reader.ReadByte()) {
    auto Bytes = Reader.ReadExact(static_cast<std::size_t>(Length));
    Strings.emplace_back(reinterpret_cast<const char*>(Bytes.data()), Bytes.size());
  }
  return Strings;
}

// ---------------------------------------------------------------- items

void TGIFItem::Warning(TGIFSeverity Severity, const std::string& Message) {
  // The owning image passes the warning to its OnWarning with this item as the sender.
  FImage->Warning(*this, Severity, Message);
}

void TGIFItem::LoadFromStream(TStream& Stream) {
  LoadFromStreamBytes(Stream, [this](TGIFReader& Reader) { LoadFromReader(Reader); });
}

void TGIFItem::SaveToFile(const std::string& FileName) {
  TFileStream Stream(FileName, fmCreate);
  SaveToStream(Stream);
}

void TGIFItem::LoadFromFile(const std::string& FileName) {
  TFileStream Stream(FileName, fmOpenRead);
  LoadFromStream(Stream);
}

void TGIFTrailer::LoadFromReader(TGIFReader& Reader) {
  const int B = Reader.ReadByte();
  // A missing trailer (-1 at the end) passes without a word. Only a byte other than ';' gives the
  // warning, and that byte has still been consumed.
  if (B >= 0 && B != ';') Warning(gsWarning, gifmsg::InvalidTrailer);
}

void TGIFTrailer::SaveToStream(TStream& Stream) { WriteByteTo(Stream, ';'); }

// ---------------------------------------------------------------- header

TGIFHeader::TGIFHeader(TGIFImage& Image) : TGIFItem(Image), ColorMap(*this) { Clear(); }

void TGIFHeader::Clear() {
  ColorMap.Clear();
  Width = Height = 0;
  // Width and height of 0 mark a screen that EncloseFrames and SetBounds may later grow.
  PackedFields = BackgroundIndex = AspectRatio = 0;
}

void TGIFHeader::Assign(const TGIFHeader& Source) {
  // A self-assignment returns before the colour map is touched.
  if (&Source == this) return;
  ColorMap.Assign(Source.ColorMap);
  Width = Source.Width;
  Height = Source.Height;
  PackedFields = Source.PackedFields;
  BackgroundIndex = Source.BackgroundIndex;
  AspectRatio = Source.AspectRatio;
}

void TGIFHeader::Assign(const TGIFColorMap& Source) {
  // Clear runs first, so the screen size, packed fields, background index and aspect ratio all go
  // back to zero and only the colours come from Source.
  Clear();
  ColorMap.Assign(Source);
}

TGIFVersion TGIFHeader::GetVersion() const {
  // A map sorted by use and a non-zero aspect ratio are both 89a features. Otherwise the base
  // class answers 87a.
  if (ColorMap.SortedByUse() || AspectRatio != 0) return gv89a;
  return TGIFItem::GetVersion();
}

namespace {

// Only the length and the first three letters are checked, in either case. "gif89a" and "GIF87a"
// both pass, and so does any six bytes that start with GIF. Read(6) returns fewer bytes at the
// end, which fails the size test.
bool IsSignature(std::span<const std::uint8_t> Bytes) {
  return Bytes.size() == 6 && std::toupper(Bytes[0]) == 'G' && std::toupper(Bytes[1]) == 'I' &&
         std::toupper(Bytes[2]) == 'F';
}

}  // namespace

void TGIFHeader::LoadFromReader(TGIFReader& Reader) {
  const std::size_t Start = Reader.Position();
  if (!IsSignature(Reader.Read(6))) {
    // Some files carry four bytes of their own before the signature.
    Reader.Seek(Start);
    Reader.Skip(4);
    if (!IsSignature(Reader.Read(6))) RaiseGIFError(gifmsg::InvalidSignature);
  }
  // The 7 descriptor bytes are width, height, packed fields, background index and aspect ratio, at
  // offsets 0, 2, 4, 5 and 6. A file cut shorter raises "Premature end of data".
  TLEReader Descriptor(Reader.ReadExact(7));
  Width = Descriptor.U16(0);
  Height = Descriptor.U16(2);
  PackedFields = Descriptor.U8(4);
  BackgroundIndex = Descriptor.U8(5);
  AspectRatio = Descriptor.U8(6);
  if (PackedFields & 0x80) {
    // The low three bits n give 2 << n entries: n = 0 gives 2, n = 3 gives 16 and n = 7 gives 256.
    const int Count = 2 << (PackedFields & 7);
    if (Count < 2 || Count > 256) RaiseGIFError(gifmsg::InvalidScreenColors);
    ColorMap.LoadFromReader(Reader, Count);
  } else {
    ColorMap.Clear();
  }
}

void TGIFHeader::SaveToStream(TStream& Stream) {
  const TGIFVersion Version = Image().GetVersion();
  // A picture without frames has version gvUnknown and raises here, before any byte is written.
  if (Version != gv87a && Version != gv89a) RaiseGIFError(gifmsg::UnsupportedVersion);
  // The colour-resolution field holds the bit depth minus one, never below 0.
  const int ImageBits = std::max(Image().BitsPerPixel() - 1, 0);
  // The size bits say how many entries follow: the map's own padded size.
  const int SizeBits = ColorMap.Count() > 0 ? ColorMap.BitsPerPixel() - 1 : ImageBits;
  // Example: a 16-colour map gives BitsPerPixel 4 and SizeBits 3. With ImageBits 7 that is 0x80 |
  // 0x70 | 3 = 0xF3. The 0x08 bit marks a map sorted by use.
  PackedFields = static_cast<std::uint8_t>((ColorMap.Count() > 0 ? 0x80 : 0) | (ColorMap.SortedByUse() ? 0x08 : 0) |
                                           ((ImageBits << 4) & 0x70) | (SizeBits & 7));
  // The six signature bytes are set here and the other seven start as zero. The version digit is
  // '9' for 89a and '7' otherwise.
  std::uint8_t Bytes[13] = {'G', 'I', 'F', '8', static_cast<std::uint8_t>(Version == gv89a ? '9' : '7'), 'a'};
  // Width and height go at offsets 6 and 8, two bytes each.
  PutLE(Bytes, 6, Width, 2);
  PutLE(Bytes, 8, Height, 2);
  Bytes[10] = PackedFields;
  Bytes[11] = BackgroundIndex;
  Bytes[12] = AspectRatio;
  Stream.WriteBuffer(Bytes, 13);
  // An empty map writes nothing, which matches the cleared 0x80 flag.
  ColorMap.SaveToStream(Stream);
}

// ---------------------------------------------------------------- frames

TGIFSubImage::TGIFSubImage(TGIFImage& Image) : TGIFItem(Image), ColorMap(*this), Extensions(Image) {}

TGIFSubImage::~TGIFSubImage() {
  // The graphic control extension tells the frame when it goes.
  Extensions.Clear();
}

int TGIFSubImage::Bounds(int Index) const {
  // The index is 1-based: 1 to 4 pick a side, and anything else returns 0.
  switch (Index) {
    case 1: return Left();
    case 2: return Top();
    case 3: return Width();
    case 4: return Height();
    default: return 0;
  }
}

void TGIFSubImage::SetBounds(int NewLeft, int NewTop, int NewWidth, int NewHeight) {
  // Each value must fit a 16-bit field of the descriptor: 70000 is refused before anything
  // changes.
  for (int V : {NewLeft, NewTop, NewWidth, NewHeight})
    if (V < 0 || V > 0xFFFF) RaiseGIFError(gifmsg::InvalidDimensions);
  // The area is checked in 64 bits before FData is resized.
  if (static_cast<std::int64_t>(NewWidth) * NewHeight > TGIFLimits::MaxFramePixels)
    RaiseGIFError(gifmsg::InvalidDimensions);
  ImageDescriptor.Left = static_cast<std::uint16_t>(NewLeft);
  ImageDescriptor.Top = static_cast<std::uint16_t>(NewTop);
  // A move alone keeps the pixels and renderings. A new size drops them and makes fresh pixels of
  // 0.
  if (NewWidth != Width() || NewHeight != Height()) {
    FreeBitmap();
    FreeMask();
    ImageDescriptor.Width = static_cast<std::uint16_t>(NewWidth);
    ImageDescriptor.Height = static_cast<std::uint16_t>(NewHeight);
    FData.assign(static_cast<std::size_t>(NewWidth) * static_cast<std::size_t>(NewHeight), 0);
  }
  // The logical screen grows to enclose the frame; a screen that had a size
  // is told about it.
  TGIFHeader& Header = Image().Header();
  bool Warned = false;
  // Example: a screen 100 wide and a frame at left 80 with width 50 give 130 > 100. That warns
  // WidthTooSmall and widens the screen to 130. A screen of width 0 grows without a warning.
  if (NewLeft + NewWidth > Header.Width) {
    if (Header.Width > 0) {
      Warning(gsWarning, gifmsg::WidthTooSmall);
      Warned = true;
    }
    // The sum can reach 131070, so it is clamped to the 16-bit field.
    Header.Width = static_cast<std::uint16_t>(std::min(NewLeft + NewWidth, 0xFFFF));
    Image().FreeBitmap();
  }
  if (NewTop + NewHeight > Header.Height) {
    if (Header.Height > 0) {
      Warning(gsWarning, gifmsg::HeightTooSmall);
      Warned = true;
    }
    Header.Height = static_cast<std::uint16_t>(std::min(NewTop + NewHeight, 0xFFFF));
    Image().FreeBitmap();
  }
  // One summary warning follows when either side warned.
  if (Warned) Warning(gsWarning, gifmsg::ImageExceedsScreen);
}

void TGIFSubImage::SetInterlaced(bool Value) {
  ImageDescriptor.PackedFields =
      static_cast<std::uint8_t>(Value ? ImageDescriptor.PackedFields | 0x40 : ImageDescriptor.PackedFields & ~0x40);
}

bool TGIFSubImage::Empty() const { return FData.empty() || Width() == 0 || Height() == 0; }

TGIFColorMap& TGIFSubImage::ActiveColorMap() {
  // Falls back from the local map to the global one. When neither has entries, the empty local map
  // is returned.
  if (ColorMap.Count() > 0) return ColorMap;
  if (Image().Header().ColorMap.Count() > 0) return Image().Header().ColorMap;
  return ColorMap;
}

void TGIFSubImage::AllocateData() {
  // Only an empty buffer is filled, with zeros, so pixels already there are never overwritten.
  if (FData.empty()) FData.assign(static_cast<std::size_t>(Width()) * static_cast<std::size_t>(Height()), 0);
}

std::uint8_t* TGIFSubImage::ScanLine(int Row) {
  // The row is checked before allocating. With width 0 and height 5, row 2 passes, but the
  // allocation makes no bytes and "Image is empty" follows.
  if (Row < 0 || Row >= Height()) RaiseGIFError(gifmsg::InvalidPixel);
  AllocateData();
  if (FData.empty()) RaiseGIFError(gifmsg::ImageEmpty);
  return FData.data() + static_cast<std::size_t>(Row) * static_cast<std::size_t>(Width());
}

std::uint8_t TGIFSubImage::Pixels(int X, int Y) {
  if (X < 0 || X >= Width()) RaiseGIFError(gifmsg::InvalidPixel);
  return ScanLine(Y)[X];
}

void TGIFSubImage::SetPixel(int X, int Y, std::uint8_t Value) {
  if (X < 0 || X >= Width()) RaiseGIFError(gifmsg::InvalidPixel);
  ScanLine(Y)[X] = Value;
  // The rendering and mask were made from the old pixels, so both are dropped.
  FreeBitmap();
  FreeMask();
}

TPalette TGIFSubImage::GetPalette() {
  if (FBitmap && !FBitmap->Palette().Empty()) return FBitmap->Palette();
  // The web cube or map palette made below is kept in FPalette. Later calls return it even if the
  // map has changed since, until Clear or SetPalette replaces it.
  if (!FPalette.Empty()) return FPalette;
  if (Image().DitherFrames()) {
    FPalette = WebCubePalette();
    return FPalette;
  }
  // The picture's palette is not cached here, so changes to the global map still show.
  if (ColorMap.Count() == 0) return Image().Palette();
  FPalette = ColorMap.MakePalette();
  return FPalette;
}

void TGIFSubImage::SetPalette(const TPalette& Value) {
  // Only a rendering whose palette differs is dropped, and only then is the picture told of the
  // change. Otherwise the value is just stored.
  if (FBitmap && FBitmap->Palette() != Value) {
    FreeBitmap();
    FPalette = Value;
    Image().PaletteModified = true;
    Image().FrameChanged();
  } else {
    FPalette = Value;
  }
}

void TGIFSubImage::FreeBitmap() {
  FBitmap.reset();
  // Both draw images are made from the rendering, so they go with it.
  FDrawImage[0] = FDrawImage[1] = QImage();
}

void TGIFSubImage::FreeMask() {
  Mask.reset();
  // NeedMask makes the next HasMask build the mask again. Only the masked draw image depends on
  // the mask.
  NeedMask = true;
  FDrawImage[1] = QImage();
}

void TGIFSubImage::Clear() {
  Extensions.Clear();
  ColorMap.Clear();
  FData.clear();
  FData.shrink_to_fit();
  ImageDescriptor.Width = ImageDescriptor.Height = 0;
  Transparent = false;
  // The extension it pointed to was freed by Extensions.Clear above.
  GraphicControlExtension = nullptr;
  FreeBitmap();
  FreeMask();
  // The palette made from the old colours goes with them.
  FPalette = TPalette();
}

void TGIFSubImage::Assign(const TGIFSubImage& Source) {
  if (&Source == this) return;
  Clear();
  // From an empty source, this frame stays as Clear left it: zero size and no pixels.
  if (!Source.Empty()) {
    ImageDescriptor = Source.ImageDescriptor;
    Transparent = Source.Transparent;
    FData = Source.FData;
    ColorMap.Assign(Source.ColorMap);
  }
  // Extensions are copied as new objects: written out and read back.
  if (Source.Extensions.Count() > 0) {
    // The extensions are written out and read back with this frame as parent, so the new objects
    // belong to this frame and not to Source. This happens even when Source is empty.
    TMemoryStream Stream;
    Source.Extensions.SaveToStream(Stream);
    TGIFReader Reader(Stream.Bytes());
    Extensions.LoadFromReader(Reader, *this);
  }
  // The rendering is copied as well, so the copy can draw without rendering again.
  if (Source.FBitmap) FBitmap = std::make_unique<TBitmap>(*Source.FBitmap);
  FDrawImage[0] = FDrawImage[1] = QImage();
}

void TGIFSubImage::Assign(const TPicture& Source) {
  // A picture without a graphic clears the frame.
  if (Source.Graphic())
    Assign(*Source.Graphic());
  else
    Clear();
}

TGIFVersion TGIFSubImage::GetVersion() const {
  // A map sorted by use needs 89a. Otherwise the extensions decide, and the loop stops at the
  // first one that needs 89a, since no higher version exists.
  if (ColorMap.SortedByUse()) return gv89a;
  TGIFVersion Version = TGIFItem::GetVersion();
  for (const auto& Extension : Extensions) {
    Version = std::max(Version, Extension->GetVersion());
    if (Version == gv89a) break;
  }
  return Version;
}

void TGIFSubImage::LoadFromReader(TGIFReader& Reader) {
  // Clear drops the old extensions, pixels and map before the new ones are read.
  Clear();
  Extensions.LoadFromReader(Reader, *this);
  // Extensions without an image: at the end of the file, before the
  // trailer, before a gap of zeros; and before anything that is no image,
  // which the block loop then reports.
  if (Reader.PeekByte() != ',') return;
  // The 10 descriptor bytes include the ',' separator at offset 0.
  TLEReader Descriptor(Reader.ReadExact(10));
  ImageDescriptor.Separator = Descriptor.U8(0);
  ImageDescriptor.Left = Descriptor.U16(1);
  ImageDescriptor.Top = Descriptor.U16(3);
  ImageDescriptor.Width = Descriptor.U16(5);
  ImageDescriptor.Height = Descriptor.U16(7);
  ImageDescriptor.PackedFields = Descriptor.U8(9);
  // A zero width or height takes the screen's size, and a warning is given.
  if (ImageDescriptor.Width == 0 || ImageDescriptor.Height == 0) {
    ImageDescriptor.Width = Image().Header().Width;
    ImageDescriptor.Height = Image().Header().Height;
    Warning(gsWarning, gifmsg::ImageExceedsScreen);
  }
  if (ImageDescriptor.PackedFields & 0x80) {
    // The same 2 << n rule as the header: 2 to 256 entries.
    const int Count = 2 << (ImageDescriptor.PackedFields & 7);
    if (Count < 2 || Count > 256) RaiseGIFError(gifmsg::InvalidImageColors);
    ColorMap.LoadFromReader(Reader, Count);
  }
  DecodeImageData(Reader);
}

void TGIFSubImage::DecodeImageData(TGIFReader& Reader) {
  const auto Warn = [this](const std::string& Message) { Warning(gsWarning, Message); };
  const TGIFCodeData Code = ReadCodeData(Reader, Warn);
  // This check comes before any allocation. A missing size byte (-1) passes it.
  if (Code.MinCodeSize > 11) RaiseGIFError(gifmsg::ClearCodeTooLarge);
  // The size must be one the data can stand for before it is allocated.
  const std::int64_t Pixels = static_cast<std::int64_t>(Width()) * Height();
  // Example: 100 data bytes give 409,600, so the floor of 1,048,576 applies and a 2,000 × 1,000
  // frame is refused. With 1,000 bytes the limit is 4,096,000, and the same frame loads.
  const std::int64_t Justified = std::max<std::int64_t>(
      TGIFLimits::UnjustifiedPixels, TGIFLimits::PixelsPerDataByte * static_cast<std::int64_t>(Code.Bytes.size()));
  if (Pixels > TGIFLimits::MaxFramePixels || Pixels > Justified) RaiseGIFError(gifmsg::InvalidDimensions);
  // The frame's pixels count toward the picture's total before memory is allocated. AddPixels
  // raises when the total would be exceeded.
  Image().AddPixels(Pixels);
  // Pixels the data never reaches keep the transparent index of a transparent frame, so they show
  // what lies beneath. Otherwise they keep 0.
  const std::uint8_t Fill =
      Transparent && GraphicControlExtension
          ? static_cast<std::uint8_t>(GraphicControlExtension->TransparentColorIndex())
          : 0;
  FData.assign(static_cast<std::size_t>(Pixels), Fill);
  DecodeLZW(Code, FData, Width(), Height(), Interlaced(), Warn);
}

void TGIFSubImage::SaveToStream(TStream& Stream) {
  // Extensions are written even for an empty frame, which then writes no descriptor or data.
  Extensions.SaveToStream(Stream);
  if (Empty()) return;
  auto& Packed = ImageDescriptor.PackedFields;
  if (ColorMap.Count() > 0)
    Packed = static_cast<std::uint8_t>((ColorMap.SortedByUse() ? 0xA0 : 0x80) | (Packed & 0x40) |
                                       ((ColorMap.BitsPerPixel() - 1) & 7));
  else
    Packed &= 0x58;
  std::uint8_t Bytes[10];
  Bytes[0] = ',';
  PutLE(Bytes, 1, ImageDescriptor.Left, 2);
  PutLE(Bytes, 3, ImageDescriptor.Top, 2);
  PutLE(Bytes, 5, ImageDescriptor.Width, 2);
  PutLE(Bytes, 7, ImageDescriptor.Height, 2);
  Bytes[9] = Packed;
  Stream.WriteBuffer(Bytes, 10);
  ColorMap.SaveToStream(Stream);

  int Bits, MaxColor;
  if (ColorMap.Count() > 0) {
    // MaxColor bounds the pixels the encoder accepts. With a local map of 5 colours, a pixel of 5
    // or more raises "Color not in color table". Without one, 8 bits allow 0 to 255.
    MaxColor = ColorMap.Count();
    Bits = ColorMap.BitsPerPixel();
  } else {
    Bits = Image().BitsPerPixel();
    MaxColor = 1 << Bits;
  }
  std::unique_ptr<TGIFEncoder> Encoder;
  if (Image().Compression == gcRLE)
    Encoder = std::make_unique<TRLEEncoder>();
  else
    Encoder = std::make_unique<TLZWEncoder>();
  // Encoder warnings are reported as this frame's warnings.
  Encoder->OnWarning = [this](TGIFSeverity Severity, const std::string& Message) { Warning(Severity, Message); };
  Encoder->Encode(Stream, Bits, MaxColor, FData, Interlaced(), Height(), Width());
}

// ---------------------------------------------------------------- the block loop

void TGIFImageList::LoadFromReader(TGIFReader& Reader) {
  // The next byte that is not a zero of a gap between blocks; -1 at the end.
  const auto NextByte = [&Reader] {
    int B;
    // Zero bytes between blocks are skipped as a gap.
    do B = Reader.ReadByte();
    while (B == 0);
    return B;
  };
  for (int B = NextByte(); B >= 0; B = NextByte()) {
    // Stepping back one byte lets each loader read its own introducer. A ';' is left for the
    // trailer.
    Reader.Back();
    if (B == ';') return;
    if (B != '!' && B != ',') {
      Warning(gsWarning, gifmsg::UnknownBlock);
      Reader.Back();
      return;
    }
    // A frame holding only extensions is still listed.
    auto Frame = std::make_unique<TGIFSubImage>(Image());
    Frame->LoadFromReader(Reader);
    Add(std::move(Frame));
    // Example: position 3,000 of 12,000 bytes gives 25. Empty data counts as 100.
    const std::int64_t Percent =
        Reader.Size() ? static_cast<std::int64_t>(Reader.Position()) * 100 / static_cast<std::int64_t>(Reader.Size())
                      : 100;
    Image().SignalProgress(psRunning, static_cast<int>(std::min<std::int64_t>(Percent, 100)), false,
                           gifmsg::Loading);
  }
}

// ---------------------------------------------------------------- the image

TGIFImage::TGIFImage()
    : FImages(std::make_unique<TGIFImageList>(*this)), FHeader(std::make_unique<TGIFHeader>(*this)) {
  // Clear needs both FImages and FHeader, which the initialiser list has already made.
  Clear();
}

TGIFImage::~TGIFImage() {
  // Painters are stopped before the frames they paint are freed.
  StopPainters(true);
  FImages->Clear();
}

void TGIFImage::Warning(TGIFObject& Sender, TGIFSeverity Severity, const std::string& Message) {
  // Without a handler the warning is dropped and loading goes on.
  if (OnWarning) OnWarning(Sender, Severity, Message);
}

void TGIFImage::AddPixels(std::int64_t Pixels) {
  // The check is written as a subtraction, so the sum is tested without being formed and cannot
  // overflow.
  if (Pixels > TGIFLimits::MaxTotalPixels - FLoadedPixels) RaiseGIFError(gifmsg::InvalidDimensions);
  FLoadedPixels += Pixels;
}

void TGIFImage::Clear() {
  StopPainters(true);
  FreeBitmap();
  FImages->Clear();
  FHeader->Clear();
  SetPalette(TPalette());
  // Each load starts with the full pixel budget.
  FLoadedPixels = 0;
}

bool TGIFImage::DitherFrames() const {
  // goDither alone dithers. With goAutoDither set as well, it dithers only when DoAutoDither is
  // true.
  return (DrawOptions & goDither) && (!(DrawOptions & goAutoDither) || DoAutoDither);
}

void TGIFImage::LoadFromStream(TStream& Stream) {
  Progress(psStarting, 0, false, TRect{}, gifmsg::Loading);
  try {
    // Clear runs inside the try block, so a failure still reports psEnding with 0.
    Clear();
    LoadFromStreamBytes(Stream, [this](TGIFReader& Reader) {
      FHeader->LoadFromReader(Reader);
      // The screen's area is checked after the header and before any frame is read.
      if (static_cast<std::int64_t>(FHeader->Width) * FHeader->Height > TGIFLimits::MaxFramePixels)
        RaiseGIFError(gifmsg::InvalidDimensions);
      FImages->LoadFromReader(Reader);
      TGIFTrailer(*this).LoadFromReader(Reader);
      // This runs after all frames are read, because the size needs every frame's edges.
      EncloseFrames();
    });
  } catch (...) {
    Progress(psEnding, 0, true, TRect{}, gifmsg::Loading);
    throw;
  }
  Progress(psEnding, 100, true, TRect{}, gifmsg::Loading);
}

void TGIFImage::EncloseFrames() {
  // A logical screen without width or height grows to show the frames.
  if (FHeader->Width != 0 && FHeader->Height != 0) return;
  int Right = 0, Bottom = 0;
  for (const auto& Frame : *FImages)
    if (!Frame->Empty()) {
      // Example: frames at left 10 with width 90 and at left 0 with width 50 give a Right of 100.
      Right = std::max(Right, Frame->Left() + Frame->Width());
      Bottom = std::max(Bottom, Frame->Top() + Frame->Height());
    }
  bool Grew = false;
  if (FHeader->Width == 0 && Right > 0) {
    FHeader->Width = static_cast<std::uint16_t>(std::min(Right, 0xFFFF));
    Grew = true;
  }
  if (FHeader->Height == 0 && Bottom > 0) {
    FHeader->Height = static_cast<std::uint16_t>(std::min(Bottom, 0xFFFF));
    Grew = true;
  }
  if (!Grew) return;
  FHeader->Warning(gsWarning, gifmsg::ImageExceedsScreen);
  // The grown screen is checked again, since frames can enclose more than the limit allows.
  if (static_cast<std::int64_t>(FHeader->Width) * FHeader->Height > TGIFLimits::MaxFramePixels)
    RaiseGIFError(gifmsg::InvalidDimensions);
}

void TGIFImage::SaveToStream(TStream& Stream) {
  Progress(psStarting, 0, false, TRect{}, gifmsg::Saving);
  try {
    // This raises for a picture without frames, which also keeps Count at 1 or more below.
    if (GetVersion() == gvUnknown) RaiseGIFError(gifmsg::UnsupportedVersion);
    FHeader->SaveToStream(Stream);
    const int Count = FImages->Count();
    for (int i = 0; i < Count; ++i) {
      FImages->Items(i).SaveToStream(Stream);
      Progress(psRunning, (i + 1) * 100 / Count, false, TRect{}, gifmsg::Saving);
    }
    TGIFTrailer(*this).SaveToStream(Stream);
  } catch (...) {
    Progress(psEnding, 0, true, TRect{}, gifmsg::Saving);
    throw;
  }
  Progress(psEnding, 100, true, TRect{}, gifmsg::Saving);
}

TGIFVersion TGIFImage::GetVersion() const {
  // Only frames are asked; the header's own version is not consulted.
  TGIFVersion Version = gvUnknown;
  for (const auto& Frame : *FImages) {
    Version = std::max(Version, Frame->GetVersion());
    if (Version == gv89a) break;
  }
  return Version;
}

int TGIFImage::BitsPerPixel() const {
  int Bits = FHeader->BitsPerPixel();
  // The highest bit depth of the global map and every local map.
  for (const auto& Frame : *FImages) Bits = std::max(Bits, Frame->ColorMap.BitsPerPixel());
  return Bits;
}

TPalette TGIFImage::Palette() const {
  // FGettingPalette catches the loop when there is no global map and frame 0 has no local map.
  // Items(0).GetPalette then calls Palette again, and that second call raises "No global or local
  // color table defined".
  if (FGettingPalette) RaiseGIFError(gifmsg::NoColorTable);
  FGettingPalette = true;
  struct TReset {
    bool& Flag;
    ~TReset() { Flag = false; }
  } Reset{FGettingPalette};
  if (FBitmap && !FBitmap->Palette().Empty()) return FBitmap->Palette();
  if (!FGlobalPalette.Empty()) return FGlobalPalette;
  if (DitherFrames()) {
    FGlobalPalette = WebCubePalette();
    return FGlobalPalette;
  }
  if (FHeader->ColorMap.Count() > 0) {
    FGlobalPalette = FHeader->ColorMap.MakePalette();
    return FGlobalPalette;
  }
  if (FImages->Count() > 0) return FImages->Items(0).GetPalette();
  return {};
}

void TGIFImage::SetPalette(const TPalette& Value) {
  // This follows the same rule as the frame's SetPalette, and painters are stopped first because
  // they draw from the cached bitmap being dropped.
  if (FBitmap && FBitmap->Palette() != Value) {
    StopPainters(false);
    FreeBitmap();
    FGlobalPalette = Value;
    PaletteModified = true;
    Changed();
  } else {
    FGlobalPalette = Value;
  }
}

void TGIFImage::SetWidth(int Value) { SetScreenSide(Value, true); }

void TGIFImage::SetHeight(int Value) { SetScreenSide(Value, false); }

void TGIFImage::SetScreenSide(int Value, bool Horizontal) {
  // Frames are checked first. Example: a frame at left 40 with width 60 ends at 100, so
  // SetWidth(90) raises "Image width too small for contained frames".
  for (const auto& Frame : *FImages) {
    const int Edge = Horizontal ? Frame->Left() + Frame->Width() : Frame->Top() + Frame->Height();
    if (Edge > Value) RaiseGIFError(Horizontal ? gifmsg::WidthTooSmall : gifmsg::HeightTooSmall);
  }
  if (Value < 0 || Value > 0xFFFF) RaiseGIFError(gifmsg::InvalidDimensions);
  std::uint16_t& Side = Horizontal ? FHeader->Width : FHeader->Height;
  // An unchanged value returns without stopping painters or dropping the bitmap.
  if (Value == Side) return;
  Side = static_cast<std::uint16_t>(Value);
  StopPainters(false);
  FreeBitmap();
  Changed();
}

int TGIFImage::Add(const TGraphic& Source) {
  auto Frame = std::make_unique<TGIFSubImage>(*this);
  // The frame's own Assign converts the graphic into pixels and a local map.
  Frame->Assign(Source);
  return Add(std::move(Frame));
}

int TGIFImage::Add(std::unique_ptr<TGIFSubImage> Frame) {
  // The frame must have been made for this image, since its Image() reference cannot be changed
  // afterwards.
  if (!Frame || &Frame->Image() != this) RaiseGIFError(gifmsg::UnsupportedObject);
  const int Index = FImages->Add(std::move(Frame));
  StopPainters(false);
  FreeBitmap();
  Changed();
  return Index;
}

void TGIFImage::Assign(const TGraphic& Source) {
  if (&Source == this) return;
  const auto* Other = dynamic_cast<const TGIFImage*>(&Source);
  // A non-GIF source becomes this picture's only frame.
  if (!Other) {
    Clear();
    Add(Source);
    return;
  }
  Clear();
  // The copy reports through the source's handlers; this image's own come
  // back afterwards.
  auto OwnProgress = std::move(OnProgress);
  auto OwnWarning = std::move(OnWarning);
  OnProgress = Other->OnProgress;
  OnWarning = Other->OnWarning;
  struct TRestore {
    TGIFImage& Image;
    decltype(OwnProgress)& Progress;
    decltype(OwnWarning)& Warning;
    ~TRestore() {
      Image.OnProgress = std::move(Progress);
      Image.OnWarning = std::move(Warning);
    }
  } Restore{*this, OwnProgress, OwnWarning};

  Progress(psStarting, 0, false, TRect{}, gifmsg::Copying);
  try {
    FHeader->Assign(Other->Header());
    ThreadPriority = Other->ThreadPriority;
    BackgroundColor = Other->BackgroundColor;
    DrawOptions = Other->DrawOptions;
    ColorReduction = Other->ColorReduction;
    DitherMode = Other->DitherMode;
    OnStartPaint = Other->OnStartPaint;
    OnPaint = Other->OnPaint;
    OnAfterPaint = Other->OnAfterPaint;
    OnLoop = Other->OnLoop;
    OnEndPaint = Other->OnEndPaint;
    const int Count = Other->Images().Count();
    for (int i = 0; i < Count; ++i) {
      auto Frame = std::make_unique<TGIFSubImage>(*this);
      // Each frame is copied through TGIFSubImage::Assign, which rebuilds its extensions.
      Frame->Assign(Other->Images()[i]);
      FImages->Add(std::move(Frame));
      Progress(psRunning, (i + 1) * 100 / Count, false, TRect{}, gifmsg::Copying);
    }
  } catch (...) {
    Progress(psEnding, 0, true, TRect{}, gifmsg::Copying);
    throw;
  }
  Progress(psEnding, 100, true, TRect{}, gifmsg::Copying);
}

bool TGIFImage::AssignTo(TGraphic& Dest) const {
  auto* Bitmap = dynamic_cast<TBitmap*>(&Dest);
  // Only bitmaps are handled. Returning false tells the caller to try another way.
  if (!Bitmap) return false;
  if (const TBitmap* Source = GetBitmap())
    *Bitmap = *Source;
  else
    *Bitmap = TBitmap();
  return true;
}

std::unique_ptr<TGraphic> TGIFImage::Clone() const {
  auto Copy = std::make_unique<TGIFImage>();
  Copy->Assign(*this);
  return Copy;
}

TBitmap* TGIFImage::GetBitmap() const {
  if (Empty()) return nullptr;
  // The cached bitmap stays until FreeBitmap. SetBounds, SetPalette, Add and the screen setters
  // all call FreeBitmap.
  if (FBitmap) return FBitmap.get();
  TGIFSubImage& First = FImages->Items(0);
  // When the first frame covers the screen exactly, its rendering is copied as it is.
  if (First.Width() == Width() && First.Height() == Height()) {
    if (TBitmap* Rendering = First.GetBitmap()) {
      FBitmap = std::make_unique<TBitmap>(*Rendering);
      return FBitmap.get();
    }
  }
  auto Bitmap = std::make_unique<TBitmap>(Width(), Height());
  if (TBitmap* Rendering = First.GetBitmap())
    Bitmap->Canvas().StretchDraw(::Bounds(First.Left(), First.Top(), First.Width(), First.Height()), *Rendering);
  FBitmap = std::move(Bitmap);
  return FBitmap.get();
}

QImage TGIFSubImage::ToImage(bool WithTransparency) {
  QImage Result(Width(), Height(), QImage::Format_ARGB32);
  const TGIFColorMap& Map = ActiveColorMap();
  // A full table of 256 colours lets any pixel byte index it. Indices past the map take entry 0,
  // and an empty map makes every colour black. Example: with a 4-colour map, pixel 200 shows
  // colour 0.
  std::array<QRgb, 256> Colors;
  for (int i = 0; i < 256; ++i) {
    const int Index = i < Map.Count() ? i : 0;
    Colors[static_cast<std::size_t>(i)] =
        Map.Count() ? qRgb(Map[Index].Red, Map[Index].Green, Map[Index].Blue) : qRgb(0, 0, 0);
  }
  if (WithTransparency && Transparent && GraphicControlExtension)
    Colors[static_cast<std::size_t>(GraphicControlExtension->TransparentColorIndex())] = qRgba(0, 0, 0, 0);
  // Pixels that were never allocated give a picture of one colour, entry 0, instead of reading
  // past FData.
  if (FData.size() < static_cast<std::size_t>(Width()) * static_cast<std::size_t>(Height())) {
    Result.fill(Colors[0]);
    return Result;
  }
  const std::size_t W = static_cast<std::size_t>(Width());
  for (int Y = 0; Y < Height(); ++Y) {
    auto* Line = reinterpret_cast<QRgb*>(Result.scanLine(Y));
    const std::uint8_t* Row = FData.data() + static_cast<std::size_t>(Y) * W;
    for (std::size_t X = 0; X < W; ++X) Line[X] = Colors[Row[X]];
  }
  return Result;
}
