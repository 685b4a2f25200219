/*
 * Reads, holds, edits and writes a tree of Escher drawing records carried in BIFF records.
 * TEscherReader walks a record and its continue records as one byte run; CreateEscherRecord picks
 * a class for each header, and containers load their children piece by piece, possibly over
 * several calls. Records enter the caches of the drawing group (Group()) or of a drawing (Dwg())
 * in AfterCreate and leave them in their destructors, which keeps lookups of shapes, anchors,
 * picture properties and rules current. Containers keep every ancestor's size in step when
 * children come or go. TEscherWriter cuts output into BIFF records, and WriteBlipPicture turns a
 * stored picture entry back into a picture file.
 */
#include "UEscherRecords.h"

#include <algorithm>
#include <cstring>

#include "LEReader.h"
#include "UTbrMessages.h"
#include "pngzlib.h"

namespace {

[[noreturn]] void LoadError() { throw ETbrError(ErrLoadingEscher); }
[[noreturn]] void ProcessError() { throw ETbrError(ErrEscherProcessing); }

// The bytes a chain holds from a position on.
std::int64_t ChainLeft(const TBaseRecord* Record, std::size_t Position) {
  if (!Record) return 0;
  std::int64_t Left = static_cast<std::int64_t>(Record->DataSize() - Position);
  for (const TBaseRecord* Link = Record->Continue(); Link; Link = Link->Continue())
    Left += static_cast<std::int64_t>(Link->DataSize());
  return Left;
}

}  // namespace

// ---------------------------------------------------------------- reader

TEscherReader::TEscherReader(const TBaseRecord* Record, std::size_t Position, std::int64_t StreamLeft)
    : FRecord(Record), FPosition(Position), FStreamLeft(std::max<std::int64_t>(StreamLeft, 0)) {
  // Position may equal the record's data size, which means the reader starts at its end; a
  // negative StreamLeft is taken as 0.
  if (!Record || Position > Record->DataSize()) throw ETbrError(ErrExcelInvalid);
}

void TEscherReader::Restart(const TBaseRecord* Record, std::int64_t StreamLeft) {
  if (!Record) throw ETbrError(ErrExcelInvalid);
  FRecord = Record;
  FPosition = 0;
  FStreamLeft = std::max<std::int64_t>(StreamLeft, 0);
}

bool TEscherReader::AtEnd() {
  // Moves on through used-up records, empty continue records included, so the answer is true only
  // when the last record of the chain is used up; FRecord and FPosition change as a side effect.
  while (FPosition >= FRecord->DataSize() && FRecord->Continue()) {
    FRecord = FRecord->Continue();
    FPosition = 0;
  }
  return FPosition >= FRecord->DataSize();
}

std::int64_t TEscherReader::Available() const { return ChainLeft(FRecord, FPosition); }

// Copies across record boundaries and falls short of Max only at the chain's end. Example: 2 bytes
// left in a record followed by a 20-byte continue, Max 5, gives 2 bytes from the first and 3 from
// the continue.
std::size_t TEscherReader::ReadSome(std::uint8_t* Dest, std::size_t Max) {
  std::size_t Done = 0;
  while (Done < Max && !AtEnd()) {
    std::size_t Take = std::min(Max - Done, FRecord->DataSize() - FPosition);
    std::memcpy(Dest + Done, FRecord->Data().data() + FPosition, Take);
    FPosition += Take;
    Done += Take;
  }
  return Done;
}

void TEscherReader::Read(void* Dest, std::size_t Count) {
  // All of Count or a load error: a short read never passes silently.
  if (ReadSome(static_cast<std::uint8_t*>(Dest), Count) != Count) LoadError();
}

TEscherRecordHeader TEscherReader::ReadHeader() {
  std::uint8_t Bytes[EscherHeaderSize];
  Read(Bytes, sizeof Bytes);
  // The little-endian header: the Pre word at 0, the Id at 2, the data size at 4.
  return {GetWord(Bytes, 0), GetWord(Bytes, 2), GetLongWord(Bytes, 4)};
}

// ---------------------------------------------------------------- writer

void TEscherWriter::Write(const void* Data, std::size_t Count) {
  const auto* Bytes = static_cast<const std::uint8_t*>(Data);
  while (Count > 0) {
    // Each pending chunk fills up to MaxRecordDataWrite bytes and is then flushed as one BIFF
    // record, so long Escher data spans several records.
    std::size_t Take = std::min(Count, MaxRecordDataWrite - FPendingCount);
    // Without a stream the bytes are not kept, but the counts still run, so a pass with no stream
    // measures what a real write would produce.
    if (FStream) FPending.insert(FPending.end(), Bytes, Bytes + Take);
    FPendingCount += Take;
    Bytes += Take;
    Count -= Take;
    if (FPendingCount == MaxRecordDataWrite) Flush();
  }
}

void TEscherWriter::WriteHeader(const TEscherRecordHeader& Header) {
  std::uint8_t Bytes[EscherHeaderSize];
  SetWord(Bytes, 0, Header.Pre);
  SetWord(Bytes, 2, Header.Id);
  SetLongWord(Bytes, 4, Header.Size);
  Write(Bytes, sizeof Bytes);
}

// Nothing pending writes nothing, so calling it twice is harmless.
void TEscherWriter::Flush() {
  if (FPendingCount == 0) return;
  if (FStream) {
    std::uint8_t Head[4];
    SetWord(Head, 0, FBiffId);
    SetWord(Head, 2, static_cast<std::uint16_t>(FPendingCount));
    WriteRecordBytes(*FStream, Head, 4);
    WriteRecordBytes(*FStream, FPending.data(), static_cast<std::int64_t>(FPending.size()));
    FPending.clear();
  }
  // The total counts the 4-byte BIFF head too. Example: 100 pending bytes add 104.
  FTotal += 4 + static_cast<std::int64_t>(FPendingCount);
  FPendingCount = 0;
}

void TEscherWriter::WriteClientData(const TBaseClientData& Data) {
  // Pending Escher bytes go out first so the client data's own records follow them in the stream's
  // order.
  Flush();
  if (FStream) Data.SaveToStream(*FStream);
  FTotal += Data.TotalSize();
}

// Needed at the end of writing: the last partial chunk is only written by a flush.
void TEscherWriter::Finish() { Flush(); }

// ---------------------------------------------------------------- caches

template <class T>
T* TEscherRecordCache<T>::Items(std::size_t Index) const {
  // An index past the list is an internal error, never undefined access.
  if (Index >= FList.size()) throw ETbrError(ErrInternal);
  return FList[Index];
}

