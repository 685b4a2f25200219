/*
 * Handles the records that carry formula tokens: FORMULA cells with their ARRAY or TABLE followers
 * and STRING results, SHRFMLA and NAME, along with the hooks the formula-text code sets. Each
 * constructor checks that the token array named by the record's token count lies inside its data,
 * so later subspans over it stay in range. On row or sheet insertion, or a copy, a TTokenArrange
 * describing the change goes to ::ArrangeTokens for the token bytes. Range fields kept outside the
 * tokens are moved here with MoveLimit, IncWord and IncByte. A FORMULA keeps its followers, and
 * any value its bytes cannot hold, in a TExtra created on first need.
 */
#include "UXlsFormula.h"

#include <algorithm>

#include "UTbrMessages.h"
#include "UXlsRecordLoader.h"

// The message carries the token's number, and the token itself is kept in FToken.
ETokenException::ETokenException(std::uint8_t Token)
    : EExcelException(TbrFormat(ErrBadToken, {static_cast<int>(Token)})), FToken(Token) {}

// ---------------------------------------------------------------- hooks

namespace {
TFormulaTextHooks& Hooks() {
  // One static instance for the process; SetFormulaTextHooks overwrites it whole.
  static TFormulaTextHooks H;
  return H;
}
}  // namespace

const TFormulaTextHooks& FormulaTextHooks() {
  // The formula-text unit sets its hooks while the record classes register.
  RecordClasses();
  return Hooks();
}

void SetFormulaTextHooks(const TFormulaTextHooks& H) { Hooks() = H; }

// Fills only the insertion fields and the sheet context. RowOffset and ColOffset keep their
// defaults, so the result carries no copy offsets.
TTokenArrange InsertArrange(int InsRow, int RowCount, int InsCol, int ColCount, const TSheetInfo& SheetInfo) {
  TTokenArrange A;
  A.InsSheet = SheetInfo.InsSheet;
  A.FormulaSheet = SheetInfo.FormulaSheet;
  A.InsRow = InsRow;
  A.RowCount = RowCount;
  A.InsCol = InsCol;
  A.ColCount = ColCount;
  A.References = SheetInfo.References;
  A.Names = SheetInfo.Names;
  return A;
}

namespace {

// Insertion touches a formula only when the inserting sheet is not negative and is the formula's
// own sheet.
bool InsertsHere(const TTokenArrange& A) { return A.InsSheet >= 0 && A.InsSheet == A.FormulaSheet; }

// A token array of Count bytes at Offset must lie inside the data.
bool TokensFit(const TBaseRecord& R, std::size_t Offset, std::size_t Count) {
  // Written as two tests so that Offset + Count is never computed and cannot wrap. A declared
  // count past the data fails.
  return Offset <= R.DataSize() && Count <= R.DataSize() - Offset;
}

// A 16-bit range limit (row) or an 8-bit one (column, in a u8 or the low
// byte of a u16 field) at or after Pos moves by Count.
void MoveLimit(TMutableBytes Data, std::size_t Offset, bool Byte, int Pos, int Count) {
  // Limits before Pos stay: inserting 2 rows at 5 into rows 3..7 leaves 3 and turns 7 into 9. The
  // bound passed to IncByte or IncWord is the field's largest value.
  int V = Byte ? GetByte(Data, Offset) : GetWord(Data, Offset);
  if (Count == 0 || V < Pos) return;
  if (Byte)
    IncByte(Data, Offset, Count, 0xFF);
  else
    IncWord(Data, Offset, Count, 0xFFFF);
}

// Moves a 6-byte range (u16 first row, u16 last row, u8 first col, u8 last col).
void MoveRange6(TMutableBytes Data, const TTokenArrange& A) {
  // Insertion is applied first and only on the formula's own sheet. Any copy offset then moves
  // both limits, whatever their value.
  if (InsertsHere(A)) {
    MoveLimit(Data, 0, false, A.InsRow, A.RowCount);
    MoveLimit(Data, 2, false, A.InsRow, A.RowCount);
    MoveLimit(Data, 4, true, A.InsCol, A.ColCount);
    MoveLimit(Data, 5, true, A.InsCol, A.ColCount);
  }
  if (A.RowOffset != 0) {
    IncWord(Data, 0, A.RowOffset, 0xFFFF);
    IncWord(Data, 2, A.RowOffset, 0xFFFF);
  }
  if (A.ColOffset != 0) {
    IncByte(Data, 4, A.ColOffset, 0xFF);
    IncByte(Data, 5, A.ColOffset, 0xFF);
  }
}

}  // namespace

