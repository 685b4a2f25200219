/*
 * Reads, writes and edits the Escher drawing trees carried in BIFF records: the workbook's drawing
 * group and each sheet's drawing. Loading makes a root container from the first record's header,
 * then feeds it the bytes of the following MSODRAWINGGROUP or MSODRAWING records through a
 * TEscherReader. For a sheet, each OBJ or TXO record that a waiting client-data record asks for
 * goes to a client object made by TClientDataClasses. Saving and TotalSize both run the tree
 * through a TEscherWriter, so they agree on the byte count. Records are made with the caches from
 * Caches(), and the code reads those caches right after adding records, so pictures, anchors,
 * objects, the patriarch and the Dg record are found through them rather than by walking the tree.
 */
#include "UXlsEscher.h"

#include <algorithm>

#include "UEscherGraphToBSE.h"
#include "UTbrMessages.h"

namespace {

constexpr char ErrNoDrawingGroup[] = "DrawingGroup can't be nil";
constexpr char ErrIndexOutOfRange[] = "Index out of range";

// Bytes from the current position to the end; the readers use it as the limit of what a record
// chain may still claim.
std::int64_t StreamLeft(TStream& Stream) { return Stream.Size() - Stream.Position(); }

// The root's header, read from the start of the first record; the root must
// be a container the stream can hold. Some writers give a root of type
// Lenient version 0 where 15 marks a container: it is read (and written
// again) as a container, and loads when its children fill it.
std::unique_ptr<TEscherContainerRecord> CreateRoot(TEscherReader& Reader, const TEscherCaches& Caches,
                                                   std::uint16_t Lenient = 0) {
  // The header is read at the reader's start, offset 0 of the first record.
  TEscherRecordHeader H = Reader.ReadHeader();
  // Only the type given as Lenient is accepted this way; every other root must already carry the
  // container version.
  if (Lenient != 0 && H.Id == Lenient && H.Version() == 0)
    H = TEscherRecordHeader::Make(esc::ContainerVersion, H.Instance(), H.Id, H.Size);
  // A root whose declared size is larger than the bytes left in the stream could never be
  // completed, so it is refused before any loading.
  if (!H.IsContainer() || H.Size > Reader.Limit()) throw ETbrError(ErrLoadingEscher);
  std::unique_ptr<TEscherRecord> Root = CreateEscherRecord(H, nullptr, Caches);
  // The header was checked to be a container, and the cast relies on CreateEscherRecord making a
  // container record for it.
  return std::unique_ptr<TEscherContainerRecord>(static_cast<TEscherContainerRecord*>(Root.release()));
}

// Loads what the reader holds into the root; a load that stops with bytes
// left and nothing to wait for would never end.
void LoadSome(TEscherContainerRecord& Root, TEscherReader& Reader) {
  Root.Load(Reader);
  // Each of the three conditions keeps a legitimate stop: a whole tree, a client record to fetch,
  // or a reader that needs its next record.
  if (!Root.Loaded() && !Root.WaitingClientData() && !Reader.AtEnd()) throw ETbrError(ErrLoadingEscher);
}

// Goes on with the next BIFF record of the stream, which must be of class T.
template <class T>
void ContinueWith(TStream& Stream, std::unique_ptr<TBaseRecord>& Current, TEscherReader& Reader) {
  // The record is read from the stream position right after the one just used up.
  std::unique_ptr<TBaseRecord> Next = LoadNextRecord(Stream);
  if (!dynamic_cast<T*>(Next.get())) throw ETbrError(ErrExcelInvalid);
  // Assigning frees the previous continuation record only after its bytes have all been consumed.
  Current = std::move(Next);
  // The reader restarts at the new record with the bytes still left in the stream as its limit.
  Reader.Restart(Current.get(), StreamLeft(Stream));
}

// Writes a tree as BIFF records of BiffId, or only counts them without a
// stream; the result is the bytes.
std::int64_t WriteTree(const TEscherContainerRecord* Root, TStream* Stream, std::uint16_t BiffId) {
  // A drawing or group with no tree writes nothing and counts 0 bytes.
  if (!Root) return 0;
  TEscherWriter Writer(Stream, BiffId);
  Root->SaveToStream(Writer);
  // Total is read after Finish, so whatever Finish writes is part of the count.
  Writer.Finish();
  return Writer.Total();
}

// The client-data record at the end of the tree that waits for its object.
const TEscherClientDataRecord* WaitingRecord(const TEscherContainerRecord& Root) {
  // Walks down through the last child of each container, since a shape waiting for its client
  // record is the last thing loaded; an empty container ends the search with nullptr.
  const TEscherRecord* R = &Root;
  while (const auto* C = dynamic_cast<const TEscherContainerRecord*>(R)) {
    if (C->Count() == 0) return nullptr;
    R = C->Items(C->Count() - 1);
  }
  return dynamic_cast<const TEscherClientDataRecord*>(R);
}

// Each property takes 6 bytes, a 16-bit id and then a 32-bit value; three properties give 18
// bytes, the second id starting at offset 6.
std::vector<std::uint8_t> Properties(std::initializer_list<std::pair<std::uint16_t, std::uint32_t>> Props) {
  std::vector<std::uint8_t> Data(6 * Props.size());
  std::size_t Pos = 0;
  for (auto [Id, Value] : Props) {
    SetWord(Data, Pos, Id);
    SetLongWord(Data, Pos + 2, Value);
    Pos += 6;
  }
  return Data;
}

TEscherRecordHeader DataHeader(int Version, int Instance, std::uint16_t Type) {
  // The size is 0 here; only version, instance and type are chosen by the caller.
  return TEscherRecordHeader::Make(Version, Instance, Type, 0);
}

TEscherRecordHeader ContainerHeader(std::uint16_t Type) {
  return TEscherRecordHeader::Make(esc::ContainerVersion, 0, Type, 0);
}

}  // namespace

