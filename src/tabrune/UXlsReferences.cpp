/*
 * Keeps a workbook's external references: the SUPBOOK records, each with its EXTERNNAME records,
 * and the EXTERNSHEET entries that point into them by book index and sheet range. Loading calls
 * AddSupBook, AddExternName and AddExternSheet in file order, since an extern name goes with the
 * last book added; FLocalSupBook remembers the book of this workbook. GetSheet, GetSheetName,
 * AddSheet and SetSheet translate between entries and sheets, and InsertSheets moves the local
 * sheet numbers. SaveToStream writes the books, then the entries as one EXTERNSHEET record with
 * CONTINUE records, and TotalSize counts the same bytes.
 */
#include "UXlsReferences.h"

#include "UTbrBaseUtils.h"
#include "UTbrMessages.h"
#include "UXlsRecordLoader.h"

// ---------------------------------------------------------------- EXTERNNAME

std::u16string TExternNameRecord::Name() const {
  std::u16string Text;
  // The name's text starts at byte 6 of the record's data.
  ReadBiffString(false, Data(), 6, Text);
  return Text;
}

// ---------------------------------------------------------------- SUPBOOK

TSupBookRecord::TSupBookRecord(const TSupBookRecord& Other) : TBaseRecord(Other) {
  // The copy takes the book's extern names as well as its own bytes.
  FExternNames.CopyFrom(Other.FExternNames);
}

std::unique_ptr<TSupBookRecord> TSupBookRecord::CreateLocal(int SheetCount) {
  // The count must fit the record's u16, else ErrTooManyEntries.
  if (SheetCount < 0 || SheetCount > 0xFFFF) TbrRaise(ErrTooManyEntries, SheetCount, 0xFFFF);
  // The count goes in little-endian: 3 sheets give the bytes 03 00 01 04.
  return std::make_unique<TSupBookRecord>(
      xlr::SUPBOOK, TRecordData{static_cast<std::uint8_t>(SheetCount), static_cast<std::uint8_t>(SheetCount >> 8), 0x01, 0x04});
}

const std::vector<std::u16string>& TSupBookRecord::Strings() const {
  // Read once and kept in FStrings; local and add-in books have none.
  if (!FStrings) {
    std::vector<std::u16string> Strings;
    if (!IsLocal() && !IsAddIn()) {
      const TBaseRecord* Rec = this;
      std::size_t Offset = 2;
      // The file name, then one name per sheet.
      for (int i = 0; i <= SheetCount(); ++i) Strings.push_back(ReadBiffStringAcross(Rec, Offset, true));
    }
    FStrings = std::move(Strings);
  }
  return *FStrings;
}

std::u16string TSupBookRecord::FileName() const {
  const auto& S = Strings();
  if (S.empty() || S[0].empty()) return {};
  const std::u16string& Raw = S[0];
  // A first character of 0x00 or 0x02 gives no name, and a name not starting with 0x01 comes back
  // unchanged.
  if (Raw[0] == 0x00 || Raw[0] == 0x02) return {};
  if (Raw[0] != 0x01) return Raw;
  std::u16string Out;
  for (std::size_t i = 1; i < Raw.size(); ++i) {
    char16_t C = Raw[i];
    switch (C) {
      // With 0x01, '@', 's', 0x03, 'f' the result is \\s\f; a 0x01 followed by neither '@' nor a
      // letter is dropped.
      case 0x01:  // a volume: "@" for a network path, else a drive letter
        if (i + 1 < Raw.size()) {
          char16_t Next = Raw[i + 1];
          if (Next == u'@') {
            Out += u"\\\\";
            ++i;
          } else if ((Next >= u'A' && Next <= u'Z') || (Next >= u'a' && Next <= u'z')) {
            Out += Next;
            Out += u":\\";
            ++i;
          }
        }
        break;
      case 0x02:
      case 0x03: Out += u'\\'; break;
      case 0x04: Out += u"..\\"; break;
      default: Out += C;
    }
  }
  return Out;
}

