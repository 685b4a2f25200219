/*
 * Fills the record class table and reads records from workbook streams. The table maps each id to
 * a factory, and RecordClasses builds it once, on first use, by calling RegisterRecordClasses.
 * TRecordStream serves bytes either from memory or from a window over another stream, which Fill
 * moves on when Have finds too few bytes at hand. LoadRecord and LoadRecordOrDamaged read in place
 * when the stream is a TRecordStream, else through a buffer. Both paths go through
 * LoadWithFollowers, which creates the record, chains its CONTINUE records, attaches one TABLE,
 * ARRAY or SCREENTIP follower and puts back the next header.
 */
#include "UXlsRecordLoader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <typeinfo>

#include "UTbrMessages.h"

void TRecordClassTable::Register(std::uint16_t Id, TRecordFactory Factory) {
  if (!Factory) throw ETbrError(ErrInternal);
  // The table grows to Id + 1 slots, the new ones empty; registering id 0x221 makes 0x222 slots.
  if (Id >= FClasses.size()) FClasses.resize(static_cast<std::size_t>(Id) + 1, nullptr);
  TRecordFactory& Slot = FClasses[Id];
  // The same CreateRecord<T> instantiation has one address, so registering a class twice passes
  // this check.
  if (Slot && Slot != Factory) throw ETbrError(ErrInternal);
  Slot = Factory;
}

TRecordFactory TRecordClassTable::Find(std::uint16_t Id) const {
  return Id < FClasses.size() ? FClasses[Id] : nullptr;
}

std::unique_ptr<TBaseRecord> TRecordClassTable::CreateFromBytes(std::uint16_t Id, TConstBytes Data) const {
  // CONTINUE is tested before the table, so no registration can change its class.
  if (Id == xlr::CONTINUE) return std::make_unique<TContinueRecord>(Id, Data);
  if (TRecordFactory Factory = Find(Id)) return Factory(Id, Data);
  return std::make_unique<TBaseRecord>(Id, Data);
}

const TRecordClassTable& RecordClasses() {
  // A function-local static is initialised once, even with several threads, so every unit's
  // registration runs a single time.
  static const TRecordClassTable Table = [] {
    TRecordClassTable T;
    RegisterRecordClasses(T);
    return T;
  }();
  return Table;
}

TRecordStream::TRecordStream(TStream& Source, std::size_t WindowSize)
    : FSource(&Source), FWindowSize(std::max<std::size_t>(WindowSize, 1)) {
  Source.SetPosition(0);
  const std::int64_t Size = Source.Size();
  // A source that cannot go back to 0 or tell its size is refused here rather than at the first
  // read.
  if (Size < 0 || Source.Position() != 0) throw ETbrError(ErrExcelInvalid);
  FSize = static_cast<std::size_t>(Size);
}

bool TRecordStream::Fill(std::size_t Size) {
  // FPos > FSize is tested first so that FSize - FPos cannot wrap; nothing changes when the stream
  // has too few bytes left.
  if (FPos > FSize || FSize - FPos < Size) return false;
  // What the window holds from the position on stays; the rest is read.
  std::size_t Keep = 0;
  // When the position is inside the window, its tail is moved to the front (memmove, as the two
  // may overlap): a 256K window at base 0 read up to 250K keeps its last 6K.
  if (FPos >= FBase && FPos - FBase < FBytes.size()) {
    Keep = FBytes.size() - (FPos - FBase);
    std::memmove(FWindow.data(), FBytes.data() + (FPos - FBase), Keep);
  }
  // Window size, or more when one record needs it, capped at what is left: window 256K and Size
  // 300K with 1M left gives 300K; with 100K left, 100K.
  const std::size_t Want = std::min(std::max(FWindowSize, Size), FSize - FPos);
  if (FWindow.size() < Want) FWindow.resize(Want);
  const std::size_t From = FPos + Keep;
  // The seek is skipped when the source already stands where the new bytes begin.
  if (From != FSourcePos) {
    FSourcePos = FSize;  // unknown until the seek succeeds
    if (FSource->Seek(static_cast<std::int64_t>(From), TSeekOrigin::soBeginning) != static_cast<std::int64_t>(From))
      throw ETbrError(ErrExcelInvalid);
    FSourcePos = From;
  }
  std::size_t Got = 0;
  // Short reads are continued; a read of zero or less stops the loop, and the return value tells
  // whether Size bytes arrived.
  while (Keep + Got < Want) {
    const std::int64_t N = FSource->Read(FWindow.data() + Keep + Got, static_cast<std::int64_t>(Want - Keep - Got));
    if (N <= 0) break;
    Got += static_cast<std::size_t>(N);
  }
  FSourcePos += Got;
  FBase = FPos;
  FBytes = TConstBytes(FWindow.data(), Keep + Got);
  return FBytes.size() >= Size;
}

