/*
 * Keeps a workbook's shared strings as one byte block of entries, each a 14-byte header followed
 * by the string in its stored form, with a list of entry offsets giving the table's order. Load
 * copies strings straight out of the SST record and its CONTINUE records when a string lies inside
 * one record, and parses it piece by piece when it does not. AddString keeps that list sorted and
 * lets equal strings share one entry by counting references, and each LABELSST cell holds one such
 * reference for as long as it lives. Write splits strings across CONTINUE records and collects
 * where each one starts for EXTSST. SaveToStream then stores those places and indexes back in the
 * entries, so that cells saved afterwards write the right index.
 */
#include "UXlsSST.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "UTbrMessages.h"
#include "UTbrValueText.h"
#include "UXlsRecordLoader.h"

// ---------------------------------------------------------------- TExcelString

namespace {

// Reads 1 to 4 little-endian bytes, and unread high bytes stay zero: a 2-byte read of 34 12 gives
// 0x1234.
std::uint32_t ReadUnsigned(const TBaseRecord*& Record, std::size_t& Offset, std::size_t Bytes) {
  std::uint8_t B[4] = {0, 0, 0, 0};
  ReadMem(Record, Offset, Bytes, TMutableBytes(B, Bytes));
  return B[0] | (B[1] << 8) | (B[2] << 16) | (static_cast<std::uint32_t>(B[3]) << 24);
}

// Appends the low Bytes bytes of Value, least significant first, the inverse of ReadUnsigned.
void PutUnsigned(std::vector<std::uint8_t>& Out, std::uint32_t Value, std::size_t Bytes) {
  for (std::size_t i = 0; i < Bytes; ++i) Out.push_back(static_cast<std::uint8_t>(Value >> (8 * i)));
}

// Far-east data is read in pieces, so that a size from the file never
// sizes more than the bytes that are there.
void ReadChunked(const TBaseRecord*& Record, std::size_t& Offset, std::uint32_t Size, std::vector<std::uint8_t>& Out) {
  std::size_t Left = Size;
  while (Left > 0) {
    // Out grows by at most one piece before that piece is read, so a large size from the file buys
    // memory only as its bytes are read.
    std::size_t Take = std::min<std::size_t>(Left, MaxRecordDataWrite);
    std::size_t At = Out.size();
    Out.resize(At + Take);
    ReadMem(Record, Offset, Take, TMutableBytes(Out.data() + At, Take));
    Left -= Take;
  }
}

}  // namespace

// Reads, in order, the count, the option byte, the run count, the far-east size, the characters,
// the runs and the far-east data. Record and Offset are references and move on across CONTINUE
// records.
TExcelString::TExcelString(int CountWidth, const TBaseRecord*& Record, std::size_t& Offset) : FCountWidth(CountWidth) {
  if (CountWidth != 1 && CountWidth != 2) throw ETbrError(ErrInvalidStringLenLength);
  std::size_t Chars = ReadUnsigned(Record, Offset, static_cast<std::size_t>(CountWidth));
  FOptions = static_cast<std::uint8_t>(ReadUnsigned(Record, Offset, 1));
  std::size_t Runs = (FOptions & StrOptRich) ? ReadUnsigned(Record, Offset, 2) : 0;
  std::uint32_t FarEast = (FOptions & StrOptFarEast) ? ReadUnsigned(Record, Offset, 4) : 0;
  std::uint8_t OptionByte = FOptions & StrOptWide;
  bool Widened = OptionByte != 0;
  FText = ReadStr(Record, Offset, Chars, OptionByte, Widened);
  // Kept in one form: two-byte characters only when a character needs them.
  FOptions = static_cast<std::uint8_t>((FOptions & ~StrOptWide) | (IsWide(FText) ? StrOptWide : 0));
  // Each run is 4 bytes, a first-character word and a font word, as Runs() decodes them.
  FRuns.resize(4 * Runs);
  ReadMem(Record, Offset, FRuns.size(), FRuns);
  ReadChunked(Record, Offset, FarEast, FFarEast);
}

