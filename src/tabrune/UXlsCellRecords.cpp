/*
 * Converts between doubles and RK numbers, and builds value cells (NUMBER, RK, BOOLERR, BLANK)
 * from a row, column and XF, checking that the cell lies within 65,536 rows and 256 columns. RK
 * and BLANK cells in adjacent columns are written as one MULRK or MULBLANK record. The first cell
 * writes the header, row, first column and its item. Each inner cell writes its item, and the last
 * cell writes its item followed by the last column. On loading, ExtractOne splits these records
 * back into single cells, one per call, and the ROW setters keep the unrelated bits of their
 * words.
 */
#include "UXlsCellRecords.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

#include "UTbrMessages.h"
#include "UTbrValueText.h"
#include "UXlsRecordLoader.h"

// ---------------------------------------------------------------- RK numbers

double RKToDouble(std::uint32_t RK) {
  double Value;
  // Bit 1 set: the upper 30 bits are a signed integer, shifted down with its sign kept, so RK 14
  // gives 3. Otherwise they become the top of a double whose low 32 bits are zero. Bit 0 then
  // divides by 100, so RK 15 gives 0.03.
  if (RK & 2) {
    Value = static_cast<double>(static_cast<std::int32_t>(RK) >> 2);
  } else {
    std::uint64_t Bits = static_cast<std::uint64_t>(RK & 0xFFFFFFFCu) << 32;
    std::memcpy(&Value, &Bits, sizeof Value);
  }
  if (RK & 1) Value /= 100;
  return Value;
}

bool DoubleToRK(double Value, std::uint32_t& RK) {
  // Tries the value itself, then the value times 100 with bit 0 set for the division on reading.
  for (std::uint32_t Flag : {0u, 1u}) {
    const double D = Flag ? Value * 100 : Value;
    std::uint64_t Bits;
    std::memcpy(&Bits, &D, sizeof Bits);
    std::uint32_t Candidate = 0;
    bool Fits = false;
    // Double form: the low word must be zero and the two flag bits of the high word free; 2.5,
    // with high word 0x40040000, qualifies as it is.
    if ((Bits & 0xFFFFFFFFu) == 0 && ((Bits >> 32) & 3) == 0) {
      Candidate = static_cast<std::uint32_t>(Bits >> 32) | Flag;
      Fits = true;
    } else if (D == std::trunc(D) && D >= -536870912.0 && D <= 536870911.0) {
      Candidate = (static_cast<std::uint32_t>(static_cast<std::int32_t>(D)) << 2) | 2u | Flag;
      Fits = true;
    }
    // Only an RK that reads back as the very same number.
    if (Fits && RKToDouble(Candidate) == Value && std::signbit(RKToDouble(Candidate)) == std::signbit(Value)) {
      RK = Candidate;
      return true;
    }
  }
  return false;
}

namespace {

// The data of a new value cell: row, column, XF, then zeros.
struct TCellData {
  std::uint8_t Bytes[14] = {};
  std::size_t Size;
  operator TConstBytes() const { return {Bytes, Size}; }
};

TCellData CellData(int Row, int Col, int XF, std::size_t Size) {
  TCellData D;
  // Sizes above 14 are cut to 14 so the span stays inside Bytes; the bytes after the XF stay zero.
  D.Size = std::min(Size, sizeof D.Bytes);
  TMutableBytes B(D.Bytes, D.Size);
  SetWord(B, 0, static_cast<std::uint16_t>(Row));
  SetWord(B, 2, static_cast<std::uint16_t>(Col));
  SetWord(B, 4, static_cast<std::uint16_t>(XF));
  return D;
}

// Rows outside 0 to 65535 or columns outside 0 to 255 raise before any record is built.
void CheckCell(int Row, int Col) {
  if (Row < 0 || Row > 0xFFFF) TbrRaise(ErrInvalidRow, Row);
  if (Col < 0 || Col > 0xFF) TbrRaise(ErrInvalidColumn, Col);
}

// Writes the little-endian fields (value, width) in order.
void WriteFields(TStream& Stream, std::initializer_list<std::pair<std::uint32_t, int>> Fields) {
  // The longest field list here, SaveFirstMul of an RK, comes to 14 bytes, inside the 32 of the
  // buffer; each value is written low byte first for its width.
  std::uint8_t Buf[32];
  std::size_t Used = 0;
  for (auto [Value, Width] : Fields)
    for (int i = 0; i < Width; ++i) Buf[Used++] = static_cast<std::uint8_t>(Value >> (8 * i));
  WriteRecordBytes(Stream, Buf, static_cast<std::int64_t>(Used));
}

// The next cell joins a run: same class, the next column, inside the range.
bool Joins(const TCellRecord& Cell, const TCellRecord* Next, int LastCol) {
  // The typeid test keeps another class with the same id out of a run; a column gap, or a column
  // past LastCol, ends the run.
  return Next && Next->Id() == Cell.Id() && typeid(*Next) == typeid(Cell) && Next->Column() == Cell.Column() + 1 &&
         Next->Column() <= LastCol;
}

}  // namespace