std::u16string TSupBookRecord::SheetName(int Sheet) const {
  const auto& S = Strings();
  // S[0] is the file name, so sheet n is S[n + 1]; a sheet out of range gives an empty name.
  if (Sheet < 0 || static_cast<std::size_t>(Sheet) + 1 >= S.size()) return {};
  return S[static_cast<std::size_t>(Sheet) + 1];
}

void TSupBookRecord::SaveToStream(TStream& Stream) const {
  TBaseRecord::SaveToStream(Stream);
  // Each book's extern names are written right after it.
  FExternNames.SaveToStream(Stream);
}

std::int64_t TSupBookRecord::TotalSize() const { return TBaseRecord::TotalSize() + FExternNames.TotalSize(); }

std::int64_t TSupBookRecord::TotalSizeNoHeaders() const {
  std::int64_t Size = TBaseRecord::TotalSizeNoHeaders();
  for (std::size_t i = 0; i < FExternNames.Count(); ++i) Size += FExternNames[i]->TotalSizeNoHeaders();
  return Size;
}

// ---------------------------------------------------------------- references

void TReferences::Clear() {
  FSupBooks.Clear();
  FExternRefs.clear();
  // -1 means the workbook has no local book.
  FLocalSupBook = -1;
}

void TReferences::AddSupBook(std::unique_ptr<TBaseRecord> Record) {
  bool Local = false;
  // Records other than TSupBookRecord are kept too but never count as local.
  if (auto* S = dynamic_cast<const TSupBookRecord*>(Record.get())) Local = S->IsLocal();
  std::size_t Index = FSupBooks.Add(std::move(Record));
  // With several local books, the last one added is the one used.
  if (Local) FLocalSupBook = static_cast<int>(Index);
}

void TReferences::AddExternName(std::unique_ptr<TBaseRecord> Record) {
  // An EXTERNNAME before any SUPBOOK makes the file invalid.
  if (FSupBooks.Empty()) throw ETbrError(ErrExcelInvalid);
  TSupBookRecord* Last = FSupBooks[FSupBooks.Count() - 1];
  std::int64_t Before = Last->TotalSize();
  Last->ExternNames().Add(std::move(Record));
  // The book's growth is passed to the list, so the list's total size stays right.
  FSupBooks.AdjustTotalSize(Last->TotalSize() - Before);
}

void TReferences::AddExternSheet(const TBaseRecord& Record) {
  const TBaseRecord* Rec = &Record;
  std::size_t Offset = 0;
  std::uint8_t Buf[6];
  // ReadMem reads across the record's CONTINUE records, moving Offset on.
  ReadMem(Rec, Offset, 2, Buf);
  std::size_t Count = GetWord(TConstBytes(Buf, 2), 0);
  std::vector<TExternRef> Refs;
  for (std::size_t i = 0; i < Count; ++i) {
    ReadMem(Rec, Offset, 6, Buf);
    TConstBytes B(Buf, 6);
    Refs.push_back({GetWord(B, 0), GetWord(B, 2), GetWord(B, 4)});
  }
  // The entries are added only once the whole record has been read.
  FExternRefs.insert(FExternRefs.end(), Refs.begin(), Refs.end());
}

const TExternRef& TReferences::ExternRef(int Index) const {
  if (Index < 0 || Index >= ExternRefCount()) TbrRaise(ErrIndexOutOfBounds, Index, "Sheet Reference", 0, ExternRefCount());
  return FExternRefs[static_cast<std::size_t>(Index)];
}

const TSupBookRecord* TReferences::SupBookOf(int Index) const {
  int Book = ExternRef(Index).SupBook;
  // A book index beyond the books gives nullptr rather than an error.
  return Book < SupBookCount() ? SupBook(Book) : nullptr;
}