// The text's length is limited by CountWidth: 255 characters for a one-byte count and 65535 for a
// two-byte count.
TExcelString::TExcelString(int CountWidth, std::u16string Text, bool ForceWide, TRTFRunList Runs)
    : FCountWidth(CountWidth), FText(std::move(Text)) {
  if (CountWidth != 1 && CountWidth != 2) throw ETbrError(ErrInvalidStringLenLength);
  if (FText.size() > (CountWidth == 1 ? 0xFFu : 0xFFFFu) || Runs.size() > 0xFFFF)
    throw ETbrError(ErrInvalidStringRecord);
  // ForceWide keeps two-byte characters even when every character would fit in one byte.
  if (ForceWide || IsWide(FText)) FOptions |= StrOptWide;
  if (!Runs.empty()) FOptions |= StrOptRich;
  // Runs are kept in their raw 4-byte form, the same form the reading constructor stores.
  for (const TRTFRun& R : Runs) {
    PutUnsigned(FRuns, R.FirstChar, 2);
    PutUnsigned(FRuns, R.FontIndex, 2);
  }
}

TRTFRunList TExcelString::Runs() const {
  TRTFRunList Out;
  // Decodes whole 4-byte groups only, so a trailing partial group is ignored.
  for (std::size_t i = 0; i + 4 <= FRuns.size(); i += 4) Out.push_back({GetWord(FRuns, i), GetWord(FRuns, i + 2)});
  return Out;
}

std::int64_t TExcelString::TotalSize() const {
  // For example, "abc" with a 2-byte count, one-byte characters and no options takes 2 + 1 + 3 = 6
  // bytes.
  std::int64_t Size = FCountWidth + 1 + static_cast<std::int64_t>(FText.size()) * (Wide() ? 2 : 1);
  if (FOptions & StrOptRich) Size += 2 + static_cast<std::int64_t>(FRuns.size());
  if (FOptions & StrOptFarEast) Size += 4 + static_cast<std::int64_t>(FFarEast.size());
  return Size;
}

// The field order (count, options, run count, far-east size, characters, runs, far-east data) is
// the layout StoredSize and TSST::Write parse back. WithCount false leaves the count out.
void TExcelString::WriteTo(std::vector<std::uint8_t>& Out, bool WithCount) const {
  if (WithCount) PutUnsigned(Out, static_cast<std::uint32_t>(FText.size()), static_cast<std::size_t>(FCountWidth));
  Out.push_back(FOptions);
  if (FOptions & StrOptRich) PutUnsigned(Out, static_cast<std::uint32_t>(RunCount()), 2);
  if (FOptions & StrOptFarEast) PutUnsigned(Out, static_cast<std::uint32_t>(FFarEast.size()), 4);
  for (char16_t C : FText) PutUnsigned(Out, C, Wide() ? 2 : 1);
  Out.insert(Out.end(), FRuns.begin(), FRuns.end());
  Out.insert(Out.end(), FFarEast.begin(), FFarEast.end());
}

// ---------------------------------------------------------------- TSST
//
// An entry in the block: u32 references (0), u32 stream position of its
// last save (4), u16 offset inside the record it was saved in (8), u32 its
// index at that save (10), then the string with a 16-bit count (14).

namespace {

constexpr std::size_t EntryHeader = 14;
constexpr std::size_t SSTRecordSize = 4 + MaxRecordDataWrite;

// Size of the stored string at Off (written by the table itself).
std::size_t StoredSize(TConstBytes Block, std::size_t Off) {
  // For example, 5 one-byte characters with 2 runs give 3 + 5 + (2 + 8) = 18 bytes.
  std::size_t Chars = GetWord(Block, Off);
  std::uint8_t Options = Block[Off + 2];
  std::size_t Pos = 3;
  std::size_t Size = 3 + Chars * ((Options & StrOptWide) ? 2 : 1);
  if (Options & StrOptRich) {
    Size += 2 + 4 * static_cast<std::size_t>(GetWord(Block, Off + Pos));
    Pos += 2;
  }
  // When both fields are present, the far-east size follows the run count, which is why Pos moved
  // past it.
  if (Options & StrOptFarEast) Size += 4 + GetLongWord(Block, Off + Pos);
  return Size;
}

}  // namespace

// An empty table counts as sorted.
void TSST::Clear() {
  FBlock.clear();
  FList.clear();
  FSorted = true;
}

// Returns the entry's offset in the block, which serves as its TSSTEntry. The header starts zeroed
// and the entry is not added to FList.
std::size_t TSST::Append(const TExcelString& S) {
  std::size_t At = FBlock.size();
  FBlock.resize(At + EntryHeader, 0);
  S.WriteTo(FBlock, true);
  return At;
}

