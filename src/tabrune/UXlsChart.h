// Chart records: the records of a chart substream, and the list that keeps
// them with the linked-data (CHARTAI) records whose formulas name the cells
// a chart shows.
#pragma once

#include <cstdint>
#include <vector>

#include "UXlsBaseRecordLists.h"
#include "UXlsBaseRecords.h"

class TRecordClassTable;
struct TTokenArrange;

// A record of a chart substream.
class TChartRecord : public TBaseRecord {
public:
  TChartRecord(std::uint16_t Id, TRecordData Data, std::size_t MinDataSize = 0)
      : TBaseRecord(Id, std::move(Data), MinDataSize) {}
  TBR_RECORD_CLONE(TChartRecord)
};

// CHARTAI (linked data): u16 link kind at 0, u16 formula size at 6, the
// formula's tokens from 8.
class TChartAIRecord : public TChartRecord {
public:
  TChartAIRecord(std::uint16_t Id, TRecordData Data) : TChartRecord(Id, std::move(Data), 8) {}
  TBR_RECORD_CLONE(TChartAIRecord)
  int LinkKind() const { return GetWord(0); }
  int FormulaSize() const { return GetWord(6); }
  static constexpr std::size_t FormulaOffset = 8;
  // Moves the references of the formula (when it has one).
  void ArrangeTokens(const TTokenArrange& Arrange);
};

// The records of a chart; ChartAIs are its CHARTAI records in list order.
class TChartRecordList : public TBaseRecordList {
public:
  std::vector<TChartAIRecord*> ChartAIs() const;
  // The references of the linked-data formulas follow rows and columns
  // inserted (negative counts: deleted) in the sheet they point at.
  void ArrangeInsertRowsAndCols(int InsRow, int RowCount, int InsCol, int ColCount, const TSheetInfo& SheetInfo);
};

// Registers CHARTAI.
void RegisterXlsChartRecordClasses(TRecordClassTable& Table);
