// A worksheet's hyperlinks: HLINK records, each with an optional SCREENTIP
// record holding its tool tip. The record keeps its bytes as read and
// decodes them on demand into a THyperLink.
//
// HLINK data: u16 first row, last row, first column, last column; the
// standard-link class id (16 bytes); u32 stream version (2); u32 flags; then
// the optional parts in this order: display name (flags 0x14), target frame
// (0x80), moniker (0x01), location text (0x08). A string part is a u32
// count, that many 16-bit units, the last a zero.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "UXlsBaseRecordLists.h"
#include "UXlsBaseRecords.h"
#include "UXlsRecordLoader.h"

// Kinds of link.
inline constexpr std::uint8_t hlUrl = 0;
inline constexpr std::uint8_t hlLocalFile = 1;
inline constexpr std::uint8_t hlUnc = 2;
inline constexpr std::uint8_t hlCurrentWorkbook = 3;

struct THyperLink {
  std::uint8_t LinkType = hlCurrentWorkbook;
  std::u16string Description;  // the display name
  std::u16string TargetFrame;
  std::u16string TextMark;     // the location inside the target
  std::u16string Text;         // URL, file path or UNC path
  std::u16string Hint;         // the tool tip
  bool operator==(const THyperLink&) const = default;
};

// SCREENTIP: u16 0x0800, u16 first row, last row, first column, last
// column, the UTF-16 tip and a zero character.
class TScreenTipRecord : public TBaseRecord {
public:
  TScreenTipRecord(std::uint16_t Id, TRecordData Data) : TBaseRecord(Id, std::move(Data), 10) {}
  TBR_RECORD_CLONE(TScreenTipRecord)
  std::u16string Text() const;
  static std::unique_ptr<TScreenTipRecord> CreateNew(std::u16string_view Text);
};

class THLinkRecord : public TBaseRecord {
public:
  static constexpr std::size_t FixedSize = 32;
  THLinkRecord(std::uint16_t Id, TRecordData Data) : TBaseRecord(Id, std::move(Data), FixedSize) {}
  THLinkRecord(const THLinkRecord& Other);
  TBR_RECORD_CLONE(THLinkRecord)
  // A new link for the range (0-based, inclusive) with the properties.
  static std::unique_ptr<THLinkRecord> CreateNew(const TXlsCellRange& Range, const THyperLink& Properties);

  int FirstRow() const { return GetWord(0); }
  int LastRow() const { return GetWord(2); }
  int FirstCol() const { return GetWord(4); }
  int LastCol() const { return GetWord(6); }
  TXlsCellRange CellRange() const { return {FirstCol(), FirstRow(), LastCol(), LastRow()}; }
  // Rows 0 to 65,535, columns 0 to 255, first before last; else "Invalid
  // Row (%d)" or "Invalid Column (%d)".
  void SetCellRange(const TXlsCellRange& Range);

  // The decoded link. A part that runs past the data fails with "Error
  // reading record".
  THyperLink GetProperties() const;
  // Rebuilds the data from the properties (the range is kept); a non-empty
  // hint creates or updates the tool tip, an empty one removes it.
  void SetProperties(const THyperLink& Properties);

  const TScreenTipRecord* ScreenTip() const { return FScreenTip.get(); }
  // Replaces the tool tip (nullptr removes it).
  void SetScreenTip(std::unique_ptr<TScreenTipRecord> Tip);

  bool TakesFollower(std::uint16_t FollowerId) const override { return FollowerId == xlr::SCREENTIP; }
  void AttachFollower(std::unique_ptr<TBaseRecord> Follower) override;
  // The link, then its tool tip carrying the link's range.
  void SaveToStream(TStream& Stream) const override;
  std::int64_t TotalSize() const override;
  std::int64_t TotalSizeNoHeaders() const override;
  // Moves the range; nothing changes when a field would leave its limits
  // ("Too many entries for this kind of record (%d out of a maximum of %d)").
  void OffsetRange(int RowOffset, int ColOffset);

private:
  // GetProperties, with reads past the data raising EBoundsError.
  THyperLink ReadProperties() const;

  std::unique_ptr<TScreenTipRecord> FScreenTip;
};

class THLinkList : public TRecordListOf<THLinkRecord> {
public:
  // Written sorted by first row, then first column.
  void SaveToStream(TStream& Stream) const;
  std::int64_t TotalSize() const;
  // Only the links that lie inside the range.
  void SaveRangeToStream(TStream& Stream, const TXlsCellRange& Range) const;
  std::int64_t TotalRangeSize(const TXlsCellRange& Range) const;

  // Copies of Block inserted RowCopies times below it and ColCopies times to
  // its right: links in the block's columns at or below its first row move
  // down by RowCopies x its rows, links in its rows at or right of its first
  // column move right by ColCopies x its columns.
  void ArrangeInsertRowsAndCols(const TXlsCellRange& Block, int RowCopies, int ColCopies,
                                const TSheetInfo& SheetInfo);
  // Each link inside Source is copied to the blocks that start at DestRow
  // (RowCopies blocks, one below the other) and at DestCol (ColCopies blocks).
  void CopyRowsAndCols(const TXlsCellRange& Source, int DestRow, int DestCol, int RowCopies, int ColCopies);
  // RowCount rows from Row and ColCount columns from Col are deleted: links
  // inside them go, the others move up or left.
  void DeleteRowsAndCols(int Row, int RowCount, int Col, int ColCount, const TSheetInfo& SheetInfo);

private:
  std::vector<const THLinkRecord*> SortedLinks() const;
};

void RegisterXlsHyperLinkRecordClasses(TRecordClassTable& Table);
