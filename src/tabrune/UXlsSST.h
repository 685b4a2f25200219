// The shared string table: every text cell's string kept once, in one
// growing byte block, with the cells (LABELSST) counting their references;
// the LABEL cell that keeps its own string; one BIFF8 string as an object;
// and the list of record breaks the drawing records are saved with.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "UXlsBaseRecords.h"

class TRecordClassTable;

inline constexpr char ErrRefsShouldBePositive[] = "Refs should be >0";
inline constexpr char ErrAssertionFailure[] = "Assertion failure";

// A formatting run of a rich text: from character FirstChar on, the font FontIndex.
struct TRTFRun {
  std::uint16_t FirstChar = 0;
  std::uint16_t FontIndex = 0;
  bool operator==(const TRTFRun&) const = default;
};
using TRTFRunList = std::vector<TRTFRun>;

// ---------------------------------------------------------------- one BIFF8 string

class TExcelString {
public:
  // Reads the string at Offset of Record's chain (count of CountWidth bytes,
  // option byte, run count, far-east size, characters, runs, far-east data)
  // and moves Record and Offset past it.
  TExcelString(int CountWidth, const TBaseRecord*& Record, std::size_t& Offset);
  // A string of Text (two-byte characters when asked or needed). A one-byte
  // count with more than 255 characters: "Invalid String record".
  TExcelString(int CountWidth, std::u16string Text, bool ForceWide = false, TRTFRunList Runs = {});

  int CountWidth() const { return FCountWidth; }
  std::uint8_t Options() const { return FOptions; }
  const std::u16string& Text() const { return FText; }
  bool Wide() const { return (FOptions & StrOptWide) != 0; }
  std::size_t RunCount() const { return FRuns.size() / 4; }
  TRTFRunList Runs() const;
  const std::vector<std::uint8_t>& RunBytes() const { return FRuns; }
  const std::vector<std::uint8_t>& FarEast() const { return FFarEast; }
  // Bytes the stored form takes, the count included.
  std::int64_t TotalSize() const;
  // Appends the stored form (with the count when WithCount).
  void WriteTo(std::vector<std::uint8_t>& Out, bool WithCount = true) const;

private:
  int FCountWidth;
  std::uint8_t FOptions = 0;
  std::u16string FText;
  std::vector<std::uint8_t> FRuns;     // 4 bytes a run
  std::vector<std::uint8_t> FFarEast;
};

// ---------------------------------------------------------------- the table

// An entry's place in the table's block; -1 for none.
using TSSTEntry = std::int64_t;

// Where a string was written: its stream position and its offset inside
// the SST or CONTINUE record (from the record's header on).
struct TSSTPlace {
  std::uint32_t StreamPos;
  std::uint16_t RecordOffset;
};

class TSST {
public:
  TSST() = default;
  TSST(const TSST&) = delete;
  TSST& operator=(const TSST&) = delete;