// Returns false with nothing changed, Offset included, when any part of the string lies past this
// record's data, so the caller can read it across CONTINUE records instead.
bool TSST::AppendWhole(const TBaseRecord* Record, std::size_t& Offset) {
  if (!Record) return false;
  const TConstBytes Data = Record->Data();
  if (Offset > Data.size() || Data.size() - Offset < 3) return false;
  const std::size_t Chars = GetWord(Data, Offset);
  const std::uint8_t Options = Data[Offset + 2];
  std::size_t Pos = Offset + 3;
  const std::size_t Extra = ((Options & StrOptRich) ? 2 : 0) + ((Options & StrOptFarEast) ? 4 : 0);
  // The run-count and far-east-size fields must lie in the record before they are read.
  if (Data.size() - Pos < Extra) return false;
  const std::size_t Runs = (Options & StrOptRich) ? GetWord(Data, Pos) : 0;
  // The far-east size is the last 4 bytes of Extra, after the run count when there is one.
  const std::uint32_t FarEast = (Options & StrOptFarEast) ? GetLongWord(Data, Pos + Extra - 4) : 0;
  Pos += Extra;
  const bool Wide = (Options & StrOptWide) != 0;
  // Summed in 64 bits so that large counts from the file cannot wrap around before the size check.
  const std::uint64_t Rest = std::uint64_t{Chars} * (Wide ? 2 : 1) + 4 * std::uint64_t{Runs} + FarEast;
  if (Data.size() - Pos < Rest) return false;
  // Two-byte characters are kept only when one of them needs it.
  bool KeepWide = false;
  // A two-byte string is narrowed only when every high byte is zero: 41 00 42 00 becomes 41 42.
  for (std::size_t i = 0; Wide && !KeepWide && i < Chars; ++i) KeepWide = Data[Pos + 2 * i + 1] != 0;
  const std::size_t At = FBlock.size();
  // Copies the count, option byte and run/far-east fields, then rewrites the option byte to match
  // the form kept.
  FBlock.resize(At + EntryHeader + (Pos - Offset), 0);
  std::memcpy(FBlock.data() + At + EntryHeader, Data.data() + Offset, Pos - Offset);
  FBlock[At + EntryHeader + 2] = static_cast<std::uint8_t>((Options & ~StrOptWide) | (KeepWide ? StrOptWide : 0));
  if (Wide && !KeepWide) {
    // Keeps only the low bytes and moves Pos past the two-byte characters.
    for (std::size_t i = 0; i < Chars; ++i) FBlock.push_back(Data[Pos + 2 * i]);
    Pos += 2 * Chars;
  }
  // Tail covers what is copied unchanged: the characters if they stay two-byte, then the runs and
  // the far-east data.
  const std::size_t Tail = static_cast<std::size_t>(Rest) - (Wide && !KeepWide ? 2 * Chars : 0);
  FBlock.insert(FBlock.end(), Data.begin() + static_cast<std::ptrdiff_t>(Pos),
                Data.begin() + static_cast<std::ptrdiff_t>(Pos + Tail));
  Offset = Pos + Tail;
  FList.push_back(static_cast<TSSTEntry>(At));
  return true;
}

// Returns true only when the records end inside a string before Counted strings are read. When the
// data ends at a string boundary, it returns false.
bool TSST::Load(const TBaseRecord& SSTRecord) {
  // Counted is the word at data offset 4, or 0 when the record is shorter than 8 bytes. The
  // strings begin at offset 8.
  const std::uint32_t Counted = SSTRecord.DataSize() >= 8 ? SSTRecord.GetLongWord(4) : 0;
  std::uint32_t Read = 0;
  const TBaseRecord* Record = &SSTRecord;
  std::size_t Offset = 8;
  while (true) {
    // Moves past exhausted records, empty CONTINUE records included.
    while (Record && Offset >= Record->DataSize() && Record->Continue()) {
      Record = Record->Continue();
      Offset = 0;
    }
    if (!Record || Offset >= Record->DataSize()) return false;
    // A string inside one record is copied as it is stored; one that goes
    // on in the next record is read in pieces.
    if (!AppendWhole(Record, Offset)) {
      std::optional<TExcelString> S;
      try {
        // This reading constructor moves Record and Offset on across CONTINUE records.
        S.emplace(2, Record, Offset);
      } catch (const ETbrError&) {
        // The chain ends inside a string. Once every string the table
        // counts is read, what is left is padding, not a lost string.
        return Read < Counted;
      }
      FList.push_back(static_cast<TSSTEntry>(Append(*S)));
    }
    ++Read;
    // Loaded entries keep the file's order, so from two entries on the table is unsorted until
    // Sort runs.
    FSorted = FList.size() <= 1;
  }
}