// ---------------------------------------------------------------- value cells

TNumberRecord::TNumberRecord(int Row, int Col, int XF, double Value)
    : TCellRecord(xlr::NUMBER, (CheckCell(Row, Col), CellData(Row, Col, XF, 14)), 14) {
  // CheckCell runs through the comma operator in the base initializer, so a bad row or column
  // raises before the bytes exist; the double fills bytes 6 to 13.
  SetDouble(6, Value);
}

TRKRecord::TRKRecord(int Row, int Col, int XF, std::uint32_t RK)
    : TCellRecord(xlr::RK, (CheckCell(Row, Col), CellData(Row, Col, XF, 10)), 10) {
  // The RK number goes into bytes 6 to 9 as given; only SetValue checks that a value has an exact
  // RK form.
  SetLongWord(6, RK);
}

void TRKRecord::SetValue(const TVariant& Value) {
  std::uint32_t RK;
  // A number with no exact RK form raises rather than being stored rounded.
  if (!DoubleToRK(Value.AsDouble(), RK)) TbrRaise(ErrInvalidCellValue, ValueToText(Value));
  SetLongWord(6, RK);
}

bool TRKRecord::CanJoinNext(const TCellRecord* Next, int LastCol) const { return Joins(*this, Next, LastCol); }

void TRKRecord::SaveFirstMul(TStream& Stream, int JoinedSize) const {
  // The size field leaves out the 4-byte header: three RK cells join to 14 + 6 + 8 = 28 bytes, a
  // size of 24 (row, first column, three 6-byte items, last column).
  WriteFields(Stream, {{xlr::MULRK, 2}, {static_cast<std::uint32_t>(JoinedSize - 4), 2},
                       {static_cast<std::uint32_t>(Row()), 2}, {static_cast<std::uint32_t>(Column()), 2},
                       {static_cast<std::uint32_t>(XF()), 2}, {GetLongWord(6), 4}});
}

void TRKRecord::SaveMidMul(TStream& Stream) const {
  WriteFields(Stream, {{static_cast<std::uint32_t>(XF()), 2}, {GetLongWord(6), 4}});
}

void TRKRecord::SaveLastMul(TStream& Stream) const {
  // The last item closes the record with this cell's column, the last column of the run.
  WriteFields(Stream, {{static_cast<std::uint32_t>(XF()), 2}, {GetLongWord(6), 4}, {static_cast<std::uint32_t>(Column()), 2}});
}

TBoolErrRecord::TBoolErrRecord(int Row, int Col, int XF)
    : TCellRecord(xlr::BOOLERR, (CheckCell(Row, Col), CellData(Row, Col, XF, 8)), 8) {}

TVariant TBoolErrRecord::GetValue() const {
  // With byte 7 zero, byte 6 is a Boolean, and any non-zero byte reads as true. Otherwise byte 6
  // is an error code, and a code with no text gives the text ErrCodeNull.
  if (GetByte(7) == 0) return TVariant(GetByte(6) != 0);
  const char* Text = ErrorCodeText(GetByte(6));
  return TVariant(Utf8ToWide(Text ? Text : ErrCodeNull));
}

