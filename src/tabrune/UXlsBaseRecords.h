// The in-memory BIFF8 record: one object per record of a workbook stream,
// holding the record's bytes as read, with the CONTINUE records that follow
// it hanging from it as a chain. Typed fields are read from and written to
// the record's own data at fixed little-endian offsets; a record keeps no
// parsed copy that could disagree with its bytes unless its class says so.
//
// Adding a record class:
//   class TFooRecord : public TBaseRecord {
//   public:
//     TFooRecord(std::uint16_t Id, TConstBytes Data) : TBaseRecord(Id, Data, MinSize) {}
//     TBR_RECORD_CLONE(TFooRecord)
//   };
// and register it for its id in the unit's registration function
// (Table.Register<TFooRecord>(xlr::FOO), see UXlsRecordLoader.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "Classes.h"
#include "UTbrBaseUtils.h"
#include "UTbrVariant.h"

using TRecordData = std::vector<std::uint8_t>;

// The largest data block of one record (the header's size field is 16 bits).
inline constexpr std::size_t MaxRecordDataSize = 0xFFFF;
// The data bytes writers put into one record before going on in CONTINUE records.
inline constexpr std::size_t MaxRecordDataWrite = 8224;

// Record ids.
namespace xlr {
inline constexpr std::uint16_t FORMULA = 0x0006;
inline constexpr std::uint16_t EOF_ = 0x000A;
inline constexpr std::uint16_t PRECISION = 0x000E;
inline constexpr std::uint16_t REFMODE = 0x000F;
inline constexpr std::uint16_t HEADER = 0x0014;
inline constexpr std::uint16_t FOOTER = 0x0015;
inline constexpr std::uint16_t EXTERNSHEET = 0x0017;
inline constexpr std::uint16_t NAME = 0x0018;
inline constexpr std::uint16_t VERTICALPAGEBREAKS = 0x001A;
inline constexpr std::uint16_t HORIZONTALPAGEBREAKS = 0x001B;
inline constexpr std::uint16_t NOTE = 0x001C;
inline constexpr std::uint16_t DATEMODE1904 = 0x0022;
inline constexpr std::uint16_t EXTERNNAME = 0x0023;
inline constexpr std::uint16_t LEFTMARGIN = 0x0026;
inline constexpr std::uint16_t RIGHTMARGIN = 0x0027;
inline constexpr std::uint16_t TOPMARGIN = 0x0028;
inline constexpr std::uint16_t BOTTOMMARGIN = 0x0029;
inline constexpr std::uint16_t PRINTGRIDLINES = 0x002B;
inline constexpr std::uint16_t FILEPASS = 0x002F;
inline constexpr std::uint16_t FONT = 0x0031;
inline constexpr std::uint16_t CONTINUE = 0x003C;
inline constexpr std::uint16_t WINDOW1 = 0x003D;
inline constexpr std::uint16_t PANE = 0x0041;
inline constexpr std::uint16_t PLS = 0x004D;
inline constexpr std::uint16_t DEFCOLWIDTH = 0x0055;
inline constexpr std::uint16_t XCT = 0x0059;
inline constexpr std::uint16_t CRN = 0x005A;
inline constexpr std::uint16_t OBJ = 0x005D;
inline constexpr std::uint16_t COLINFO = 0x007D;
inline constexpr std::uint16_t GUTS = 0x0080;
inline constexpr std::uint16_t WSBOOL = 0x0081;
inline constexpr std::uint16_t VCENTER = 0x0084;
inline constexpr std::uint16_t BOUNDSHEET = 0x0085;
inline constexpr std::uint16_t PALETTE = 0x0092;
inline constexpr std::uint16_t STANDARDWIDTH = 0x0099;
inline constexpr std::uint16_t SCL = 0x00A0;
inline constexpr std::uint16_t SETUP = 0x00A1;
inline constexpr std::uint16_t MULRK = 0x00BD;
inline constexpr std::uint16_t MULBLANK = 0x00BE;
inline constexpr std::uint16_t OBPROJ = 0x00D3;
inline constexpr std::uint16_t DBCELL = 0x00D7;
inline constexpr std::uint16_t BOOKBOOL = 0x00DA;
inline constexpr std::uint16_t XF = 0x00E0;
inline constexpr std::uint16_t MERGEDCELLS = 0x00E5;
inline constexpr std::uint16_t MSODRAWINGGROUP = 0x00EB;
inline constexpr std::uint16_t MSODRAWING = 0x00EC;
inline constexpr std::uint16_t MSODRAWINGSELECTION = 0x00ED;
inline constexpr std::uint16_t SST = 0x00FC;
inline constexpr std::uint16_t LABELSST = 0x00FD;
inline constexpr std::uint16_t EXTSST = 0x00FF;
inline constexpr std::uint16_t SUPBOOK = 0x01AE;
inline constexpr std::uint16_t CONDFMT = 0x01B0;
inline constexpr std::uint16_t CF = 0x01B1;
inline constexpr std::uint16_t DVAL = 0x01B2;
inline constexpr std::uint16_t TXO = 0x01B6;
inline constexpr std::uint16_t HLINK = 0x01B8;
inline constexpr std::uint16_t CODENAME = 0x01BA;
inline constexpr std::uint16_t RECALCID = 0x01C1;
inline constexpr std::uint16_t DIMENSIONS = 0x0200;
inline constexpr std::uint16_t BLANK = 0x0201;
inline constexpr std::uint16_t NUMBER = 0x0203;
inline constexpr std::uint16_t LABEL = 0x0204;
inline constexpr std::uint16_t BOOLERR = 0x0205;
inline constexpr std::uint16_t STRING = 0x0207;
inline constexpr std::uint16_t ROW = 0x0208;
inline constexpr std::uint16_t INDEX = 0x020B;
inline constexpr std::uint16_t ARRAY = 0x0221;
inline constexpr std::uint16_t EXTERNNAME_OLD = 0x0223;
inline constexpr std::uint16_t DEFAULTROWHEIGHT = 0x0225;
inline constexpr std::uint16_t TABLE = 0x0236;
inline constexpr std::uint16_t WINDOW2 = 0x023E;
inline constexpr std::uint16_t RK = 0x027E;
inline constexpr std::uint16_t STYLE = 0x0293;
inline constexpr std::uint16_t FORMAT = 0x041E;
inline constexpr std::uint16_t SHRFMLA = 0x04BC;
// The FORMULA id of the older formats (BIFF4), which some writers put into
// BIFF8 sheets for records of the BIFF8 FORMULA layout.
inline constexpr std::uint16_t FORMULA_BIFF4 = 0x0406;
// The FORMULA id of BIFF3.
inline constexpr std::uint16_t FORMULA_BIFF3 = 0x0206;
inline constexpr std::uint16_t SCREENTIP = 0x0800;
inline constexpr std::uint16_t BOF = 0x0809;
inline constexpr std::uint16_t CHARTAI = 0x1051;
}  // namespace xlr