  std::size_t Count() const { return FList.size(); }
  void Clear();
  // Appends every string of an SST record and its CONTINUE chain, in file
  // order (duplicates kept, no references yet). The record's count of
  // strings is not trusted: the strings are read while the chain holds
  // more. A string cut short by the chain's end is left out with whatever
  // would follow it; the result tells whether one was. Bytes after the last
  // string the count names (padding) are not a string: once all the
  // counted strings are read, a piece too short to be one is no loss.
  bool Load(const TBaseRecord& SSTRecord);
  // Orders the entries for look-ups (by stored size, then by bytes).
  void Sort();
  // Index of an entry equal to Text with Runs, raising its reference count,
  // or of a new entry with one reference.
  std::size_t AddString(std::u16string_view Text, const TRTFRunList& Runs = {});
  TSSTEntry Entry(std::size_t Index) const;
  void IncRefs(TSSTEntry Entry);
  void DecRefs(TSSTEntry Entry);
  std::uint32_t GetRefs(TSSTEntry Entry) const;
  void ReadString(TSSTEntry Entry, std::u16string& Text, TRTFRunList& Runs) const;
  std::u16string Text(TSSTEntry Entry) const;
  // Drops the entries no cell uses (before a save).
  void DeleteUnused();
  // SST, its CONTINUE records and EXTSST; every entry must be used ("Refs
  // should be >0"). Each entry learns its index, which its cells write.
  void SaveToStream(TStream& Stream);
  std::int64_t TotalSize() const;
  // The index an entry was given by the last save.
  std::uint32_t SavedIndex(TSSTEntry Entry) const;
  // The bytes the block holds (for tests of its growth).
  std::size_t BlockSize() const { return FBlock.size(); }

private:
  std::size_t Append(const TExcelString& S);
  // Appends the string at Offset of Record when it lies wholly inside the
  // record, moving Offset past it; false (nothing read) otherwise.
  bool AppendWhole(const TBaseRecord* Record, std::size_t& Offset);
  bool Less(TSSTEntry A, TSSTEntry B) const;
  TConstBytes StringBytes(TSSTEntry Entry) const;
  void CheckEntry(TSSTEntry Entry) const;
  std::int64_t Write(TStream* Stream, std::vector<TSSTPlace>& Places) const;

  std::vector<std::uint8_t> FBlock;
  std::vector<TSSTEntry> FList;
  bool FSorted = true;
};

// ---------------------------------------------------------------- cells with text

// LABELSST: row, column, XF, u32 index of its string in the table.
class TLabelSSTRecord : public TCellRecord {
public:
  // As loaded: no string until AttachToSST.
  TLabelSSTRecord(std::uint16_t Id, TConstBytes Data);
  // A new empty cell of the table.
  TLabelSSTRecord(int Row, int Col, int XF, TSST* SST);
  // A copy uses the same string (one more reference).
  TLabelSSTRecord(const TLabelSSTRecord& Other);
  ~TLabelSSTRecord() override;
  TBR_RECORD_CLONE(TLabelSSTRecord)

  // Takes the string its index names; false (nothing taken) for an index
  // outside the table.
  [[nodiscard]] bool AttachToSST(TSST& SST);
  TSST* SST() const { return FSST; }
  TSSTEntry SSTEntry() const { return FEntry; }

  TVariant GetValue() const override;
  void SetValue(const TVariant& Value) override;
  void GetRichValue(std::u16string& Text, TRTFRunList& Runs) const;
  void SetRichValue(std::u16string_view Text, const TRTFRunList& Runs);
  // Writes the index the table gave the string at its last save.
  void SaveToStream(TStream& Stream) const override;

private:
  TSST* FSST = nullptr;
  TSSTEntry FEntry = -1;
};

// LABEL: row, column, XF, its own string (16-bit count) at offset 6.
class TLabelRecord : public TCellRecord {
public:
  TLabelRecord(std::uint16_t Id, TConstBytes Data) : TCellRecord(Id, Data, 9) {}
  TBR_RECORD_CLONE(TLabelRecord)
  TVariant GetValue() const override;
};

// ---------------------------------------------------------------- record breaks

class TBreakList {
public:
  explicit TBreakList(std::int64_t ZeroPos) : FZeroPos(ZeroPos) {}
  void Add(std::uint32_t Id, std::uint32_t Size);
  void AddToZeroPos(std::int64_t Delta) { FZeroPos += Delta; }
  std::uint32_t CurrentId() const;
  std::uint32_t NextSize() const;
  std::int64_t AcumSize() const;
  void IncCurrent() { ++FCurrent; }
  std::size_t Count() const { return FEntries.size(); }

private:
  struct TEntry {
    std::uint32_t Id;
    std::uint32_t Size;
    std::int64_t AcumSize;
  };
  std::int64_t FZeroPos;
  std::size_t FCurrent = 0;
  std::vector<TEntry> FEntries;
};

void RegisterXlsSSTRecordClasses(TRecordClassTable& Table);
