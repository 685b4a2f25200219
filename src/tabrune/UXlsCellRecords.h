// The value cells (NUMBER, RK, BOOLERR, BLANK), the MULRK and MULBLANK
// records that hold runs of them (split into single cells when loaded and
// joined again when saved), RK numbers, and the ROW record.
#pragma once

#include <cstdint>
#include <memory>

#include "UXlsBaseRecords.h"

class TRecordClassTable;

// The double an RK number stands for.
double RKToDouble(std::uint32_t RK);
// The RK number of Value, when one decodes to exactly Value.
bool DoubleToRK(double Value, std::uint32_t& RK);

// NUMBER: an IEEE double at offset 6.
class TNumberRecord : public TCellRecord {
public:
  TNumberRecord(std::uint16_t Id, TConstBytes Data) : TCellRecord(Id, Data, 14) {}
  TNumberRecord(int Row, int Col, int XF, double Value);
  TBR_RECORD_CLONE(TNumberRecord)
  TVariant GetValue() const override { return TVariant(GetDouble(6)); }
  void SetValue(const TVariant& Value) override { SetDouble(6, Value.AsDouble()); }
};

// RK: a u32 RK number at offset 6. Runs of them are saved as MULRK.
class TRKRecord : public TCellRecord {
public:
  TRKRecord(std::uint16_t Id, TConstBytes Data) : TCellRecord(Id, Data, 10) {}
  TRKRecord(int Row, int Col, int XF, std::uint32_t RK);
  TBR_RECORD_CLONE(TRKRecord)
  TVariant GetValue() const override { return TVariant(RKToDouble(GetLongWord(6))); }
  // A value that is not an RK number: "Invalid cell value: "%s"".
  void SetValue(const TVariant& Value) override;

  bool CanJoinNext(const TCellRecord* Next, int LastCol) const override;
  void SaveFirstMul(TStream& Stream, int JoinedSize) const override;
  void SaveMidMul(TStream& Stream) const override;
  void SaveLastMul(TStream& Stream) const override;
  std::int64_t TotalSizeFirst() const override { return 14; }
  std::int64_t TotalSizeMid() const override { return 6; }
  std::int64_t TotalSizeLast() const override { return 8; }
};

// BOOLERR: u8 value (6), u8 is-error (7).
class TBoolErrRecord : public TCellRecord {
public:
  TBoolErrRecord(std::uint16_t Id, TConstBytes Data) : TCellRecord(Id, Data, 8) {}
  TBoolErrRecord(int Row, int Col, int XF);
  TBR_RECORD_CLONE(TBoolErrRecord)
  TVariant GetValue() const override;
  // A Boolean, or one of the seven error texts.
  void SetValue(const TVariant& Value) override;
};

// BLANK: a format without a value. Runs of them are saved as MULBLANK.
class TBlankRecord : public TCellRecord {
public:
  TBlankRecord(std::uint16_t Id, TConstBytes Data) : TCellRecord(Id, Data, 6) {}
  TBlankRecord(int Row, int Col, int XF);
  TBR_RECORD_CLONE(TBlankRecord)
  bool CanJoinNext(const TCellRecord* Next, int LastCol) const override;
  void SaveFirstMul(TStream& Stream, int JoinedSize) const override;
  void SaveMidMul(TStream& Stream) const override;
  void SaveLastMul(TStream& Stream) const override;
  std::int64_t TotalSizeFirst() const override { return 10; }
  std::int64_t TotalSizeMid() const override { return 2; }
  std::int64_t TotalSizeLast() const override { return 4; }
};

// MULRK and MULBLANK: u16 row, u16 first column, one item per column, u16
// last column. Handed out as single cells, one after the other.
class TMultipleValueRecord : public TBaseRecord {
public:
  TMultipleValueRecord(std::uint16_t Id, TConstBytes Data, std::size_t ItemSize)
      : TBaseRecord(Id, Data, 6), FItemSize(ItemSize) {}
  int Row() const { return GetWord(0); }
  int FirstColumn() const { return GetWord(2); }
  bool IsDone() const { return 4 + (FIndex + 1) * FItemSize >= DataSize(); }
  // The next single cell.
  virtual std::unique_ptr<TCellRecord> ExtractOne() = 0;

protected:
  std::size_t FItemSize;
  std::size_t FIndex = 0;
};

class TMulRKRecord : public TMultipleValueRecord {
public:
  TMulRKRecord(std::uint16_t Id, TConstBytes Data) : TMultipleValueRecord(Id, Data, 6) {}
  TBR_RECORD_CLONE(TMulRKRecord)
  std::unique_ptr<TCellRecord> ExtractOne() override;
};

class TMulBlankRecord : public TMultipleValueRecord {
public:
  TMulBlankRecord(std::uint16_t Id, TConstBytes Data) : TMultipleValueRecord(Id, Data, 2) {}
  TBR_RECORD_CLONE(TMulBlankRecord)
  std::unique_ptr<TCellRecord> ExtractOne() override;
};

// ROW: u16 row, u16 first column (2), u16 last column + 1 (4), u16 height in
// twips in the low 15 bits with a flag in bit 15 (6), u16 (8, cleared on
// load), u16 (10), u16 options (12: 0x07
// outline level, 0x20 hidden, 0x40 height set by hand, 0x80 own XF, 0x100
// always set), u16 XF in the low 12 bits (14).
class TRowRecord : public TBaseRowColRecord {
public:
  TRowRecord(std::uint16_t Id, TConstBytes Data);
  TBR_RECORD_CLONE(TRowRecord)
  // The record of a row that has none: columns 0, Height twips (the sheet's
  // default row height), plain, XF 15.
  static std::unique_ptr<TRowRecord> CreateStandard(int Row, int Height = 255);

  int MinCol() const { return GetWord(2); }
  int MaxCol() const { return GetWord(4); }  // last column + 1
  void SetMinCol(int Value) { SetWord(2, static_cast<std::uint16_t>(Value)); }
  void SetMaxCol(int Value) { SetWord(4, static_cast<std::uint16_t>(Value)); }
  // Twips; the flag in bit 15 (the row has the sheet's default height) is no
  // part of the height and stays as read. A word without height bits (0x8000
  // as some writers put it, or 0) gives 0: the row has the default height.
  int Height() const { return GetWord(6) & 0x7FFF; }
  void SetHeight(int Value);
  int Options() const { return GetWord(12); }
  void SetOptions(int Value) { SetWord(12, static_cast<std::uint16_t>(Value)); }
  bool IsFormatted() const { return (Options() & 0x80) != 0; }
  // 15 unless the row has its own XF.
  int XF() const { return IsFormatted() ? (GetWord(14) & 0x0FFF) : 15; }
  void SetXF(int Value);
  bool Hidden() const { return (Options() & 0x20) != 0; }
  void SetHidden(bool Value);
  bool IsAutoHeight() const { return (Options() & 0x40) == 0; }
  void SetAutoHeight(bool Value);
  int OutlineLevel() const { return Options() & 0x07; }
  // Nothing but what a new row has.
  bool IsPlain() const { return Options() == 0x0100; }

  // The columns written are those of the range; the record stays as it is.
  void SaveRangeToStream(TStream& Stream, int FirstCol, int LastCol) const;
};

void RegisterXlsCellRecordClasses(TRecordClassTable& Table);