class TBaseRecordList;
class TContinueRecord;
// Defined by the units that own them; they may add fields for their moves.
class TReferences;
class TNameRecordList;

// Who an insertion of rows concerns: the sheet that receives it and the
// sheet that holds the record (sheet indexes, -1 for none).
struct TSheetInfo {
  int InsSheet = -1;
  int FormulaSheet = -1;
  // For formulas: the workbook's external references and names, when known.
  const TReferences* References = nullptr;
  TNameRecordList* Names = nullptr;
};

// Declares the copy that Clone makes of a record class (copy-constructs the
// class: its id, data and own state; the CONTINUE chain is cloned by Clone).
#define TBR_RECORD_CLONE(Class)                                    \
  std::unique_ptr<TBaseRecord> CloneSelf() const override {        \
    static_assert(alignof(Class) <= TRecordArena::Alignment);      \
    return std::make_unique<Class>(*this);                         \
  }

// Memory for records and their data. While a TRecordArena::TScope lives on
// a thread (a workbook being read), each record made on that thread, and its
// data block, is cut in turn from large blocks of one arena instead of
// being allocated on its own, and freeing one only counts it: the arena gives
// all its blocks back at once when its scope has ended and the last of its
// allocations has been freed. Outside a scope they come from the heap. Every
// allocation carries a header naming its arena (or none), so a record may be
// deleted, moved to another list or workbook, or outlive the workbook that
// read it, whatever memory it came from.
class TRecordArena {
public:
  // Allocations are aligned to 8 bytes, enough for every class made there
  // (each checks it), so that little room is lost between them.
  static constexpr std::size_t Alignment = 8;

  class TScope {
  public:
    // Opens an arena on this thread, or goes on with the one an outer scope opened.
    TScope();
    // From now on the arena lives as long as its allocations.
    ~TScope();
    TScope(const TScope&) = delete;
    TScope& operator=(const TScope&) = delete;

  private:
    TRecordArena* FArena;  // nullptr inside an outer scope
  };

