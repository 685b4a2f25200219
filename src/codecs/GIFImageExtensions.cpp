// Extension blocks of GIF frames and the registries that map a label (and an
// application identifier) to the class that reads it.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "GIFImage.h"

namespace {

// Every extension block begins with this byte, ahead of its label.
constexpr std::uint8_t ExtensionIntroducer = '!';

// The factory kept in each class record; it builds the extension for the given frame.
template <class T>
std::unique_ptr<TGIFExtension> CreateExtension(TGIFSubImage& SubImage) {
  return std::make_unique<T>(SubImage);
}

// The class itself: nothing further to look at.
template <class T>
const TGIFExtensionClass* FindSelf(TGIFReader&) {
  return &T::ClassInfo;
}

// An application extension: the class registered for its identifier, or
// the one that keeps unknown ones as read.
const TGIFExtensionClass* FindApplicationClass(TGIFReader& Reader) {
  // Reads the block size after the label. A size other than 11 goes to the class for unknown
  // extensions, and a read that runs short gives null. The caller restores the reader position.
  const int BlockSize = Reader.ReadByte();
  if (BlockSize < 0) return nullptr;
  if (BlockSize != 11) return &TGIFUnknownAppExtension::ClassInfo;
  auto Bytes = Reader.Read(11);
  if (Bytes.size() < 11) return nullptr;
  TGIFApplicationRecord Identifier;
  std::memcpy(Identifier.Identifier.data(), Bytes.data(), 8);
  std::memcpy(Identifier.AuthenticationCode.data(), Bytes.data() + 8, 3);
  const TGIFExtensionClass* Class = FindAppExtensionClass(Identifier);
  return Class ? Class : &TGIFUnknownAppExtension::ClassInfo;
}

// Holds the built-in entries by label (plain text, graphic control, comment, application) and the
// two identifiers handled as loop extensions. Lock guards both vectors.
struct TRegistries {
  TRegistries()
      : Extensions{{0x01, &TGIFTextExtension::ClassInfo},
                   {0xF9, &TGIFGraphicControlExtension::ClassInfo},
                   {0xFE, &TGIFCommentExtension::ClassInfo},
                   {0xFF, &TGIFApplicationExtension::ClassInfo}},
        AppExtensions{{TGIFApplicationRecord::Make("NETSCAPE", "2.0"), &TGIFAppExtNSLoop::ClassInfo},
                      {TGIFApplicationRecord::Make("ANIMEXTS", "1.0"), &TGIFAppExtNSLoop::ClassInfo}} {}
  std::mutex Lock;
  std::vector<std::pair<std::uint8_t, const TGIFExtensionClass*>> Extensions;
  std::vector<std::pair<TGIFApplicationRecord, const TGIFExtensionClass*>> AppExtensions;
};

// A function-local static, so it is built once, on first use.
TRegistries& Registries() {
  static TRegistries R;
  return R;
}

}  // namespace

// Each class record names the class, its factory and the way it narrows a found class. Only the
// application class reads further into the data.
const TGIFExtensionClass TGIFGraphicControlExtension::ClassInfo = {
    "TGIFGraphicControlExtension", CreateExtension<TGIFGraphicControlExtension>,
    FindSelf<TGIFGraphicControlExtension>};
const TGIFExtensionClass TGIFTextExtension::ClassInfo = {"TGIFTextExtension", CreateExtension<TGIFTextExtension>,
                                                         FindSelf<TGIFTextExtension>};
const TGIFExtensionClass TGIFCommentExtension::ClassInfo = {
    "TGIFCommentExtension", CreateExtension<TGIFCommentExtension>, FindSelf<TGIFCommentExtension>};
const TGIFExtensionClass TGIFApplicationExtension::ClassInfo = {
    "TGIFApplicationExtension", CreateExtension<TGIFApplicationExtension>, FindApplicationClass};
const TGIFExtensionClass TGIFAppExtNSLoop::ClassInfo = {"TGIFAppExtNSLoop", CreateExtension<TGIFAppExtNSLoop>,
                                                        FindSelf<TGIFAppExtNSLoop>};
