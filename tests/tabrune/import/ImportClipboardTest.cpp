// Copy and paste of cell ranges through the system clipboard (offscreen):
// both formats placed, the workbook of a copy read back as the same range,
// pasted blocks keeping their shape and formats, and text pasted when
// there is no workbook.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QtTest>

#include <fstream>
#include <map>

#include "UTabruneImport.h"
#include "XLSAdapter.h"

namespace {

// Reads the whole fixture from QB_TEST_DATA/tabrune into bytes; if the file cannot be opened the
// stream yields nothing and the vector comes back empty.
std::vector<std::uint8_t> ReadFixture(const char* Name) {
  std::ifstream F(std::string(QB_TEST_DATA) + "/tabrune/" + Name, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(F), {});
}

// The workbook bytes of a copy go on the clipboard under both of these MIME names, and the first
// test requires both to hold identical bytes.
constexpr char Biff8Mime[] = "application/x-qt-windows-mime;value=\"Biff8\"";
constexpr char Biff8OfficeMime[] = "application/x-openoffice-biff-8;windows_formatname=\"Biff8\"";

// Adapter is declared before Import, so it is built before the constructor hands its address to
// the import and is destroyed after the import.
struct TRig {
  TXLSAdapter Adapter;
  TTabruneImport Import;
  TRig() { Import.SetAdapter(&Adapter); }
  // The fixture is copied into a memory stream and rewound to position 0 before OpenStream, so
  // reading starts at the first byte rather than at the end of what was written.
  void Open(const char* Fixture) {
    TMemoryStream S;
    const auto Bytes = ReadFixture(Fixture);
    S.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
    S.SetPosition(0);
    Import.OpenStream(S);
  }
  // Dereferences the import's file without a check, so Open or NewFile must have been called
  // first.
  TExcelFile& File() { return *Import.File(); }
};

// The cells of the first sheet of a workbook, by 0-based row and column.
std::map<std::pair<int, int>, TVariant> CellsOf(TWorkbook& Book) {
  // Rows without cells give a null list and are skipped; keys are the cell's own 0-based row and
  // column, not positions relative to any range.
  std::map<std::pair<int, int>, TVariant> Out;
  TWorkSheet& S = Book.WorkSheets(0);
  for (int r = 0; r < S.MaxRow(); ++r)
    if (const TCellRecordList* L = S.Cells().CellList().RowCells(r))
      for (std::size_t i = 0; i < L->Count(); ++i) Out[{r, L->Items(i)->Column()}] = L->Items(i)->GetValue();
  return Out;
}

// Returns an empty array when the clipboard holds no data of that format.
QByteArray ClipboardData(const char* Mime) { return QGuiApplication::clipboard()->mimeData()->data(Mime); }

}  // namespace

class ImportClipboard : public QObject {
  Q_OBJECT

private slots:
  // Runs before every test slot, so no test sees what an earlier one left on the clipboard.
  void init() { QGuiApplication::clipboard()->clear(); }

  void CopyPlacesTheWorkbookAndTheText() {
    TRig Rig;
    Rig.Open("book-charts.xls");
    Rig.Import.SetActiveSheet(1);
    // The range is first column, first row, last column, last row, so {1, 1, 2, 6} is columns 1 to
    // 2 over rows 1 to 6, six text lines of two fields each.
    Rig.Import.CopyToClipboard({1, 1, 2, 6});
    const QMimeData* Data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(Data->hasFormat(Biff8Mime));
    QVERIFY(Data->hasFormat(Biff8OfficeMime));
    QCOMPARE(ClipboardData(Biff8Mime), ClipboardData(Biff8OfficeMime));
    QVERIFY(Data->hasText());
    // Every row, the last included, ends in CR LF, and an empty cell leaves an empty field, as in
    // the last row's leading tab.
    QCOMPARE(Data->text(), QString("Month\tSales\r\nJan\t10.5\r\nFeb\t20.5\r\nMar\t30.5\r\nApr\t40.5\r\n\t105\r\n"));
  }