void RegisterXlsEscherRecordClasses(TRecordClassTable& Table) {
  Table.Register<TDrawingGroupRecord>(xlr::MSODRAWINGGROUP);
  Table.Register<TDrawingRecord>(xlr::MSODRAWING);
}

// ---------------------------------------------------------------- drawing group

TDrawingGroup::~TDrawingGroup() { FRoot.reset(); }

// The cache is reset together with the root, since it points into the tree.
void TDrawingGroup::Clear() {
  FRoot.reset();
  FCache = {};
}

void TDrawingGroup::LoadFromStream(TStream& DataStream, const TBaseRecord& First) {
  // A group that already has a tree is not loaded again.
  if (FRoot) throw ETbrError(ErrExcelInvalid);
  try {
    TEscherReader Reader(&First, 0, StreamLeft(DataStream));
    FRoot = CreateRoot(Reader, {&FCache, nullptr});
    std::unique_ptr<TBaseRecord> Current;
    // Loops until the root reports it is whole, taking one record's bytes per pass.
    while (!FRoot->Loaded()) {
      // Group trees hold no shapes with client records, so a wait for one means the data is
      // malformed.
      if (FRoot->WaitingClientData()) throw ETbrError(ErrLoadingEscher);
      // Only when the current record's bytes are used up is the next MSODRAWINGGROUP record read.
      if (Reader.AtEnd()) ContinueWith<TDrawingGroupRecord>(DataStream, Current, Reader);
      LoadSome(*FRoot, Reader);
    }
  } catch (...) {
    // Clears the half-built tree so a failed load leaves the group empty, then passes the error
    // on.
    Clear();
    throw;
  }
}

void TDrawingGroup::SaveToStream(TStream& Stream) const { WriteTree(FRoot.get(), &Stream, xlr::MSODRAWINGGROUP); }

std::int64_t TDrawingGroup::TotalSize() const { return WriteTree(FRoot.get(), nullptr, xlr::MSODRAWINGGROUP); }