// ---------------------------------------------------------------- ARRAY

TArrayRecord::TArrayRecord(std::uint16_t Id, TRecordData Data) : TBaseRecord(Id, std::move(Data), 14) {
  // ARRAY tokens start at 14; their count is the word at 12.
  if (!TokensFit(*this, 14, GetWord(12))) RaiseInvalid();
}

// Arranges the tokens first, then the array's own 6-byte range at 0, both with the same
// arrangement.
void TArrayRecord::ArrangeWithFormula(const TTokenArrange& Arrange) {
  ::ArrangeTokens(MutableData().subspan(14, GetWord(12)), Arrange);
  MoveRange6(MutableData(), Arrange);
}

// ---------------------------------------------------------------- TABLE

namespace {
// The input cells: row (u16) and column (u16, low byte used) pairs.
constexpr std::size_t TableInputs[2][2] = {{8, 10}, {12, 14}};

// Moves one coordinate of an input cell; false when it leaves the sheet.
bool MoveInput(int& V, int Delta, int Max) {
  // V changes even on failure. For example, column 0xFE moved by 2 gives 0x100, past the limit
  // 0xFF, so this returns false and the caller clears the input.
  V += Delta;
  return V >= 0 && V <= Max;
}
}  // namespace

TTableRecord::TTableRecord(std::uint16_t Id, TRecordData Data) : TBaseRecord(Id, std::move(Data), 16) {
  SetWord(6, static_cast<std::uint16_t>(GetWord(6) | 0x0003));
}

void TTableRecord::MoveAxis(bool Rows, int Pos, int Count) {
  if (Count == 0) return;
  // Field picks the row (0) or column (1) word of each input cell, and rows may reach 0xFFFE while
  // columns may reach 0xFF. The range limits are the words at 0 and 2 for rows and the bytes at 4
  // and 5 for columns.
  const std::size_t Field = Rows ? 0 : 1;
  const int Max = Rows ? 0xFFFE : 0xFF;
  MoveLimit(MutableData(), Rows ? 0 : 4, !Rows, Pos, Count);
  MoveLimit(MutableData(), Rows ? 2 : 5, !Rows, Pos, Count);
  for (const auto& In : TableInputs) {
    int V = GetWord(In[Field]);
    // An input above Max, such as 0xFFFF left by an earlier clear, is left alone, as is one before
    // Pos.
    if (V > Max || V < Pos) continue;
    // An input pushed off the sheet has both coordinates set to 0xFFFF, so later moves skip it.
    if (MoveInput(V, Count, Max)) {
      SetWord(In[Field], static_cast<std::uint16_t>(V));
    } else {
      SetWord(In[0], 0xFFFF);
      SetWord(In[1], 0xFFFF);
    }
  }
}

// The sheet info goes unused; TFormulaRecord::ArrangeTokens checks for the formula's own sheet
// before calling this.
void TTableRecord::ArrangeInsert(int Pos, int Count, const TSheetInfo&) { MoveAxis(true, Pos, Count); }

void TTableRecord::ArrangeInsertCols(int Pos, int Count) { MoveAxis(false, Pos, Count); }

void TTableRecord::ArrangeCopy(int RowOffset, int ColOffset) {
  if (RowOffset != 0) {
    IncWord(MutableData(), 0, RowOffset, 0xFFFF);
    IncWord(MutableData(), 2, RowOffset, 0xFFFF);
  }
  if (ColOffset != 0) {
    IncByte(MutableData(), 4, ColOffset, 0xFF);
    IncByte(MutableData(), 5, ColOffset, 0xFF);
  }
  // After the range moves by the offsets, each live input cell moves too. One that leaves the
  // sheet in either direction is cleared in both coordinates.
  for (const auto& In : TableInputs) {
    int Row = GetWord(In[0]);
    int Col = GetWord(In[1]);
    // A row of 0xFFFF or a column above 0xFF marks an input that is absent or cleared.
    if (Row == 0xFFFF || Col > 0xFF) continue;
    if (!MoveInput(Row, RowOffset, 0xFFFE) || !MoveInput(Col, ColOffset, 0xFF)) {
      SetWord(In[0], 0xFFFF);
      SetWord(In[1], 0xFFFF);
    } else {
      SetWord(In[0], static_cast<std::uint16_t>(Row));
      SetWord(In[1], static_cast<std::uint16_t>(Col));
    }
  }
}