TConstBytes TSST::StringBytes(TSSTEntry Entry) const {
  std::size_t Off = static_cast<std::size_t>(Entry) + EntryHeader;
  return TConstBytes(FBlock).subspan(Off, StoredSize(FBlock, Off));
}

// Orders by stored size, then by bytes. This is not alphabetical, but it is a total order for
// lower_bound and for finding duplicates. The stored bytes include the options and runs, so the
// same text with other runs is a different string.
bool TSST::Less(TSSTEntry A, TSSTEntry B) const {
  TConstBytes X = StringBytes(A);
  TConstBytes Y = StringBytes(B);
  if (X.size() != Y.size()) return X.size() < Y.size();
  return std::memcmp(X.data(), Y.data(), X.size()) < 0;
}

void TSST::Sort() {
  if (FSorted) return;
  // Less, with the size and the first 16 bytes of each string at hand.
  struct TKey {
    const std::uint8_t* Bytes;
    std::uint64_t Head[2];  // the first bytes, most significant first
    std::size_t Size;
  };
  std::vector<TKey> Keys;
  Keys.reserve(FList.size());
  for (TSSTEntry E : FList) {
    const TConstBytes B = StringBytes(E);
    TKey K{B.data(), {0, 0}, B.size()};
    // Packs the first 16 bytes big-endian into two words, zero-padded, so comparing the words
    // matches memcmp on the first 16 bytes once the sizes are equal.
    for (std::size_t i = 0; i < 16; ++i) K.Head[i / 8] = (K.Head[i / 8] << 8) | (i < B.size() ? B[i] : 0);
    Keys.push_back(K);
  }
  std::sort(Keys.begin(), Keys.end(), [](const TKey& A, const TKey& B) {
    if (A.Size != B.Size) return A.Size < B.Size;
    if (A.Head[0] != B.Head[0]) return A.Head[0] < B.Head[0];
    if (A.Head[1] != B.Head[1]) return A.Head[1] < B.Head[1];
    // The sizes are equal here, so only the bytes after the first 16 remain to compare.
    return A.Size > 16 && std::memcmp(A.Bytes + 16, B.Bytes + 16, A.Size - 16) < 0;
  });
  for (std::size_t i = 0; i < Keys.size(); ++i)
    FList[i] = static_cast<TSSTEntry>(Keys[i].Bytes - FBlock.data()) - static_cast<TSSTEntry>(EntryHeader);
  FSorted = true;
}

// Returns the string's index in the sorted list; a later insert before it shifts that index. An
// equal string already present gets one more reference instead of a new entry.
std::size_t TSST::AddString(std::u16string_view Text, const TRTFRunList& Runs) {
  Sort();
  const TExcelString S(2, std::u16string(Text), false, Runs);
  const std::size_t Old = FBlock.size();
  const TSSTEntry New = static_cast<TSSTEntry>(Append(S));
  auto It = std::lower_bound(FList.begin(), FList.end(), New, [this](TSSTEntry A, TSSTEntry B) { return Less(A, B); });
  std::size_t Index = static_cast<std::size_t>(It - FList.begin());
  if (It != FList.end() && !Less(New, *It)) {
    // The appended copy is dropped so that duplicates do not grow the block.
    FBlock.resize(Old);
    IncRefs(*It);
    return Index;
  }
  FList.insert(It, New);
  IncRefs(New);
  return Index;
}

// Only checks that the header and the first 3 string bytes lie inside the block.
void TSST::CheckEntry(TSSTEntry Entry) const {
  if (Entry < 0 || static_cast<std::size_t>(Entry) + EntryHeader + 3 > FBlock.size()) throw ETbrError(ErrInternal);
}

TSSTEntry TSST::Entry(std::size_t Index) const {
  if (Index >= FList.size()) throw ETbrError(ErrInternal);
  return FList[Index];
}