  void TheCopiedWorkbookReloadsAsTheSameRange() {
    TRig Rig;
    Rig.Open("book-lo.xls");
    Rig.Import.SetActiveSheet(1);
    // B1:F4 holds numbers, a date, a Boolean, a formula and merged texts.
    Rig.Import.CopyToClipboard({2, 1, 6, 4});
    const QByteArray Bytes = ClipboardData(Biff8Mime);
    QVERIFY(!Bytes.isEmpty());
    TMemoryStream S;
    S.WriteBuffer(Bytes.constData(), Bytes.size());
    S.SetPosition(0);
    TWorkbook Copy;
    TXlsStorageList Others;
    // The clipboard bytes are read back as a workbook of their own; Others takes any storage
    // besides the workbook.
    OpenWorkbook("", &S, Copy, Others);
    QCOMPARE(Copy.SheetCount(), 1);  // the copied sheet alone
    QVERIFY(Copy.IsWorkSheet(0));
    // The range's cells and nothing else, at their places.
    std::map<std::pair<int, int>, TVariant> Expected;
    for (int r = 1; r <= 4; ++r)
      for (int c = 2; c <= 6; ++c) {
        const TXlsCellValue V = Rig.File().GetCellValueX(r, c);
        // Cells that are absent have a negative XF and are left out, so Expected holds only
        // present cells, moved to 0-based places: row 1, column 2 becomes {0, 1}.
        if (V.XF >= 0) Expected[{r - 1, c - 1}] = V.Value;
      }
    // Guards against two empty maps comparing equal.
    QVERIFY(Expected.size() >= 4);
    QVERIFY(CellsOf(Copy) == Expected);
    // Its size is the range's, so that a paste keeps the shape.
    const TSheetDimensions& D = Copy.WorkSheets(0).SheetDimensions();
    // For B1:F4 the 0-based rows are 0 to 3 and columns 1 to 5, so the first and past-the-last
    // bounds read here are 0, 4, 1 and 6.
    QCOMPARE(int(D[0]), 0);
    QCOMPARE(int(D[4]), 4);
    QCOMPARE(int(D[8]), 1);
    QCOMPARE(int(D[10]), 6);
  }

  void APastedBlockKeepsItsShapeAndFormats() {
    TRig Rig;
    Rig.Import.NewFile(2);
    TExcelFile& F = Rig.File();
    TTbrFormat Bold = F.GetFormat(15);
    Bold.Font.Style = TTbrFontStyle::Bold;
    Bold.Format = u"0.000";
    // Rows 5..6, columns 2..3 with its top-left cell empty.
    F.SetCellValueX(5, 3, {TVariant(1.25), F.AddFormat(Bold), false});
    F.SetCellValue(6, 2, TVariant(std::u16string(u"left")));
    F.SetCellValue(6, 3, TVariant(true));
    Rig.Import.CopyToClipboard({2, 5, 3, 6});

    // Into another workbook, whose formats differ.
    TRig Other;
    Other.Open("book-charts.xls");
    Other.Import.SetActiveSheet(3);
    const int Formats = Other.File().GetFormatCount();
    // Pasting at row 10, column 4 moves the block by five rows and two columns: the value at row
    // 5, column 3 lands at row 10, column 5.
    Other.Import.PasteFromClipboard(10, 4);
    TTabruneImport& I = Other.Import;
    QVERIFY(I.GetCellValue(10, 4).IsEmpty());
    QCOMPARE(I.GetCellValue(10, 5).AsDouble(), 1.25);
    QCOMPARE(WideToUtf8(I.GetCellValue(11, 4).AsText()), std::string("left"));
    QCOMPARE(I.GetCellValue(11, 5).AsBoolean(), true);
    const TTbrFormat Got = I.GetCellFormat(10, 5);
    QCOMPARE(int(Got.Font.Style), int(TTbrFontStyle::Bold));
    QCOMPARE(WideToUtf8(Got.Format), std::string("0.000"));
    QVERIFY(Other.File().GetFormatCount() > Formats);
    // The same paste again finds the formats it added.
    const int After = Other.File().GetFormatCount();
    Other.Import.PasteFromClipboard(20, 1);
    // The bold 0.000 format added by the first paste is found and reused, so the format count does
    // not grow.
    QCOMPARE(Other.File().GetFormatCount(), After);
    QCOMPARE(I.GetCellValue(20, 2).AsDouble(), 1.25);

    // Not onto a chart sheet.
    Other.Import.SetActiveSheet(2);
    // Sheet 2 of this workbook is a chart; the paste leaves it without rows.
    Other.Import.PasteFromClipboard(1, 1);
    QCOMPARE(I.GetMaxRow(), 0);
  }