// ---------------------------------------------------------------- SHRFMLA

TShrFmlaRecord::TShrFmlaRecord(std::uint16_t Id, TRecordData Data) : TBaseRecord(Id, std::move(Data), 10) {
  // SHRFMLA tokens start at 10 with their count in the word at 8, the part MixShared copies.
  if (!TokensFit(*this, 10, GetWord(8))) RaiseInvalid();
}

// ---------------------------------------------------------------- FORMULA

namespace {
// In a FORMULA, the 8-byte result is at 6..13 and the options are at 14. The token count is at 20
// and the tokens start at 22.
constexpr std::size_t FormulaHeader = 22;
constexpr std::uint16_t OptCalcOnLoad = 0x0002;
constexpr std::uint16_t OptShared = 0x0008;
// When word 12 is 0xFFFF, byte 6 is one of these kinds and byte 8 holds the bool or error code.
enum : std::uint8_t { ResultText = 0, ResultBool = 1, ResultError = 2, ResultEmpty = 3 };

// A STRING record (and its CONTINUE records) holding Text: count, option
// byte and characters, continued with an option byte of its own in each
// CONTINUE record.
std::vector<std::uint8_t> StringRecords(std::u16string_view Text) {
  // BiffStringBytes gives a 2-byte count, the option byte and the characters. The characters
  // therefore start at 3, and Bytes[2] is the option byte each CONTINUE repeats.
  std::vector<std::uint8_t> Bytes = BiffStringBytes(Text, true);
  const std::size_t CharSize = IsWide(Text) ? 2 : 1;
  std::vector<std::uint8_t> Out;
  auto Header = [&Out](std::uint16_t Id, std::size_t Size) {
    std::size_t At = Out.size();
    Out.resize(At + 4);
    SetWord(Out, At, Id);
    SetWord(Out, At + 2, static_cast<std::uint16_t>(Size));
  };
  // First record: header bytes and as many whole characters as fit.
  std::size_t Chars = (Bytes.size() - 3) / CharSize;
  // Take counts whole characters, so a two-byte character never splits across records. Each
  // CONTINUE spends one byte of its room on the option byte.
  std::size_t Take = std::min(Chars, (MaxRecordDataWrite - 3) / CharSize);
  Header(xlr::STRING, 3 + Take * CharSize);
  Out.insert(Out.end(), Bytes.begin(), Bytes.begin() + static_cast<std::ptrdiff_t>(3 + Take * CharSize));
  std::size_t Done = Take;
  // An empty text gives a single 3-byte STRING record and no CONTINUE.
  while (Done < Chars) {
    Take = std::min(Chars - Done, (MaxRecordDataWrite - 1) / CharSize);
    Header(xlr::CONTINUE, 1 + Take * CharSize);
    Out.push_back(Bytes[2]);
    auto From = Bytes.begin() + static_cast<std::ptrdiff_t>(3 + Done * CharSize);
    Out.insert(Out.end(), From, From + static_cast<std::ptrdiff_t>(Take * CharSize));
    Done += Take;
  }
  return Out;
}

}  // namespace

TFormulaRecord::TFormulaRecord(std::uint16_t Id, TConstBytes Data) : TCellRecord(Id, Data, FormulaHeader) {
  // CheckTokens runs before anything reads the token count or the tokens.
  CheckTokens();
  // The result stays as read (StoredResult gives it); whoever opens the file calculates again.
  SetWord(14, static_cast<std::uint16_t>(GetWord(14) | OptCalcOnLoad));
  SetLongWord(16, 0);
}

TFormulaRecord::TFormulaRecord(const TFormulaRecord& Other) : TCellRecord(Other) {
  if (!Other.FExtra) return;
  Extra().Value = Other.FExtra->Value;
  // Followers are cloned rather than shared, so the copy and the original each own and free their
  // own ARRAY and TABLE records.
  if (Other.FExtra->Array) FExtra->Array.reset(static_cast<TArrayRecord*>(Other.FExtra->Array->Clone().release()));
  if (Other.FExtra->Table) FExtra->Table.reset(static_cast<TTableRecord*>(Other.FExtra->Table->Clone().release()));
}