const TGIFExtensionClass TGIFUnknownAppExtension::ClassInfo = {
    "TGIFUnknownAppExtension", CreateExtension<TGIFUnknownAppExtension>, FindSelf<TGIFUnknownAppExtension>};

// Entries are appended and never replaced. The searches run from the back, so a later registration
// for the same label wins over the built-in one.
void RegisterExtension(std::uint8_t Label, const TGIFExtensionClass& Class) {
  auto& R = Registries();
  std::lock_guard Guard(R.Lock);
  R.Extensions.emplace_back(Label, &Class);
}

const TGIFExtensionClass* FindExtensionClass(std::uint8_t Label) {
  auto& R = Registries();
  std::lock_guard Guard(R.Lock);
  for (auto It = R.Extensions.rbegin(); It != R.Extensions.rend(); ++It)
    if (It->first == Label) return It->second;
  return nullptr;
}

// Application identifiers follow the same rule: the latest match is found first.
void RegisterAppExtension(const TGIFApplicationRecord& Identifier, const TGIFExtensionClass& Class) {
  auto& R = Registries();
  std::lock_guard Guard(R.Lock);
  R.AppExtensions.emplace_back(Identifier, &Class);
}

const TGIFExtensionClass* FindAppExtensionClass(const TGIFApplicationRecord& Identifier) {
  auto& R = Registries();
  std::lock_guard Guard(R.Lock);
  for (auto It = R.AppExtensions.rbegin(); It != R.AppExtensions.rend(); ++It)
    if (It->first == Identifier) return It->second;
  return nullptr;
}

// ---------------------------------------------------------------- the list

void TGIFExtensionList::LoadFromReader(TGIFReader& Reader, TGIFSubImage& Parent) {
  int B = Reader.ReadByte();
  if (B < 0) return;
  while (B != ',' && B != ';') {
    if (B != ExtensionIntroducer) {
      Warning(gsWarning, gifmsg::InvalidIntroducer);
      break;
    }
    // FindExtension leaves the reader just after the introducer. Back then puts it on the
    // introducer, so the extension reads its own framing.
    const TGIFExtensionClass* Class = TGIFExtension::FindExtension(Reader);
    if (!Class) RaiseGIFError(gifmsg::UnknownExtension);
    Reader.Back();
    auto Extension = Class->Create(Parent);
    Extension->LoadFromReader(Reader);
    Add(std::move(Extension));
    B = Reader.ReadByte();
    if (B < 0) return;
  }
  Reader.Back();
}

// ---------------------------------------------------------------- base

TGIFExtension::TGIFExtension(TGIFSubImage& SubImage) : TGIFItem(SubImage.Image()), FSubImage(SubImage) {}

// The reader is returned to the label whatever the search read. Each round starts again right
// after the label, so every class sees the same bytes.
const TGIFExtensionClass* TGIFExtension::FindExtension(TGIFReader& Reader) {
  const std::size_t Start = Reader.Position();
  const int Label = Reader.ReadByte();
  const TGIFExtensionClass* Class = Label < 0 ? nullptr : FindExtensionClass(static_cast<std::uint8_t>(Label));
  const std::size_t AfterLabel = Reader.Position();
  // Each class may name a more special one; a chain is at most as long as
  // the registry.
  for (int Round = 0; Class && Round < 64; ++Round) {
    Reader.Seek(AfterLabel);
    const TGIFExtensionClass* Next = Class->FindExtension(Reader);
    if (Next == Class) break;
    Class = Next;
  }
  Reader.Seek(Start);
  return Class;
}

// Checks the two framing bytes against the introducer and this class's label.
void TGIFExtension::LoadFromReader(TGIFReader& Reader) {
  auto Framing = Reader.ReadExact(2);
  if (Framing[0] != ExtensionIntroducer) RaiseGIFError(gifmsg::InvalidIntroducer);
  if (Framing[1] != ExtensionType()) RaiseGIFError(gifmsg::ExtensionMismatch);
}

void TGIFExtension::SaveToStream(TStream& Stream) {
  const std::uint8_t Framing[2] = {ExtensionIntroducer, ExtensionType()};
  Stream.WriteBuffer(Framing, 2);
}

// ---------------------------------------------------------------- graphic control

