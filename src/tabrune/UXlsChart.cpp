/*
 * Moves the cell references in a chart's CHARTAI formulas when rows or columns are inserted or
 * deleted. ChartAIs collects those records from the list, and each one rewrites its own tokens in
 * place. Also registers TChartAIRecord for the CHARTAI id.
 */
#include "UXlsChart.h"

#include "UXlsFormula.h"
#include "UXlsRecordLoader.h"

std::vector<TChartAIRecord*> TChartRecordList::ChartAIs() const {
  std::vector<TChartAIRecord*> Found;
  for (std::size_t i = 0; i < Count(); ++i)
    if (auto* AI = dynamic_cast<TChartAIRecord*>(Items(i))) Found.push_back(AI);
  return Found;
}

void TChartAIRecord::ArrangeTokens(const TTokenArrange& Arrange) {
  std::size_t Size = static_cast<std::size_t>(FormulaSize());
  if (Size == 0) return;
  RequireData(FormulaOffset, Size);
  ::ArrangeTokens(MutableData().subspan(FormulaOffset, Size), Arrange);
}

void TChartRecordList::ArrangeInsertRowsAndCols(int InsRow, int RowCount, int InsCol, int ColCount,
                                                const TSheetInfo& SheetInfo) {
  // One arrangement is built once and applied to every CHARTAI formula, in list order.
  const TTokenArrange Arrange = InsertArrange(InsRow, RowCount, InsCol, ColCount, SheetInfo);
  for (TChartAIRecord* AI : ChartAIs()) AI->ArrangeTokens(Arrange);
}

void RegisterXlsChartRecordClasses(TRecordClassTable& Table) { Table.Register<TChartAIRecord>(xlr::CHARTAI); }