  // While a pause lives, what this thread makes comes from the heap (for
  // records that are read only to be taken apart at once).
  class TPause {
  public:
    TPause();
    ~TPause();
    TPause(const TPause&) = delete;
    TPause& operator=(const TPause&) = delete;

  private:
    TRecordArena* FArena;
  };

  // Size bytes from the thread's arena, or from the heap outside a scope;
  // std::bad_alloc when there is no memory.
  static void* Allocate(std::size_t Size);
  // Frees what Allocate gave; nullptr is ignored.
  static void Free(void* Memory) noexcept;

private:
  struct TBlock;
  TRecordArena() = default;
  ~TRecordArena();
  void* Take(std::size_t Size);
  // One allocation fewer (or the scope ended with Count allocations made).
  void Drop(std::size_t Count) noexcept;

  TBlock* FBlocks = nullptr;
  std::byte* FTop = nullptr;
  std::byte* FEnd = nullptr;
  std::size_t FNextBlockSize = 0;
  // Allocations made while the scope lives (only its thread makes them).
  std::size_t FMade = 0;
  // Allocations alive, plus a bias that keeps it above zero while the scope lives.
  std::atomic<std::size_t> FAlive;
};

class TBaseRecord {
public:
  // Copies the data; fewer than MinDataSize bytes fail with "Record with ID
  // 0x%x is invalid", more than 65,535 with the same text.
  TBaseRecord(std::uint16_t Id, TConstBytes Data, std::size_t MinDataSize = 0);
  TBaseRecord(std::uint16_t Id, std::initializer_list<std::uint8_t> Data, std::size_t MinDataSize = 0)
      : TBaseRecord(Id, TConstBytes(Data.begin(), Data.size()), MinDataSize) {}
  // Frees the data and the CONTINUE chain (iteratively: a chain may be long).
  virtual ~TBaseRecord();
  TBaseRecord& operator=(const TBaseRecord&) = delete;

  // Records come from the thread's record arena when there is one.
  static void* operator new(std::size_t Size) { return TRecordArena::Allocate(Size); }
  static void operator delete(void* Memory) noexcept { TRecordArena::Free(Memory); }

  std::uint16_t Id() const { return FId; }
  std::size_t DataSize() const { return FSize; }
  TConstBytes Data() const { return {DataBytes(), FSize}; }
  TMutableBytes MutableData() { return {DataBytes(), FSize}; }
  // Replaces the data (at most 65,535 bytes, else "Record with ID 0x%x is
  // invalid"); the record's list must be told of the size change
  // (TBaseRecordList::AdjustTotalSize).
  void SetData(TRecordData NewData);

  // The CONTINUE record that follows this one, or nullptr.
  TContinueRecord* Continue() const { return FContinue.get(); }
  // Hangs a CONTINUE record from this one; a record that has one already
  // fails with "Trying to add more than one CONTINUE record to the same record".
  void AddContinue(std::unique_ptr<TContinueRecord> Record);
  std::unique_ptr<TContinueRecord> ExtractContinue() { return std::move(FContinue); }

  // A record of the same class with a copy of the data, own state and chain.
  std::unique_ptr<TBaseRecord> Clone() const;
  // Header, data, then the CONTINUE chain. A short write fails with "Error
  // writing output file".
  virtual void SaveToStream(TStream& Stream) const;
  // Bytes SaveToStream writes: data and headers of the record and its chain.
  virtual std::int64_t TotalSize() const;
  virtual std::int64_t TotalSizeNoHeaders() const;

  // Followers the loader hands to the record before it: a formula takes its
  // TABLE or ARRAY record, a hyperlink its SCREENTIP record.
  virtual bool TakesFollower(std::uint16_t FollowerId) const { return false; }
  virtual void AttachFollower(std::unique_ptr<TBaseRecord> Follower);
  // Whether a STRING record may follow (formula, shared formula, array, table).
  virtual bool AcceptsStringRecord() const { return false; }

  // Moving the record when rows are inserted (Count < 0: deleted) or when it
  // is copied; nothing for records without a position.
  virtual void ArrangeInsert(int Pos, int Count, const TSheetInfo& SheetInfo) {}
  virtual void ArrangeCopy(int RowOffset, int ColOffset) {}

