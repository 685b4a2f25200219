/*
 * Clears and sizes a section's BOF and EOF records; the range size here is the whole size.
 */
#include "UXlsBaseSection.h"

void TBaseSection::Clear() {
  sBOF.reset();
  sEOF.reset();
  FLeftOut = {};
}

std::int64_t TBaseSection::TotalSize() {
  return (sBOF ? sBOF->TotalSize() : 0) + (sEOF ? sEOF->TotalSize() : 0);
}

std::int64_t TBaseSection::TotalRangeSize(int SheetIndex, const TXlsCellRange& Range) {
  return TBaseSection::TotalSize();
}
