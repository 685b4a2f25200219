/*
 * Implements the small record classes. Constructors check the data needed when a record is loaded,
 * CreateNew functions build new records byte by byte, and setters either rewrite a field in place
 * or rebuild the data and return the change in size. Sheet names are BIFF strings with an 8-bit
 * count; code names, headers and footers use a 16-bit count. RegisterXlsOtherRecordClasses ties
 * each record id to its class so the loader builds the matching type.
 */
#include "UXlsOtherRecords.h"

#include <algorithm>
#include <cmath>

#include "UTbrBaseUtils.h"
#include "UTbrMessages.h"
#include "UXlsRecordLoader.h"

// ---------------------------------------------------------------- BOF, SST

TBOFRecord::TBOFRecord(std::uint16_t Id, TRecordData Data) : TBaseRecord(Id, std::move(Data), 4) {
  // The check sits in the constructor, so a record of another version is never built.
  if (Version() != BiffVersion8) throw ETbrError(ErrInvalidVersion);
}

TSSTRecord::TSSTRecord(std::uint16_t Id, TRecordData Data)
    : TBaseRecord(Id, std::move(Data), 8), FUniqueCount(GetLongWord(4)) {}

// ---------------------------------------------------------------- names

TBoundSheetRecord::TBoundSheetRecord(std::uint16_t Id, TRecordData Data) : TBaseRecord(Id, std::move(Data), 8) {
  StrByteSize(false, this->Data(), 6);
}

std::unique_ptr<TBoundSheetRecord> TBoundSheetRecord::CreateNew(int OptionFlags, std::u16string_view Name) {
  // Six zero bytes: the BOF position at 0 stays 0, the options go at 4, and the name with its
  // 8-bit count follows.
  TRecordData Data(6);
  ::SetWord(Data, 4, static_cast<std::uint16_t>(OptionFlags));
  const auto Text = BiffStringBytes(Name, false);
  Data.insert(Data.end(), Text.begin(), Text.end());
  return std::make_unique<TBoundSheetRecord>(xlr::BOUNDSHEET, std::move(Data));
}

std::u16string TBoundSheetRecord::SheetName() const {
  std::u16string Name;
  ReadBiffString(false, Data(), 6, Name);
  return Name;
}

std::int64_t TBoundSheetRecord::SetSheetName(std::u16string_view Name) {
  // The first 6 bytes (position and options) are kept and only the name is replaced.
  TRecordData NewData(Data().begin(), Data().begin() + 6);
  const auto Text = BiffStringBytes(Name, false);
  NewData.insert(NewData.end(), Text.begin(), Text.end());
  // The change is taken before SetData, since DataSize reports the new size afterwards.
  const std::int64_t Delta = static_cast<std::int64_t>(NewData.size()) - static_cast<std::int64_t>(DataSize());
  SetData(std::move(NewData));
  return Delta;
}

TCodeNameRecord::TCodeNameRecord(std::uint16_t Id, TRecordData Data) : TBaseRecord(Id, std::move(Data), 3) {
  StrByteSize(true, this->Data(), 0);
}

std::unique_ptr<TCodeNameRecord> TCodeNameRecord::CreateNew(std::u16string_view Name) {
  return std::make_unique<TCodeNameRecord>(xlr::CODENAME, BiffStringBytes(Name, true));
}

std::u16string TCodeNameRecord::Name() const {
  std::u16string Text;
  ReadBiffString(true, Data(), 0, Text);
  return Text;
}

TPageHeaderFooterRecord::TPageHeaderFooterRecord(std::uint16_t Id, TRecordData Data)
    : TBaseRecord(Id, std::move(Data)) {
  if (DataSize() > 0) StrByteSize(true, this->Data(), 0);
}

std::u16string TPageHeaderFooterRecord::Text() const {
  std::u16string Text;
  if (DataSize() > 0) ReadBiffString(true, Data(), 0, Text);
  return Text;
}