// The reference count is the header's first 4 bytes.
void TSST::IncRefs(TSSTEntry Entry) {
  CheckEntry(Entry);
  std::size_t Off = static_cast<std::size_t>(Entry);
  SetLongWord(FBlock, Off, GetLongWord(FBlock, Off) + 1);
}

void TSST::DecRefs(TSSTEntry Entry) {
  CheckEntry(Entry);
  std::size_t Off = static_cast<std::size_t>(Entry);
  std::uint32_t Refs = GetLongWord(FBlock, Off);
  // The count stops at zero.
  if (Refs > 0) SetLongWord(FBlock, Off, Refs - 1);
}

std::uint32_t TSST::GetRefs(TSSTEntry Entry) const {
  CheckEntry(Entry);
  return GetLongWord(FBlock, static_cast<std::size_t>(Entry));
}

// Zero until the first SaveToStream, since new headers start zeroed.
std::uint32_t TSST::SavedIndex(TSSTEntry Entry) const {
  CheckEntry(Entry);
  return GetLongWord(FBlock, static_cast<std::size_t>(Entry) + 10);
}

// The far-east size is skipped and the far-east data is not returned.
void TSST::ReadString(TSSTEntry Entry, std::u16string& Text, TRTFRunList& Runs) const {
  CheckEntry(Entry);
  TConstBytes B = StringBytes(Entry);
  std::size_t Chars = GetWord(B, 0);
  std::uint8_t Options = B[2];
  std::size_t Pos = 3;
  std::size_t RunCount = 0;
  if (Options & StrOptRich) {
    RunCount = GetWord(B, Pos);
    Pos += 2;
  }
  if (Options & StrOptFarEast) Pos += 4;
  Text.clear();
  Text.reserve(Chars);
  const bool Wide = (Options & StrOptWide) != 0;
  for (std::size_t i = 0; i < Chars; ++i, Pos += Wide ? 2 : 1)
    Text.push_back(Wide ? static_cast<char16_t>(GetWord(B, Pos)) : B[Pos]);
  Runs.clear();
  for (std::size_t i = 0; i < RunCount; ++i, Pos += 4) Runs.push_back({GetWord(B, Pos), GetWord(B, Pos + 2)});
}

std::u16string TSST::Text(TSSTEntry Entry) const {
  std::u16string Text;
  TRTFRunList Runs;
  ReadString(Entry, Text, Runs);
  return Text;
}

// Only the list shrinks and the block keeps the bytes. Order is kept, so a sorted list stays
// sorted.
void TSST::DeleteUnused() {
  FList.erase(std::remove_if(FList.begin(), FList.end(), [this](TSSTEntry E) { return GetRefs(E) == 0; }),
              FList.end());
}

