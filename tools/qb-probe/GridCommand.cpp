// qb-probe grid FILE [--png DIR]: what the preview's grid draws of each cell
// of a workbook, one line each, read from the grid itself (offscreen), and
// with --png the first screen of each tab as a picture.
#include <QApplication>
#include <QBuffer>
#include <QByteArray>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Classes.h"
#include "ProbeCommands.h"
#include "PreviewPane.h"
#include "ProbeCommon.h"
#include "SheetLoad.h"
#include "UTabruneGrid.h"
#include "UExcelAdapter.h"
#include "UTabruneImport.h"

namespace probe {

namespace {

constexpr int ScreenWidth = 1280;
constexpr int ScreenHeight = 800;

std::string HexColor(TColor C) {
  char Buf[8];
  std::snprintf(Buf, sizeof Buf, "#%02X%02X%02X", GetRValue(C), GetGValue(C), GetBValue(C));
  return Buf;
}

void WritePng(const std::string& Path, const QImage& Image, const std::string& Source) {
  RefuseToOverwrite(Path, Source);
  QByteArray Bytes;
  QBuffer Buffer(&Bytes);
  Buffer.open(QIODevice::WriteOnly);
  if (!Image.save(&Buffer, "PNG")) throw std::runtime_error("cannot make the picture of \"" + Path + "\"");
  TFileStream Out(Path, fmCreate | fmNoFollow);
  Out.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
  Out.Close();
}

void WriteLine(const std::string& Name, int Col, int Row, const std::string& Height,
               const TTabruneGrid::TCellDrawn& D, std::ostream& Out) {
  std::string Line = Name;
  Line += '\t';
  Line += CellName(Row - 1, Col - 1);
  Line += '\t';
  Line += Field(D.Text);
  Line += '\t';
  Line += D.Fill ? HexColor(*D.Fill) : "-";
  Line += '\t';
  Line += HexColor(D.TextColor);
  Line += '\t';
  Line += Height;
  Line += '\t';
  Line += Field(D.Drawn);
  Line += '\n';
  Out.write(Line.data(), static_cast<std::streamsize>(Line.size()));
}

// The lines of the tab shown: each cell of the grid's extent that holds a
// value or is filled. A row without a record holds no cells and takes its
// formats from the columns: outside merged ranges such rows all draw alike,
// so the first one stands for the others (a sheet's extent may reach row
// 65536 for one cell).
void ListTab(TTabruneGrid& Grid, TTabruneImport& Import, const std::string& Name, std::ostream& Out) {
  const int Rows = Grid.RowCount();
  std::vector<int> Starts(static_cast<std::size_t>(Rows) + 1, 0);  // merged ranges starting (+) and ending (-) at a row
  TExcelFile& File = *Import.File();
  for (int i = 0, N = File.GetCellMergedListCount(); i < N; ++i) {
    const TXlsCellRange M = File.GetCellMergedList(i);
    const int Top = std::max(1, std::min(M.Top, M.Bottom)), Bottom = std::min(Rows - 1, std::max(M.Top, M.Bottom));
    if (Top > Bottom) continue;
    ++Starts[static_cast<std::size_t>(Top)];
    --Starts[static_cast<std::size_t>(Bottom) + 1];
  }
  std::optional<std::vector<std::pair<int, TTabruneGrid::TCellDrawn>>> Bare;
  int Crossed = 0;
  for (int R = 1; R < Rows; ++R) {
    Crossed += Starts[static_cast<std::size_t>(R)];
    const std::string Height = std::to_string(Grid.RowHeights(R));
    const bool Plain = Crossed == 0 && Import.GetIsEmptyRow(R);
    if (Plain && Bare) {
      for (const auto& [C, D] : *Bare) WriteLine(Name, C, R, Height, D, Out);
      continue;
    }
    std::vector<std::pair<int, TTabruneGrid::TCellDrawn>> Listed;
    bool Values = false;
    for (int C = 1; C < Grid.ColCount(); ++C) {
      TTabruneGrid::TCellDrawn D;
      try {
        D = Grid.CellDrawn(C, R);
      } catch (const std::exception&) {
        continue;  // painted empty, as a cell that cannot be read
      }
      if (D.Empty && !D.Fill) continue;
      Values = Values || !D.Empty;
      WriteLine(Name, C, R, Height, D, Out);
      Listed.emplace_back(C, std::move(D));
    }
    if (Plain && !Values) Bare = std::move(Listed);
  }
}

}  // namespace

int RunGridCommand(const std::vector<std::string>& Args) {
  const TArguments A = ParseArguments(Args, {"--png"}, 1);
  const std::string& File = A.Positional[0];
  const std::string PngDir = A.Value("--png");
  // The grid is a widget: painted offscreen, with the C library's number
  // formatting left as the sheet listing has it, and without Qt's own
  // notes on the error output, which says what sheet says.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  static int Argc = 1;
  static char Name[] = "qb-probe";
  static char* Argv[] = {Name, nullptr};
  QApplication App(Argc, Argv);
  std::setlocale(LC_ALL, "C");

  TLoadedBook Book = LoadBook(File);
  TTabruneImport& Import = *Book.Import;
  if (A.Has("--png")) PrepareExtractDir(PngDir);
  TTabruneGrid Grid;
  SetUpSheetGrid(Grid);
  Grid.resize(ScreenWidth, ScreenHeight);
  Grid.SetTabruneImport(&Import);
  Grid.show();

  std::cout << "sheet\tcell\ttext\tfill\tcolour\theight\tdrawn\n";
  const int Count = Import.GetSheetCount();
  for (int S = 1; S <= Count; ++S) {
    try {
      Import.SetActiveSheet(S);
    } catch (const std::exception&) {
      continue;
    }
    try {
      Grid.LoadSheet();
    } catch (const std::exception&) {
      // The preview shows such a tab empty.
    }
    ListTab(Grid, Import, Field(Import.GetActiveSheetName()), std::cout);
    if (A.Has("--png")) {
      QApplication::processEvents();
      WritePng(PngDir + "/" + std::to_string(S) + ".png", Grid.grab().toImage(), File);
    }
  }
  std::cout.flush();
  return std::cout ? ExitOk : ExitFailure;
}

}  // namespace probe