  // Fields of the record's own data; a field outside the data fails with
  // "Record with ID 0x%x is invalid".
  std::uint8_t GetByte(std::size_t Offset) const {
    RequireData(Offset, 1);
    return ::GetByte(Data(), Offset);
  }
  std::uint16_t GetWord(std::size_t Offset) const {
    RequireData(Offset, 2);
    return ::GetWord(Data(), Offset);
  }
  std::uint32_t GetLongWord(std::size_t Offset) const {
    RequireData(Offset, 4);
    return ::GetLongWord(Data(), Offset);
  }
  double GetDouble(std::size_t Offset) const {
    RequireData(Offset, 8);
    return ::GetDouble(Data(), Offset);
  }
  void SetByte(std::size_t Offset, std::uint8_t Value);
  void SetWord(std::size_t Offset, std::uint16_t Value);
  void SetLongWord(std::size_t Offset, std::uint32_t Value);
  void SetDouble(std::size_t Offset, double Value);
  // Fails when Size bytes at Offset are not all inside the data.
  void RequireData(std::size_t Offset, std::size_t Size) const {
    if (Offset > FSize || Size > FSize - Offset) RaiseInvalid();
  }

protected:
  // Copies the id and the data, not the chain.
  TBaseRecord(const TBaseRecord& Other);
  virtual std::unique_ptr<TBaseRecord> CloneSelf() const;
  // Writes the header and the data of this record alone.
  void WriteOwn(TStream& Stream) const;
  [[noreturn]] void RaiseInvalid() const;

private:
  // Data of up to 16 bytes (most cell records) is kept inside the record,
  // larger data in a block of its own.
  static constexpr std::size_t InlineSize = 16;
  std::uint8_t* DataBytes() { return FSize > InlineSize ? FHeap : FInline; }
  const std::uint8_t* DataBytes() const { return FSize > InlineSize ? FHeap : FInline; }
  // Replaces the data by a copy of Size bytes (at most 65,535).
  void AssignData(const std::uint8_t* Data, std::size_t Size);
  void ReleaseData() noexcept;

  std::uint16_t FId;
  std::uint16_t FSize = 0;
  union {
    std::uint8_t FInline[InlineSize];
    std::uint8_t* FHeap;
  };
  std::unique_ptr<TContinueRecord> FContinue;
};

// A record that continues the one before it; only ever in a chain.
class TContinueRecord : public TBaseRecord {
public:
  TContinueRecord(std::uint16_t Id, TConstBytes Data) : TBaseRecord(Id, Data) {}
  TBR_RECORD_CLONE(TContinueRecord)
};

// A record that is read and dropped: it is never written.
class TIgnoreRecord : public TBaseRecord {
public:
  TIgnoreRecord(std::uint16_t Id, const TRecordData& Data) : TBaseRecord(Id, Data) {}
  TBR_RECORD_CLONE(TIgnoreRecord)
  void SaveToStream(TStream& Stream) const override {}
  std::int64_t TotalSize() const override { return 0; }
  std::int64_t TotalSizeNoHeaders() const override { return 0; }
};

// STRING: the text result of the formula before it. The text lives on in
// the formula's value, so the record itself is never written.
class TStringRecord : public TBaseRecord {
public:
  // A 16-bit count and the option byte at the least.
  TStringRecord(std::uint16_t Id, const TRecordData& Data) : TBaseRecord(Id, Data, 3) {}
  TBR_RECORD_CLONE(TStringRecord)
  void SaveToStream(TStream& Stream) const override {}
  std::int64_t TotalSize() const override { return 0; }
  std::int64_t TotalSizeNoHeaders() const override { return 0; }
  // The text (a BIFF8 string with a 16-bit count at offset 0, possibly
  // running on into the CONTINUE records).
  std::u16string Value() const;
};

// Whether the id is one a FORMULA record carries in any of the formats.
inline bool IsFormulaId(std::uint16_t Id) {
  return Id == xlr::FORMULA || Id == xlr::FORMULA_BIFF3 || Id == xlr::FORMULA_BIFF4;
}