namespace {

// Writes the table as SST and CONTINUE records of at most 8,224 data bytes,
// or only counts the bytes when there is no stream.
class TSSTWriter {
public:
  // The SST data begins with the total references and the entry count, so 12 bytes are used, the
  // 4-byte record header included.
  TSSTWriter(TStream* Stream, std::uint32_t TotalRefs, std::uint32_t Count)
      : FStream(Stream), FBase(Stream ? Stream->Position() : 0), FBuf(SSTRecordSize, 0) {
    SetWord(FBuf, 0, xlr::SST);
    SetLongWord(FBuf, 4, TotalRefs);
    SetLongWord(FBuf, 8, Count);
    FUsed = 12;
  }
  // The free bytes in the current record.
  std::size_t Room() const { return SSTRecordSize - FUsed; }
  // The stream position of the current record's header: where writing began plus the bytes already
  // written.
  std::int64_t RecordStart() const { return FBase + FTotal; }
  std::size_t Used() const { return FUsed; }
  void Put(std::uint32_t Value, std::size_t Bytes) {
    for (std::size_t i = 0; i < Bytes; ++i) FBuf[FUsed++] = static_cast<std::uint8_t>(Value >> (8 * i));
  }
  std::uint8_t& At(std::size_t Pos) { return FBuf[Pos]; }
  // Ends the record; the next one is a CONTINUE record.
  void Flush() {
    WriteRecord();
    SetWord(FBuf, 0, xlr::CONTINUE);
    FUsed = 4;
  }
  // The length field is set here, and FTotal counts bytes even without a stream, so sizing and
  // writing agree.
  void WriteRecord() {
    SetWord(FBuf, 2, static_cast<std::uint16_t>(FUsed - 4));
    if (FStream) WriteRecordBytes(*FStream, FBuf.data(), static_cast<std::int64_t>(FUsed));
    FTotal += static_cast<std::int64_t>(FUsed);
  }
  std::int64_t Total() const { return FTotal; }

private:
  TStream* FStream;
  std::int64_t FBase;
  std::vector<std::uint8_t> FBuf;
  std::size_t FUsed = 0;
  std::int64_t FTotal = 0;
};

// Writes Bytes in pieces of whole 4-byte groups, going on in CONTINUE
// records (which have no option byte here).
void WritePieces(TSSTWriter& W, TConstBytes Bytes) {
  std::size_t Done = 0;
  while (Done < Bytes.size()) {
    // Pieces are whole multiples of 4 bytes, so a 4-byte run is never split: with 10 bytes of
    // room, 8 are written.
    std::size_t Piece = std::min(Bytes.size() - Done, (W.Room() / 4) * 4);
    if (Piece == 0) {
      W.Flush();
      continue;
    }
    for (std::size_t i = 0; i < Piece; ++i) W.Put(Bytes[Done + i], 1);
    Done += Piece;
    // Flushes only while bytes remain, so the last piece leaves no empty CONTINUE record behind.
    if (Done < Bytes.size()) W.Flush();
  }
}

// Strings per EXTSST bucket: Count/128 + 1, at least 8. With 2000 strings that is 16 per bucket,
// in 125 buckets.
std::uint32_t ExtSSTBucket(std::size_t Count) { return std::max<std::uint32_t>(static_cast<std::uint32_t>(Count / 128 + 1), 8); }
std::size_t ExtSSTBuckets(std::size_t Count) { return Count == 0 ? 0 : (Count - 1) / ExtSSTBucket(Count) + 1; }

}  // namespace

