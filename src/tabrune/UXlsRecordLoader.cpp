#include "UXlsRecordLoader.h"

#include "UTbrMessages.h"

void TRecordClassTable::Register(std::uint16_t Id, TRecordFactory Factory) {
  if (!Factory) throw ETbrError(ErrInternal);
  if (Id >= FClasses.size()) FClasses.resize(static_cast<std::size_t>(Id) + 1, nullptr);
  TRecordFactory& Slot = FClasses[Id];
  if (Slot && Slot != Factory) throw ETbrError(ErrInternal);
  Slot = Factory;
}

TRecordFactory TRecordClassTable::Find(std::uint16_t Id) const {
  return Id < FClasses.size() ? FClasses[Id] : nullptr;
}

std::unique_ptr<TBaseRecord> TRecordClassTable::Create(std::uint16_t Id, TRecordData Data) const {
  if (Id == xlr::CONTINUE) return std::make_unique<TContinueRecord>(Id, std::move(Data));
  if (TRecordFactory Factory = Find(Id)) return Factory(Id, std::move(Data));
  return std::make_unique<TBaseRecord>(Id, std::move(Data));
}

const TRecordClassTable& RecordClasses() {
  static const TRecordClassTable Table = [] {
    TRecordClassTable T;
    RegisterRecordClasses(T);
    return T;
  }();
  return Table;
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

std::unique_ptr<TBaseRecord> LoadOne(TStream& Stream, const TRecordHeader& Header, const TRecordClassTable& Classes) {
  TRecordData Data(Header.Size);
  if (ReadFully(Stream, Data.data(), Header.Size) != Header.Size) throw ETbrError(ErrExcelInvalid);
  return Classes.Create(Header.Id, std::move(Data));
}

void StepBack(TStream& Stream, std::int64_t Count) {
  if (Count > 0 && Stream.Seek(-Count, TSeekOrigin::soCurrent) < 0) throw ETbrError(ErrExcelInvalid);
}

// Depth 0: a record the caller asked for; 1: a follower. A follower's own
// followers other than CONTINUE are refused, so that the recursion ends.
std::unique_ptr<TBaseRecord> LoadWithFollowers(TStream& Stream, const TRecordHeader& Header,
                                               const TRecordClassTable& Classes, int Depth) {
  std::unique_ptr<TBaseRecord> Result = LoadOne(Stream, Header, Classes);
  // The last record of the chain: the follower rules look at it.
  TBaseRecord* Last = Result.get();
  while (true) {
    TRecordHeader Next;
    if (!ReadRecordHeader(Stream, Next)) return Result;
    if (Next.Id == xlr::CONTINUE) {
      std::unique_ptr<TBaseRecord> Link = LoadOne(Stream, Next, Classes);
      auto* Continue = static_cast<TContinueRecord*>(Link.get());
      Last->AddContinue(std::unique_ptr<TContinueRecord>(static_cast<TContinueRecord*>(Link.release())));
      Last = Continue;
      continue;
    }
    if (Next.Id == xlr::TABLE || Next.Id == xlr::ARRAY || Next.Id == xlr::SCREENTIP) {
      if (Depth > 0 || !Last->TakesFollower(Next.Id)) throw ETbrError(ErrExcelInvalid);
      Last->AttachFollower(LoadWithFollowers(Stream, Next, Classes, Depth + 1));
      return Result;
    }
    if (Next.Id == xlr::STRING && !Last->AcceptsStringRecord()) throw ETbrError(ErrExcelInvalid);
    StepBack(Stream, 4);
    return Result;
  }
}

}  // namespace

bool ReadRecordHeader(TStream& Stream, TRecordHeader& Header) {
  std::uint8_t Bytes[4];
  std::int64_t Got = ReadFully(Stream, Bytes, 4);
  if (Got < 4) {
    StepBack(Stream, Got);
    return false;
  }
  Header.Id = GetWord(Bytes, 0);
  Header.Size = GetWord(Bytes, 2);
  return true;
}

std::unique_ptr<TBaseRecord> LoadRecord(TStream& Stream, const TRecordHeader& Header) {
  return LoadRecord(Stream, Header, RecordClasses());
}

std::unique_ptr<TBaseRecord> LoadRecord(TStream& Stream, const TRecordHeader& Header,
                                        const TRecordClassTable& Classes) {
  return LoadWithFollowers(Stream, Header, Classes, 0);
}