int TReferences::GetSheet(int Index) const {
  const TExternRef& R = ExternRef(Index);
  // -1 unless the entry points to the local book and to a single sheet.
  if (FLocalSupBook < 0 || R.SupBook != FLocalSupBook || R.FirstSheet != R.LastSheet) return -1;
  return R.FirstSheet;
}

int TReferences::AddSheet(int SheetCount, int FirstSheet, int LastSheet) {
  // The local book is made on first need, with SheetCount sheets.
  if (FLocalSupBook < 0) AddSupBook(TSupBookRecord::CreateLocal(SheetCount));
  return AddExternRef({static_cast<std::uint16_t>(FLocalSupBook), static_cast<std::uint16_t>(FirstSheet),
                       static_cast<std::uint16_t>(LastSheet)});
}

int TReferences::AddExternRef(const TExternRef& Ref) {
  // An equal entry is reused, so every sheet range has one index.
  for (std::size_t i = 0; i < FExternRefs.size(); ++i)
    if (FExternRefs[i] == Ref) return static_cast<int>(i);
  FExternRefs.push_back(Ref);
  return ExternRefCount() - 1;
}

int TReferences::SetSheet(int Sheet) {
  if (FLocalSupBook < 0) throw ETbrError(ErrInternal);
  // The book exists here, so the count 0 is never used.
  return AddSheet(0, Sheet, Sheet);
}

namespace {

// Apostrophes are doubled: O'k becomes 'O''k'!.
std::u16string QuoteSheetText(std::u16string_view Text) {
  std::u16string Out = u"'";
  for (char16_t C : Text) {
    Out += C;
    if (C == u'\'') Out += u'\'';
  }
  Out += u"'!";
  return Out;
}

// "[" after the last backslash or colon of the book's name (at its start
// when it has neither), "]" at its end.
std::u16string BracketBook(std::u16string_view Book) {
  // C:\dir\a.xls becomes C:\dir\[a.xls].
  std::size_t Cut = Book.find_last_of(u"\\:");
  Cut = Cut == std::u16string_view::npos ? 0 : Cut + 1;
  std::u16string Out(Book.substr(0, Cut));
  Out += u'[';
  Out += Book.substr(Cut);
  Out += u']';
  return Out;
}

bool IsSheetNumber(std::uint16_t Sheet) { return Sheet != DeletedSheet && Sheet != NoSheet; }

}  // namespace

std::optional<std::u16string> TReferences::GetSheetName(int Index, const TSheetNameSource& Sheets) const {
  const TExternRef& R = ExternRef(Index);
  const TSupBookRecord* Book = SupBookOf(Index);
  // No name for a missing book, an add-in, or an entry with DeletedSheet or NoSheet.
  if (!Book || Book->IsAddIn() || !IsSheetNumber(R.FirstSheet) || !IsSheetNumber(R.LastSheet)) return std::nullopt;
  bool Local = static_cast<int>(R.SupBook) == FLocalSupBook || Book->IsLocal();
  // Local sheets are counted and named by the Sheets source, others by the book's own strings.
  int Count = Local ? Sheets.SheetCount() : Book->SheetCount();
  if (R.FirstSheet >= Count || R.LastSheet >= Count) return std::nullopt;
  auto NameOf = [&](int Sheet) { return Local ? Sheets.SheetName(Sheet) : Book->SheetName(Sheet); };
  std::u16string Name = NameOf(R.FirstSheet);
  if (R.LastSheet != R.FirstSheet) Name += u":" + NameOf(R.LastSheet);
  if (!Local && !Name.empty()) Name = BracketBook(Book->FileName()) + Name;
  // An empty name comes back as an empty string, not as nullopt.
  if (Name.empty()) return std::u16string();
  return QuoteSheetText(Name);
}

