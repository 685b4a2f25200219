// qb-probe sheet FILE [--raw]: every non-empty cell of a workbook (or of a
// delimited text, FILE.csv), one line each, then what else each sheet holds
// (merged ranges, notes, links, pictures). What the file held that could not
// be read, and the sheets the preview does not show, are said on the error
// output.
#include <QByteArray>
#include <QCryptographicHash>

#include <cctype>
#include <iostream>
#include <memory>
#include <string>

#include "ProbeCommands.h"
#include "ProbeCommon.h"
#include "SheetLoad.h"
#include "UExcelAdapter.h"
#include "UTbrNumberFormat.h"
#include "UTbrValueText.h"
#include "UTabruneImport.h"
#include "XLSAdapter.h"

namespace probe {

namespace {

// ---------------------------------------------------------------- opening

// A file opened the way the preview opens it: through the import component,
// a name ending in ".csv" (any case) as delimited text with the locale's list
// separator, anything else as a workbook file. What a delimited text held
// beyond the sheet is said on the error output.
TLoadedBook LoadThroughImport(const std::string& File) {
  struct TOpened {
    TXLSAdapter Adapter;
    TTabruneImport Import;
  };
  auto Opened = std::make_shared<TOpened>();
  Opened->Import.SetAdapter(&Opened->Adapter);
  TFileStream Stream(File, fmOpenRead);
  std::string Upper = File;
  for (char& C : Upper) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
  if (Upper.size() >= 4 && Upper.compare(Upper.size() - 4, 4, ".CSV") == 0) {
    const TTextDelimResult R = Opened->Import.OpenTextDelim(Stream, CurrentLocale().ListSeparator);
    if (R.FieldsCut > 0) std::cerr << "qb-probe: " << R.FieldsCut << " fields beyond column 256 left out\n";
    if (R.RowsCut) std::cerr << "qb-probe: the text goes on beyond row 65536; the rest is left out\n";
    if (R.TextsCut > 0) std::cerr << "qb-probe: " << R.TextsCut << " fields cut to 32767 characters\n";
  } else {
    Opened->Import.OpenStream(Stream);
    for (const std::string& Note : {Opened->Import.LeftOutText(), Opened->Import.NotShownText()})
      if (!Note.empty()) std::cerr << "qb-probe: " << Note << '\n';
  }
  TWorkbook* Book = static_cast<TXLSFile*>(Opened->Import.File())->Workbook();
  return {Opened, Book, &Opened->Import};
}

}  // namespace

// The one place that decides how a file is opened.
TLoadedBook LoadBook(const std::string& File) { return LoadThroughImport(File); }

// ---------------------------------------------------------------- listing

std::string Field(std::u16string_view Text) {
  std::string Out;
  for (char C : WideToUtf8(Text)) {
    switch (C) {
      case '\\': Out += "\\\\"; break;
      case '\t': Out += "\\t"; break;
      case '\r': Out += "\\r"; break;
      case '\n': Out += "\\n"; break;
      default: Out += C;
    }
  }
  return Out;
}

std::string CellName(int Row, int Col) { return WideToUtf8(ColumnLetters(Col + 1)) + std::to_string(Row + 1); }

namespace {

bool IsErrorText(const std::u16string& Text) {
  for (int Code : {0x00, 0x07, 0x0F, 0x17, 0x1D, 0x24, 0x2A})
    if (const char* E = ErrorCodeText(Code); E && Text == Utf8ToWide(E)) return true;
  return false;
}

const char* TypeName(const TCellRecord& Cell, const TVariant& Value) {
  if (Value.Type() == TVarType::Boolean) return "boolean";
  if (Value.Type() == TVarType::Date) return "date";
  if (Value.IsText()) {
    const bool ErrorCell = Cell.Id() == xlr::BOOLERR || Cell.Id() == xlr::FORMULA;
    return ErrorCell && IsErrorText(Value.AsText()) ? "error" : "text";
  }
  return "number";
}

class TListing {
public:
  TListing(TWorkbook& Book, bool Raw, std::ostream& Out) : FBook(Book), FRaw(Raw), FOut(Out) {}

  void Run() {
    for (int s = 0; s < FBook.SheetCount(); ++s) {
      const std::string Name = Field(FBook.Globals().SheetName(s));
      if (!FBook.IsWorkSheet(s)) continue;
      TWorkSheet& Sheet = FBook.WorkSheets(s);
      Cells(Name, Sheet);
      Extras(Name, Sheet);
    }
  }

private:
  // The number format of an XF; the general format for an XF the file lacks.
  std::u16string FormatOf(int XF) {
    TWorkbookGlobals& G = FBook.Globals();
    if (XF < 0 || static_cast<std::size_t>(XF) >= G.XF().Count()) return {};
    return G.Formats().GetFormat(G.XF().Items(static_cast<std::size_t>(XF))->FormatIndex());
  }