TGIFGraphicControlExtension::TGIFGraphicControlExtension(TGIFSubImage& SubImage) : TGIFExtension(SubImage) {
  // Only the first graphic control extension created for a frame becomes its
  // GraphicControlExtension; later ones do not replace it.
  if (!SubImage.GraphicControlExtension) SubImage.GraphicControlExtension = this;
}

// Removing a transparent extension makes the frame opaque. The frame's pointer is cleared only
// when it points here.
TGIFGraphicControlExtension::~TGIFGraphicControlExtension() {
  if (Transparent()) SubImage().Transparent = false;
  if (SubImage().GraphicControlExtension == this) SubImage().GraphicControlExtension = nullptr;
}

// Bit 0 of the packed fields; the frame's Transparent flag is kept in step with it.
void TGIFGraphicControlExtension::SetTransparent(bool Value) {
  Record.PackedFields = static_cast<std::uint8_t>(Value ? Record.PackedFields | 0x01 : Record.PackedFields & ~0x01);
  SubImage().Transparent = Value;
}

void TGIFGraphicControlExtension::SetUserInput(bool Value) {
  Record.PackedFields = static_cast<std::uint8_t>(Value ? Record.PackedFields | 0x02 : Record.PackedFields & ~0x02);
}

// Disposal sits in bits 2 to 4, so Value 2 gives 0x08. Higher bits of Value are dropped.
void TGIFGraphicControlExtension::SetDisposal(int Value) {
  Record.PackedFields = static_cast<std::uint8_t>((Record.PackedFields & ~0x1C) | ((Value & 7) << 2));
}

// A value outside 0..255, or beyond a non-empty active colour map, warns and stores 0. With an
// empty map only the byte range is checked.
void TGIFGraphicControlExtension::SetTransparentColorIndex(int Value) {
  const TGIFColorMap& Map = SubImage().ActiveColorMap();
  if (Value < 0 || Value > 255 || (Map.Count() > 0 && Value >= Map.Count())) {
    Warning(gsWarning, gifmsg::InvalidColorIndex);
    Value = 0;
  }
  Record.TransparentColorIndex = static_cast<std::uint8_t>(Value);
}

// Takes up to six bytes. A short block keeps the fields it reached and warns, and with three bytes
// the delay's high byte is 0. Only a full block passes the transparent flag on to the frame.
void TGIFGraphicControlExtension::LoadFromReader(TGIFReader& Reader) {
  TGIFExtension::LoadFromReader(Reader);
  auto Bytes = Reader.Read(6);
  const auto At = [&](std::size_t i) { return i < Bytes.size() ? Bytes[i] : std::uint8_t{0}; };
  // What was read stands, also when the block is cut short.
  if (Bytes.size() > 0) Record.BlockSize = At(0);
  if (Bytes.size() > 1) Record.PackedFields = At(1);
  if (Bytes.size() > 2) Record.Delay = static_cast<std::uint16_t>(At(2) | (Bytes.size() > 3 ? At(3) << 8 : 0));
  if (Bytes.size() > 4) Record.TransparentColorIndex = At(4);
  if (Bytes.size() > 5) Record.Terminator = At(5);
  if (Bytes.size() < 6)
    Warning(gsWarning, gifmsg::PrematureEnd);
  else if (Transparent())
    SubImage().Transparent = true;
}

// The delay goes out low byte first.
void TGIFGraphicControlExtension::SaveToStream(TStream& Stream) {
  TGIFExtension::SaveToStream(Stream);
  const std::uint8_t Bytes[6] = {Record.BlockSize,
                                 Record.PackedFields,
                                 static_cast<std::uint8_t>(Record.Delay),
                                 static_cast<std::uint8_t>(Record.Delay >> 8),
                                 Record.TransparentColorIndex,
                                 Record.Terminator};
  Stream.WriteBuffer(Bytes, 6);
}

// ---------------------------------------------------------------- plain text and comment

