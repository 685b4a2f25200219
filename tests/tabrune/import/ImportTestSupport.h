// Workbooks opened through the import component for the tests.
#pragma once

#include <memory>
#include <string>

#include "TbrWorkbookFixture.h"
#include "UTabruneImport.h"
#include "XLSAdapter.h"

namespace tbrtest {

// A compound file whose "Workbook" stream holds Workbook.
inline TBytes CompoundOf(const TBytes& Workbook) {
  TMemoryStream Out;
  {
    TOle2Storage S("", &Out, TOle2Storage::omCreate);
    {
      TOle2Stream W(S, u"Workbook");
      W.WriteBuffer(Workbook.data(), static_cast<std::int64_t>(Workbook.size()));
    }
    S.Commit();
  }
  return Out.Bytes();
}

// An import component with its adapter.
struct TImportRig {
  TXLSAdapter Adapter;
  TTabruneImport Import;
  TImportRig() { Import.SetAdapter(&Adapter); }

  // Opens a compound file.
  void Open(const TBytes& File) {
    auto S = StreamOf(File);
    Import.OpenStream(*S);
  }
  // Opens a bare "Workbook" stream (wrapped in a compound file first).
  void OpenWorkbookStream(const TBytes& Workbook) { Open(CompoundOf(Workbook)); }
  TExcelFile& File() { return *Import.File(); }
  TWorkbook& Book() { return *static_cast<TXLSFile*>(Import.File())->Workbook(); }
};

// The "Workbook" stream of a compound file.
inline TBytes WorkbookStreamOf(const TBytes& File) {
  auto S = StreamOf(File);
  TOle2Storage Storage("", S.get(), TOle2Storage::omRead);
  TOle2Stream W(Storage, u"Workbook");
  TBytes Out(static_cast<std::size_t>(W.GetSize()));
  W.ReadBuffer(Out.data(), static_cast<std::int64_t>(Out.size()));
  return Out;
}

}  // namespace tbrtest