void TBoolErrRecord::SetValue(const TVariant& Value) {
  // A null value raises, and a Boolean clears the error flag. A text must equal the text of one of
  // the seven listed codes, or ErrBadErrorCode is raised.
  if (Value.IsNull()) TbrRaise(ErrInvalidCellValue, "");
  if (Value.IsBoolean()) {
    SetByte(6, Value.AsBoolean() ? 1 : 0);
    SetByte(7, 0);
    return;
  }
  if (!Value.IsText()) TbrRaise(ErrInvalidCellValue, ValueToText(Value));
  const std::string Text = WideToUtf8(Value.AsText());
  // The UTF-8 form of the value is compared byte for byte with each code's text, so case must
  // match.
  for (int Code : {0x00, 0x07, 0x0F, 0x17, 0x1D, 0x24, 0x2A}) {
    if (Text == ErrorCodeText(Code)) {
      SetByte(6, static_cast<std::uint8_t>(Code));
      SetByte(7, 1);
      return;
    }
  }
  TbrRaise(ErrBadErrorCode, Text);
}

TBlankRecord::TBlankRecord(int Row, int Col, int XF)
    : TCellRecord(xlr::BLANK, (CheckCell(Row, Col), CellData(Row, Col, XF, 6)), 6) {}

bool TBlankRecord::CanJoinNext(const TCellRecord* Next, int LastCol) const { return Joins(*this, Next, LastCol); }

void TBlankRecord::SaveFirstMul(TStream& Stream, int JoinedSize) const {
  // Two blanks join to 10 + 4 = 14 bytes, a size of 10 (row, first column, two XFs, last column).
  WriteFields(Stream, {{xlr::MULBLANK, 2}, {static_cast<std::uint32_t>(JoinedSize - 4), 2},
                       {static_cast<std::uint32_t>(Row()), 2}, {static_cast<std::uint32_t>(Column()), 2},
                       {static_cast<std::uint32_t>(XF()), 2}});
}

void TBlankRecord::SaveMidMul(TStream& Stream) const { WriteFields(Stream, {{static_cast<std::uint32_t>(XF()), 2}}); }

void TBlankRecord::SaveLastMul(TStream& Stream) const {
  WriteFields(Stream, {{static_cast<std::uint32_t>(XF()), 2}, {static_cast<std::uint32_t>(Column()), 2}});
}

// ---------------------------------------------------------------- MULRK, MULBLANK

std::unique_ptr<TCellRecord> TMulRKRecord::ExtractOne() {
  // Item FIndex begins after the row and first column, as an XF word then the RK number, 6 bytes
  // per item. The cell's column is the first column plus FIndex.
  const std::size_t At = 4 + FIndex * FItemSize;
  // A run whose columns pass 255 raises here instead of building the cell.
  CheckCell(Row(), FirstColumn() + static_cast<int>(FIndex));
  auto Cell = std::make_unique<TRKRecord>(xlr::RK, CellData(Row(), FirstColumn() + static_cast<int>(FIndex),
                                                            GetWord(At), 10));
  Cell->SetLongWord(6, GetLongWord(At + 2));
  // FIndex moves on only after the cell is built, so IsDone turns true once the last item is
  // taken. For a two-item MULRK of 18 bytes, after the second call 4 + 3 × 6 = 22 passes 18.
  ++FIndex;
  return Cell;
}

std::unique_ptr<TCellRecord> TMulBlankRecord::ExtractOne() {
  // Items are bare 2-byte XF words, so each blank gets its item's XF and nothing else.
  const std::size_t At = 4 + FIndex * FItemSize;
  CheckCell(Row(), FirstColumn() + static_cast<int>(FIndex));
  auto Cell = std::make_unique<TBlankRecord>(xlr::BLANK, CellData(Row(), FirstColumn() + static_cast<int>(FIndex),
                                                                  GetWord(At), 6));
  ++FIndex;
  return Cell;
}

// ---------------------------------------------------------------- ROW

