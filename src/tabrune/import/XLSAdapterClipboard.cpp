// Cell ranges to and from the system clipboard: as a workbook of the range
// ("Biff8", a compound file in memory) and as tab-separated text.
#include <map>

#include "TbrClipboard.h"
#include "XLSAdapter.h"

void TXLSFile::CopyToClipboard(const TXlsCellRange& Range) {
  if (!ActiveWorkSheet()) return;
  // A range outside the sheet leaves the clipboard as it is.
  const TXlsCellRange R{Range.Left - 1, Range.Top - 1, Range.Right - 1, Range.Bottom - 1};
  if (R.Left < 0 || R.Top < 0 || R.Left > R.Right || R.Top > R.Bottom) return;
  if (R.Right > MaxColIndex || R.Bottom > MaxRowIndex) return;
  const std::u16string Text = TextDelimOf(*this, u'\t', Range);

  TMemoryStream Biff8;
  {
    TOle2Storage Storage("", &Biff8, TOle2Storage::omCreate);
    {
      TOle2Stream Workbook(Storage, Utf8ToWide(WorkbookStrS));
      Book().SaveRangeToStream(Workbook, FActiveSheet - 1, R);
    }
    Storage.Commit();
  }
  tbrclip::Place(Biff8.Bytes(), WideToUtf8(Text));
}

void TXLSFile::PasteFromClipboard(int Row, int Col) {
  if (tbrclip::HasBiff8()) {
    TWorkSheet* Dest = ActiveWorkSheet();
    if (!Dest) return;
    TMemoryStream Data;
    Data.Bytes() = tbrclip::Biff8();  // the one copy, read where it lies
    TWorkbook Pasted;
    TXlsStorageList Others;
    OpenWorkbook("", &Data, Pasted, Others);
    if (Pasted.SheetCount() < 1 || !Pasted.IsWorkSheet(0)) return;
    TWorkSheet& Source = Pasted.WorkSheets(0);
    TWorkbookGlobals& SG = Pasted.Globals();
    // DIMENSIONS: first row, row after the last, first column, column after the last.
    const TSheetDimensions& D = Source.SheetDimensions();
    const TConstBytes Dim(D.data(), D.size());
    const std::int64_t FirstRow = GetLongWord(Dim, 0);
    const std::int64_t RowEnd = std::min<std::int64_t>(GetLongWord(Dim, 4), MaxRowIndex + 1);
    const int FirstCol = GetWord(Dim, 8);
    const int ColEnd = std::min<int>(GetWord(Dim, 10), MaxColIndex + 1);
    std::map<int, int> Formats;  // source XF -> destination XF
    TCellList& From = Source.Cells().CellList();
    for (std::int64_t r = FirstRow; r < RowEnd; ++r)
      for (int c = FirstCol; c < ColEnd; ++c) {
        TRTFRunList Runs;
        TXlsCellValue V = From.GetValue(static_cast<int>(r), c, &Runs);
        if (V.XF >= 0) {
          auto It = Formats.find(V.XF);
          if (It == Formats.end()) {
            const int Count = static_cast<int>(SG.XF().Count());
            const TTbrFormat F = Count == 0 ? TTbrFormat{}
                                            : SG.XF().Items(static_cast<std::size_t>(V.XF < Count ? V.XF : 0))
                                                  ->GetFormat(SG.Fonts(), SG.Formats());
            It = Formats.emplace(V.XF, AddFormat(F)).first;
          }
          V.XF = It->second;
        }
        // Rich-text runs name the source's fonts: they get the destination's.
        for (TRTFRun& Run : Runs)
          Run.FontIndex = static_cast<std::uint16_t>(Book().Globals().Fonts().AddFont(SG.Fonts().GetFont(Run.FontIndex)));
        V.IsFormula = false;
        Dest->Cells().CellList().SetValue(Row - 1 + static_cast<int>(r - FirstRow), Col - 1 + (c - FirstCol), V,
                                          Runs);
      }
    return;
  }
  if (tbrclip::HasText()) {
    const std::string Bytes = tbrclip::TextUtf8();
    TMemoryStream Text;
    Text.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
    Text.SetPosition(0);
    LoadFromTextDelim(Text, *this, u'\t', -1, {}, Col, Row);
  }
}