std::int64_t TRecordStream::Read(void* Buffer, std::int64_t Count) {
  auto* Out = static_cast<std::uint8_t*>(Buffer);
  std::int64_t Done = 0;
  // Have(1) moves the window on, so one Read can span several windows.
  while (Done < Count && Have(1)) {
    const std::size_t At = FPos - FBase;
    const std::size_t N = std::min(static_cast<std::size_t>(Count - Done), FBytes.size() - At);
    std::memcpy(Out + Done, FBytes.data() + At, N);
    FPos += N;
    Done += static_cast<std::int64_t>(N);
  }
  return Done;
}

std::int64_t TRecordStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  const std::int64_t Base = Origin == TSeekOrigin::soBeginning ? 0
                            : Origin == TSeekOrigin::soCurrent ? static_cast<std::int64_t>(FPos)
                                                               : GetSize();
  // Rejects a position below 0 or past INT64_MAX; a position past the end is allowed, and reads
  // there give 0 bytes.
  if (Offset < -Base || (Offset > 0 && Base > INT64_MAX - Offset)) return -1;
  FPos = static_cast<std::size_t>(Base + Offset);
  return Base + Offset;
}

namespace {

// Reads up to Count bytes, going on after short reads; the result is the
// number of bytes read.
std::int64_t ReadFully(TStream& Stream, void* Buffer, std::int64_t Count) {
  auto* Bytes = static_cast<std::uint8_t*>(Buffer);
  std::int64_t Done = 0;
  while (Done < Count) {
    std::int64_t Got = Stream.Read(Bytes + Done, Count - Done);
    if (Got <= 0) break;
    Done += Got;
  }
  return Done;
}

// Used to undo bytes already taken; a stream that cannot seek back fails the load.
void StepBack(TStream& Stream, std::int64_t Count) {
  if (Count > 0 && Stream.Seek(-Count, TSeekOrigin::soCurrent) < 0) throw ETbrError(ErrExcelInvalid);
}

bool ReadHeaderFrom(TStream& Stream, TRecordHeader& Header) {
  std::uint8_t Bytes[4];
  std::int64_t Got = ReadFully(Stream, Bytes, 4);
  // A partial header puts back the bytes it took, so the stream stays where it was.
  if (Got < 4) {
    StepBack(Stream, Got);
    return false;
  }
  Header.Id = GetWord(Bytes, 0);
  Header.Size = GetWord(Bytes, 2);
  return true;
}

// Records from any stream: each record's data is read into a buffer.
class TStreamSource {
public:
  explicit TStreamSource(TStream& Stream) : FStream(Stream) {}
  bool ReadHeader(TRecordHeader& Header) { return ReadHeaderFrom(FStream, Header); }
  TConstBytes ReadData(std::size_t Size) {
    // The buffer is reused, so the data seen is overwritten by the next call; the record is
    // created from it before any more is read.
    FBuffer.resize(Size);
    if (ReadFully(FStream, FBuffer.data(), static_cast<std::int64_t>(Size)) != static_cast<std::int64_t>(Size))
      throw ETbrError(ErrExcelInvalid);
    return FBuffer;
  }
  void UnreadHeader() { StepBack(FStream, 4); }

private:
  TStream& FStream;
  // Holds one record's data until its record has copied it.
  TRecordData FBuffer;
};

// Records read in place.
class TViewSource {
public:
  explicit TViewSource(TRecordStream& Stream) : FStream(Stream) {}
  bool ReadHeader(TRecordHeader& Header) { return FStream.ReadHeader(Header); }
  TConstBytes ReadData(std::size_t Size) {
    TConstBytes Data;
    // A short record leaves the position at the end of the stream.
    if (!FStream.TakeData(Size, Data)) throw ETbrError(ErrExcelInvalid);
    return Data;
  }
  void UnreadHeader() { FStream.UnreadHeader(); }

private:
  TRecordStream& FStream;
};

// Depth 0: a record the caller asked for; 1: a follower. A follower's own
// followers other than CONTINUE are refused, so that the recursion ends.
// With Damaged given, a record its class refuses becomes a TLeftOutRecord,
// and so do the followers of such a record.
template <class TSource>
std::unique_ptr<TBaseRecord> LoadWithFollowers(TSource& Source, const TRecordHeader& Header,
                                               const TRecordClassTable& Classes, int Depth,
                                               bool* Damaged = nullptr) {
  std::unique_ptr<TBaseRecord> Result;
  const TConstBytes Data = Source.ReadData(Header.Size);
  // Only ETbrError from the class is turned into a TLeftOutRecord; any other exception passes on.
  if (Damaged) {
    *Damaged = false;
    try {
      Result = Classes.CreateFromBytes(Header.Id, Data);
    } catch (const ETbrError&) {
      Result = std::make_unique<TLeftOutRecord>(Header.Id, Data);
      *Damaged = true;
    }
  } else {
    Result = Classes.CreateFromBytes(Header.Id, Data);
  }
  // The last record of the chain: the follower rules look at it.
  TBaseRecord* Last = Result.get();
  while (true) {
    TRecordHeader Next;
    // The end of the stream ends the chain.
    if (!Source.ReadHeader(Next)) return Result;
    if (Next.Id == xlr::CONTINUE) {
      auto Link = std::make_unique<TContinueRecord>(Next.Id, Source.ReadData(Next.Size));
      TContinueRecord* Continue = Link.get();
      // Each CONTINUE hangs from the one before it, so Last moves on to the newest link.
      Last->AddContinue(std::move(Link));
      Last = Continue;
      continue;
    }
    // One follower at most: after it the chain ends, and the next header is left to the caller.
    if (Next.Id == xlr::TABLE || Next.Id == xlr::ARRAY || Next.Id == xlr::SCREENTIP) {
      // A follower (Depth 1) that is followed by another TABLE, ARRAY or SCREENTIP fails here,
      // which bounds the recursion.
      if (Depth > 0 || !Last->TakesFollower(Next.Id)) throw ETbrError(ErrExcelInvalid);
      // The follower of a record left out goes with it, whatever its state.
      bool FollowerDamaged = false;
      const bool LeftOut = dynamic_cast<const TLeftOutRecord*>(Last) != nullptr;
      // A left-out record's follower is read in damaged mode, so its refusal does not fail the
      // load; its own flag is not passed on.
      Last->AttachFollower(LoadWithFollowers(Source, Next, Classes, Depth + 1, LeftOut ? &FollowerDamaged : nullptr));
      return Result;
    }
    if (Next.Id == xlr::STRING && !Last->AcceptsStringRecord()) throw ETbrError(ErrExcelInvalid);
    // Any other record belongs to the caller: the header is put back.
    Source.UnreadHeader();
    return Result;
  }
}

}  // namespace