std::int64_t TPageHeaderFooterRecord::SetText(std::u16string_view Text) {
  // An empty text becomes no data at all, the form that the constructor and Text read as no text.
  TRecordData NewData = Text.empty() ? TRecordData() : BiffStringBytes(Text, true);
  const std::int64_t Delta = static_cast<std::int64_t>(NewData.size()) - static_cast<std::int64_t>(DataSize());
  SetData(std::move(NewData));
  return Delta;
}

// ---------------------------------------------------------------- window and layout

namespace {

// Gutter and levels for a highest outline level.
void OutlineFields(int HighestLevel, std::uint16_t& Gutter, std::uint16_t& Levels) {
  // Level 1 gives gutter 17 + 12 x 2 = 41 and 2 levels; level 6 gives 101 and 7. Level 7 or more
  // stays at 113 and 8, the values the formula gives at 7, and level 0 or less gives zeros.
  if (HighestLevel <= 0) {
    Gutter = Levels = 0;
  } else if (HighestLevel >= 7) {
    Gutter = 113;
    Levels = 8;
  } else {
    Gutter = static_cast<std::uint16_t>(17 + 12 * (HighestLevel + 1));
    Levels = static_cast<std::uint16_t>(HighestLevel + 1);
  }
}

}  // namespace

void TGutsRecord::SetRowLevels(int HighestLevel) {
  std::uint16_t Gutter, Levels;
  OutlineFields(HighestLevel, Gutter, Levels);
  // Row fields sit at 0 and 4; SetColLevels writes the column fields at 2 and 6.
  SetWord(0, Gutter);
  SetWord(4, Levels);
}

void TGutsRecord::SetColLevels(int HighestLevel) {
  std::uint16_t Gutter, Levels;
  OutlineFields(HighestLevel, Gutter, Levels);
  SetWord(2, Gutter);
  SetWord(6, Levels);
}

TWindow2Record::TWindow2Record(const TWindow2Record& Other) : TBaseRecord(Other) {
  // The base copy takes the data, then only the copy's selected and shown bits are cleared.
  SetWord(0, static_cast<std::uint16_t>(Options() & ~(w2Selected | w2Shown)));
}

void TWindow2Record::SetOption(std::uint16_t Bit, bool Value) {
  const int Old = Options();
  // Only the given bits change; every other option bit is kept.
  SetWord(0, static_cast<std::uint16_t>(Value ? (Old | Bit) : (Old & ~Bit)));
}

std::unique_ptr<TSCLRecord> TSCLRecord::CreateNew(int Zoom) {
  auto R = std::make_unique<TSCLRecord>(xlr::SCL, TRecordData(4));
  R->SetZoom(Zoom);
  return R;
}

int TSCLRecord::Zoom() const {
  const int Den = GetWord(2);
  // A zero denominator gives 100 rather than a division by zero.
  if (Den == 0) return 100;
  // Round half to even.
  return static_cast<int>(std::nearbyint(static_cast<double>(GetWord(0)) * 100.0 / Den));
}

void TSCLRecord::SetZoom(int Value) {
  // 500 is stored as 400/100 and 5 as 10/100, so Zoom reads back the clamped percent.
  SetWord(0, static_cast<std::uint16_t>(std::clamp(Value, 10, 400)));
  SetWord(2, 100);
}

void TMarginRecord::SetValue(double V) {
  // Loading accepts 8 or more bytes, but writing needs exactly 8.
  if (DataSize() != 8) throw ETbrError(ErrInMarginRecord);
  SetDouble(0, V);
}

std::unique_ptr<TPlsRecord> TPlsRecord::CreateNew(int Environment, TConstBytes DriverData) {
  TRecordData Data(2);
  ::SetWord(Data, 0, static_cast<std::uint16_t>(Environment));
  // The driver bytes are copied as given after the 2-byte environment.
  Data.insert(Data.end(), DriverData.begin(), DriverData.end());
  return std::make_unique<TPlsRecord>(xlr::PLS, std::move(Data));
}