// A cell left out of its sheet, kept as the bytes read: a record of a cell
// kind the reader does not read (the table gives this class to those ids),
// or a record whose class refused its data. A left-out formula takes the
// companions that follow it (ARRAY, TABLE, STRING), so that they are left
// out with it: it keeps its ARRAY or TABLE record and writes it after
// itself, where a sheet that keeps records as read writes the record.
class TLeftOutRecord : public TBaseRecord {
public:
  TLeftOutRecord(std::uint16_t Id, TConstBytes Data) : TBaseRecord(Id, Data) {}
  TLeftOutRecord(const TLeftOutRecord& Other)
      : TBaseRecord(Other), FFollower(Other.FFollower ? Other.FFollower->Clone() : nullptr) {}
  TBR_RECORD_CLONE(TLeftOutRecord)
  bool TakesFollower(std::uint16_t FollowerId) const override {
    return IsFormulaId(Id()) && (FollowerId == xlr::ARRAY || FollowerId == xlr::TABLE);
  }
  void AttachFollower(std::unique_ptr<TBaseRecord> Follower) override { FFollower = std::move(Follower); }
  bool AcceptsStringRecord() const override { return IsFormulaId(Id()); }
  void SaveToStream(TStream& Stream) const override {
    TBaseRecord::SaveToStream(Stream);
    if (FFollower) FFollower->SaveToStream(Stream);
  }
  std::int64_t TotalSize() const override {
    return TBaseRecord::TotalSize() + (FFollower ? FFollower->TotalSize() : 0);
  }
  std::int64_t TotalSizeNoHeaders() const override {
    return TBaseRecord::TotalSizeNoHeaders() + (FFollower ? FFollower->TotalSizeNoHeaders() : 0);
  }

private:
  std::unique_ptr<TBaseRecord> FFollower;
};

// Stands in a record list for a whole other record list (not owned), so
// that the other list is written at this place.
class TSubListRecord : public TBaseRecord {
public:
  explicit TSubListRecord(const TBaseRecordList* List) : TBaseRecord(0, {}), FList(List) {}
  // A copy stands for no list.
  TSubListRecord(const TSubListRecord& Other) : TBaseRecord(Other), FList(nullptr) {}
  TBR_RECORD_CLONE(TSubListRecord)
  const TBaseRecordList* List() const { return FList; }
  void SaveToStream(TStream& Stream) const override;
  // The list's size is counted by its owner.
  std::int64_t TotalSize() const override { return 0; }
  std::int64_t TotalSizeNoHeaders() const override { return 0; }

private:
  const TBaseRecordList* FList;
};

// A record whose data begins with u16 row (offset 0) and u16 column (offset 2).
class TBaseRowColRecord : public TBaseRecord {
public:
  TBaseRowColRecord(std::uint16_t Id, TConstBytes Data, std::size_t MinDataSize = 4)
      : TBaseRecord(Id, Data, MinDataSize < 4 ? 4 : MinDataSize) {}
  TBR_RECORD_CLONE(TBaseRowColRecord)

  int Row() const { return GetWord(0); }
  int Column() const { return GetWord(2); }
  void SetRow(int Value);
  void SetColumn(int Value);

  // When the insertion is in the record's own sheet and at or above its
  // row, the row moves by Count (0 to 65,535, else "Too many entries ...").
  void ArrangeInsert(int Pos, int Count, const TSheetInfo& SheetInfo) override;
  // Row and column move by the offsets; nothing changes when either fails.
  void ArrangeCopy(int RowOffset, int ColOffset) override;
};

// A cell record: row, column, u16 XF index at offset 4.
class TCellRecord : public TBaseRowColRecord {
public:
  TCellRecord(std::uint16_t Id, TConstBytes Data, std::size_t MinDataSize = 6)
      : TBaseRowColRecord(Id, Data, MinDataSize < 6 ? 6 : MinDataSize) {}
  TBR_RECORD_CLONE(TCellRecord)

  int XF() const { return GetWord(4); }
  void SetXF(int Value);

  virtual TVariant GetValue() const { return {}; }
  virtual void SetValue(const TVariant& Value) {}

  // Joining neighbouring cells into one MULBLANK or MULRK record on save.
  virtual bool CanJoinNext(const TCellRecord* Next, int LastCol) const { return false; }
  virtual void SaveFirstMul(TStream& Stream, int JoinedSize) const { SaveToStream(Stream); }
  virtual void SaveMidMul(TStream& Stream) const {}
  virtual void SaveLastMul(TStream& Stream) const {}
  virtual std::int64_t TotalSizeFirst() const { return TotalSize(); }
  virtual std::int64_t TotalSizeMid() const { return TotalSize(); }
  virtual std::int64_t TotalSizeLast() const { return TotalSize(); }
};

// Writes Count bytes or fails with "Error writing output file".
void WriteRecordBytes(TStream& Stream, const void* Buffer, std::int64_t Count);
// Writes a record: its header (Id and the size of Data, at most 65,535
// bytes) and Data; fails as WriteRecordBytes.
void WriteRecordData(TStream& Stream, std::uint16_t Id, TConstBytes Data);
