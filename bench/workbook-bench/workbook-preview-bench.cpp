// workbook-preview-bench FILE: the spreadsheet preview's road through a
// workbook file: the file read as the preview reads a found file (a stream
// over it, taken whole into memory within the preview's limit) and opened
// through the import component. Prints the sheets and cells loaded and the
// process's peak resident memory before the file was read and once the
// workbook is open.
#include <sys/resource.h>

#include <cstdio>
#include <exception>

#include "PreviewKinds.h"
#include "UExcelAdapter.h"
#include "UTabruneImport.h"
#include "XLSAdapter.h"

namespace {

// The process's peak resident memory so far, in KiB.
long PeakResidentKiB() {
  rusage Usage{};
  getrusage(RUSAGE_SELF, &Usage);
  return Usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: workbook-preview-bench FILE\n");
    return 2;
  }
  try {
    TXLSAdapter Adapter;
    TTabruneImport Import;
    Import.SetAdapter(&Adapter);
    const long Before = PeakResidentKiB();
    {
      TFileStream Found(argv[1], fmOpenRead);
      TMemoryStream Bytes;
      if (!ReadWholePreview(Found, SpreadsheetPreviewLimit, Bytes)) {
        std::fprintf(stderr, "workbook-preview-bench: the file is empty or beyond the preview's limit\n");
        return 1;
      }
      Import.OpenStream(Bytes);
    }
    const long After = PeakResidentKiB();
    const TWorkbook& Book = *static_cast<TXLSFile*>(Import.File())->Workbook();
    std::size_t Cells = 0;
    for (int s = 0; s < Book.SheetCount(); ++s) {
      if (!Book.IsWorkSheet(s)) continue;
      const TCellList& List = Book.WorkSheets(s).Cells().CellList();
      for (std::size_t r = 0; r < List.Count(); ++r)
        if (const TCellRecordList* Row = List.RowCells(static_cast<int>(r))) Cells += Row->Count();
    }
    std::printf("%d sheets, %zu cells; peak RSS %ld KiB before the file was read, %ld KiB once open (%ld KiB more)\n",
                Book.SheetCount(), Cells, Before, After, After - Before);
    return 0;
  } catch (const std::exception& E) {
    std::fprintf(stderr, "workbook-preview-bench: %s\n", E.what());
    return 1;
  }
}