template <class T>
void TEscherRecordCache<T>::Remove(const T* Record) noexcept {
  // Records tend to go in the reverse order of their coming.
  for (std::size_t i = FList.size(); i-- > 0;)
    if (FList[i] == Record) {
      // Only the last matching entry goes; a record not listed changes nothing.
      FList.erase(FList.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

template <class T>
int TEscherRecordCache<T>::IndexOf(const T* Record) const {
  auto It = std::find(FList.begin(), FList.end(), Record);
  return It == FList.end() ? -1 : static_cast<int>(It - FList.begin());
}

// The template's members are defined only in this file, so these instantiations are the record
// types that can use them.
template class TEscherRecordCache<TEscherClientAnchorRecord>;
template class TEscherRecordCache<TEscherSPRecord>;
template class TEscherRecordCache<TEscherClientDataRecord>;
template class TEscherRecordCache<TEscherOPTRecord>;
template class TEscherRecordCache<TRuleRecord>;

TEscherSPRecord* TEscherShapeCache::Find(std::uint32_t ShapeId) {
  auto Key = [](const TEscherSPRecord* R) { return R->ShapeId(); };
  if (!FSorted) {
    // The list is sorted by shape id only when FSorted is not set; stable sorting keeps equal ids
    // in their order, so a duplicate id finds the one listed first.
    std::stable_sort(FList.begin(), FList.end(), [&](auto* A, auto* B) { return Key(A) < Key(B); });
    FSorted = true;
  }
  // Binary search over the sorted list; an id not present gives null.
  auto It = std::lower_bound(FList.begin(), FList.end(), ShapeId, [&](auto* R, std::uint32_t K) { return Key(R) < K; });
  return It != FList.end() && Key(*It) == ShapeId ? *It : nullptr;
}

TEscherClientDataRecord* TEscherObjCache::Find(int ObjId) const {
  // A linear search: the first record with the id wins, null when none has it.
  for (TEscherClientDataRecord* R : FList)
    if (R->ObjId() == ObjId) return R;
  return nullptr;
}

// ---------------------------------------------------------------- TEscherRecord

TEscherRecord::TEscherRecord(const TEscherRecordHeader& Header, TEscherContainerRecord* Parent,
                             const TEscherCaches& Caches)
    : FHeader(Header), FParent(Parent), FCaches(Caches) {}

// A copy takes only the header and the loaded count; parent and caches stay unset until CopyTo
// sets them.
TEscherRecord::TEscherRecord(const TEscherRecord& Other) : FHeader(Other.FHeader), FLoaded(Other.FLoaded) {}

TEscherRecord::~TEscherRecord() = default;

bool TEscherRecord::Loaded() const {
  // More loaded than the header's size can only come from a fault in this code, so it raises
  // instead of answering.
  if (FLoaded > FHeader.Size) throw ETbrError(ErrInternal);
  return FLoaded == FHeader.Size;
}

void TEscherRecord::AddLoaded(std::int64_t Count) {
  // Count must lie between 0 and what is still missing, so the loaded count never passes the size.
  if (Count < 0 || Count > static_cast<std::int64_t>(FHeader.Size - FLoaded)) throw ETbrError(ErrInternal);
  FLoaded += static_cast<std::uint32_t>(Count);
}

// A record type that takes no client data treats an offer of it as a load error.
void TEscherRecord::AssignClientData(std::unique_ptr<TDrawingClientData> Data) { LoadError(); }

void TEscherRecord::SaveToStream(TEscherWriter& Writer) const {
  // Writing a record that is not fully loaded would put a header over missing data, so it raises.
  if (!Loaded()) throw ETbrError(ErrEscherNotLoaded);
  Writer.WriteHeader(FHeader);
}

// Orders by type, then the Pre word, then the data size; subclasses refine equal results.
int TEscherRecord::CompareRec(const TEscherRecord& Other) const {
  auto Cmp = [](auto A, auto B) { return A < B ? -1 : A > B ? 1 : 0; };
  if (int C = Cmp(Type(), Other.Type())) return C;
  if (int C = Cmp(FHeader.Pre, Other.FHeader.Pre)) return C;
  return Cmp(DataSize(), Other.DataSize());
}

std::unique_ptr<TEscherRecord> TEscherRecord::CopyTo(TEscherContainerRecord* NewParent,
                                                     const TEscherCaches& Caches) const {
  // The clone is placed under its new parent and in the new caches before AfterCreate registers it
  // there; AfterCopy then fixes what depends on the source.
  std::unique_ptr<TEscherRecord> Copy = CloneSelf();
  Copy->FParent = NewParent;
  Copy->FCaches = Caches;
  Copy->AfterCreate();
  Copy->AfterCopy(*this);
  // The source remembers its copy, which is how a copied rule finds the copies of its shapes.
  FCopiedTo = Copy.get();
  return Copy;
}

// ---------------------------------------------------------------- record classes by header

namespace {

template <class T>
std::unique_ptr<TEscherRecord> Make(const TEscherRecordHeader& H, TEscherContainerRecord* P, const TEscherCaches& C) {
  return std::make_unique<T>(H, P, C);
}

}  // namespace

std::unique_ptr<TEscherRecord> CreateEscherRecord(const TEscherRecordHeader& H, TEscherContainerRecord* Parent,
                                                  const TEscherCaches& Caches) {
  std::unique_ptr<TEscherRecord> R;
  // Unknown ids still load: as a plain container or a plain data record that keeps its bytes.
  if (H.IsContainer()) {
    switch (H.Id) {
      case esc::BStoreContainer: R = Make<TEscherBStoreRecord>(H, Parent, Caches); break;
      case esc::SpgrContainer: R = Make<TEscherSpgrContainerRecord>(H, Parent, Caches); break;
      case esc::SpContainer: R = Make<TEscherSpContainerRecord>(H, Parent, Caches); break;
      case esc::SolverContainer: R = Make<TEscherSolverContainerRecord>(H, Parent, Caches); break;
      default: R = Make<TEscherContainerRecord>(H, Parent, Caches); break;
    }
  } else {
    switch (H.Id) {
      case esc::Dgg: R = Make<TEscherDggRecord>(H, Parent, Caches); break;
      case esc::BSE: R = Make<TEscherBSERecord>(H, Parent, Caches); break;
      case esc::Dg: R = Make<TEscherDgRecord>(H, Parent, Caches); break;
      case esc::Sp: R = Make<TEscherSPRecord>(H, Parent, Caches); break;
      case esc::OPT: R = Make<TEscherOPTRecord>(H, Parent, Caches); break;
      case esc::ClientTextbox: R = Make<TEscherClientTextBoxRecord>(H, Parent, Caches); break;
      case esc::ClientAnchor: R = Make<TEscherClientAnchorRecord>(H, Parent, Caches); break;
      case esc::ClientData: R = Make<TEscherClientDataRecord>(H, Parent, Caches); break;
      case esc::ConnectorRule: R = Make<TEscherConnectorRuleRecord>(H, Parent, Caches); break;
      case esc::AlignRule: TbrRaise(ErrNotImplementedRecord, "Align Rule");
      case esc::ArcRule: R = Make<TEscherArcRuleRecord>(H, Parent, Caches); break;
      case esc::CalloutRule: R = Make<TEscherCalloutRuleRecord>(H, Parent, Caches); break;
      case esc::SplitMenuColors: R = Make<TEscherSplitMenuRecord>(H, Parent, Caches); break;
      default: R = Make<TEscherDataRecord>(H, Parent, Caches); break;
    }
  }
  // Registration may raise, for example for a second picture store in one group.
  R->AfterCreate();
  return R;
}

// ---------------------------------------------------------------- data records

namespace {

// A size below the type's minimum is a load error; one beyond 32 bits is internal.
std::uint32_t CheckedSize(std::uint64_t Size, std::uint32_t MinSize) {
  if (Size < MinSize) LoadError();
  if (Size > 0xFFFFFFFFu) throw ETbrError(ErrInternal);
  return static_cast<std::uint32_t>(Size);
}

}  // namespace

// The data buffer is sized from the header and stays zero-filled until Load fills it.
TEscherDataRecord::TEscherDataRecord(const TEscherRecordHeader& Header, TEscherContainerRecord* Parent,
                                     const TEscherCaches& Caches, std::uint32_t MinSize)
    : TEscherRecord(Header, Parent, Caches), FData(CheckedSize(Header.Size, MinSize)) {}

TEscherDataRecord::TEscherDataRecord(const TEscherRecordHeader& Header, std::vector<std::uint8_t> Data,
                                     TEscherContainerRecord* Parent, const TEscherCaches& Caches,
                                     std::uint32_t MinSize)
    : TEscherRecord(Header, Parent, Caches), FData(std::move(Data)) {
  // A record made from bytes counts as fully loaded: size and loaded count both equal the bytes
  // given.
  SetDataSize(CheckedSize(FData.size(), MinSize));
  SetLoadedCount(DataSize());
}

void TEscherDataRecord::Load(TEscherReader& Reader) {
  if (Loaded()) return;
  // Loading may take several calls when the data spans records. Example: size 100 with 60 loaded
  // asks for 40.
  std::size_t Lacking = DataSize() - LoadedCount();
  std::size_t Got = Reader.ReadSome(FData.data() + LoadedCount(), Lacking);
  // Getting nothing means the reader is used up; raising here keeps a caller from looping without
  // progress.
  if (Got == 0) LoadError();
  AddLoaded(static_cast<std::int64_t>(Got));
}

// Writes this record's header followed by the given bytes, which lets a subclass write altered
// data of the same size.
void TEscherDataRecord::WriteOwnData(TEscherWriter& Writer, TConstBytes Data) const {
  if (!Loaded()) throw ETbrError(ErrEscherNotLoaded);
  Writer.WriteHeader(Header());
  Writer.Write(Data.data(), Data.size());
}

void TEscherDataRecord::SaveToStream(TEscherWriter& Writer) const { WriteOwnData(Writer, FData); }

int TEscherDataRecord::CompareRec(const TEscherRecord& Other) const {
  if (int C = TEscherRecord::CompareRec(Other)) return C;
  const auto* O = dynamic_cast<const TEscherDataRecord*>(&Other);
  // A data record compares greater than any other record that passed the base comparison.
  if (!O) return 1;
  // The base comparison already made the sizes equal, so the byte comparison covers the whole
  // data.
  int C = std::memcmp(FData.data(), O->FData.data(), std::min(FData.size(), O->FData.size()));
  return C < 0 ? -1 : C > 0 ? 1 : 0;
}

// ---------------------------------------------------------------- containers

TEscherContainerRecord::TEscherContainerRecord(const TEscherRecordHeader& Header, TEscherContainerRecord* Parent,
                                               const TEscherCaches& Caches)
    : TEscherRecord(Header, Parent, Caches) {}

TEscherContainerRecord::~TEscherContainerRecord() { ClearChildren(); }

void TEscherContainerRecord::ClearChildren() noexcept {
  while (!FChildren.empty()) FChildren.pop_back();
}

// 1 for a container with no parent, one more for each ancestor.
int TEscherContainerRecord::Depth() const {
  int D = 1;
  for (const TEscherContainerRecord* P = Parent(); P; P = P->Parent()) ++D;
  return D;
}

// Resumable: it returns when the reader runs dry, a child is partly loaded or a child waits for
// client data, and the next call carries on with the last child. Each round reads a header when
// there is no child yet or the last one is complete, checks the child fits, creates it, loads it
// and counts its whole size as loaded.
void TEscherContainerRecord::Load(TEscherReader& Reader) {
  while (!Loaded()) {
    TEscherRecord* Last = FChildren.empty() ? nullptr : FChildren.back().get();
    // Client data has to come through AssignClientData before loading may go on.
    if (Last && Last->WaitingClientData()) return;
    if (!Last || Last->Loaded()) {
      if (Reader.AtEnd()) return;
      TEscherRecordHeader H = Reader.ReadHeader();
      // The child must fit in what this container has left, and the stream
      // must be able to deliver it.
      std::int64_t Left = static_cast<std::int64_t>(DataSize()) - LoadedCount();
      // Example: a container of size 100 with 60 loaded has 40 left; a child header with size 33
      // needs 41 bytes and is a load error.
      if (static_cast<std::int64_t>(EscherHeaderSize) + H.Size > Left || H.Size > Reader.Limit()) LoadError();
      // Nesting is bounded by esc::MaxDepth, so a file cannot nest containers without end.
      if (H.IsContainer() && Depth() >= esc::MaxDepth) LoadError();
      FChildren.push_back(CreateEscherRecord(H, this, Caches()));
      Last = FChildren.back().get();
    }
    if (!Last->Loaded()) {
      if (Reader.AtEnd()) return;
      Last->Load(Reader);
      if (!Last->Loaded()) return;
    }
    AddLoaded(Last->TotalSize());
    // The child's AfterLoad runs only once it is complete, for example a property record resolving
    // its pictures.
    Last->AfterLoad();
  }
}

void TEscherContainerRecord::SaveToStream(TEscherWriter& Writer) const {
  // The container's header, then each child in order, each writing its own subtree.
  TEscherRecord::SaveToStream(Writer);
  for (const auto& Child : FChildren) Child->SaveToStream(Writer);
}

bool TEscherContainerRecord::WaitingClientData() const {
  // Follows the last child down through nested containers, where loading stopped.
  return !FChildren.empty() && FChildren.back()->WaitingClientData();
}

void TEscherContainerRecord::AssignClientData(std::unique_ptr<TDrawingClientData> Data) {
  if (FChildren.empty()) LoadError();
  // Client data goes to the last child, which is the record that asked for it.
  FChildren.back()->AssignClientData(std::move(Data));
}

void TEscherContainerRecord::ArrangeInsertRowsAndCols(int InsRowPos, int InsRowCount, int InsColPos, int InsColCount,
                                                      const TSheetInfo& SheetInfo) {
  for (const auto& Child : FChildren)
    Child->ArrangeInsertRowsAndCols(InsRowPos, InsRowCount, InsColPos, InsColCount, SheetInfo);
}

void TEscherContainerRecord::ArrangeCopyRowsAndCols(int RowOffset, int ColOffset) {
  for (const auto& Child : FChildren) Child->ArrangeCopyRowsAndCols(RowOffset, ColOffset);
}

void TEscherContainerRecord::ClearCopiedTo() {
  // Clears the marks left by a copy across the whole subtree, so a later copy does not use stale
  // ones.
  TEscherRecord::ClearCopiedTo();
  for (const auto& Child : FChildren) Child->ClearCopiedTo();
}

TEscherRecord* TEscherContainerRecord::FindRec(std::uint16_t RecType) const {
  // Only direct children are searched; the first of the type wins.
  for (const auto& Child : FChildren)
    if (Child->Type() == RecType) return Child.get();
  return nullptr;
}

TEscherRecord* TEscherContainerRecord::Items(std::size_t Index) const {
  if (Index >= FChildren.size()) throw ETbrError(ErrInternal);
  return FChildren[Index].get();
}

int TEscherContainerRecord::IndexOf(const TEscherRecord* Record) const {
  for (std::size_t i = 0; i < FChildren.size(); ++i)
    if (FChildren[i].get() == Record) return static_cast<int>(i);
  return -1;
}

void TEscherContainerRecord::AfterCopy(const TEscherRecord& Source) {
  const auto& S = static_cast<const TEscherContainerRecord&>(Source);
  // Children are copied in order, each placed under this copy and registered in its caches.
  for (const auto& Child : S.FChildren) FChildren.push_back(Child->CopyTo(this, Caches()));
}

// Applies Delta to this container and every ancestor, setting size and loaded count alike.
// Example: adding a 50-byte child to a container of 100 inside one of 200 gives 150 and 250. The
// first pass checks every level, so an error leaves all sizes as they were.
void TEscherContainerRecord::ChildSizeChanged(std::int64_t Delta) {
  // Check the whole way up before changing anything.
  for (TEscherContainerRecord* C = this; C; C = C->Parent()) {
    std::int64_t NewSize = static_cast<std::int64_t>(C->DataSize()) + Delta;
    if (NewSize < 0 || NewSize > 0xFFFFFFFFll || !C->Loaded()) throw ETbrError(ErrInternal);
  }
  for (TEscherContainerRecord* C = this; C; C = C->Parent()) {
    auto NewSize = static_cast<std::uint32_t>(static_cast<std::int64_t>(C->DataSize()) + Delta);
    C->SetDataSize(NewSize);
    C->SetLoadedCount(NewSize);
  }
}

void TEscherContainerRecord::InsertChild(std::size_t Index, std::unique_ptr<TEscherRecord> Child) {
  // The child must be complete and either without a parent or already under this container; a bad
  // index is an internal error.
  if (!Child || (Child->Parent() && Child->Parent() != this) || Index > FChildren.size() || !Child->Loaded())
    throw ETbrError(ErrInternal);
  // Ancestor sizes grow before the child is moved in, so a failure leaves the tree unchanged.
  ChildSizeChanged(Child->TotalSize());
  Child->FParent = this;
  FChildren.insert(FChildren.begin() + static_cast<std::ptrdiff_t>(Index), std::move(Child));
}

void TEscherContainerRecord::AddChild(std::unique_ptr<TEscherRecord> Child) {
  InsertChild(FChildren.size(), std::move(Child));
}

std::unique_ptr<TEscherRecord> TEscherContainerRecord::ExtractChild(std::size_t Index) {
  if (Index >= FChildren.size()) throw ETbrError(ErrInternal);
  // Ancestors shrink by the child's whole size before it leaves the list; ownership goes back to
  // the caller.
  ChildSizeChanged(-FChildren[Index]->TotalSize());
  std::unique_ptr<TEscherRecord> Child = std::move(FChildren[Index]);
  FChildren.erase(FChildren.begin() + static_cast<std::ptrdiff_t>(Index));
  return Child;
}

// The extracted child is dropped at once, so its destructor takes it out of the caches.
void TEscherContainerRecord::DeleteChild(std::size_t Index) { ExtractChild(Index); }

// ---------------------------------------------------------------- registered containers

TEscherBStoreRecord::~TEscherBStoreRecord() {
  // Unregisters only when the group still points at this store.
  if (Group() && Group()->BStore == this) Group()->BStore = nullptr;
}

void TEscherBStoreRecord::AfterCreate() {
  if (!Group()) return;
  // One picture store per drawing group: a second one raises.
  if (Group()->BStore) throw ETbrError(ErrBStoreDuplicated);
  Group()->BStore = this;
}

TEscherBSERecord* TEscherBStoreRecord::Entry(std::uint32_t Index) const {
  // Indexes are 1-based, as shape properties store them; 0 or past the count gives null.
  if (Index < 1 || Index > Count()) return nullptr;
  return dynamic_cast<TEscherBSERecord*>(Items(Index - 1));
}

TEscherBSERecord* TEscherBStoreRecord::AddEntry(std::unique_ptr<TEscherBSERecord> Entry) {
  if (!Entry || (Entry->Parent() && Entry->Parent() != this)) throw ETbrError(ErrInternal);
  for (std::size_t i = 0; i < Count(); ++i) {
    auto* Existing = dynamic_cast<TEscherBSERecord*>(Items(i));
    // An equal entry already stored is returned instead; the new one is then dropped when Entry
    // goes out of scope.
    if (Existing && Existing->CompareRec(*Entry) == 0) return Existing;
  }
  TEscherBSERecord* Kept = Entry.get();
  AddChild(std::move(Entry));
  // The store's instance holds its entry count, kept in step after every change.
  SetInstance(static_cast<int>(Count()));
  return Kept;
}

void TEscherBStoreRecord::RemoveEntry(TEscherBSERecord* Entry) {
  int Index = IndexOf(Entry);
  if (Index < 0) return;
  // The removed entry stays alive in FRemoved, so pointers to it stay valid, among them the one
  // whose Release called here.
  FRemoved.push_back(ExtractChild(static_cast<std::size_t>(Index)));
  SetInstance(static_cast<int>(Count()));
}

TEscherSpgrContainerRecord::~TEscherSpgrContainerRecord() {
  if (Dwg() && Dwg()->Patriarch == this) Dwg()->Patriarch = nullptr;
}

void TEscherSpgrContainerRecord::AfterCreate() {
  // The first group container of a drawing becomes the patriarch; later ones, nested groups among
  // them, do not.
  if (Dwg() && !Dwg()->Patriarch) Dwg()->Patriarch = this;
}

// The first direct child of each type; null when the shape has none.
TEscherSPRecord* TEscherSpContainerRecord::SP() const { return dynamic_cast<TEscherSPRecord*>(FindRec(esc::Sp)); }
TEscherOPTRecord* TEscherSpContainerRecord::OPT() const { return dynamic_cast<TEscherOPTRecord*>(FindRec(esc::OPT)); }
TEscherClientAnchorRecord* TEscherSpContainerRecord::ClientAnchor() const {
  return dynamic_cast<TEscherClientAnchorRecord*>(FindRec(esc::ClientAnchor));
}
TEscherClientDataRecord* TEscherSpContainerRecord::ClientData() const {
  return dynamic_cast<TEscherClientDataRecord*>(FindRec(esc::ClientData));
}

TEscherSolverContainerRecord::~TEscherSolverContainerRecord() {
  if (Dwg() && Dwg()->Solver == this) Dwg()->Solver = nullptr;
}

void TEscherSolverContainerRecord::AfterCreate() {
  if (!Dwg()) return;
  // One solver container per drawing: a second one raises.
  if (Dwg()->Solver) throw ETbrError(ErrDuplicatedSolverContainer);
  Dwg()->Solver = this;
}

// ---------------------------------------------------------------- drawing-group and drawing data

TEscherDggRecord::~TEscherDggRecord() {
  if (Group() && Group()->Dgg == this) Group()->Dgg = nullptr;
}

void TEscherDggRecord::AfterCreate() {
  if (!Group()) return;
  // One Dgg record per drawing group: a second one raises.
  if (Group()->Dgg) throw ETbrError(ErrDuplicatedDgg);
  Group()->Dgg = this;
}

void TEscherDggRecord::AddDrawing() { IncLongWord(MutableData(), 12, 1); }

TEscherDgRecord::~TEscherDgRecord() {
  if (Dwg() && Dwg()->Dg == this) Dwg()->Dg = nullptr;
}

void TEscherDgRecord::AfterCreate() {
  if (!Dwg()) return;
  // One Dg record per drawing: a second one raises.
  if (Dwg()->Dg) throw ETbrError(ErrDgDuplicated);
  Dwg()->Dg = this;
}

std::uint32_t TEscherDgRecord::NewShapeId() {
  IncLongWord(MutableData(), 0, 1);
  IncLongWord(MutableData(), 4, 1);
  return LastShapeId();
}

// ---------------------------------------------------------------- picture entries

void TEscherBSERecord::AddRef() { IncLongWord(MutableData(), 24, 1); }

// The reference count is the 32-bit value at 24; at 0 nothing changes, and dropping the last
// reference takes the entry out of its store.
void TEscherBSERecord::Release() {
  std::uint32_t Refs = References();
  if (Refs == 0) return;
  SetLongWord(MutableData(), 24, Refs - 1);
  if (Refs == 1)
    if (auto* Store = dynamic_cast<TEscherBStoreRecord*>(Parent())) Store->RemoveEntry(this);
}

TXlsImgTypes TEscherBSERecord::PictureKind() const {
  // The same kind bytes ConvertGraphicToBSE writes; any other byte is xli_Unknown.
  switch (Data()[0]) {
    case 2: return xli_Emf;
    case 3: return xli_Wmf;
    case 5: return xli_Jpeg;
    case 6: return xli_Png;
    case 7: return xli_Bmp;
    default: return xli_Unknown;
  }
}

void TEscherBSERecord::SaveGraphicToStream(TStream& Stream, TXlsImgTypes& Kind) const {
  WriteBlipPicture(Data(), Stream, Kind);
}

// Two picture entries are equal when their sizes match and the 16 digest bytes at offset 2 match;
// other bytes are not compared.
int TEscherBSERecord::CompareRec(const TEscherRecord& Other) const {
  const auto* O = dynamic_cast<const TEscherBSERecord*>(&Other);
  if (!O) return TEscherDataRecord::CompareRec(Other);
  if (DataSize() != O->DataSize()) return DataSize() < O->DataSize() ? -1 : 1;
  int C = std::memcmp(Data().data() + 2, O->Data().data() + 2, 16);
  return C < 0 ? -1 : C > 0 ? 1 : 0;
}

// ---------------------------------------------------------------- shapes

TEscherSPRecord::~TEscherSPRecord() {
  // While the whole drawing is being destroyed the caches are not kept up.
  if (!Dwg() || Dwg()->Destroying) return;
  Dwg()->Shape.Remove(this);
  // Each rule clears its references to this shape, so none points at a destroyed record.
  for (std::size_t i = 0; i < Dwg()->Rules.Count(); ++i) Dwg()->Rules.Items(i)->ShapeDeleted(this);
}

void TEscherSPRecord::AfterCreate() {
  if (Dwg()) Dwg()->Shape.Add(this);
}

void TEscherSPRecord::SetShapeId(std::uint32_t Id) {
  SetLongWord(MutableData(), 0, Id);
  if (Dwg()) {
    // Removed and added again so the shape cache sees the new id.
    Dwg()->Shape.Remove(this);
    Dwg()->Shape.Add(this);
  }
}

// ---------------------------------------------------------------- shape properties

TEscherOPTRecord::~TEscherOPTRecord() {
  if (Dwg() && !Dwg()->Destroying) Dwg()->Blip.Remove(this);
}

void TEscherOPTRecord::AfterLoad() {
  // The drawing group's default properties refer to no picture of a sheet.
  if (Dwg()) ResolveProperties();
}

// The table holds Instance() entries of 6 bytes, a 16-bit id and a 32-bit value; complex data
// follows the table in entry order, each complex property's value being its byte length. A picture
// property's value is a 1-based index into the store, and one that names no entry is a load error.
void TEscherOPTRecord::ResolveProperties() {
  FBlips.clear();
  FShapeName.clear();
  const std::uint64_t Props = static_cast<std::uint64_t>(Instance());
  if (6 * Props > DataSize()) LoadError();
  std::uint64_t ComplexPos = 6 * Props;
  bool NameFound = false;
  for (std::size_t i = 0; i < Props; ++i) {
    std::uint16_t Id = Word(6 * i);
    std::uint32_t Value = LongWord(6 * i + 2);
    bool Complex = (Id & esc::PropIsComplex) != 0;
    if (!Complex && (Id & esc::PropIsBlip) && Value != 0) {
      TEscherBStoreRecord* Store = Group() ? Group()->BStore : nullptr;
      TEscherBSERecord* Entry = Store ? Store->Entry(Value) : nullptr;
      if (!Entry) LoadError();
      // The value's offset is kept so saving can write the entry's current index there.
      FBlips.push_back({Entry, 6 * i + 2});
    }
    // The shape's name, else the name of its picture.
    std::uint16_t Prop = Id & 0x3FFF;
    // Example: a value of 10 gives 4 characters, the last 2 bytes being the terminating zero. A
    // shape name replaces any earlier name and blocks a later picture name; a picture name does
    // not block a shape name.
    if (Complex && (Prop == esc::PropShapeName || (Prop == esc::PropBlipName && !NameFound)) && Value >= 2) {
      std::uint64_t Chars = Value / 2 - 1;
      if (ComplexPos + 2 * Chars > DataSize()) LoadError();
      FShapeName.resize(Chars);
      for (std::size_t c = 0; c < Chars; ++c) FShapeName[c] = static_cast<char16_t>(Word(ComplexPos + 2 * c));
      NameFound = Prop == esc::PropShapeName;
    }
    // Every complex property moves the position, names or not, so later names are found at their
    // right place.
    if (Complex) ComplexPos += Value;
  }
  // Registered once, and only when the record refers to a picture.
  if (!FBlips.empty() && Dwg()->Blip.IndexOf(this) < 0) Dwg()->Blip.Add(this);
}

void TEscherOPTRecord::SaveToStream(TEscherWriter& Writer) const {
  if (FBlips.empty()) return TEscherDataRecord::SaveToStream(Writer);
  // The entries may have moved in the picture store: write their places now.
  std::vector<std::uint8_t> Out(Data().begin(), Data().end());
  TEscherBStoreRecord* Store = Group() ? Group()->BStore : nullptr;
  // An entry no longer in the store, or no store at all, gives 0.
  for (const TBlipRef& B : FBlips) SetLongWord(Out, B.Offset, Store ? Store->IndexOf(B.Entry) + 1 : 0);
  WriteOwnData(Writer, Out);
}

TEscherBSERecord* TEscherOPTRecord::Picture() const {
  // Only a record with exactly one picture reference answers.
  if (FBlips.size() != 1) ProcessError();
  return FBlips[0].Entry;
}

void TEscherOPTRecord::ReplacePicture(TEscherBSERecord* Entry) {
  if (FBlips.size() != 1 || !Entry) ProcessError();
  TEscherBSERecord* Old = FBlips[0].Entry;
  if (Old == Entry) return;
  // The new entry gains its reference before the old one loses its own, so releasing never acts on
  // an entry that is still in use here.
  Entry->AddRef();
  FBlips[0].Entry = Entry;
  Old->Release();
}

void TEscherOPTRecord::ReleasePictures() {
  // The list is moved out first, so this record refers to no entry while Release may take entries
  // out of the store.
  std::vector<TBlipRef> Blips = std::move(FBlips);
  FBlips.clear();
  if (Dwg()) Dwg()->Blip.Remove(this);
  for (const TBlipRef& B : Blips) B.Entry->Release();
}

void TEscherOPTRecord::AfterCopy(const TEscherRecord& Source) {
  // The copy refers to the same picture entries: each gains a reference.
  for (const TBlipRef& B : FBlips) B.Entry->AddRef();
  // The copy joins the picture cache of its own drawing.
  if (!FBlips.empty() && Dwg()) Dwg()->Blip.Add(this);
}

// ---------------------------------------------------------------- anchors

TEscherClientAnchorRecord::~TEscherClientAnchorRecord() {
  if (Dwg() && !Dwg()->Destroying) Dwg()->Anchor.Remove(this);
}

void TEscherClientAnchorRecord::AfterCreate() {
  if (Dwg()) Dwg()->Anchor.Add(this);
}

// Nine 16-bit fields in this order, from offset 0 to 16.
TClientAnchor TEscherClientAnchorRecord::GetAnchor() const {
  TClientAnchor A;
  std::uint16_t* Fields[] = {&A.Flag, &A.Col1, &A.Dx1, &A.Row1, &A.Dy1, &A.Col2, &A.Dx2, &A.Row2, &A.Dy2};
  for (std::size_t i = 0; i < 9; ++i) *Fields[i] = Word(2 * i);
  return A;
}

void TEscherClientAnchorRecord::SetAnchor(const TClientAnchor& A) {
  const std::uint16_t Fields[] = {A.Flag, A.Col1, A.Dx1, A.Row1, A.Dy1, A.Col2, A.Dx2, A.Row2, A.Dy2};
  for (std::size_t i = 0; i < 9; ++i) SetWord(MutableData(), 2 * i, Fields[i]);
}

namespace {

// Moves one corner's row (or column) for an insertion of Count at Pos; a
// deletion puts a corner that would land above Pos on it, offset 0.
void MoveCorner(std::uint16_t& Value, std::uint16_t& Offset, int Pos, int Count, int Max) {
  if (Count == 0 || Value < Pos) return;
  if (static_cast<int>(Value) + Count < Pos) {
    Value = static_cast<std::uint16_t>(Pos);
    Offset = 0;
    return;
  }
  IncWordClamped(Value, Count, Max, Pos);
}

}  // namespace

void TEscherClientAnchorRecord::ArrangeInsertRowsAndCols(int InsRowPos, int InsRowCount, int InsColPos,
                                                         int InsColCount, const TSheetInfo& SheetInfo) {
  // Only an insertion into the sheet the drawing belongs to moves anchors; a negative InsSheet
  // never does.
  if (SheetInfo.InsSheet < 0 || SheetInfo.InsSheet != SheetInfo.FormulaSheet) return;
  TClientAnchor A = GetAnchor();
  // Flag 0 moves each corner on its own, so the shape may stretch; flag 2 moves the top-left
  // corner and shifts the bottom-right by the same amount, so the size stays. Other flags are left
  // alone.
  if (A.Flag == 0) {
    MoveCorner(A.Row1, A.Dy1, InsRowPos, InsRowCount, 0xFFFF);
    MoveCorner(A.Row2, A.Dy2, InsRowPos, InsRowCount, 0xFFFF);
    MoveCorner(A.Col1, A.Dx1, InsColPos, InsColCount, 0xFF);
    MoveCorner(A.Col2, A.Dx2, InsColPos, InsColCount, 0xFF);
  } else if (A.Flag == 2) {
    int OldRow = A.Row1, OldCol = A.Col1;
    MoveCorner(A.Row1, A.Dy1, InsRowPos, InsRowCount, 0xFFFF);
    MoveCorner(A.Col1, A.Dx1, InsColPos, InsColCount, 0xFF);
    IncWordClamped(A.Row2, A.Row1 - OldRow, 0xFFFF, 0);
    IncWordClamped(A.Col2, A.Col1 - OldCol, 0xFF, 0);
  } else {
    return;
  }
  SetAnchor(A);
}

void TEscherClientAnchorRecord::ArrangeCopyRowsAndCols(int RowOffset, int ColOffset) {
  // All corners move by the offsets, rows up to 0xFFFF, columns up to 0xFF.
  TClientAnchor A = GetAnchor();
  IncWordClamped(A.Row1, RowOffset, 0xFFFF, 0);
  IncWordClamped(A.Row2, RowOffset, 0xFFFF, 0);
  IncWordClamped(A.Col1, ColOffset, 0xFF, 0);
  IncWordClamped(A.Col2, ColOffset, 0xFF, 0);
  SetAnchor(A);
}

// ---------------------------------------------------------------- client data

TEscherClientDataRecord::TEscherClientDataRecord(const TEscherClientDataRecord& Other) : TEscherDataRecord(Other) {}

TEscherClientDataRecord::~TEscherClientDataRecord() {
  if (Dwg() && !Dwg()->Destroying) Dwg()->Obj.Remove(this);
}

void TEscherClientDataRecord::AfterCreate() {
  if (Dwg()) Dwg()->Obj.Add(this);
}

void TEscherClientDataRecord::AssignClientData(std::unique_ptr<TDrawingClientData> Data) {
  // Client data is taken once: null or a second assignment is a load error.
  if (!Data || FClientData) LoadError();
  FClientData = std::move(Data);
  // The drawing tracks the largest object id seen.
  if (Dwg()) Dwg()->MaxObjId = std::max(Dwg()->MaxObjId, FClientData->GetId());
}

void TEscherClientDataRecord::SaveToStream(TEscherWriter& Writer) const {
  TEscherDataRecord::SaveToStream(Writer);
  // The client data follows the record's own bytes, after the writer flushed them.
  if (FClientData) Writer.WriteClientData(*FClientData);
}

void TEscherClientDataRecord::AfterCopy(const TEscherRecord& Source) {
  const auto& S = static_cast<const TEscherClientDataRecord&>(Source);
  if (!S.FClientData) return;
  std::unique_ptr<TBaseClientData> Copy = S.FClientData->CopyTo();
  if (!Copy) return;
  auto* Data = dynamic_cast<TDrawingClientData*>(Copy.get());
  if (!Data) throw ETbrError(ErrInternal);
  // Ownership passes to FClientData only after the cast succeeded; on an error Copy still deletes
  // the object.
  Copy.release();
  FClientData.reset(Data);
}

void TEscherClientDataRecord::ArrangeInsertRowsAndCols(int InsRowPos, int InsRowCount, int InsColPos,
                                                       int InsColCount, const TSheetInfo& SheetInfo) {
  if (FClientData) FClientData->ArrangeInsertRowsAndCols(InsRowPos, InsRowCount, InsColPos, InsColCount, SheetInfo);
}

void TEscherClientDataRecord::ArrangeCopyRowsAndCols(int RowOffset, int ColOffset) {
  if (FClientData) FClientData->ArrangeCopyRowsAndCols(RowOffset, ColOffset);
}

// ---------------------------------------------------------------- picture bytes

namespace {

// How an embedded picture is laid out after its header: one digest (two
// when the instance is the second of its type's pair), then a tag byte for
// bitmaps or a 34-byte header for metafiles. A type we do not know has one
// digest and nothing else.
struct TBlipLayout {
  bool Metafile = false;
  bool Bitmap = false;
  int Digests = 1;
};

// Each table row is a type with the instance that has one digest; that instance plus one has two.
// Example: PNG at 0x6E0 has one digest, at 0x6E1 two. A type not in the table keeps both flags
// false and one digest.
TBlipLayout BlipLayout(std::uint16_t Type, int Instance) {
  struct TKind {
    std::uint16_t Type;
    int Instance;  // with one digest; the next value has two
  };
  static constexpr TKind Kinds[] = {
      {esc::BlipEMF, 0x3D4},  {esc::BlipWMF, 0x216}, {esc::BlipPICT, 0x542}, {esc::BlipJPEG, 0x46A},
      {esc::BlipJPEG, 0x6E2}, {esc::BlipPNG, 0x6E0}, {esc::BlipDIB, 0x7A8},  {0xF029, 0x6E4},
      {0xF02A, 0x6E2},
  };
  TBlipLayout L;
  for (const TKind& K : Kinds) {
    if (K.Type != Type) continue;
    L.Metafile = Type == esc::BlipEMF || Type == esc::BlipWMF || Type == esc::BlipPICT;
    L.Bitmap = !L.Metafile;
    if (Instance == K.Instance + 1) L.Digests = 2;
  }
  return L;
}

// The largest picture a compressed metafile may inflate to.
constexpr std::size_t MaxInflatedPicture = 256u << 20;

// Inflates in 16 KiB chunks, the output capped at the smaller of Expected and MaxInflatedPicture.
// A zlib error, passing the cap, or no progress once the input is used up before the stream's end
// is a processing error. Example: Expected 1,000 and a stream that inflates to 1,200 fail once the
// total passes 1,000.
std::vector<std::uint8_t> Inflate(TConstBytes Packed, std::size_t Expected) {
  std::size_t Limit = std::min(Expected, MaxInflatedPicture);
  std::vector<std::uint8_t> Out;
  pngzlib::TZInflate Z;
  if (Z.Init() != Z_OK) ProcessError();
  Z.Z.next_in = const_cast<Bytef*>(Packed.data());
  Z.Z.avail_in = static_cast<uInt>(Packed.size());
  int Result = Z_OK;
  std::uint8_t Chunk[16384];
  while (Result != Z_STREAM_END) {
    Z.Z.next_out = Chunk;
    Z.Z.avail_out = sizeof Chunk;
    Result = Z.Inflate();
    std::size_t Got = sizeof Chunk - Z.Z.avail_out;
    if ((Result != Z_OK && Result != Z_STREAM_END) || Out.size() + Got > Limit ||
        (Result == Z_OK && Got == 0 && Z.Z.avail_in == 0))
      ProcessError();
    Out.insert(Out.end(), Chunk, Chunk + Got);
  }
  return Out;
}

// A bitmap file header for a device-independent bitmap: "BM", the file
// size, and where the pixels start (after the header and the palette).
void WriteBitmapFileHeader(TStream& Stream, TConstBytes Dib) {
  // A 12-byte core header gives 3-byte palette entries, 2 to the bit depth of them up to 8 bits; a
  // header of 40 or more gives 4-byte entries, counted by the field at 32 or else 2 to the bit
  // depth. Example: 40-byte header, 8 bits, count 0: 1,024 palette bytes, pixels at 14 + 40 +
  // 1,024 = 1,078.
  TLEReader R(Dib);
  std::uint64_t HeaderSize = R.Has(0, 4) ? R.U32(0) : 0;
  std::uint64_t Palette = 0;
  if (HeaderSize == 12 && R.Has(10, 2)) {
    unsigned Bits = R.U16(10);
    Palette = Bits <= 8 ? (std::uint64_t{1} << Bits) * 3 : 0;
  } else if (HeaderSize >= 40 && R.Has(32, 4)) {
    unsigned Bits = R.U16(14);
    std::uint32_t Compression = R.U32(16);
    std::uint64_t Colors = R.U32(32);
    if (Colors == 0 && Bits <= 8) Colors = std::uint64_t{1} << Bits;
    Palette = Colors * 4;
    // A 40-byte header with compression 3 or 6 is followed by 12 or 16 bytes of colour masks
    // before the pixels.
    if (HeaderSize == 40 && (Compression == 3 || Compression == 6)) Palette += Compression == 3 ? 12 : 16;
  }
  std::uint64_t FileSize = 14 + Dib.size();
  // Clamped to the file size, so a damaged header never points past the end.
  std::uint64_t PixelsAt = std::min<std::uint64_t>(14 + HeaderSize + Palette, FileSize);
  std::uint8_t Head[14] = {'B', 'M'};
  SetLongWord(Head, 2, static_cast<std::uint32_t>(std::min<std::uint64_t>(FileSize, 0xFFFFFFFFu)));
  SetLongWord(Head, 10, static_cast<std::uint32_t>(PixelsAt));
  WriteRecordBytes(Stream, Head, sizeof Head);
}

}  // namespace

// Sets Kind from the head's first byte, skips the name whose length is at byte 33, reads the
// embedded record's header and checks its length against the data. It then steps over the digests:
// a metafile is inflated or copied after its 34-byte header, a bitmap loses its tag byte, and a
// device-independent bitmap gets a file header in front; an unknown type writes what follows its
// digest.
void WriteBlipPicture(TConstBytes Data, TStream& Stream, TXlsImgTypes& Kind) {
  TLEReader R(Data);
  if (!R.Has(0, TEscherBSERecord::HeadSize)) ProcessError();
  switch (R.U8(0)) {
    case 2: Kind = xli_Emf; break;
    case 3: Kind = xli_Wmf; break;
    case 5: Kind = xli_Jpeg; break;
    case 6: Kind = xli_Png; break;
    case 7: Kind = xli_Bmp; break;
    default: Kind = xli_Unknown; break;
  }
  std::size_t Pos = TEscherBSERecord::HeadSize + R.U8(33);  // after the name
  if (!R.Has(Pos, EscherHeaderSize)) ProcessError();
  std::uint16_t Pre = R.U16(Pos);
  std::uint16_t Type = R.U16(Pos + 2);
  std::uint32_t Length = R.U32(Pos + 4);
  Pos += EscherHeaderSize;
  if (!R.Has(Pos, Length)) ProcessError();
  const std::size_t End = Pos + Length;
  TBlipLayout L = BlipLayout(Type, Pre >> 4);
  Pos += 16 * static_cast<std::size_t>(L.Digests);
  // Two digests on a short record would pass its end.
  if (Pos > End) ProcessError();
  if (L.Metafile) {
    // u32 size inflated, 16 bytes of bounds, 8 bytes of size, u32 size
    // stored, u8 compression (0 deflate, 0xFE none), u8 filter.
    if (End - Pos < 34) ProcessError();
    std::uint32_t Inflated = R.U32(Pos);
    std::uint32_t Stored = R.U32(Pos + 28);
    std::uint8_t Compression = R.U8(Pos + 32);
    Pos += 34;
    // The stored size must fit in what is left of the record.
    if (Stored > End - Pos) ProcessError();
    TConstBytes Packed = R.Bytes(Pos, Stored);
    if (Compression == 0) {
      // The inflated size given in the header is also the largest output accepted.
      std::vector<std::uint8_t> Picture = Inflate(Packed, Inflated);
      WriteRecordBytes(Stream, Picture.data(), static_cast<std::int64_t>(Picture.size()));
    } else {
      WriteRecordBytes(Stream, Packed.data(), static_cast<std::int64_t>(Packed.size()));
    }
    return;
  }
  if (L.Bitmap) ++Pos;  // the tag byte
  if (Pos > End) ProcessError();
  TConstBytes Picture = R.Bytes(Pos, End - Pos);
  if (Type == esc::BlipDIB) WriteBitmapFileHeader(Stream, Picture);
  WriteRecordBytes(Stream, Picture.data(), static_cast<std::int64_t>(Picture.size()));
}

// ---------------------------------------------------------------- solver rules

TRuleRecord::~TRuleRecord() {
  if (Dwg() && !Dwg()->Destroying) Dwg()->Rules.Remove(this);
}

void TRuleRecord::AfterCreate() {
  if (Dwg()) Dwg()->Rules.Add(this);
}

void TRuleRecord::AfterLoad() {
  if (!Dwg()) return;
  // The drawing tracks the largest rule id, which copied rules number on from.
  Dwg()->MaxRuleId = std::max(Dwg()->MaxRuleId, RuleId());
  // Shape ids become shape records through the shape cache; an id of 0, or one no shape has, gives
  // null.
  for (std::size_t i = 0; i < FShapes.size(); ++i) FShapes[i] = ShapeId(i) ? Dwg()->Shape.Find(ShapeId(i)) : nullptr;
}

void TRuleRecord::ShapeDeleted(const TEscherSPRecord* Shape) noexcept {
  for (std::size_t i = 0; i < FShapes.size(); ++i) {
    if (FShapes[i] != Shape) continue;
    FShapes[i] = nullptr;
    // The shape id at 4 + 4 × i is zeroed too, so the saved rule names no deleted shape.
    std::memset(MutableData().data() + 4 + 4 * i, 0, 4);
  }
}

void TRuleRecord::AfterCopy(const TEscherRecord& Source) {
  const auto& S = static_cast<const TRuleRecord&>(Source);
  for (std::size_t i = 0; i < FShapes.size(); ++i) {
    // Each shape maps to its copy made in the same operation; a shape without a copy gives null
    // and id 0.
    auto* Copied = S.FShapes[i] ? dynamic_cast<TEscherSPRecord*>(S.FShapes[i]->CopiedTo()) : nullptr;
    FShapes[i] = Copied;
    SetLongWord(MutableData(), 4 + 4 * i, Copied ? Copied->ShapeId() : 0);
  }
  // The copy gets a new rule id, one above the largest in its drawing.
  if (Dwg()) SetLongWord(MutableData(), 0, ++Dwg()->MaxRuleId);
}