TFormulaRecord::~TFormulaRecord() = default;

void TFormulaRecord::CheckTokens() const {
  if (!TokensFit(*this, FormulaHeader, GetWord(20))) RaiseInvalid();
}

TFormulaRecord::TExtra& TFormulaRecord::Extra() {
  // Created on first write, so a record with no follower and no kept value carries no TExtra.
  if (!FExtra) FExtra = std::make_unique<TExtra>();
  return *FExtra;
}

TVariant TFormulaRecord::StoredResult() const {
  // A number is the double at 6 whenever word 12 is not 0xFFFF.
  if (GetWord(12) != 0xFFFF) return TVariant(GetDouble(6));
  switch (GetByte(6)) {
    case ResultText:
      // The text itself lives outside these bytes (in the STRING record on disk, or in TExtra), so
      // only an empty text comes back here.
      return TVariant(std::u16string());
    case ResultBool:
      return TVariant(GetByte(8) != 0);
    case ResultError:
      // An error code with no text gives an empty variant.
      if (const char* Text = ErrorCodeText(GetByte(8))) return TVariant(Utf8ToWide(Text));
      return TVariant();
    case ResultEmpty:  // an empty text
      return TVariant(std::u16string());
    default:
      return TVariant();
  }
}

TVariant TFormulaRecord::GetValue() const {
  // A kept value wins over the bytes, which hold no text.
  if (FExtra && FExtra->Value) return *FExtra->Value;
  return StoredResult();
}

// Only a non-empty text result writes a STRING record, since SetFormulaValue stores an empty text
// as ResultEmpty.
bool TFormulaRecord::HasTextResult() const { return GetWord(12) == 0xFFFF && GetByte(6) == ResultText; }