// ---------------------------------------------------------------- palette

const std::array<std::uint32_t, StandardPaletteCount>& StandardPalette() {
  // As 0xBBGGRR: the low byte is red.
  static constexpr std::array<std::uint32_t, StandardPaletteCount> Colors = {
      0x000000, 0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFF00FF, 0xFFFF00, 0x000080, 0x008000,
      0x800000, 0x008080, 0x800080, 0x808000, 0xC0C0C0, 0x808080, 0xFF9999, 0x663399, 0xCCFFFF, 0xFFFFCC,
      0x660066, 0x8080FF, 0xCC6600, 0xFFCCCC, 0x800000, 0xFF00FF, 0x00FFFF, 0xFFFF00, 0x800080, 0x000080,
      0x808000, 0xFF0000, 0xFFCC00, 0xFFFFCC, 0xCCFFCC, 0x99FFFF, 0xFFCC99, 0xCC99FF, 0xFF99CC, 0x99CCFF,
      0xFF6633, 0xCCCC33, 0x00CC99, 0x00CCFF, 0x0099FF, 0x0066FF, 0x996666, 0x969696, 0x663300, 0x669933,
      0x003300, 0x003333, 0x003399, 0x663399, 0x993333, 0x333333};
  return Colors;
}

TPaletteRecord::TPaletteRecord(std::uint16_t Id, TRecordData Data) : TBaseRecord(Id, std::move(Data), 2) {
  // Every counted colour must fit: a count of 56 needs 2 + 224 = 226 bytes.
  if (2 + 4 * static_cast<std::size_t>(Count()) > DataSize()) RaiseInvalid();
}

std::unique_ptr<TPaletteRecord> TPaletteRecord::CreateStandard() {
  // The count goes at 0 and colour i at 2 + 4 x i, making 226 bytes for the 56 colours.
  TRecordData Data(2 + 4 * StandardPaletteCount);
  ::SetWord(Data, 0, StandardPaletteCount);
  for (int i = 0; i < StandardPaletteCount; ++i)
    ::SetLongWord(Data, 2 + 4 * static_cast<std::size_t>(i), StandardPalette()[static_cast<std::size_t>(i)]);
  return std::make_unique<TPaletteRecord>(xlr::PALETTE, std::move(Data));
}

std::uint32_t TPaletteRecord::Color(int Index) const {
  if (Index < 0 || Index >= Count()) TbrRaise(ErrIndexOutOfBounds, Index, "Palette Color Index", 0, Count() - 1);
  // Index 3, for example, is read from byte 14.
  return GetLongWord(2 + 4 * static_cast<std::size_t>(Index));
}

void TPaletteRecord::SetColor(int Index, std::uint32_t Value) {
  // An index out of range raises before anything is written.
  if (Index < 0 || Index >= Count()) TbrRaise(ErrTooManyEntries, Index, Count() - 1);
  SetLongWord(2 + 4 * static_cast<std::size_t>(Index), Value);
}

// ---------------------------------------------------------------- drawing objects

TObjRecord::TObjRecord(std::uint16_t Id, TRecordData Data) : TBaseRecord(Id, std::move(Data)) {
  // Only when the first subrecord is the common object data does FObjType get set; otherwise it
  // stays -1, ObjId returns 0 and SetObjId fails.
  if (DataSize() >= 8 && GetWord(0) == 0x0015) FObjType = GetWord(4);
}

namespace {

std::unique_ptr<TObjRecord> ObjFromBytes(std::initializer_list<std::uint8_t> Head, std::size_t Zeros,
                                         std::initializer_list<std::uint8_t> Tail) {
  // Head, then Zeros zero bytes, then Tail, as one OBJ record; each head starts with the common
  // object data, so the constructor finds the object type.
  TRecordData Data(Head);
  Data.insert(Data.end(), Zeros, 0);
  Data.insert(Data.end(), Tail);
  return std::make_unique<TObjRecord>(xlr::OBJ, std::move(Data));
}

}  // namespace