void TReferences::InsertSheets(int Position, int Count) {
  if (FLocalSupBook < 0) return;
  TSupBookRecord* Local = FSupBooks[static_cast<std::size_t>(FLocalSupBook)];
  // The index must point to a local book, else the file is invalid.
  if (!Local->IsLocal()) throw ETbrError(ErrExcelInvalid);
  // Check every change first, so that a failure leaves the table as it was.
  std::vector<TExternRef> Moved = FExternRefs;
  auto Move = [&](std::uint16_t& Sheet) {
    // Sheets in the deleted band become DeletedSheet: with Position 2 and Count -2, sheets 2 and 3
    // are deleted and 5 becomes 3.
    if (Count < 0 && Sheet >= Position && Sheet < Position - Count) {
      Sheet = DeletedSheet;
      return;
    }
    // Values from NoSheet up keep their value; the rest at or after Position shift by Count,
    // within MaxSheetNumber.
    if (Sheet < NoSheet && Sheet >= Position) {
      std::uint16_t Value = Sheet;
      IncWordVar(Value, Count, MaxSheetNumber);
      Sheet = Value;
    }
  };
  for (TExternRef& R : Moved)
    if (R.SupBook == FLocalSupBook) {
      Move(R.FirstSheet);
      Move(R.LastSheet);
    }
  std::uint16_t SheetCount = static_cast<std::uint16_t>(Local->SheetCount());
  IncWordVar(SheetCount, Count, MaxSheetNumber);
  // The local book's first word, its sheet count, moves by Count too.
  Local->SetWord(0, SheetCount);
  FExternRefs = std::move(Moved);
}

namespace {

std::size_t ExternSheetRecords(std::size_t Entries) {
  // An empty list still needs one record for its count word; ExternRefsPerRecord + 1 entries need
  // two.
  return Entries == 0 ? 1 : (Entries + ExternRefsPerRecord - 1) / ExternRefsPerRecord;
}

}  // namespace

void TReferences::SaveToStream(TStream& Stream) const {
  FSupBooks.SaveToStream(Stream);
  std::size_t Done = 0;
  for (std::size_t Rec = 0; Rec < ExternSheetRecords(FExternRefs.size()); ++Rec) {
    std::size_t Piece = std::min(ExternRefsPerRecord, FExternRefs.size() - Done);
    TRecordData Data;
    Data.reserve(2 + 6 * Piece);
    auto PutWord = [&](std::uint16_t W) {
      Data.push_back(static_cast<std::uint8_t>(W));
      Data.push_back(static_cast<std::uint8_t>(W >> 8));
    };
    // Only the first record carries the count; each CONTINUE holds entries only.
    if (Rec == 0) PutWord(static_cast<std::uint16_t>(FExternRefs.size()));
    for (std::size_t i = Done; i < Done + Piece; ++i) {
      PutWord(FExternRefs[i].SupBook);
      PutWord(FExternRefs[i].FirstSheet);
      PutWord(FExternRefs[i].LastSheet);
    }
    Done += Piece;
    TBaseRecord(Rec == 0 ? xlr::EXTERNSHEET : xlr::CONTINUE, std::move(Data)).SaveToStream(Stream);
  }
}

std::int64_t TReferences::TotalSize() const {
  // Four header bytes per record, two for the count and six per entry, as SaveToStream writes
  // them.
  return FSupBooks.TotalSize() + 4 * static_cast<std::int64_t>(ExternSheetRecords(FExternRefs.size())) + 2 +
         6 * static_cast<std::int64_t>(FExternRefs.size());
}

void RegisterXlsReferencesRecordClasses(TRecordClassTable& Table) {
  Table.Register<TSupBookRecord>(xlr::SUPBOOK);
  Table.Register<TExternNameRecord>(xlr::EXTERNNAME);
  // The old EXTERNNAME id is read by the same class.
  Table.Register<TExternNameRecord>(xlr::EXTERNNAME_OLD);
  Table.Register<TExternSheetRecord>(xlr::EXTERNSHEET);
}