void TDrawingGroup::EnsurePresent() {
  const TEscherCaches C{&FCache, nullptr};
  // The Dgg and BStore cache tests below depend on the records registering themselves in FCache as
  // they are made.
  if (!FRoot) FRoot = NewEscherRecord<TEscherContainerRecord>(ContainerHeader(esc::DggContainer), nullptr, C);
  if (!FCache.Dgg) {
    // Largest shape id, id clusters + 1, shapes saved, drawings saved.
    std::vector<std::uint8_t> Dgg(16, 0);
    SetLongWord(Dgg, 0, 1024);
    SetLongWord(Dgg, 4, 1);
    // The drawing-group data is inserted first, ahead of anything a loaded tree already holds.
    FRoot->InsertChild(0, NewEscherRecord<TEscherDggRecord>(DataHeader(0, 0, esc::Dgg), std::move(Dgg), nullptr, C));
  }
  if (!FCache.BStore) {
    // The picture store goes directly after the drawing-group data, wherever that is.
    int At = FRoot->IndexOf(FCache.Dgg) + 1;
    FRoot->InsertChild(static_cast<std::size_t>(At), NewEscherRecord<TEscherBStoreRecord>(
                                                          ContainerHeader(esc::BStoreContainer), nullptr, C));
  }
  // The default properties and the split-menu colours are appended at the end when absent.
  if (!FRoot->FindRec(esc::OPT))
    FRoot->AddChild(NewEscherRecord<TEscherOPTRecord>(
        DataHeader(3, 3, esc::OPT), Properties({{0x00BF, 0x00080008}, {0x0181, 0x08000041}, {0x01C0, 0x08000040}}),
        nullptr, C));
  if (!FRoot->FindRec(esc::SplitMenuColors)) {
    std::vector<std::uint8_t> Colors(16);
    const std::uint32_t Values[] = {0x0800000D, 0x0800000C, 0x08000017, 0x100000F7};
    for (int i = 0; i < 4; ++i) SetLongWord(Colors, 4 * i, Values[i]);
    FRoot->AddChild(
        NewEscherRecord<TEscherSplitMenuRecord>(DataHeader(0, 4, esc::SplitMenuColors), std::move(Colors), nullptr, C));
  }
}

void TDrawingGroup::AddDrawing() {
  EnsurePresent();
  // EnsurePresent runs first so that FCache.Dgg exists to count the drawing.
  FCache.Dgg->AddDrawing();
}

// ---------------------------------------------------------------- drawing

TDrawing::TDrawing(TDrawingGroup* Group, const TClientDataClasses& Classes) : FGroup(Group), FClasses(&Classes) {
  // A null group is refused at once, because every picture and shape operation reaches into the
  // group.
  if (!Group) throw ETbrError(ErrNoDrawingGroup);
}

TDrawing::~TDrawing() { Clear(); }

void TDrawing::Clear() {
  // Destroying stays true while the tree is freed and the caches emptied, and is false again once
  // the drawing is empty.
  FCache.Destroying = true;
  FRoot.reset();
  FCache.Anchor.Clear();
  FCache.Shape.Clear();
  FCache.Obj.Clear();
  FCache.Blip.Clear();
  FCache.Dg = nullptr;
  FCache.Solver = nullptr;
  FCache.Patriarch = nullptr;
  FCache.MaxObjId = 0;
  FCache.Destroying = false;
}

void TDrawing::LoadFromStream(TStream& DataStream, const TBaseRecord& First, TSST* SST) {
  if (FRoot) throw ETbrError(ErrExcelInvalid);
  // With no tree yet, this only empties caches left over from earlier use.
  Clear();
  try {
    TEscherReader Reader(&First, 0, StreamLeft(DataStream));
    // A root of type DgContainer with version 0 is read as a container.
    FRoot = CreateRoot(Reader, Caches(), esc::DgContainer);
    // The MSODRAWING record being read when it is not the caller's.
    std::unique_ptr<TBaseRecord> Current;
    // A root can be whole yet still waiting for the client record of its last shape, so both
    // conditions keep the loop going.
    while (!FRoot->Loaded() || FRoot->WaitingClientData()) {
      if (!FRoot->WaitingClientData()) {
        if (Reader.AtEnd()) ContinueWith<TDrawingRecord>(DataStream, Current, Reader);
        LoadSome(*FRoot, Reader);
        continue;
      }
      // A shape waits for its OBJ or TXO record, which must come next.
      if (!Reader.AtEnd()) throw ETbrError(ErrExcelInvalid);
      const TEscherClientDataRecord* Waiting = WaitingRecord(*FRoot);
      std::unique_ptr<TBaseRecord> Next = LoadNextRecord(DataStream);
      // No waiting record, or a record id other than the one the waiting record asks for, makes
      // the file invalid.
      if (!Waiting || Next->Id() != Waiting->ClientRecordId()) throw ETbrError(ErrExcelInvalid);
      std::unique_ptr<TDrawingClientData> Object = FClasses->Create(Next->Id());
      // A record id with no registered client class is refused as well.
      if (!Object) throw ETbrError(ErrExcelInvalid);
      Object->LoadFromStream(DataStream, std::move(Next), SST);
      // Remaining is taken before Object is moved into the tree; moving the unique_ptr leaves the
      // object itself in place.
      const TBaseRecord* Remaining = Object->RemainingRecord();
      FRoot->AssignClientData(std::move(Object));
      if (Remaining) {
        // The drawing goes on in the records the object left.
        Reader.Restart(Remaining, StreamLeft(DataStream));
        LoadSome(*FRoot, Reader);
      }
    }
  } catch (...) {
    // A failed load leaves the drawing empty rather than half-read.
    Clear();
    throw;
  }
}

