#include "UXlsBaseSection.h"

void TBaseSection::Clear() {
  sBOF.reset();
  sEOF.reset();
}

std::int64_t TBaseSection::TotalSize() const {
  return (sBOF ? sBOF->TotalSize() : 0) + (sEOF ? sEOF->TotalSize() : 0);
}

std::int64_t TBaseSection::TotalRangeSize(int SheetIndex, const TXlsCellRange& Range) const {
  return TBaseSection::TotalSize();
}