void TGIFTextExtension::LoadFromReader(TGIFReader& Reader) {
  // Reads a 13-byte header, little-endian: the size byte, then position and extent as 16-bit
  // values, then cell size and the two colour indexes as single bytes. The text follows as
  // sub-blocks.
  TGIFExtension::LoadFromReader(Reader);
  TLEReader R(Reader.ReadExact(13));
  Record.BlockSize = R.U8(0);
  Record.Left = R.U16(1);
  Record.Top = R.U16(3);
  Record.Width = R.U16(5);
  Record.Height = R.U16(7);
  Record.CellWidth = R.U8(9);
  Record.CellHeight = R.U8(10);
  Record.TextFGColorIndex = R.U8(11);
  Record.TextBGColorIndex = R.U8(12);
  Text = ReadSubBlocks(Reader);
}

void TGIFTextExtension::SaveToStream(TStream& Stream) {
  TGIFExtension::SaveToStream(Stream);
  std::uint8_t Bytes[13];
  PutLE(Bytes, 0, Record.BlockSize, 1);
  PutLE(Bytes, 1, Record.Left, 2);
  PutLE(Bytes, 3, Record.Top, 2);
  PutLE(Bytes, 5, Record.Width, 2);
  PutLE(Bytes, 7, Record.Height, 2);
  PutLE(Bytes, 9, Record.CellWidth, 1);
  PutLE(Bytes, 10, Record.CellHeight, 1);
  PutLE(Bytes, 11, Record.TextFGColorIndex, 1);
  PutLE(Bytes, 12, Record.TextBGColorIndex, 1);
  Stream.WriteBuffer(Bytes, 13);
  WriteSubBlocks(Stream, Text);
}

void TGIFCommentExtension::LoadFromReader(TGIFReader& Reader) {
  TGIFExtension::LoadFromReader(Reader);
  Text = ReadSubBlocks(Reader);
}

void TGIFCommentExtension::SaveToStream(TStream& Stream) {
  TGIFExtension::SaveToStream(Stream);
  WriteSubBlocks(Stream, Text);
}

// ---------------------------------------------------------------- application

std::array<char, 11> TGIFApplicationRecord::Bytes() const {
  std::array<char, 11> Result;
  std::copy(Identifier.begin(), Identifier.end(), Result.begin());
  std::copy(AuthenticationCode.begin(), AuthenticationCode.end(), Result.begin() + 8);
  return Result;
}

// Copies at most 8 and 3 characters, so shorter strings fill only the first bytes.
TGIFApplicationRecord TGIFApplicationRecord::Make(const char* Identifier, const char* AuthenticationCode) {
  TGIFApplicationRecord R;
  std::memcpy(R.Identifier.data(), Identifier, std::min<std::size_t>(8, std::strlen(Identifier)));
  std::memcpy(R.AuthenticationCode.data(), AuthenticationCode,
              std::min<std::size_t>(3, std::strlen(AuthenticationCode)));
  return R;
}

// Only an 11-byte identifier block is accepted. Subclasses read the rest through LoadData.
void TGIFApplicationExtension::LoadFromReader(TGIFReader& Reader) {
  TGIFExtension::LoadFromReader(Reader);
  const std::uint8_t BlockSize = Reader.ReadU8();
  if (BlockSize != 11) RaiseGIFError(gifmsg::UnsupportedAppBlockSize);
  auto Bytes = Reader.ReadExact(11);
  std::memcpy(Identifier.Identifier.data(), Bytes.data(), 8);
  std::memcpy(Identifier.AuthenticationCode.data(), Bytes.data() + 8, 3);
  LoadData(Reader);
}

void TGIFApplicationExtension::SaveToStream(TStream& Stream) {
  TGIFExtension::SaveToStream(Stream);
  WriteByteTo(Stream, 11);
  const auto Bytes = Identifier.Bytes();
  Stream.WriteBuffer(Bytes.data(), 11);
  SaveData(Stream);
}

// A new loop extension is identified as NETSCAPE 2.0, and the ANIMEXTS entry maps to it too.
// Loading replaces Identifier with the bytes read.
TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFSubImage& SubImage) : TGIFApplicationExtension(SubImage) {
  Identifier = TGIFApplicationRecord::Make("NETSCAPE", "2.0");
}