void TDrawing::SaveToStream(TStream& Stream) const { WriteTree(FRoot.get(), &Stream, xlr::MSODRAWING); }

std::int64_t TDrawing::TotalSize() const { return WriteTree(FRoot.get(), nullptr, xlr::MSODRAWING); }

// ---------------------------------------------------------------- pictures

TEscherOPTRecord* TDrawing::PictureProperties(std::size_t Index) const {
  // The Blip cache lists the pictures' property records in load or add order, so Index maps
  // straight onto it.
  if (Index >= FCache.Blip.Count()) throw ETbrError(ErrIndexOutOfRange);
  return FCache.Blip.Items(Index);
}

namespace {

TEscherSpContainerRecord* ShapeOf(const TEscherRecord* Record) {
  // The shape is the record's parent; a null record or a parent of any other kind gives nullptr.
  return Record ? dynamic_cast<TEscherSpContainerRecord*>(Record->Parent()) : nullptr;
}

}  // namespace

TClientAnchor TDrawing::GetAnchor(std::size_t Index) const {
  TEscherSpContainerRecord* Shape = ShapeOf(PictureProperties(Index));
  TEscherClientAnchorRecord* Anchor = Shape ? Shape->ClientAnchor() : nullptr;
  // A picture with no shape or no anchor reads as a default anchor rather than failing.
  return Anchor ? Anchor->GetAnchor() : TClientAnchor{};
}

void TDrawing::SetAnchor(std::size_t Index, const TClientAnchor& Anchor) {
  TEscherSpContainerRecord* Shape = ShapeOf(PictureProperties(Index));
  TEscherClientAnchorRecord* Record = Shape ? Shape->ClientAnchor() : nullptr;
  // Unlike GetAnchor, setting an anchor on a picture that has none fails.
  if (!Record) throw ETbrError(ErrEscherProcessing);
  Record->SetAnchor(Anchor);
}

void TDrawing::SaveImageToStream(std::size_t Index, TStream& Stream, TXlsImgTypes& Kind) const {
  PictureProperties(Index)->Picture()->SaveGraphicToStream(Stream, Kind);
}

std::u16string TDrawing::ImageName(std::size_t Index) const { return PictureProperties(Index)->ShapeName(); }

void TDrawing::DeleteImage(std::size_t Index) {
  TEscherOPTRecord* Props = PictureProperties(Index);
  TEscherSpContainerRecord* Shape = ShapeOf(Props);
  TEscherContainerRecord* Owner = Shape ? Shape->Parent() : nullptr;
  if (!Owner) throw ETbrError(ErrEscherProcessing);
  // The picture references are released before the shape is removed, so the store entries lose
  // this shape's hold.
  Props->ReleasePictures();
  Owner->DeleteChild(static_cast<std::size_t>(Owner->IndexOf(Shape)));
}

namespace {

// What an empty picture becomes: a device-independent bitmap of one white
// pixel (1 bit per pixel, 2,834 pixels per metre, white and black).
std::vector<std::uint8_t> BlankBitmap() {
  // The 40-byte header is followed by two 4-byte palette entries, the first set to white at
  // offsets 40 to 42, then a zeroed pixel row, so the one pixel uses palette entry 0.
  std::vector<std::uint8_t> Dib(54, 0);
  SetLongWord(Dib, 0, 40);
  SetLongWord(Dib, 4, 1);
  SetLongWord(Dib, 8, 1);
  SetWord(Dib, 12, 1);
  SetWord(Dib, 14, 1);
  SetLongWord(Dib, 24, 2834);
  SetLongWord(Dib, 28, 2834);
  Dib[40] = Dib[41] = Dib[42] = 0xFF;
  return Dib;
}

}  // namespace

TEscherBSERecord* TDrawing::StoreEntry(TConstBytes Picture, TXlsImgTypes Kind) {
  // The group's picture store must exist before an entry can be added to it.
  FGroup->EnsurePresent();
  // Blank lives until the end of the method because Picture is only a view onto it.
  std::vector<std::uint8_t> Blank;
  if (Picture.empty()) {
    Blank = BlankBitmap();
    Picture = Blank;
    Kind = xli_Bmp;
  }
  TEscherBStoreRecord* Store = FGroup->Cache().BStore;
  TEscherBSERecord* Entry = Store->AddEntry(ConvertGraphicToBSE(Picture, Kind, FGroup->Cache()));
  // The caller receives this extra reference and must either release it or hand it on.
  Entry->AddRef();
  return Entry;
}