bool ReadRecordHeader(TStream& Stream, TRecordHeader& Header) {
  // An exact type match picks the in-place reader.
  if (typeid(Stream) == typeid(TRecordStream)) return static_cast<TRecordStream&>(Stream).ReadHeader(Header);
  return ReadHeaderFrom(Stream, Header);
}

std::unique_ptr<TBaseRecord> LoadRecord(TStream& Stream, const TRecordHeader& Header) {
  return LoadRecord(Stream, Header, RecordClasses());
}

std::unique_ptr<TBaseRecord> LoadNextRecord(TStream& Stream) {
  TRecordHeader Header;
  // Here a record must be there: the end of the stream is a failure.
  if (!ReadRecordHeader(Stream, Header)) throw ETbrError(ErrExcelInvalid);
  return LoadRecord(Stream, Header);
}

namespace {
// Loads through a view of a record stream's bytes, else through the stream's reads.
std::unique_ptr<TBaseRecord> LoadFrom(TStream& Stream, const TRecordHeader& Header, const TRecordClassTable& Classes,
                                      bool* Damaged) {
  if (typeid(Stream) == typeid(TRecordStream)) {
    TViewSource Source(static_cast<TRecordStream&>(Stream));
    return LoadWithFollowers(Source, Header, Classes, 0, Damaged);
  }
  TStreamSource Source(Stream);
  return LoadWithFollowers(Source, Header, Classes, 0, Damaged);
}
}  // namespace

std::unique_ptr<TBaseRecord> LoadRecord(TStream& Stream, const TRecordHeader& Header,
                                        const TRecordClassTable& Classes) {
  return LoadFrom(Stream, Header, Classes, nullptr);
}

// Damaged is first cleared by LoadWithFollowers, then set when the first record is refused.
std::unique_ptr<TBaseRecord> LoadRecordOrDamaged(TStream& Stream, const TRecordHeader& Header, bool& Damaged) {
  return LoadFrom(Stream, Header, RecordClasses(), &Damaged);
}
