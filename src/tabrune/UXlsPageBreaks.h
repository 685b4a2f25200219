// A worksheet's manual page breaks: HORIZONTALPAGEBREAKS (breaks before
// rows) and VERTICALPAGEBREAKS (breaks before columns). Each record holds
// u16 count and, per break, u16 row (column), u16 first and u16 last column
// (row) it spans, sorted ascending.
#pragma once

#include <cstdint>
#include <vector>

#include "UXlsBaseRecords.h"
#include "UXlsRecordLoader.h"

class THPageBreakRecord : public TBaseRecord {
public:
  THPageBreakRecord(std::uint16_t Id, TRecordData Data) : TBaseRecord(Id, std::move(Data), 2) {}
  TBR_RECORD_CLONE(THPageBreakRecord)
};

class TVPageBreakRecord : public TBaseRecord {
public:
  TVPageBreakRecord(std::uint16_t Id, TRecordData Data) : TBaseRecord(Id, std::move(Data), 2) {}
  TBR_RECORD_CLONE(TVPageBreakRecord)
};

// A break before row (column) Pos, spanning columns (rows) First to Last.
struct TPageBreak {
  std::uint16_t Pos = 0;
  std::uint16_t First = 0;
  std::uint16_t Last = 0;
  bool operator==(const TPageBreak&) const = default;
};
using THPageBreak = TPageBreak;
using TVPageBreak = TPageBreak;

// The most manual breaks a sheet holds in one direction.
inline constexpr std::size_t MaxPageBreaks = 1026;

class TPageBreakList {
public:
  std::size_t Count() const { return FBreaks.size(); }
  // In ascending order of rows (columns).
  const TPageBreak& Items(std::size_t Index) const;

  // Adds a break spanning the whole other axis; an existing one is kept.
  // A list that holds 1,026 already: "Too many manual Page breaks for this sheet".
  void AddBreak(int Pos);
  void DeleteBreak(int Pos);
  bool HasBreak(int Pos) const;
  // Adds the record's breaks that are not there yet (a count beyond the
  // data: "Error reading record"; beyond 1,026 breaks: the add's failure).
  void LoadFromRecord(const TBaseRecord& Record);
  // One record; nothing for an empty list.
  void SaveToStream(TStream& Stream) const;
  std::int64_t TotalSize() const { return Size(FBreaks.size()); }
  // Only the breaks at rows (columns) From to To.
  void SaveRangeToStream(TStream& Stream, int From, int To) const;
  std::int64_t TotalRangeSize(int From, int To) const;
  // Rows (columns) inserted at Pos (Count < 0: deleted, with the breaks
  // inside them): the later breaks move ("Too many entries for this kind of
  // record (%d out of a maximum of %d)" past the last row or column).
  void ArrangeInsert(int Pos, int Count);
  void CopyFrom(const TPageBreakList& Source) { FBreaks = Source.FBreaks; }

protected:
  TPageBreakList(std::uint16_t RecordId, int MaxPos, int MaxSpan)
      : FRecordId(RecordId), FMaxPos(MaxPos), FMaxSpan(MaxSpan) {}

private:
  static std::int64_t Size(std::size_t Breaks) { return Breaks == 0 ? 0 : 6 + 6 * static_cast<std::int64_t>(Breaks); }
  void Write(TStream& Stream, std::size_t From, std::size_t To) const;
  std::pair<std::size_t, std::size_t> Span(int From, int To) const;
  void Insert(const TPageBreak& Break);
  std::uint16_t FRecordId;
  int FMaxPos;
  int FMaxSpan;
  std::vector<TPageBreak> FBreaks;  // sorted by Pos, one per Pos
};

class THPageBreakList : public TPageBreakList {
public:
  THPageBreakList() : TPageBreakList(xlr::HORIZONTALPAGEBREAKS, 0xFFFF, 0xFF) {}
};

class TVPageBreakList : public TPageBreakList {
public:
  TVPageBreakList() : TPageBreakList(xlr::VERTICALPAGEBREAKS, 0xFF, 0xFFFF) {}
};

void RegisterXlsPageBreakRecordClasses(TRecordClassTable& Table);
