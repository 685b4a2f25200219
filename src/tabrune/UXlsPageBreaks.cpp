/*
 * Keeps one direction of a sheet's manual page breaks as a vector sorted by Pos, with one entry
 * per Pos. Insert is the only path that adds a break, so AddBreak and LoadFromRecord share its
 * ordering, duplicate and cap rules. Span turns a row or column interval into an index range.
 * SaveRangeToStream and TotalRangeSize both use Span, so the bytes written and the sizes reported
 * agree. ArrangeInsert shifts positions when rows or columns are inserted or deleted.
 */
#include "UXlsPageBreaks.h"

#include <algorithm>

#include "UTbrMessages.h"

const TPageBreak& TPageBreakList::Items(std::size_t Index) const {
  if (Index >= FBreaks.size()) throw ETbrError(ErrInternal);
  return FBreaks[Index];
}

void TPageBreakList::Insert(const TPageBreak& Break) {
  // lower_bound gives the first break at or after Break.Pos. A match there is a duplicate, and the
  // stored break is kept. The cap is checked only after that, so re-adding an existing break to a
  // full list does not throw.
  auto It = std::lower_bound(FBreaks.begin(), FBreaks.end(), Break.Pos,
                             [](const TPageBreak& B, int Pos) { return B.Pos < Pos; });
  if (It != FBreaks.end() && It->Pos == Break.Pos) return;
  if (FBreaks.size() >= MaxPageBreaks) throw ETbrError(ErrTooManyPageBreaks);
  FBreaks.insert(It, Break);
}

void TPageBreakList::AddBreak(int Pos) {
  if (Pos < 0 || Pos > FMaxPos) TbrRaise(ErrTooManyEntries, Pos, FMaxPos);
  // First is 0 and Last is FMaxSpan, so the break covers the whole other axis, for example columns
  // 0 to 0xFF for horizontal breaks.
  Insert({static_cast<std::uint16_t>(Pos), 0, static_cast<std::uint16_t>(FMaxSpan)});
}

void TPageBreakList::DeleteBreak(int Pos) {
  std::erase_if(FBreaks, [&](const TPageBreak& B) { return B.Pos == Pos; });
}

bool TPageBreakList::HasBreak(int Pos) const {
  return std::any_of(FBreaks.begin(), FBreaks.end(), [&](const TPageBreak& B) { return B.Pos == Pos; });
}

void TPageBreakList::LoadFromRecord(const TBaseRecord& Record) {
  const TBaseRecord* R = &Record;
  std::size_t Offset = 0;
  std::uint8_t Bytes[6];
  ReadMem(R, Offset, 2, {Bytes, 2});
  std::size_t Count = GetWord(Bytes, 0);
  for (std::size_t i = 0; i < Count; ++i) {
    ReadMem(R, Offset, 6, Bytes);
    // Going through Insert sorts the record's entries and drops repeats, keeping the first one
    // seen.
    Insert({GetWord(Bytes, 0), GetWord(Bytes, 2), GetWord(Bytes, 4)});
  }
}

std::pair<std::size_t, std::size_t> TPageBreakList::Span(int From, int To) const {
  auto Lo = std::lower_bound(FBreaks.begin(), FBreaks.end(), From,
                             [](const TPageBreak& B, int Pos) { return B.Pos < Pos; });
  auto Hi = std::upper_bound(FBreaks.begin(), FBreaks.end(), To,
                             [](int Pos, const TPageBreak& B) { return Pos < B.Pos; });
  // From > To can leave Hi before Lo, and clamping then yields an empty range. E.g. breaks at 3, 7
  // and 9 with Span(4, 9) give indices 1 to 3.
  if (Hi < Lo) Hi = Lo;
  return {static_cast<std::size_t>(Lo - FBreaks.begin()), static_cast<std::size_t>(Hi - FBreaks.begin())};
}

void TPageBreakList::Write(TStream& Stream, std::size_t From, std::size_t To) const {
  if (To <= From) return;
  const std::size_t N = To - From;
  // Size(N) is 6 + 6N: a 4-byte record header, a 2-byte count and 6 bytes per break. The length
  // field leaves out the header, so N = 2 gives 18 bytes with length 14.
  std::vector<std::uint8_t> Out(static_cast<std::size_t>(Size(N)));
  SetWord(Out, 0, FRecordId);
  SetWord(Out, 2, static_cast<std::uint16_t>(2 + 6 * N));
  SetWord(Out, 4, static_cast<std::uint16_t>(N));
  for (std::size_t i = 0; i < N; ++i) {
    const TPageBreak& B = FBreaks[From + i];
    SetWord(Out, 6 + 6 * i, B.Pos);
    SetWord(Out, 8 + 6 * i, B.First);
    SetWord(Out, 10 + 6 * i, B.Last);
  }
  WriteRecordBytes(Stream, Out.data(), static_cast<std::int64_t>(Out.size()));
}

void TPageBreakList::SaveToStream(TStream& Stream) const { Write(Stream, 0, FBreaks.size()); }

void TPageBreakList::SaveRangeToStream(TStream& Stream, int From, int To) const {
  auto [Lo, Hi] = Span(From, To);
  Write(Stream, Lo, Hi);
}

std::int64_t TPageBreakList::TotalRangeSize(int From, int To) const {
  auto [Lo, Hi] = Span(From, To);
  return Size(Hi - Lo);
}

void TPageBreakList::ArrangeInsert(int Pos, int Count) {
  if (Count == 0) return;
  std::vector<TPageBreak> Moved;
  Moved.reserve(FBreaks.size());
  for (TPageBreak B : FBreaks) {
    if (B.Pos >= Pos) {
      // A deletion takes the breaks inside the band.
      if (Count < 0 && B.Pos < Pos - Count) continue;
      // E.g. Pos 5, Count -3: breaks at 5 to 7 are dropped and one at 9 moves to 6. The uniform
      // shift keeps the list sorted.
      std::int64_t NewPos = static_cast<std::int64_t>(B.Pos) + Count;
      if (NewPos > FMaxPos) TbrRaise(ErrTooManyEntries, NewPos, FMaxPos);
      B.Pos = static_cast<std::uint16_t>(NewPos);
    }
    Moved.push_back(B);
  }
  // FBreaks is replaced only at the end, so a range error leaves the list unchanged.
  FBreaks = std::move(Moved);
}

void RegisterXlsPageBreakRecordClasses(TRecordClassTable& Table) {
  Table.Register<THPageBreakRecord>(xlr::HORIZONTALPAGEBREAKS);
  Table.Register<TVPageBreakRecord>(xlr::VERTICALPAGEBREAKS);
}