std::size_t TDrawing::AddImage(TConstBytes Picture, TXlsImgTypes Kind, const TClientAnchor& Anchor, int AnchorKind,
                               std::u16string_view Name) {
  // Names longer than 0x7FFF characters are refused before anything changes.
  if (Name.size() > 0x7FFF) TbrRaise(ErrTooManyEntries, Name.size(), 0x7FFF);
  std::unique_ptr<TDrawingClientData> Object = FClasses->NewPictureObject();
  // The client object is made first, so a missing picture class fails before a store entry is
  // taken.
  if (!Object) throw ETbrError(ErrEscherProcessing);
  EnsureRoot();
  TEscherBSERecord* Entry = StoreEntry(Picture, Kind);
  TEscherSpContainerRecord* Shape = nullptr;
  try {
    Shape = NewShape(0x4B, 0xA00);
    const TEscherCaches C = Caches();
    // The store index is 1-based here, so the entry at index 0 is written as 1.
    std::vector<std::uint8_t> Props = Properties({{0x4104, static_cast<std::uint32_t>(
                                                               FGroup->Cache().BStore->IndexOf(Entry) + 1)},
                                                  {0xC105, static_cast<std::uint32_t>(Name.size() * 2 + 2)},
                                                  {0x01BF, 0x10000},
                                                  {0x03BF, 0x80000}});
    // Each character is appended low byte first, and the next line adds the terminator.
    for (char16_t Ch : Name) Props.insert(Props.end(), {static_cast<std::uint8_t>(Ch), static_cast<std::uint8_t>(Ch >> 8)});
    Props.insert(Props.end(), {0, 0});
    auto Opt = NewEscherRecord<TEscherOPTRecord>(DataHeader(3, 4, esc::OPT), std::move(Props), nullptr, C);
    TEscherOPTRecord* OptRecord = Opt.get();
    Shape->AddChild(std::move(Opt));
    // AfterLoad runs only after the record is inside the shape, so the picture it registers has
    // its shape for GetAnchor and DeleteImage.
    OptRecord->AfterLoad();  // takes its picture entry and joins the pictures
    static constexpr std::uint16_t Flags[] = {0, 2, 3};
    TClientAnchor A = Anchor;
    // AnchorKind is clamped to 0..2 and mapped to the flag, so 1 gives flag 2 and 7 gives flag 3.
    A.Flag = Flags[std::clamp(AnchorKind, 0, 2)];
    auto AnchorRecord = NewEscherRecord<TEscherClientAnchorRecord>(
        DataHeader(0, 0, esc::ClientAnchor), std::vector<std::uint8_t>(ClientAnchorSize), nullptr, C);
    AnchorRecord->SetAnchor(A);
    Shape->AddChild(std::move(AnchorRecord));
    // The new id comes from MaxObjId, the drawing's running object-id counter.
    Object->AssignNewId(FCache.MaxObjId);
    auto Data = NewEscherRecord<TEscherClientDataRecord>(DataHeader(0, 0, esc::ClientData),
                                                         std::vector<std::uint8_t>(), nullptr, C);
    Data->AssignClientData(std::move(Object));
    Shape->AddChild(std::move(Data));
  } catch (...) {
    // Leave no half-made shape behind.
    if (Shape) {
      TEscherOPTRecord* Props = Shape->OPT();
      // Once the properties record holds picture references, releasing them also drops the store
      // entry; before that, the reference from StoreEntry is released directly.
      if (Props && Props->PictureReferences() > 0)
        Props->ReleasePictures();
      else
        Entry->Release();
      // The half-made shape is removed from the patriarch that NewShape put it under.
      Shape->Parent()->DeleteChild(static_cast<std::size_t>(Shape->Parent()->IndexOf(Shape)));
    } else {
      Entry->Release();
    }
    throw;
  }
  // The new picture is the last one in the Blip cache.
  return FCache.Blip.Count() - 1;
}

void TDrawing::AssignImage(std::size_t Index, TConstBytes Picture, TXlsImgTypes Kind) {
  TEscherOPTRecord* Props = PictureProperties(Index);
  // Called only for its check, so that a bad target fails before a new store entry is made.
  Props->Picture();  // exactly one picture to replace
  TEscherBSERecord* Entry = StoreEntry(Picture, Kind);
  Props->ReplacePicture(Entry);
  Entry->Release();  // ReplacePicture took its own reference
}