void TFormulaRecord::SetFormulaValue(const TVariant& Value) {
  // A non-number fills all 8 bytes: the kind at 6, the bool at 8, and 0xFFFF at 12-13 so
  // StoredResult reads it as a non-number.
  std::uint8_t Result[8] = {0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (Value.IsNumber() || Value.Type() == TVarType::Date) {
    SetDouble(6, Value.AsDouble());
  } else {
    if (Value.IsBoolean()) {
      Result[0] = ResultBool;
      Result[2] = Value.AsBoolean() ? 1 : 0;
    } else if (Value.IsText() && !Value.AsText().empty()) {
      Result[0] = ResultText;
    } else {
      // Everything else, empty text included, is stored as ResultEmpty.
      Result[0] = ResultEmpty;
    }
    for (std::size_t i = 0; i < 8; ++i) SetByte(6 + i, Result[i]);
  }
  // An empty result is an empty text, as it reads back.
  TVariant Kept = Value.IsEmpty() || Value.IsNull() ? TVariant(std::u16string()) : Value;
  // Kept aside only when the stored bytes do not give it back as it is.
  if (Kept == StoredResult()) {
    if (FExtra) FExtra->Value.reset();
  } else {
    Extra().Value = std::move(Kept);
  }
}

std::unique_ptr<TFormulaRecord> TFormulaRecord::CreateFromValue(int Row, int Col, int XF, std::size_t DataSize,
                                                               const TVariant& Value) {
  // The zero-filled data leaves a token count of 0, and a DataSize below 22 is raised to the
  // header's size.
  TRecordData Data(std::max(DataSize, FormulaHeader), 0);
  auto R = std::make_unique<TFormulaRecord>(xlr::FORMULA, std::move(Data));
  R->SetRow(Row);
  R->SetColumn(Col);
  R->SetXF(XF);
  R->SetFormulaValue(Value);
  return R;
}

bool TFormulaRecord::TakesFollower(std::uint16_t FollowerId) const {
  return FollowerId == xlr::ARRAY || FollowerId == xlr::TABLE;
}

void TFormulaRecord::AttachFollower(std::unique_ptr<TBaseRecord> Follower) {
  // Ownership moves from Follower into TExtra; release comes first so Follower does not free the
  // record as it leaves scope. A second ARRAY or TABLE replaces and frees the first, and any other
  // record raises ErrExcelInvalid.
  if (auto* A = dynamic_cast<TArrayRecord*>(Follower.get())) {
    Follower.release();
    Extra().Array.reset(A);
  } else if (auto* T = dynamic_cast<TTableRecord*>(Follower.get())) {
    Follower.release();
    Extra().Table.reset(T);
  } else {
    throw ETbrError(ErrExcelInvalid);
  }
}

bool TFormulaRecord::IsExp(std::uint32_t& Key) const {
  // Matches only a 27-byte record whose 5-byte token array starts with token 0x01. Key packs the
  // words at 23 and 25 as first + second x 65536, so 3 and 2 give 131075.
  if (DataSize() != 27 || GetWord(20) != 5 || GetByte(22) != 0x01) return false;
  Key = GetWord(23) + static_cast<std::uint32_t>(GetWord(25)) * 65536u;
  return true;
}

void TFormulaRecord::MixShared(TConstBytes SharedData) {
  // The data must cover at least the SHRFMLA's 10-byte fixed part.
  if (SharedData.size() < 10) throw ETbrError(ErrExcelInvalid);
  // This record's first 20 bytes are kept, and the shared data from 8 on (its token count and
  // tokens) is appended. The count thus lands at 20 and the tokens at 22, and CheckTokens then
  // checks the new data.
  TRecordData NewData(Data().begin(), Data().begin() + 20);
  NewData.insert(NewData.end(), SharedData.begin() + 8, SharedData.end());
  SetData(std::move(NewData));
  CheckTokens();
  // The shared flag is cleared, and the tokens are arranged with SharedCell and this cell's row
  // and column.
  SetWord(14, static_cast<std::uint16_t>(GetWord(14) & ~OptShared));
  TTokenArrange A;
  A.SharedCell = true;
  A.CellRow = Row();
  A.CellCol = Column();
  ::ArrangeTokens(MutableData().subspan(FormulaHeader, TokenCount()), A);
}

// Built afresh from GetValue on each call, so the saved chain and the sizes below follow the
// current value.
std::vector<std::uint8_t> TFormulaRecord::StringRecordBytes() const { return StringRecords(GetValue().AsText()); }

void TFormulaRecord::SaveToStream(TStream& Stream) const {
  // Write order is the formula, then its ARRAY, its TABLE, then the STRING chain.
  TCellRecord::SaveToStream(Stream);
  if (TArrayRecord* Array = ArrayRecord()) Array->SaveToStream(Stream);
  if (TTableRecord* Table = TableRecord()) Table->SaveToStream(Stream);
  if (HasTextResult()) {
    std::vector<std::uint8_t> S = StringRecordBytes();
    WriteRecordBytes(Stream, S.data(), static_cast<std::int64_t>(S.size()));
  }
}

// Counts the same records SaveToStream writes, in the same cases.
std::int64_t TFormulaRecord::TotalSize() const {
  std::int64_t Size = TCellRecord::TotalSize();
  if (TArrayRecord* Array = ArrayRecord()) Size += Array->TotalSize();
  if (TTableRecord* Table = TableRecord()) Size += Table->TotalSize();
  if (HasTextResult()) Size += static_cast<std::int64_t>(StringRecordBytes().size());
  return Size;
}

std::int64_t TFormulaRecord::TotalSizeNoHeaders() const {
  std::int64_t Size = TCellRecord::TotalSizeNoHeaders();
  if (TArrayRecord* Array = ArrayRecord()) Size += Array->TotalSizeNoHeaders();
  if (TTableRecord* Table = TableRecord()) Size += Table->TotalSizeNoHeaders();
  // Walks the chain record by record, adding each data size read from its header at Pos + 2.
  if (HasTextResult()) {
    std::vector<std::uint8_t> S = StringRecordBytes();
    // Less the 4-byte header of each record of the STRING chain.
    for (std::size_t Pos = 0; Pos + 4 <= S.size(); Pos += 4 + ::GetWord(S, Pos + 2)) Size += ::GetWord(S, Pos + 2);
  }
  return Size;
}

// One arrangement moves the tokens, the ARRAY's tokens and range, and the TABLE. The TABLE gets
// row and column insertion only on the formula's own sheet, then the copy offsets, which
// InsertArrange leaves at zero.
void TFormulaRecord::ArrangeTokens(const TTokenArrange& Arrange) {
  ::ArrangeTokens(MutableData().subspan(FormulaHeader, TokenCount()), Arrange);
  if (TArrayRecord* Array = ArrayRecord()) Array->ArrangeWithFormula(Arrange);
  if (TTableRecord* Table = TableRecord()) {
    if (InsertsHere(Arrange)) {
      Table->ArrangeInsert(Arrange.InsRow, Arrange.RowCount, TSheetInfo{});
      Table->ArrangeInsertCols(Arrange.InsCol, Arrange.ColCount);
    }
    Table->ArrangeCopy(Arrange.RowOffset, Arrange.ColOffset);
  }
}

void TFormulaRecord::ArrangeInsert(int Pos, int Count, const TSheetInfo& SheetInfo) {
  // The cell's own position moves first through TCellRecord. Its tokens then see a row insertion
  // with no columns.
  TCellRecord::ArrangeInsert(Pos, Count, SheetInfo);
  ArrangeTokens(InsertArrange(Pos, Count, 0, 0, SheetInfo));
}

void TFormulaRecord::ArrangeCopy(int RowOffset, int ColOffset) {
  TCellRecord::ArrangeCopy(RowOffset, ColOffset);
  // Both offsets go to the tokens with OnlyRelative set; the cell's own position has already moved
  // through TCellRecord.
  TTokenArrange A;
  A.RowOffset = RowOffset;
  A.ColOffset = ColOffset;
  A.OnlyRelative = true;
  ArrangeTokens(A);
}

// ---------------------------------------------------------------- NAME

namespace {
// The fixed part of NAME. The name's characters follow at 15, NameLength of them, two bytes each
// when byte 14 has StrOptWide.
constexpr std::size_t NameChars = 15;

// The class-free id of an operand token (0x20-0x3F), or the id itself.
std::uint8_t BaseToken(std::uint8_t Id) { return Id >= 0x20 && Id < 0x80 ? ((Id & 0x1F) | 0x20) : Id; }
}  // namespace

TNameRecord::TNameRecord(std::uint16_t Id, TRecordData Data) : TBaseRecord(Id, std::move(Data), NameChars) {
  // The tokens follow the name: a 4-character narrow name puts them at 19, a wide one at 23.
  std::size_t CharSize = (GetByte(14) & StrOptWide) ? 2 : 1;
  FTokenOffset = NameChars + NameLength() * CharSize;
  if (!TokensFit(*this, FTokenOffset, GetWord(4))) RaiseInvalid();
}

std::u16string TNameRecord::Name() const {
  std::u16string Text;
  const bool Wide = (GetByte(14) & StrOptWide) != 0;
  for (int i = 0; i < NameLength(); ++i)
    Text.push_back(Wide ? static_cast<char16_t>(GetWord(NameChars + 2 * i)) : GetByte(NameChars + i));
  return Text;
}

bool TNameRecord::IsRange() const {
  // A range is a single token of 7 bytes with base id 0x3A, or of 11 bytes with base id 0x3B.
  // BaseToken folds the classes, so 0x3A, 0x5A and 0x7A all count as 0x3A.
  if (TokenCount() == 7) return BaseToken(GetByte(FTokenOffset)) == 0x3A;
  if (TokenCount() == 11) return BaseToken(GetByte(FTokenOffset)) == 0x3B;
  return false;
}

// Field offsets inside the token: a reference has row (3) and column (5);
// an area first row (3), last row (5), first column (7), last column (9).
int TNameRecord::FirstRow() const { return IsRange() ? GetWord(FTokenOffset + 3) : -1; }
int TNameRecord::LastRow() const {
  if (!IsRange()) return -1;
  // A 7-byte token has one row and one column, so first and last read the same field.
  return GetWord(FTokenOffset + (TokenCount() == 7 ? 3 : 5));
}
int TNameRecord::FirstCol() const {
  if (!IsRange()) return -1;
  return GetByte(FTokenOffset + (TokenCount() == 7 ? 5 : 7));
}
int TNameRecord::LastCol() const {
  if (!IsRange()) return -1;
  return GetByte(FTokenOffset + (TokenCount() == 7 ? 5 : 9));
}

void TNameRecord::SetLimit(int Field, int Value) {
  // Fields 0..3 are first row, last row, first column and last column. Rows take 0..0xFFFF and
  // columns 0..0xFF, and a name that is no range raises ErrInternal.
  if (!IsRange()) throw ETbrError(ErrInternal);
  bool IsRow = Field < 2;
  if (IsRow && (Value < 0 || Value > 0xFFFF)) TbrRaise(ErrInvalidRow, Value);
  if (!IsRow && (Value < 0 || Value > 0xFF)) TbrRaise(ErrInvalidColumn, Value);
  if (TokenCount() == 7) {
    // A reference becomes an area of one cell: id + 1, the row and the
    // column written twice.
    const std::size_t T = FTokenOffset;
    // Bytes before the token are copied, the token is rebuilt as 11 bytes, and the data after the
    // old 7 bytes is appended. The token count at 4 becomes 11, so IsRange now sees the 11-byte
    // form and the offsets below apply.
    TRecordData NewData(Data().begin(), Data().begin() + static_cast<std::ptrdiff_t>(T));
    NewData.push_back(static_cast<std::uint8_t>(GetByte(T) + 1));
    for (std::size_t Off : {T + 1, T + 3, T + 3, T + 5, T + 5}) {
      NewData.push_back(GetByte(Off));
      NewData.push_back(GetByte(Off + 1));
    }
    NewData.insert(NewData.end(), Data().begin() + static_cast<std::ptrdiff_t>(T + 7), Data().end());
    SetData(std::move(NewData));
    SetWord(4, 11);
  }
  // Offsets 3, 5, 7 and 9 come from 3 + 2 x Field, and a column is written as the low byte of its
  // word.
  std::size_t Off = FTokenOffset + 3 + 2 * static_cast<std::size_t>(Field);
  if (IsRow)
    SetWord(Off, static_cast<std::uint16_t>(Value));
  else
    SetByte(Off, static_cast<std::uint8_t>(Value));
}

void TNameRecord::SetFirstRow(int Value) { SetLimit(0, Value); }
void TNameRecord::SetLastRow(int Value) { SetLimit(1, Value); }
void TNameRecord::SetFirstCol(int Value) { SetLimit(2, Value); }
void TNameRecord::SetLastCol(int Value) { SetLimit(3, Value); }

void TNameRecord::ArrangeInsertSheets(int FirstSheet, int Count) {
  int Sheet = NameSheetIndex();
  // Only a name whose NameSheetIndex is at least FirstSheet moves. The word at 8 is raised by
  // Count, with 251 as IncWord's bound.
  if (Sheet < 0 || Sheet < FirstSheet) return;
  IncWord(MutableData(), 8, Count, 251);
}

void TNameRecord::ArrangeInsert(int Pos, int Count, const TSheetInfo& SheetInfo) {
  // Only rows are inserted into the tokens; the column position and count are 0.
  ArrangeTokens(InsertArrange(Pos, Count, 0, 0, SheetInfo));
}

void TNameRecord::ArrangeTokens(const TTokenArrange& Arrange) {
  ::ArrangeTokens(MutableData().subspan(FTokenOffset, TokenCount()), Arrange);
}

void TNameRecordList::ArrangeInsertSheets(int FirstSheet, int SheetCount) {
  for (std::size_t i = 0; i < Count(); ++i) Items(i)->ArrangeInsertSheets(FirstSheet, SheetCount);
}

int TNameRecordList::RedirectedName(int NameIndex) const {
  // An entry of 0 means no redirect, as does an index outside the table; the index then comes back
  // unchanged.
  if (NameIndex >= 0 && static_cast<std::size_t>(NameIndex) < FRedirects.size() && FRedirects[NameIndex] != 0)
    return FRedirects[NameIndex];
  return NameIndex;
}

void RegisterXlsFormulaRecordClasses(TRecordClassTable& Table) {
  Table.Register<TFormulaRecord>(xlr::FORMULA);
  // The older FORMULA id, with the BIFF8 layout: read as FORMULA, and so
  // written back with the BIFF8 id.
  Table.Register(xlr::FORMULA_BIFF4, [](std::uint16_t, TConstBytes Data) -> std::unique_ptr<TBaseRecord> {
    return CreateRecord<TFormulaRecord>(xlr::FORMULA, Data);
  });
  Table.Register<TArrayRecord>(xlr::ARRAY);
  Table.Register<TTableRecord>(xlr::TABLE);
  Table.Register<TShrFmlaRecord>(xlr::SHRFMLA);
  Table.Register<TNameRecord>(xlr::NAME);
}