std::int64_t TSST::Write(TStream* Stream, std::vector<TSSTPlace>& Places) const {
  std::uint64_t TotalRefs = 0;
  for (TSSTEntry E : FList) {
    std::uint32_t Refs = GetRefs(E);
    // Every listed entry must be referenced; DeleteUnused removes those with no reference.
    if (Refs == 0) throw ETbrError(ErrRefsShouldBePositive);
    TotalRefs += Refs;
  }
  TSSTWriter W(Stream, static_cast<std::uint32_t>(TotalRefs), static_cast<std::uint32_t>(FList.size()));
  Places.clear();
  for (TSSTEntry E : FList) {
    // A string starts only where 32 bytes fit, so its count, option byte, run and far-east fields
    // and some characters share one record.
    if (W.Room() < 32) {
      W.Flush();
      if (W.Room() < 32) throw ETbrError(ErrAssertionFailure);
    }
    // Records the stream position of the string's count and its offset inside the record, counting
    // the 4-byte header.
    Places.push_back({static_cast<std::uint32_t>(W.RecordStart() + static_cast<std::int64_t>(W.Used())),
                      static_cast<std::uint16_t>(W.Used())});
    TConstBytes S = StringBytes(E);
    const std::size_t Chars = GetWord(S, 0);
    const std::uint8_t Options = S[2];
    const bool Wide = (Options & StrOptWide) != 0;
    std::size_t Pos = 3;
    W.Put(static_cast<std::uint32_t>(Chars), 2);
    std::size_t OptionAt = W.Used();
    W.Put(Options, 1);
    std::size_t RunBytes = 0, FarEastBytes = 0;
    if (Options & StrOptRich) {
      RunBytes = 4 * static_cast<std::size_t>(GetWord(S, Pos));
      W.Put(GetWord(S, Pos), 2);
      Pos += 2;
    }
    if (Options & StrOptFarEast) {
      FarEastBytes = GetLongWord(S, Pos);
      W.Put(GetLongWord(S, Pos), 4);
      Pos += 4;
    }
    // The characters: each piece one-byte when at least as many fit that way.
    std::size_t Done = 0;
    while (Done < Chars) {
      std::size_t Left = Chars - Done;
      // How many of the remaining characters fit the room as one-byte characters and as two-byte
      // characters.
      std::size_t Narrow = std::min(Left, W.Room());
      std::size_t WideCount = std::min(Left, W.Room() / 2);
      if (Wide) {
        std::size_t k = 0;
        while (k < Narrow && GetWord(S, Pos + 2 * (Done + k)) < 0x100) ++k;
        Narrow = k;
      }
      // Chooses the form that fits more characters, ties going to one byte. With 100 bytes of room
      // and all characters below 0x100, that is 100 one-byte characters against 50 two-byte ones.
      if (Narrow >= WideCount) {
        for (std::size_t i = 0; i < Narrow; ++i) W.Put(Wide ? GetWord(S, Pos + 2 * (Done + i)) : S[Pos + Done + i], 1);
        // The option byte already written for this piece is patched to the form chosen.
        W.At(OptionAt) &= static_cast<std::uint8_t>(~StrOptWide);
        Done += Narrow;
      } else {
        for (std::size_t i = 0; i < WideCount; ++i)
          W.Put(Wide ? GetWord(S, Pos + 2 * (Done + i)) : S[Pos + Done + i], 2);
        W.At(OptionAt) |= StrOptWide;
        Done += WideCount;
      }
      if (Done < Chars) {
        // Characters that go on in a CONTINUE record start with a fresh option byte, patched by
        // the next piece.
        W.Flush();
        OptionAt = W.Used();
        W.Put(0, 1);
      }
    }
    Pos += Chars * (Wide ? 2 : 1);
    // Runs and far-east data go on without an option byte.
    WritePieces(W, S.subspan(Pos, RunBytes));
    WritePieces(W, S.subspan(Pos + RunBytes, FarEastBytes));
  }
  W.WriteRecord();

  // EXTSST: where every bucket's first string starts.
  const std::uint32_t Bucket = ExtSSTBucket(FList.size());
  const std::size_t Buckets = ExtSSTBuckets(FList.size());
  std::vector<std::uint8_t> Ext(4 + 2 + 8 * Buckets, 0);
  SetWord(Ext, 0, xlr::EXTSST);
  SetWord(Ext, 2, static_cast<std::uint16_t>(2 + 8 * Buckets));
  SetWord(Ext, 4, static_cast<std::uint16_t>(Bucket));
  for (std::size_t k = 0; k < Buckets; ++k) {
    // Bucket k starts with string k × Bucket.
    const TSSTPlace& P = Places[k * Bucket];
    SetLongWord(Ext, 6 + 8 * k, P.StreamPos);
    SetWord(Ext, 10 + 8 * k, P.RecordOffset);
  }
  if (Stream) WriteRecordBytes(*Stream, Ext.data(), static_cast<std::int64_t>(Ext.size()));
  // The size of the SST chain plus EXTSST, equal whether or not a stream is given.
  return W.Total() + static_cast<std::int64_t>(Ext.size());
}

// An entry's index is its position in FList, which is the index its cells write.
void TSST::SaveToStream(TStream& Stream) {
  std::vector<TSSTPlace> Places;
  Write(&Stream, Places);
  // Each entry learns where it went; its cells write its index.
  for (std::size_t i = 0; i < FList.size(); ++i) {
    std::size_t Off = static_cast<std::size_t>(FList[i]);
    SetLongWord(FBlock, Off + 4, Places[i].StreamPos);
    SetWord(FBlock, Off + 8, Places[i].RecordOffset);
    SetLongWord(FBlock, Off + 10, static_cast<std::uint32_t>(i));
  }
}

// Runs the same writer without a stream, so the size matches what SaveToStream writes.
std::int64_t TSST::TotalSize() const {
  std::vector<TSSTPlace> Places;
  return Write(nullptr, Places);
}

// ---------------------------------------------------------------- LABELSST

TLabelSSTRecord::TLabelSSTRecord(std::uint16_t Id, TConstBytes Data) : TCellRecord(Id, Data, 10) {}

// The cell refers to no string (FEntry stays negative) until a value is set.
TLabelSSTRecord::TLabelSSTRecord(int Row, int Col, int XF, TSST* SST)
    : TCellRecord(xlr::LABELSST, TRecordData(10, 0), 10), FSST(SST) {
  SetRow(Row);
  SetColumn(Col);
  SetXF(XF);
}