// ---------------------------------------------------------------- shapes

void TDrawing::EnsureRoot() {
  // A drawing that already has a tree is left as it is.
  if (FRoot) return;
  // The group counts this drawing before its id is read below.
  FGroup->AddDrawing();
  const TEscherCaches C = Caches();
  auto Root = NewEscherRecord<TEscherContainerRecord>(ContainerHeader(esc::DgContainer), nullptr, C);
  std::vector<std::uint8_t> Dg(8, 0);
  SetLongWord(Dg, 4, 1025);
  // The drawing id is read after AddDrawing has run.
  int DrawingId = static_cast<int>(FGroup->Cache().Dgg->DrawingsSaved());
  Root->AddChild(NewEscherRecord<TEscherDgRecord>(DataHeader(0, DrawingId, esc::Dg), std::move(Dg), nullptr, C));
  auto Patriarch = NewEscherRecord<TEscherSpgrContainerRecord>(ContainerHeader(esc::SpgrContainer), nullptr, C);
  auto GroupShape = NewEscherRecord<TEscherSpContainerRecord>(ContainerHeader(esc::SpContainer), nullptr, C);
  GroupShape->AddChild(NewEscherRecord<TEscherDataRecord>(DataHeader(1, 0, esc::Spgr), std::vector<std::uint8_t>(16, 0),
                                                      nullptr, C));
  std::vector<std::uint8_t> Sp(8, 0);
  // FCache.Dg is used right after the Dg record was added, so that record has already set it.
  SetLongWord(Sp, 0, FCache.Dg->NewShapeId());
  SetLongWord(Sp, 4, 5);
  GroupShape->AddChild(NewEscherRecord<TEscherSPRecord>(DataHeader(2, 0, esc::Sp), std::move(Sp), nullptr, C));
  Patriarch->AddChild(std::move(GroupShape));
  Root->AddChild(std::move(Patriarch));
  // The tree becomes the drawing's root only when it is complete, so a failure above leaves FRoot
  // null.
  FRoot = std::move(Root);
}

TEscherSpContainerRecord* TDrawing::NewShape(int ShapeInstance, std::uint32_t Flags) {
  EnsureRoot();
  // A loaded drawing may lack a patriarch or drawing data, and new shapes cannot be placed without
  // them.
  if (!FCache.Patriarch || !FCache.Dg) throw ETbrError(ErrEscherProcessing);
  const TEscherCaches C = Caches();
  auto Shape = NewEscherRecord<TEscherSpContainerRecord>(ContainerHeader(esc::SpContainer), nullptr, C);
  std::vector<std::uint8_t> Sp(8, 0);
  SetLongWord(Sp, 0, FCache.Dg->NewShapeId());
  SetLongWord(Sp, 4, Flags);
  Shape->AddChild(NewEscherRecord<TEscherSPRecord>(DataHeader(2, ShapeInstance, esc::Sp), std::move(Sp), nullptr, C));
  TEscherSpContainerRecord* Result = Shape.get();
  FCache.Patriarch->AddChild(std::move(Shape));
  // The returned pointer belongs to the tree, which now owns the shape.
  return Result;
}

TEscherSpContainerRecord* TDrawing::FindObjShape(int ObjId) const {
  // An unknown id finds no record, and ShapeOf turns that into nullptr.
  TEscherClientDataRecord* Obj = FCache.Obj.Find(ObjId);
  return ShapeOf(Obj);
}

std::u16string TDrawing::ObjText(int ObjId) const {
  TEscherSpContainerRecord* Shape = FindObjShape(ObjId);
  auto* Box = Shape ? dynamic_cast<TEscherClientTextBoxRecord*>(Shape->FindRec(esc::ClientTextbox)) : nullptr;
  return Box ? Box->GetText() : std::u16string();
}

void TDrawing::SetObjText(int ObjId, std::u16string_view Text) {
  TEscherSpContainerRecord* Shape = FindObjShape(ObjId);
  auto* Box = Shape ? dynamic_cast<TEscherClientTextBoxRecord*>(Shape->FindRec(esc::ClientTextbox)) : nullptr;
  if (!Box) throw ETbrError(ErrLoadingEscher);
  Box->SetText(Text);
}