  void TextIsPastedWhenThereIsNoWorkbook() {
    TRig Rig;
    Rig.Import.NewFile(1);
    // Tabs separate fields and CR LF separates rows; the quoted field keeps its tab, 1.5 becomes a
    // number and the UTF-8 text arrives intact.
    QGuiApplication::clipboard()->setText(QString::fromUtf8("a\t1.5\r\n\"x\ty\"\tcaf\xc3\xa9\r\n"));
    Rig.Import.PasteFromClipboard(3, 2);
    TTabruneImport& I = Rig.Import;
    QCOMPARE(WideToUtf8(I.GetCellValue(3, 2).AsText()), std::string("a"));
    QCOMPARE(I.GetCellValue(3, 3).AsDouble(), 1.5);
    QCOMPARE(WideToUtf8(I.GetCellValue(4, 2).AsText()), std::string("x\ty"));
    QCOMPARE(WideToUtf8(I.GetCellValue(4, 3).AsText()), std::string("caf\xc3\xa9"));
    // An empty clipboard pastes nothing.
    QGuiApplication::clipboard()->clear();
    Rig.Import.PasteFromClipboard(1, 1);
    QVERIFY(I.GetCellValue(1, 1).IsEmpty());
  }

  void CopiesThatCannotBeLeaveTheClipboardAlone() {
    TRig Rig;
    Rig.Open("book-charts.xls");
    QGuiApplication::clipboard()->setText("kept");
    Rig.Import.SetActiveSheet(2);  // a chart
    Rig.Import.CopyToClipboard({1, 1, 2, 2});
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("kept"));
    Rig.Import.SetActiveSheet(1);
    // Each range is rejected: column 0, row 0, a first column past the last, and a first row past
    // the last.
    for (const TXlsCellRange& Bad : {TXlsCellRange{0, 1, 2, 2}, TXlsCellRange{1, 0, 2, 2}, TXlsCellRange{3, 1, 2, 2},
                                     TXlsCellRange{1, 3, 2, 2}}) {
      Rig.Import.CopyToClipboard(Bad);
      QCOMPARE(QGuiApplication::clipboard()->text(), QString("kept"));
    }
    // The whole used area.
    Rig.File().CopyUsedAreaToClipboard();
    // The used area is wider than the two headed columns, so the first row carries four more empty
    // fields.
    QVERIFY(QGuiApplication::clipboard()->text().startsWith("Month\tSales\t\t\t\t\r\n"));
  }

  void ADamagedWorkbookOnTheClipboardIsRefused() {
    TRig Rig;
    Rig.Import.NewFile(1);
    // The clipboard takes ownership of the mime data, so it is not deleted here.
    auto* Data = new QMimeData;
    Data->setData(Biff8OfficeMime, QByteArray("not a compound file at all"));
    QGuiApplication::clipboard()->setMimeData(Data);
    bool Refused = false;
    try {
      Rig.Import.PasteFromClipboard(1, 1);
    } catch (const std::exception&) {
      Refused = true;
    }
    QVERIFY(Refused);
    // The failed paste leaves the sheet without rows.
    QCOMPARE(Rig.Import.GetMaxRow(), 0);
  }
};

QTEST_MAIN(ImportClipboard)
#include "ImportClipboardTest.moc"