  void Cells(const std::string& Name, TWorkSheet& Sheet) {
    TCellList& List = Sheet.Cells().CellList();
    const bool Date1904 = FBook.Globals().Is1904();
    for (std::size_t r = 0; r < List.Count(); ++r) {
      const TCellRecordList* Row = List.RowCells(static_cast<int>(r));
      if (!Row) continue;
      for (std::size_t i = 0; i < Row->Count(); ++i) {
        const TCellRecord& Cell = *Row->Items(i);
        const TVariant Value = Cell.GetValue();
        if (Value.IsEmpty()) continue;
        std::u16string Shown;
        if (FRaw) {
          Shown = ValueToText(Value);
        } else {
          int Color = 0;
          Shown = XlsFormatValue(Value, FormatOf(Cell.XF()), Color, Date1904);
        }
        // A formula whose text cannot be written shows why, in its place;
        // the listing goes on.
        std::u16string Formula;
        if (Cell.Id() == xlr::FORMULA) {
          try {
            Formula = List.GetFormula(Cell.Row(), Cell.Column());
          } catch (const ETbrError& E) {
            Formula = Utf8ToWide(E.what());
          }
        }
        FOut << Name << '\t' << CellName(Cell.Row(), Cell.Column()) << '\t' << TypeName(Cell, Value) << '\t'
             << Field(Shown) << '\t' << Field(Formula) << '\n';
      }
    }
  }

  void Extras(const std::string& Name, TWorkSheet& Sheet) {
    for (std::size_t i = 0; i < Sheet.MergedCount(); ++i) {
      const TXlsCellRange R = Sheet.GetMergedCell(static_cast<int>(i));
      FOut << Name << "\tmerge\t" << CellName(R.Top, R.Left) << ':' << CellName(R.Bottom, R.Right) << '\n';
    }
    const TNoteList& Notes = Sheet.Notes();
    for (std::size_t r = 0; r < Notes.RowCount(); ++r) {
      const TNoteRecordList* Row = Notes.Row(r);
      if (!Row) continue;
      for (std::size_t i = 0; i < Row->Count(); ++i) {
        const TNoteRecord& Note = *Row->Items(i);
        FOut << Name << "\tnote\t" << CellName(Note.Row(), Note.Column()) << '\t' << Field(Note.GetText()) << '\n';
      }
    }
    const THLinkList& Links = Sheet.HLinks();
    for (std::size_t i = 0; i < Links.Count(); ++i) {
      const THLinkRecord& Link = *Links.Items(i);
      const THyperLink P = Link.GetProperties();
      std::u16string Target = P.Text;
      if (!P.TextMark.empty()) Target += u"#" + P.TextMark;
      FOut << Name << "\tlink\t" << CellName(Link.FirstRow(), Link.FirstCol()) << '\t' << Field(Target) << '\t'
           << Field(P.Hint) << '\n';
    }
    const TDrawing& Drawing = Sheet.Drawing();
    for (std::size_t i = 0; i < Drawing.PictureCount(); ++i) {
      const TClientAnchor A = Drawing.GetAnchor(i);
      TMemoryStream Picture;
      TXlsImgTypes Kind = xli_Unknown;
      Drawing.SaveImageToStream(i, Picture, Kind);
      const QByteArray Bytes(reinterpret_cast<const char*>(Picture.Bytes().data()),
                             static_cast<qsizetype>(Picture.Bytes().size()));
      FOut << Name << "\tpicture\t" << CellName(A.Row1, A.Col1) << '\t' << Picture.Bytes().size() << '\t'
           << QCryptographicHash::hash(Bytes, QCryptographicHash::Sha1).toHex().toStdString() << '\n';
    }
  }

  TWorkbook& FBook;
  bool FRaw;
  std::ostream& FOut;
};

}  // namespace

int RunSheetCommand(const std::vector<std::string>& Args) {
  std::vector<std::string> Rest;
  bool Raw = false;
  for (const auto& A : Args) {
    if (A == "--raw")
      Raw = true;
    else
      Rest.push_back(A);
  }
  const TArguments A = ParseArguments(Rest, {}, 1);
  TLoadedBook Book = LoadBook(A.Positional[0]);
  TListing(*Book.Workbook, Raw, std::cout).Run();
  std::cout.flush();
  return std::cout ? ExitOk : ExitFailure;
}

}  // namespace probe