int TDrawing::AddNewComment(int Row, int Col, std::u16string_view Text) {
  // Rows must lie in 0..65535 and columns in 0..255.
  if (Row < 0 || Row > 0xFFFF) TbrRaise(ErrInvalidRow, Row);
  if (Col < 0 || Col > 0xFF) TbrRaise(ErrInvalidColumn, Col);
  std::unique_ptr<TDrawingClientData> Note = FClasses->NewNoteObject();
  std::unique_ptr<TDrawingClientData> Box = FClasses->NewTextObject(Text);
  // Both client objects are made before any shape exists, so a missing class changes nothing.
  if (!Note || !Box) throw ETbrError(ErrEscherProcessing);
  TEscherSpContainerRecord* Shape = NewShape(0xCA, 0xA00);
  const TEscherCaches C = Caches();
  Shape->AddChild(NewEscherRecord<TEscherOPTRecord>(
      DataHeader(3, 9, esc::OPT),
      Properties({{0x0080, 0},
                  {0x00BF, 0x00080008},
                  {0x0158, 0},
                  {0x0181, 0x08000050},
                  {0x0183, 0x08000050},
                  {0x01BF, 0x00110010},
                  {0x0201, 0},
                  {0x023F, 0x00030003},
                  {0x03BF, 0x000A0002}}),
      nullptr, C));
  // To the right of the cell, from the row above to three rows below.
  int Top = std::max(Row - 1, 0);
  // For Row 10, Col 2: Top is 9, and the anchor spans columns 3 to 5 and rows 9 to 13; Row 0 gives
  // rows 0 to 4, and Col 254 clamps both columns to 255.
  TClientAnchor A{3,
                  static_cast<std::uint16_t>(std::min(Col + 1, 0xFF)), 0xF0, static_cast<std::uint16_t>(Top), 0x69,
                  static_cast<std::uint16_t>(std::min(Col + 3, 0xFF)), 0xF0,
                  static_cast<std::uint16_t>(std::min(Top + 4, 0xFFFF)), 0xC4};
  auto Anchor = NewEscherRecord<TEscherClientAnchorRecord>(DataHeader(0, 0, esc::ClientAnchor),
                                                           std::vector<std::uint8_t>(ClientAnchorSize), nullptr, C);
  Anchor->SetAnchor(A);
  Shape->AddChild(std::move(Anchor));
  Note->AssignNewId(FCache.MaxObjId);
  // The id is read before Note is moved into the client-data record.
  int Id = Note->GetId();
  auto Data = NewEscherRecord<TEscherClientDataRecord>(DataHeader(0, 0, esc::ClientData), std::vector<std::uint8_t>(),
                                                       nullptr, C);
  Data->AssignClientData(std::move(Note));
  Shape->AddChild(std::move(Data));
  auto TextBox = NewEscherRecord<TEscherClientTextBoxRecord>(DataHeader(0, 0, esc::ClientTextbox),
                                                             std::vector<std::uint8_t>(), nullptr, C);
  TextBox->AssignClientData(std::move(Box));
  Shape->AddChild(std::move(TextBox));
  return Id;
}

void TDrawing::DeleteObject(int ObjId) {
  TEscherSpContainerRecord* Shape = FindObjShape(ObjId);
  TEscherContainerRecord* Owner = Shape ? Shape->Parent() : nullptr;
  // A missing shape, a shape without an owner or a shape its owner does not list all end as -1.
  int Index = Owner ? Owner->IndexOf(Shape) : -1;
  if (Index < 0) throw ETbrError(ErrLoadingEscher);
  if (TEscherOPTRecord* Props = Shape->OPT()) Props->ReleasePictures();
  Owner->DeleteChild(static_cast<std::size_t>(Index));
}

int TDrawing::CopyObject(int ObjId, int RowOffset, int ColOffset) {
  TEscherSpContainerRecord* Shape = FindObjShape(ObjId);
  TEscherContainerRecord* Owner = Shape ? Shape->Parent() : nullptr;
  if (!Owner || !FCache.Dg) throw ETbrError(ErrLoadingEscher);
  // The source's copy state is cleared straight after copying, as CopyFrom also does.
  std::unique_ptr<TEscherRecord> Copy = Shape->CopyTo(nullptr, Caches());
  Shape->ClearCopiedTo();
  auto* NewShape = static_cast<TEscherSpContainerRecord*>(Copy.get());
  TEscherClientDataRecord* Data = NewShape->ClientData();
  // If the copy has no client object, the error frees the copy, which was never added to the tree.
  if (!Data || !Data->ClientData()) throw ETbrError(ErrLoadingEscher);
  // The copy gets a fresh object id and a fresh shape id, so it never shares either with its
  // source.
  Data->ClientData()->AssignNewId(FCache.MaxObjId);
  if (TEscherSPRecord* Sp = NewShape->SP()) Sp->SetShapeId(FCache.Dg->NewShapeId());
  NewShape->ArrangeCopyRowsAndCols(RowOffset, ColOffset);
  int NewId = Data->ObjId();
  // The copy joins the same container as the original; its id was read before the move.
  Owner->AddChild(std::move(Copy));
  return NewId;
}

