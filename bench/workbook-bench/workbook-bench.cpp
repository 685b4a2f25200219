// workbook-bench FILE: opens FILE as a workbook (compound file, "Workbook"
// stream, every substream read into the model) and prints its sheets and
// cells, to show the load was whole, and how long the load and the freeing
// of the workbook took inside the process.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "UExcelAdapter.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: workbook-bench FILE\n");
    return 2;
  }
  try {
    using TClock = std::chrono::steady_clock;
    const auto Start = TClock::now();
    auto Owned = std::make_unique<TWorkbook>();
    TWorkbook& Book = *Owned;
    TXlsStorageList Others;
    OpenWorkbook(argv[1], nullptr, Book, Others);
    const auto Loaded = TClock::now();
    std::size_t Cells = 0;
    const int SheetCount = Book.SheetCount();
    for (int s = 0; s < Book.SheetCount(); ++s) {
      if (!Book.IsWorkSheet(s)) continue;
      const TCellList& List = Book.WorkSheets(s).Cells().CellList();
      for (std::size_t r = 0; r < List.Count(); ++r)
        if (const TCellRecordList* Row = List.RowCells(static_cast<int>(r))) Cells += Row->Count();
    }
    const auto Counted = TClock::now();
    if (std::getenv("WORKBOOK_BENCH_KEEP")) Owned.release(); else Owned.reset();
    const auto Freed = TClock::now();
    auto Ms = [](auto From, auto To) { return std::chrono::duration<double, std::milli>(To - From).count(); };
    std::printf("%d sheets, %zu cells; load %.1f ms, free %.1f ms\n", SheetCount, Cells, Ms(Start, Loaded),
                Ms(Counted, Freed));
    return 0;
  } catch (const std::exception& E) {
    std::fprintf(stderr, "workbook-bench: %s\n", E.what());
    return 1;
  }
}