// Each sub-block starts with an id whose low three bits choose the field: 1 reads a 16-bit loop
// count, 2 a 32-bit buffer size as two 16-bit halves. Other ids, and any bytes left over in a
// sub-block, are skipped. A 0 or negative length ends the loop. The sub-block 3, 1, 0, 0 sets
// Loops to 0.
void TGIFAppExtNSLoop::LoadData(TGIFReader& Reader) {
  int Length = Reader.ReadByte();
  while (Length > 0) {
    const std::uint8_t Id = Reader.ReadU8();
    std::size_t Left = static_cast<std::size_t>(Length) - 1;
    switch (Id & 7) {
      case 1:
        // A sub-block too short for its field raises an error.
        if (Left < 2) RaiseGIFError(gifmsg::InvalidData);
        Loops = Reader.ReadU16();
        Left -= 2;
        break;
      case 2:
        if (Left < 4) RaiseGIFError(gifmsg::InvalidData);
        BufferSize = static_cast<std::uint32_t>(Reader.ReadU16());
        BufferSize |= static_cast<std::uint32_t>(Reader.ReadU16()) << 16;
        Left -= 4;
        break;
      default:
        break;
    }
    Reader.Skip(Left);
    Length = Reader.ReadByte();
  }
}

// The loop sub-block always goes out, the buffer one only when BufferSize is nonzero, then the 0
// terminator. A loop count of 300 is written as 44, 1.
void TGIFAppExtNSLoop::SaveData(TStream& Stream) {
  const std::uint8_t LoopBlock[4] = {3, 1, static_cast<std::uint8_t>(Loops), static_cast<std::uint8_t>(Loops >> 8)};
  Stream.WriteBuffer(LoopBlock, 4);
  if (BufferSize != 0) {
    std::uint8_t BufferBlock[6] = {5, 2};
    PutLE(BufferBlock, 2, BufferSize, 4);
    Stream.WriteBuffer(BufferBlock, 6);
  }
  WriteByteTo(Stream, 0);
}

// Any block size is accepted. A size other than 11 keeps the bytes raw and clears Identifier.
void TGIFUnknownAppExtension::LoadFromReader(TGIFReader& Reader) {
  TGIFExtension::LoadFromReader(Reader);
  const std::uint8_t BlockSize = Reader.ReadU8();
  auto Bytes = Reader.ReadExact(BlockSize);
  OddBlockSize = BlockSize != 11;
  if (OddBlockSize) {
    OddIdentifier.assign(Bytes.begin(), Bytes.end());
    Identifier = {};
  } else {
    OddIdentifier.clear();
    std::memcpy(Identifier.Identifier.data(), Bytes.data(), 8);
    std::memcpy(Identifier.AuthenticationCode.data(), Bytes.data() + 8, 3);
  }
  LoadData(Reader);
}

// A block of 11 is saved like any application extension. Other sizes are written back with their
// own length and bytes.
void TGIFUnknownAppExtension::SaveToStream(TStream& Stream) {
  if (!OddBlockSize) {
    TGIFApplicationExtension::SaveToStream(Stream);
    return;
  }
  TGIFExtension::SaveToStream(Stream);
  WriteByteTo(Stream, static_cast<std::uint8_t>(OddIdentifier.size()));
  if (!OddIdentifier.empty()) Stream.WriteBuffer(OddIdentifier.data(), static_cast<std::int64_t>(OddIdentifier.size()));
  SaveData(Stream);
}

// The data sub-blocks are kept as read, so they can be written back unchanged. A 0 or negative
// length stops the reading.
void TGIFUnknownAppExtension::LoadData(TGIFReader& Reader) {
  Blocks.clear();
  for (int Length = Reader.ReadByte(); Length > 0; Length = Reader.ReadByte()) {
    auto Bytes = Reader.ReadExact(static_cast<std::size_t>(Length));
    Blocks.push_back({std::vector<std::uint8_t>(Bytes.begin(), Bytes.end())});
  }
}

// Each kept block goes out with its size byte, followed by the 0 terminator.
void TGIFUnknownAppExtension::SaveData(TStream& Stream) {
  for (const TGIFBlock& Block : Blocks) {
    WriteByteTo(Stream, static_cast<std::uint8_t>(Block.Size()));
    Stream.WriteBuffer(Block.Data.data(), Block.Size());
  }
  WriteByteTo(Stream, 0);
}