void TDrawing::OffsetObject(int ObjId, int RowOffset, int ColOffset) {
  TEscherSpContainerRecord* Shape = FindObjShape(ObjId);
  if (!Shape) throw ETbrError(ErrLoadingEscher);
  if (TEscherClientAnchorRecord* Anchor = Shape->ClientAnchor()) Anchor->ArrangeCopyRowsAndCols(RowOffset, ColOffset);
}

// ---------------------------------------------------------------- whole drawing

void TDrawing::CopyFrom(const TDrawing& Source) {
  // Copying a drawing onto itself changes nothing.
  if (&Source == this) return;
  Clear();
  // An empty source leaves this drawing cleared and empty.
  if (!Source.FRoot) return;
  try {
    std::unique_ptr<TEscherRecord> Copy = Source.FRoot->CopyTo(nullptr, Caches());
    Source.FRoot->ClearCopiedTo();
    FRoot.reset(static_cast<TEscherContainerRecord*>(Copy.release()));
    // The object-id counter is copied so later new objects cannot reuse the ids the copied shapes
    // carry.
    FCache.MaxObjId = Source.FCache.MaxObjId;
  } catch (...) {
    // On failure the source's copy state is still cleared, and this drawing is left empty.
    Source.FRoot->ClearCopiedTo();
    Clear();
    throw;
  }
}

void TDrawing::ArrangeInsertRowsAndCols(int InsRowPos, int InsRowCount, int InsColPos, int InsColCount,
                                        const TSheetInfo& SheetInfo) {
  // A drawing without a tree has no anchors to move.
  if (FRoot) FRoot->ArrangeInsertRowsAndCols(InsRowPos, InsRowCount, InsColPos, InsColCount, SheetInfo);
}

void TDrawing::ArrangeCopyRowsAndCols(int RowOffset, int ColOffset) {
  if (FRoot) FRoot->ArrangeCopyRowsAndCols(RowOffset, ColOffset);
}

void TDrawing::DeleteRowsAndCols(int Row, int RowCount, int Col, int ColCount, const TSheetInfo& SheetInfo) {
  // Shapes are removed only when the change is on this drawing's own sheet and that sheet index is
  // valid.
  if (!FRoot || SheetInfo.InsSheet < 0 || SheetInfo.InsSheet != SheetInfo.FormulaSheet) return;
  // The shapes anchored wholly inside the deleted rows or columns.
  std::vector<TEscherSpContainerRecord*> Gone;
  for (std::size_t i = 0; i < FCache.Anchor.Count(); ++i) {
    TClientAnchor A = FCache.Anchor.Items(i)->GetAnchor();
    // Row 5 with RowCount 2 catches anchors that lie wholly in rows 5 and 6: Row1 at least 5 and
    // Row2 below 7.
    bool InRows = RowCount > 0 && A.Row1 >= Row && A.Row2 < Row + RowCount;
    bool InCols = ColCount > 0 && A.Col1 >= Col && A.Col2 < Col + ColCount;
    if (InRows || InCols)
      if (TEscherSpContainerRecord* Shape = ShapeOf(FCache.Anchor.Items(i))) Gone.push_back(Shape);
  }
  // The shapes are collected first and removed afterwards, so the walk over FCache.Anchor is not
  // disturbed by the removals.
  for (TEscherSpContainerRecord* Shape : Gone) {
    TEscherContainerRecord* Owner = Shape->Parent();
    int Index = Owner ? Owner->IndexOf(Shape) : -1;
    if (Index < 0) continue;
    if (TEscherOPTRecord* Props = Shape->OPT()) Props->ReleasePictures();
    Owner->DeleteChild(static_cast<std::size_t>(Index));
  }
  // The remaining anchors move as for an insertion with negative counts.
  FRoot->ArrangeInsertRowsAndCols(Row, -RowCount, Col, -ColCount, SheetInfo);
}