TRowRecord::TRowRecord(std::uint16_t Id, TConstBytes Data) : TBaseRowColRecord(Id, Data, 16) {
  // Bytes 8 and 9 are zeroed on every load, whatever the file held.
  SetWord(8, 0);
}

std::unique_ptr<TRowRecord> TRowRecord::CreateStandard(int Row, int Height) {
  if (Row < 0 || Row > 0xFFFF) TbrRaise(ErrInvalidRow, Row);
  // The record is sixteen zero bytes, then the row, the height cut to 15 bits, option 0x0100 and
  // XF 15. This is exactly what IsPlain accepts.
  TRecordData D(16, 0);
  ::SetWord(D, 0, static_cast<std::uint16_t>(Row));
  ::SetWord(D, 6, static_cast<std::uint16_t>(Height & 0x7FFF));
  ::SetWord(D, 12, 0x0100);
  ::SetWord(D, 14, 15);
  return std::make_unique<TRowRecord>(xlr::ROW, std::move(D));
}

void TRowRecord::SetHeight(int Value) {
  // Values above 0x7FFF would reach bit 15, the default-height flag, so they raise; the flag stays
  // as read.
  if (Value < 0 || Value > 0x7FFF) TbrRaise(ErrTooManyEntries, Value, 0x7FFF);
  SetWord(6, static_cast<std::uint16_t>((GetWord(6) & 0x8000) | Value));
}

void TRowRecord::SetXF(int Value) {
  // The XF fills the low 12 bits of word 14, and the top 4 bits are kept. Options 0x80 and 0x100
  // are set too, so XF() stops returning 15 and IsPlain turns false.
  if (Value < 0 || Value > 0x0FFF) TbrRaise(ErrTooManyEntries, Value, 0x0FFF);
  SetOptions(Options() | 0x0180);
  SetWord(14, static_cast<std::uint16_t>((GetWord(14) & 0xF000) | Value));
}

void TRowRecord::SetHidden(bool Value) { SetOptions(Value ? (Options() | 0x20) : (Options() & ~0x20)); }

// Bit 0x40 marks a height set by hand, so turning automatic height on clears it.
void TRowRecord::SetAutoHeight(bool Value) { SetOptions(Value ? (Options() & ~0x40) : (Options() | 0x40)); }

void TRowRecord::SaveRangeToStream(TStream& Stream, int FirstCol, int LastCol) const {
  // Only the copy is clamped. MinCol 2 and MaxCol 10 with a range of columns 4 to 6 are written as
  // 4 and 7, because MaxCol is one past the last column.
  TRecordData D(Data().begin(), Data().end());
  ::SetWord(D, 2, static_cast<std::uint16_t>(std::clamp(MinCol(), FirstCol, LastCol + 1)));
  ::SetWord(D, 4, static_cast<std::uint16_t>(std::clamp(MaxCol(), FirstCol, LastCol + 1)));
  WriteRecordData(Stream, Id(), D);
}

void RegisterXlsCellRecordClasses(TRecordClassTable& Table) {
  Table.Register<TNumberRecord>(xlr::NUMBER);
  Table.Register<TRKRecord>(xlr::RK);
  Table.Register<TBoolErrRecord>(xlr::BOOLERR);
  Table.Register<TBlankRecord>(xlr::BLANK);
  Table.Register<TMulRKRecord>(xlr::MULRK);
  Table.Register<TMulBlankRecord>(xlr::MULBLANK);
  Table.Register<TRowRecord>(xlr::ROW);
  // Cell records other readers find in BIFF8 sheets that this reader does
  // not read: those of BIFF2 (BLANK, INTEGER, NUMBER, LABEL, BOOLERR), the
  // FORMULA of BIFF3 and RSTRING (a text with its formatting runs). They are
  // left out and counted.
  for (std::uint16_t Id : {std::uint16_t{0x0001}, std::uint16_t{0x0002}, std::uint16_t{0x0003}, std::uint16_t{0x0004},
                           std::uint16_t{0x0005}, xlr::FORMULA_BIFF3, std::uint16_t{0x00D6}})
    Table.Register<TLeftOutRecord>(Id);
}
