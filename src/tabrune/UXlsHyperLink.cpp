/*
 * Reads and writes hyperlink records: a fixed head holding the linked cell range as four u16 words
 * at offsets 0 to 6, a 16-byte id at 8, a value at 24 and flags at 28, then optional parts chosen
 * by those flags. ReadProperties walks the parts in flag order through TLinkReader, and
 * SetProperties rebuilds everything after the head in the same order through TLinkWriter. A link
 * owns at most one tool-tip record, which is saved right after it with the link's range copied in.
 * THLinkList saves links sorted by first row, then first column, and shifts, copies or drops them
 * as rows and columns are inserted, copied or deleted.
 */
#include "UXlsHyperLink.h"

#include <algorithm>
#include <cstring>

#include "LEReader.h"
#include "UTbrMessages.h"
#include "UXlsRangeRecords.h"

namespace {

// These ids are compared at the moniker's position by ReadProperties and written there by
// SetProperties; CreateNew writes StdLinkClsid into the head at offset 8.
constexpr std::uint8_t StdLinkClsid[16] = {0xD0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                           0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
constexpr std::uint8_t UrlMonikerClsid[16] = {0xE0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                              0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
constexpr std::uint8_t FileMonikerClsid[16] = {0x03, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                               0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// Bits of the u32 flags at offset 28.
constexpr std::uint32_t hfMoniker = 0x01;
constexpr std::uint32_t hfAbsolute = 0x02;
// Two bits: ReadProperties reads a description only when both are set, and SetProperties always
// sets both together.
constexpr std::uint32_t hfDescription = 0x14;
constexpr std::uint32_t hfTextMark = 0x08;
constexpr std::uint32_t hfFrame = 0x80;
constexpr std::uint32_t hfMonikerIsString = 0x100;

// SetProperties turns leading copies of this step into a count, and ReadProperties adds them back:
// "..\..\a.xls" is stored as 2 steps and "a.xls".
const std::u16string ParentStep = u"..\\";

// Reads the parts of a link's data in order. A count that runs past the
// data raises EBoundsError, which GetProperties reports as a damaged record.
class TLinkReader : public TLECursor {
public:
  using TLECursor::TLECursor;
  // Does not advance; false when fewer than 16 bytes remain, so a short record reads as an unknown
  // moniker instead of throwing.
  bool Matches(const std::uint8_t (&Id)[16]) const {
    return Reader().Has(Position(), 16) && std::ranges::equal(Reader().Bytes(Position(), 16), Id);
  }
  // Count UTF-16 units; the text ends at the first zero unit.
  std::u16string Units(std::uint64_t Count) {
    // All Count units are consumed even when a zero unit ends the text early, so the next part
    // starts after the full count.
    const TLEReader Chars(Bytes(static_cast<std::size_t>(2 * Count)));
    std::u16string Text;
    Text.reserve(static_cast<std::size_t>(Count));
    for (std::size_t i = 0; i < Count; ++i) {
      char16_t C = static_cast<char16_t>(Chars.U16(2 * i));
      if (C == 0) break;
      Text.push_back(C);
    }
    return Text;
  }
  // A string part: u32 count of units, the units.
  std::u16string StringPart() { return Units(U32()); }
  // Count bytes of 8-bit characters, ending at the first zero.
  std::u16string Bytes8(std::uint64_t Count) {
    std::u16string Text;
    // As with Units, the whole Count is consumed past an early zero.
    for (std::uint8_t C : Bytes(static_cast<std::size_t>(Count))) {
      if (C == 0) break;
      Text.push_back(C);
    }
    return Text;
  }
};

// Builds record data by appending; Units writes a zero unit after the text, and StringPart counts
// that zero, so "ab" becomes count 3, then 'a', 'b', 0.
class TLinkWriter {
public:
  void Bytes(const void* Data, std::size_t Count) {
    const auto* B = static_cast<const std::uint8_t*>(Data);
    FOut.insert(FOut.end(), B, B + Count);
  }
  void Word(std::uint16_t V) {
    std::uint8_t B[2];
    SetWord(B, 0, V);
    Bytes(B, 2);
  }
  void LongWord(std::uint32_t V) {
    std::uint8_t B[4];
    SetLongWord(B, 0, V);
    Bytes(B, 4);
  }
  void Units(std::u16string_view Text) {
    for (char16_t C : Text) Word(C);
    Word(0);
  }
  void StringPart(std::u16string_view Text) {
    LongWord(static_cast<std::uint32_t>(Text.size() + 1));
    Units(Text);
  }
  TRecordData& Out() { return FOut; }

private:
  TRecordData FOut;
};

}  // namespace

// ---------------------------------------------------------------- tool tips

std::u16string TScreenTipRecord::Text() const {
  std::u16string Text;
  // The text starts at offset 10, after the record id and four range words laid down by CreateNew;
  // it ends at a zero unit or at the data's end.
  for (std::size_t Pos = 10; Pos + 2 <= DataSize(); Pos += 2) {
    char16_t C = static_cast<char16_t>(GetWord(Pos));
    if (C == 0) break;
    Text.push_back(C);
  }
  return Text;
}

std::unique_ptr<TScreenTipRecord> TScreenTipRecord::CreateNew(std::u16string_view Text) {
  TLinkWriter W;
  W.Word(xlr::SCREENTIP);
  for (int i = 0; i < 4; ++i) W.Word(0);
  W.Units(Text);
  // A hint too long for one record is refused instead of being cut short.
  if (W.Out().size() > MaxRecordDataSize) TbrRaise(ErrInvalidRecordId, xlr::SCREENTIP);
  return std::make_unique<TScreenTipRecord>(xlr::SCREENTIP, std::move(W.Out()));
}

// ---------------------------------------------------------------- links

THLinkRecord::THLinkRecord(const THLinkRecord& Other) : TBaseRecord(Other) {
  // The tip is cloned, so the copy owns a tip of its own.
  if (Other.FScreenTip) FScreenTip.reset(static_cast<TScreenTipRecord*>(Other.FScreenTip->Clone().release()));
}

std::unique_ptr<THLinkRecord> THLinkRecord::CreateNew(const TXlsCellRange& Range, const THyperLink& Properties) {
  // The head starts zeroed; SetCellRange and SetProperties fill in the range, the flags and the
  // parts.
  TRecordData Data(FixedSize, 0);
  std::memcpy(Data.data() + 8, StdLinkClsid, 16);
  ::SetLongWord(Data, 24, 2);
  auto Link = std::make_unique<THLinkRecord>(xlr::HLINK, std::move(Data));
  Link->SetCellRange(Range);
  Link->SetProperties(Properties);
  return Link;
}

void THLinkRecord::SetCellRange(const TXlsCellRange& Range) {
  // Rows must lie in 0 to 65535 and columns in 0 to 255, with bottom not above top; the error
  // names the first bad value.
  if (Range.Top < 0 || Range.Top > 0xFFFF || Range.Bottom < Range.Top || Range.Bottom > 0xFFFF)
    TbrRaise(ErrInvalidRow, Range.Top < 0 || Range.Top > 0xFFFF ? Range.Top : Range.Bottom);
  if (Range.Left < 0 || Range.Left > 0xFF || Range.Right < Range.Left || Range.Right > 0xFF)
    TbrRaise(ErrInvalidColumn, Range.Left < 0 || Range.Left > 0xFF ? Range.Left : Range.Right);
  SetWord(0, static_cast<std::uint16_t>(Range.Top));
  SetWord(2, static_cast<std::uint16_t>(Range.Bottom));
  SetWord(4, static_cast<std::uint16_t>(Range.Left));
  SetWord(6, static_cast<std::uint16_t>(Range.Right));
}

THyperLink THLinkRecord::GetProperties() const {
  try {
    return ReadProperties();
  } catch (const EBoundsError&) {
    throw ETbrError(ErrReadingRecord);
  }
}

THyperLink THLinkRecord::ReadProperties() const {
  THyperLink L;
  const std::uint32_t Flags = GetLongWord(28);
  TLinkReader R(Data());
  // The optional parts start right after the fixed head.
  R.Seek(FixedSize);
  if ((Flags & hfDescription) == hfDescription) L.Description = R.StringPart();
  if (Flags & hfFrame) L.TargetFrame = R.StringPart();
  // A moniker of a kind we do not know leaves us without its length: the
  // location text after it cannot be found then.
  bool MonikerRead = true;
  if (Flags & hfMoniker) {
    // Only an absolute string moniker is read, as a UNC path; a relative one leaves the position
    // unknown.
    if (Flags & hfMonikerIsString) {
      if (Flags & hfAbsolute) {
        L.LinkType = hlUnc;
        L.Text = R.StringPart();
      } else {
        MonikerRead = false;
      }
    } else if (R.Matches(UrlMonikerClsid)) {
      R.Skip(16);
      L.LinkType = hlUrl;
      // The count is in bytes and includes the terminator: 10 bytes gives 5 units, of which the
      // text keeps those before the zero.
      L.Text = R.Units(R.U32() / 2);
    } else if (R.Matches(FileMonikerClsid)) {
      R.Skip(16);
      L.LinkType = hlLocalFile;
      std::uint16_t Steps = R.U16();
      // The 8-bit path has a byte count; the 24 bytes after it are skipped, and then comes the
      // size of an extended block that may hold a UTF-16 path.
      std::u16string Path = R.Bytes8(R.U32());
      R.Skip(24);
      std::uint32_t Extended = R.U32();
      if (Extended != 0) {
        // The whole extended block must be present before anything inside it is read.
        R.Reader().Require(R.Position(), Extended);
        std::uint32_t WideBytes = R.U32();
        R.Skip(2);
        // The block holds a u32 byte count, 2 bytes, then the units, so the count plus 6 must fit:
        // a block of 18 with 12 bytes of text reads 6 units and skips nothing.
        if (static_cast<std::uint64_t>(WideBytes) + 6 > Extended) throw ETbrError(ErrReadingRecord);
        Path = R.Units(WideBytes / 2);
        // Skips what the block holds beyond the units, including an odd byte when WideBytes is
        // odd.
        R.Skip(Extended - 6 - WideBytes / 2 * 2);
      }
      for (int i = 0; i < Steps; ++i) L.Text += ParentStep;
      L.Text += Path;
    } else {
      MonikerRead = false;
    }
  }
  // A text mark is only read when the moniker's length was known, since otherwise its start cannot
  // be found.
  if ((Flags & hfTextMark) && MonikerRead) L.TextMark = R.StringPart();
  if (FScreenTip) L.Hint = FScreenTip->Text();
  return L;
}

void THLinkRecord::SetProperties(const THyperLink& P) {
  TLinkWriter W;
  // The range and id are kept; everything after the fixed head is rebuilt.
  W.Bytes(Data().data(), FixedSize);
  std::uint32_t Flags = 0;
  if (!P.Description.empty()) {
    Flags |= hfDescription;
    W.StringPart(P.Description);
  }
  if (!P.TargetFrame.empty()) {
    Flags |= hfFrame;
    W.StringPart(P.TargetFrame);
  }
  switch (P.LinkType) {
    case hlUrl:
      Flags |= hfMoniker | hfAbsolute;
      W.Bytes(UrlMonikerClsid, 16);
      // The byte count includes the zero terminator: "ab" gives 6.
      W.LongWord(static_cast<std::uint32_t>(P.Text.size() * 2 + 2));
      W.Units(P.Text);
      break;
    case hlLocalFile: {
      Flags |= hfMoniker;
      std::u16string_view Path = P.Text;
      std::uint16_t Steps = 0;
      // The cap keeps the count within the u16 that stores it.
      while (Path.substr(0, ParentStep.size()) == ParentStep && Steps < 0xFFFF) {
        Path.remove_prefix(ParentStep.size());
        ++Steps;
      }
      W.Bytes(FileMonikerClsid, 16);
      W.Word(Steps);
      // The count covers the 8-bit characters plus the zero written just after them.
      W.LongWord(static_cast<std::uint32_t>(Path.size() + 1));
      std::string Narrow = WideToCompressed(Path);
      W.Bytes(Narrow.data(), Narrow.size());
      W.Bytes("", 1);
      W.LongWord(0xDEADFFFF);
      for (int i = 0; i < 5; ++i) W.LongWord(0);
      // A path with characters outside 8 bits also gets the extended block, sized as
      // ReadProperties checks it: bytes plus 6. Otherwise a zero size means no block.
      if (IsWide(Path)) {
        W.LongWord(static_cast<std::uint32_t>(Path.size() * 2 + 6));
        W.LongWord(static_cast<std::uint32_t>(Path.size() * 2));
        W.Word(3);
        for (char16_t C : Path) W.Word(C);
      } else {
        W.LongWord(0);
      }
      break;
    }
    case hlUnc:
      Flags |= hfMoniker | hfAbsolute | hfMonikerIsString;
      W.StringPart(P.Text);
      break;
    default:
      break;
  }
  if (!P.TextMark.empty()) {
    Flags |= hfTextMark;
    W.StringPart(P.TextMark);
  }
  ::SetLongWord(W.Out(), 28, Flags);
  SetData(std::move(W.Out()));
  // An empty hint drops the tip, so the next save writes no SCREENTIP record.
  if (P.Hint.empty())
    FScreenTip.reset();
  else
    FScreenTip = TScreenTipRecord::CreateNew(P.Hint);
}

void THLinkRecord::SetScreenTip(std::unique_ptr<TScreenTipRecord> Tip) { FScreenTip = std::move(Tip); }

// Only one follower, and only a tip, is accepted; ownership moves from Follower to FScreenTip.
void THLinkRecord::AttachFollower(std::unique_ptr<TBaseRecord> Follower) {
  auto* Tip = dynamic_cast<TScreenTipRecord*>(Follower.get());
  if (!Tip || FScreenTip) throw ETbrError(ErrExcelInvalid);
  Follower.release();
  FScreenTip.reset(Tip);
}

void THLinkRecord::SaveToStream(TStream& Stream) const {
  TBaseRecord::SaveToStream(Stream);
  if (!FScreenTip) return;
  // The tip carries the link's range.
  TRecordData Tip(FScreenTip->Data().begin(), FScreenTip->Data().end());
  // The range goes into a copy of the tip's data, at bytes 2 to 10, so the stored tip keeps
  // whatever range it had.
  std::memcpy(Tip.data() + 2, Data().data(), 8);
  TScreenTipRecord(xlr::SCREENTIP, std::move(Tip)).SaveToStream(Stream);
  // A continuation record of the tip, if any, follows it.
  if (const TBaseRecord* Rest = FScreenTip->Continue()) Rest->SaveToStream(Stream);
}

// The size counts the tip, because SaveToStream writes it with the link.
std::int64_t THLinkRecord::TotalSize() const {
  return TBaseRecord::TotalSize() + (FScreenTip ? FScreenTip->TotalSize() : 0);
}

std::int64_t THLinkRecord::TotalSizeNoHeaders() const {
  return TBaseRecord::TotalSizeNoHeaders() + (FScreenTip ? FScreenTip->TotalSizeNoHeaders() : 0);
}

// Each edge moves within its limit: 0xFFFF for rows, 0xFF for columns.
void THLinkRecord::OffsetRange(int RowOffset, int ColOffset) {
  std::uint16_t F[4] = {GetWord(0), GetWord(2), GetWord(4), GetWord(6)};
  IncWordVar(F[0], RowOffset, 0xFFFF);
  IncWordVar(F[1], RowOffset, 0xFFFF);
  IncWordVar(F[2], ColOffset, 0xFF);
  IncWordVar(F[3], ColOffset, 0xFF);
  for (int i = 0; i < 4; ++i) SetWord(2 * i, F[i]);
}

// ---------------------------------------------------------------- the list

std::vector<const THLinkRecord*> THLinkList::SortedLinks() const {
  std::vector<const THLinkRecord*> Links;
  Links.reserve(Count());
  for (std::size_t i = 0; i < Count(); ++i) Links.push_back(Items(i));
  // A stable sort keeps the order links were added in when they start at the same cell.
  std::stable_sort(Links.begin(), Links.end(), [](const THLinkRecord* A, const THLinkRecord* B) {
    return A->FirstRow() != B->FirstRow() ? A->FirstRow() < B->FirstRow() : A->FirstCol() < B->FirstCol();
  });
  return Links;
}

void THLinkList::SaveToStream(TStream& Stream) const {
  for (const THLinkRecord* L : SortedLinks()) L->SaveToStream(Stream);
}

void THLinkList::SaveRangeToStream(TStream& Stream, const TXlsCellRange& Range) const {
  for (const THLinkRecord* L : SortedLinks())
    if (RangeInside(L->CellRange(), Range)) L->SaveToStream(Stream);
}

std::int64_t THLinkList::TotalSize() const {
  // Counted afresh: a link's tool tip may have come or gone since it was added.
  std::int64_t Size = 0;
  for (std::size_t i = 0; i < Count(); ++i) Size += Items(i)->TotalSize();
  return Size;
}

std::int64_t THLinkList::TotalRangeSize(const TXlsCellRange& Range) const {
  std::int64_t Size = 0;
  for (std::size_t i = 0; i < Count(); ++i)
    if (RangeInside(Items(i)->CellRange(), Range)) Size += Items(i)->TotalSize();
  return Size;
}

void THLinkList::ArrangeInsertRowsAndCols(const TXlsCellRange& Block, int RowCopies, int ColCopies,
                                          const TSheetInfo& SheetInfo) {
  // Links on other sheets stay where they are.
  if (!InsertsHere(SheetInfo)) return;
  // The shift is copies times block size: 2 copies of rows 5 to 7 move rows by 6.
  const int RowMove = RowCopies * (Block.Bottom - Block.Top + 1);
  const int ColMove = ColCopies * (Block.Right - Block.Left + 1);
  for (std::size_t i = 0; i < Count(); ++i) {
    THLinkRecord* L = Items(i);
    TMutableBytes D = L->MutableData();
    TXlsCellRange R = L->CellRange();
    // Rows shift only for links lying within the block's columns, and each edge moves only when it
    // is at or below the block's top.
    if (RowMove != 0 && R.Left >= Block.Left && R.Right <= Block.Right) {
      if (R.Top >= Block.Top) IncWord(D, 0, RowMove, 0xFFFF);
      if (R.Bottom >= Block.Top) IncWord(D, 2, RowMove, 0xFFFF);
    }
    if (ColMove != 0 && R.Top >= Block.Top && R.Bottom <= Block.Bottom) {
      if (R.Left >= Block.Left) IncWord(D, 4, ColMove, 0xFF);
      if (R.Right >= Block.Left) IncWord(D, 6, ColMove, 0xFF);
    }
  }
}

void THLinkList::CopyRowsAndCols(const TXlsCellRange& Source, int DestRow, int DestCol, int RowCopies,
                                 int ColCopies) {
  const int Rows = Source.Bottom - Source.Top + 1;
  const int Cols = Source.Right - Source.Left + 1;
  // Copies are added at the end of the list; the count from before keeps them from being copied
  // again.
  const std::size_t Before = Count();
  for (std::size_t i = 0; i < Before; ++i) {
    if (!RangeInside(Items(i)->CellRange(), Source)) continue;
    for (int k = 0; k < RowCopies; ++k) {
      auto Copy = std::unique_ptr<THLinkRecord>(static_cast<THLinkRecord*>(Items(i)->Clone().release()));
      // Copy k lands k blocks past the destination: source rows 2 to 3, DestRow 10 and k = 1 give
      // an offset of 10, so a link at row 2 goes to row 12.
      Copy->OffsetRange(DestRow - Source.Top + k * Rows, 0);
      Add(std::move(Copy));
    }
    for (int k = 0; k < ColCopies; ++k) {
      auto Copy = std::unique_ptr<THLinkRecord>(static_cast<THLinkRecord*>(Items(i)->Clone().release()));
      Copy->OffsetRange(0, DestCol - Source.Left + k * Cols);
      Add(std::move(Copy));
    }
  }
}

void THLinkList::DeleteRowsAndCols(int Row, int RowCount, int Col, int ColCount, const TSheetInfo& SheetInfo) {
  if (!InsertsHere(SheetInfo)) return;
  // Walking backwards keeps Delete(i) from moving items not yet visited.
  for (std::size_t i = Count(); i-- > 0;) {
    TXlsCellRange R = Items(i)->CellRange();
    // Counts are passed negated, because deletion is a move by minus the count.
    if (RangeDeleted(R, Row, -RowCount, Col, -ColCount)) {
      Delete(i);
      continue;
    }
    MoveRange(R, Row, -RowCount, Col, -ColCount);
    Items(i)->SetCellRange(R);
  }
}

// Both record ids map to their classes here, so that a SCREENTIP read after an HLINK can be
// attached to it.
void RegisterXlsHyperLinkRecordClasses(TRecordClassTable& Table) {
  Table.Register<THLinkRecord>(xlr::HLINK);
  Table.Register<TScreenTipRecord>(xlr::SCREENTIP);
}