// The copy shares the string and adds its own reference.
TLabelSSTRecord::TLabelSSTRecord(const TLabelSSTRecord& Other)
    : TCellRecord(Other), FSST(Other.FSST), FEntry(Other.FEntry) {
  if (FSST && FEntry >= 0) FSST->IncRefs(FEntry);
}

// Exceptions are swallowed, since a destructor must not throw.
TLabelSSTRecord::~TLabelSSTRecord() {
  if (FSST && FEntry >= 0) {
    try {
      FSST->DecRefs(FEntry);
    } catch (...) {
    }
  }
}

// The index is the file's word at data offset 6. An index out of range returns false and leaves
// the cell as it was. The new entry is counted before the old one is released.
bool TLabelSSTRecord::AttachToSST(TSST& SST) {
  std::uint32_t Index = GetLongWord(6);
  if (Index >= SST.Count()) return false;
  TSSTEntry E = SST.Entry(Index);
  SST.IncRefs(E);
  if (FSST && FEntry >= 0) FSST->DecRefs(FEntry);
  FSST = &SST;
  FEntry = E;
  return true;
}

TVariant TLabelSSTRecord::GetValue() const {
  if (!FSST || FEntry < 0) return TVariant(std::u16string());
  return TVariant(FSST->Text(FEntry));
}

void TLabelSSTRecord::GetRichValue(std::u16string& Text, TRTFRunList& Runs) const {
  Text.clear();
  Runs.clear();
  if (FSST && FEntry >= 0) FSST->ReadString(FEntry, Text, Runs);
}

// Sets the value's text with no runs.
void TLabelSSTRecord::SetValue(const TVariant& Value) { SetRichValue(ValueToText(Value), {}); }

// The new string is added before the old reference is released, so setting the same text finds the
// existing entry and its count never reaches zero. AddString already counts the new reference.
void TLabelSSTRecord::SetRichValue(std::u16string_view Text, const TRTFRunList& Runs) {
  if (!FSST) throw ETbrError(ErrInternal);
  TSSTEntry New = FSST->Entry(FSST->AddString(Text, Runs));
  if (FEntry >= 0) FSST->DecRefs(FEntry);
  FEntry = New;
}

void TLabelSSTRecord::SaveToStream(TStream& Stream) const {
  TRecordData Bytes(Data().begin(), Data().end());
  // A copy of the data gets the index of the last save, so the record's own bytes stay as they
  // are.
  if (FSST && FEntry >= 0) ::SetLongWord(Bytes, 6, FSST->SavedIndex(FEntry));
  WriteRecordData(Stream, Id(), Bytes);
  if (Continue()) Continue()->SaveToStream(Stream);
}

// ---------------------------------------------------------------- LABEL

TVariant TLabelRecord::GetValue() const {
  // The string starts after row, column and XF, at offset 6, and is read across CONTINUE records.
  const TBaseRecord* Record = this;
  std::size_t Offset = 6;
  return TVariant(ReadBiffStringAcross(Record, Offset, true));
}

// ---------------------------------------------------------------- TBreakList

void TBreakList::Add(std::uint32_t Id, std::uint32_t Size) {
  // Running total: sizes 10 and 20 give AcumSize 10 and then 30.
  std::int64_t Acum = Size + (FEntries.empty() ? 0 : FEntries.back().AcumSize);
  FEntries.push_back({Id, Size, Acum});
}

std::uint32_t TBreakList::CurrentId() const {
  if (FCurrent >= FEntries.size()) throw ETbrError(ErrInternal);
  return FEntries[FCurrent].Id;
}

std::uint32_t TBreakList::NextSize() const {
  if (FCurrent + 1 >= FEntries.size()) throw ETbrError(ErrInternal);
  return FEntries[FCurrent + 1].Size;
}

std::int64_t TBreakList::AcumSize() const {
  if (FCurrent >= FEntries.size()) throw ETbrError(ErrInternal);
  // Adds FZeroPos and 4 bytes for each entry before the current one.
  return FEntries[FCurrent].AcumSize + FZeroPos + 4 * static_cast<std::int64_t>(FCurrent);
}

// Makes LABELSST and LABEL records load as these classes.
void RegisterXlsSSTRecordClasses(TRecordClassTable& Table) {
  Table.Register<TLabelSSTRecord>(xlr::LABELSST);
  Table.Register<TLabelRecord>(xlr::LABEL);
}
