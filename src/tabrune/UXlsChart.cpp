#include "UXlsChart.h"

#include "UXlsRecordLoader.h"

std::vector<TChartAIRecord*> TChartRecordList::ChartAIs() const {
  std::vector<TChartAIRecord*> Found;
  for (std::size_t i = 0; i < Count(); ++i)
    if (auto* AI = dynamic_cast<TChartAIRecord*>(Items(i))) Found.push_back(AI);
  return Found;
}

void RegisterXlsChartRecordClasses(TRecordClassTable& Table) { Table.Register<TChartAIRecord>(xlr::CHARTAI); }