std::unique_ptr<TObjRecord> TObjRecord::CreatePicture() {
  return ObjFromBytes({0x15, 0x00, 0x12, 0x00, 0x08, 0x00, 0x01, 0x00, 0x11, 0x60}, 12,
                      {0x07, 0x00, 0x02, 0x00, 0xFF, 0xFF, 0x08, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00});
}

std::unique_ptr<TObjRecord> TObjRecord::CreateNote() {
  return ObjFromBytes({0x15, 0x00, 0x12, 0x00, 0x19, 0x00, 0x01, 0x00, 0x11, 0x40}, 12,
                      {0x0D, 0x00, 0x16, 0x00, 0x00, 0x12, 0x23, 0x8C, 0x6C, 0x50, 0x8B, 0x4D, 0xA8, 0xC5, 0x7B,
                       0x64, 0xFF, 0xA8, 0xC5, 0xA3, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
}

void TObjRecord::SetObjId(int Value) {
  // Without common object data there is no object id field at 6 to write.
  if (FObjType < 0) throw ETbrError(ErrInternal);
  SetWord(6, static_cast<std::uint16_t>(Value));
}

std::unique_ptr<TTXORecord> TTXORecord::CreateNew() {
  // Eighteen bytes, all zero except the options at 0.
  TRecordData Data(18);
  ::SetWord(Data, 0, 0x0212);
  return std::make_unique<TTXORecord>(xlr::TXO, std::move(Data));
}

// ---------------------------------------------------------------- registration

void RegisterXlsOtherRecordClasses(TRecordClassTable& Table) {
  Table.Register<TBOFRecord>(xlr::BOF);
  Table.Register<TEOFRecord>(xlr::EOF_);
  Table.Register<TSSTRecord>(xlr::SST);
  Table.Register<TBoundSheetRecord>(xlr::BOUNDSHEET);
  Table.Register<TCodeNameRecord>(xlr::CODENAME);
  Table.Register<TObProjRecord>(xlr::OBPROJ);
  Table.Register<TGutsRecord>(xlr::GUTS);
  Table.Register<TPaneRecord>(xlr::PANE);
  Table.Register<TPaletteRecord>(xlr::PALETTE);
  Table.Register<TWindow1Record>(xlr::WINDOW1);
  Table.Register<TWindow2Record>(xlr::WINDOW2);
  Table.Register<TSCLRecord>(xlr::SCL);
  Table.Register<TDefColWidthRecord>(xlr::DEFCOLWIDTH);
  Table.Register<TStandardWidthRecord>(xlr::STANDARDWIDTH);
  Table.Register<TDefRowHeightRecord>(xlr::DEFAULTROWHEIGHT);
  Table.Register<TPageHeaderRecord>(xlr::HEADER);
  Table.Register<TPageFooterRecord>(xlr::FOOTER);
  Table.Register<TPrintGridLinesRecord>(xlr::PRINTGRIDLINES);
  Table.Register<TRefModeRecord>(xlr::REFMODE);
  Table.Register<T1904Record>(xlr::DATEMODE1904);
  Table.Register<TPrecisionRecord>(xlr::PRECISION);
  Table.Register<TBookBoolRecord>(xlr::BOOKBOOL);
  // The four margin ids share one class; the record id alone tells them apart.
  for (std::uint16_t Id : {xlr::LEFTMARGIN, xlr::RIGHTMARGIN, xlr::TOPMARGIN, xlr::BOTTOMMARGIN})
    Table.Register<TMarginRecord>(Id);
  Table.Register<TSetupRecord>(xlr::SETUP);
  Table.Register<TPlsRecord>(xlr::PLS);
  Table.Register<TWsBoolRecord>(xlr::WSBOOL);
  Table.Register<TDimensionsRecord>(xlr::DIMENSIONS);
  Table.Register<TObjRecord>(xlr::OBJ);
  Table.Register<TTXORecord>(xlr::TXO);
}
