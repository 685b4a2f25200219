// The adapter's links, and delimited text read into and written from an
// open workbook through the file interface.
#include <algorithm>
#include <array>

#include "CodePage.h"
#include "UExcelAdapter.h"
#include "UTbrNumberFormat.h"

// ---------------------------------------------------------------- adapter

TExcelAdapter::~TExcelAdapter() {
  FLinks.TellAll([this](TExcelAdapterLink& Who) { Who.AdapterRemoved(*this); });
}

// ---------------------------------------------------------------- reading

namespace {

constexpr std::size_t BlockSize = 65536;
// The most characters a cell's text holds.
constexpr std::size_t MaxCellText = 32767;

// The stream's bytes from its position on as UTF-16 units: decoded as UTF-8
// (without a leading byte-order mark) or as Windows-1252.
class TTextSource {
public:
  TTextSource(TStream& Stream, bool Utf8) : FStream(Stream), FUtf8(Utf8) {}

  bool Next(char16_t& C) {
    if (FLowSurrogate) {
      C = FLowSurrogate;
      FLowSurrogate = 0;
      return true;
    }
    for (;;) {
      std::uint8_t B;
      if (!NextByte(B)) return false;
      if (!FUtf8) {
        C = static_cast<char16_t>(Windows1252ToUnicode(B));
        return true;
      }
      std::uint32_t Code = B;
      int More = B < 0x80 ? 0 : B < 0xE0 ? 1 : B < 0xF0 ? 2 : 3;
      if (More > 0) Code = B & (0x3F >> More);
      for (; More > 0; --More) {
        std::uint8_t Cont = 0;
        NextByte(Cont);  // the input was checked: the bytes are there
        Code = (Code << 6) | (Cont & 0x3F);
      }
      const bool First = FFirst;
      FFirst = false;
      if (First && Code == 0xFEFF) continue;
      if (Code >= 0x10000) {
        Code -= 0x10000;
        C = static_cast<char16_t>(0xD800 + (Code >> 10));
        FLowSurrogate = static_cast<char16_t>(0xDC00 + (Code & 0x3FF));
      } else {
        C = static_cast<char16_t>(Code);
      }
      return true;
    }
  }

private:
  bool NextByte(std::uint8_t& B) {
    if (FPos == FCount) {
      FCount = static_cast<std::size_t>(std::max<std::int64_t>(FStream.Read(FBuffer.data(), BlockSize), 0));
      FPos = 0;
      if (FCount == 0) return false;
    }
    B = FBuffer[FPos++];
    return true;
  }

  TStream& FStream;
  bool FUtf8;
  bool FFirst = true;
  char16_t FLowSurrogate = 0;
  std::array<std::uint8_t, BlockSize> FBuffer{};
  std::size_t FPos = 0, FCount = 0;
};

class TDelimReader {
public:
  TDelimReader(TTextSource& Source, TExcelFile& File, char16_t Delimiter, int LastFormattedColumn,
               std::span<const std::uint8_t> Formats, int FirstCol, int FirstRow)
      : FSource(Source),
        FFile(File),
        FDelimiter(Delimiter),
        FLastFormatted(LastFormattedColumn),
        FFormats(Formats),
        FFirstCol(FirstCol),
        FRow(FirstRow),
        FCol(FirstCol) {}

  TTextDelimResult Run() {
    bool Has = FSource.Next(FChar);
    while (Has && !FResult.RowsCut) {
      if (FChar == u'"') {
        Has = ReadQuoted();
        Store();
      } else if (FChar == FDelimiter) {
        ++FCol;
        Has = FSource.Next(FChar);
      } else if (FChar == u'\n') {
        ++FRow;
        FCol = FFirstCol;
        Has = FSource.Next(FChar);
      } else if (FChar == u'\r') {
        Has = FSource.Next(FChar);
      } else {
        FField.clear();
        FTextCut = false;
        Add(FChar);
        Has = ReadPlain();
        Store();
      }
    }
    return FResult;
  }

private:
  // Outside quotes a CR is dropped wherever it stands: it neither ends a
  // row nor a field (so "ab" CR "cd" is one field "abcd", not "cd" written
  // over "ab").
  bool Ends(char16_t C) const { return C == FDelimiter || C == u'\n'; }

  void Add(char16_t C) {
    if (FField.size() < MaxCellText)
      FField.push_back(C);
    else
      FTextCut = true;
  }

  // The rest of a plain field; false at the end of the stream, else the
  // character that ended it is pending.
  bool ReadPlain() {
    while (FSource.Next(FChar)) {
      if (Ends(FChar)) return true;
      if (FChar != u'\r') Add(FChar);
    }
    return false;
  }

  // A quoted field (its opening quote is pending). Text after the closing
  // quote, up to the end of the field, is added to it.
  bool ReadQuoted() {
    FField.clear();
    FTextCut = false;
    while (FSource.Next(FChar)) {
      if (FChar != u'"') {
        Add(FChar);
        continue;
      }
      if (!FSource.Next(FChar)) return false;
      if (FChar == u'"') {
        Add(u'"');
        continue;
      }
      if (Ends(FChar)) return true;
      if (FChar != u'\r') Add(FChar);
      return ReadPlain();
    }
    return false;
  }

  void Store() {
    if (FRow > MaxRowIndex + 1) {
      FResult.RowsCut = true;
      return;
    }
    if (FCol > MaxColIndex + 1) {
      ++FResult.FieldsCut;
      return;
    }
    if (FTextCut) ++FResult.TextsCut;
    const int k = FCol - FFirstCol;
    const std::uint8_t Kind = k <= FLastFormatted && k >= 0 && static_cast<std::size_t>(k) < FFormats.size()
                                  ? FFormats[static_cast<std::size_t>(k)]
                                  : std::uint8_t{dcTyped};
    if (Kind == dcText)
      FFile.SetCellValue(FRow, FCol, TVariant(FField));
    else if (Kind != dcSkip)
      FFile.SetCellString(FRow, FCol, FField, nullptr);
  }

  TTextSource& FSource;
  TExcelFile& FFile;
  char16_t FDelimiter;
  int FLastFormatted;
  std::span<const std::uint8_t> FFormats;
  int FFirstCol;
  int FRow, FCol;
  char16_t FChar = 0;
  std::u16string FField;
  bool FTextCut = false;
  TTextDelimResult FResult;
};

}  // namespace

TTextDelimResult LoadFromTextDelim(TStream& Stream, TExcelFile& File, char16_t Delimiter, int LastFormattedColumn,
                                   std::span<const std::uint8_t> ColumnFormats, int FirstCol, int FirstRow) {
  // First the whole text is checked for UTF-8, then read.
  const std::int64_t Start = Stream.Position();
  TUtf8Check Check;
  {
    std::vector<std::uint8_t> Block(BlockSize);
    for (;;) {
      const std::int64_t Got = Stream.Read(Block.data(), static_cast<std::int64_t>(Block.size()));
      if (Got <= 0) break;
      Check.Feed(std::span(Block.data(), static_cast<std::size_t>(Got)));
      if (Check.Failed()) break;  // it stays so: no need to read on
    }
  }
  Stream.SetPosition(Start);
  auto Source = std::make_unique<TTextSource>(Stream, Check.Valid());
  TDelimReader Reader(*Source, File, Delimiter, LastFormattedColumn, ColumnFormats, FirstCol, FirstRow);
  return Reader.Run();
}

// ---------------------------------------------------------------- writing

void WriteTextDelim(TExcelFile& File, char16_t Delimiter, const TXlsCellRange& Range,
                    const std::function<void(const std::u16string& Row)>& Emit) {
  if (Range.Right < Range.Left || Range.Bottom < Range.Top) return;
  const bool Date1904 = File.GetOptions1904Dates();
  std::vector<std::pair<int, TTbrFormat>> Cache;  // format by XF, the last few
  std::u16string Line;
  for (int r = Range.Top; r <= Range.Bottom; ++r) {
    Line.clear();
    for (int c = Range.Left; c <= Range.Right; ++c) {
      const TXlsCellValue V = File.GetCellValueX(r, c);
      if (!V.Value.IsEmpty()) {
        const int XF = V.XF < 0 ? 0 : V.XF;
        auto It = std::find_if(Cache.begin(), Cache.end(), [&](const auto& P) { return P.first == XF; });
        if (It == Cache.end()) {
          if (Cache.size() >= 16) Cache.erase(Cache.begin());
          Cache.emplace_back(XF, File.GetFormat(XF));
          It = Cache.end() - 1;
        }
        int Color = 0;
        const std::u16string Text = XlsFormatValue(V.Value, It->second.Format, Color, Date1904);
        const bool Quote = Text.find_first_of(std::u16string{Delimiter, u'"', u'\n', u'\r'}) != std::u16string::npos;
        if (Quote) {
          Line.push_back(u'"');
          for (char16_t Ch : Text) {
            if (Ch == u'"') Line.push_back(u'"');
            Line.push_back(Ch);
          }
          Line.push_back(u'"');
        } else {
          Line += Text;
        }
      }
      Line.push_back(c < Range.Right ? Delimiter : u'\r');
    }
    Line.push_back(u'\n');
    Emit(Line);
  }
}

void SaveAsTextDelim(TExcelFile& File, TStream& Stream, char16_t Delimiter, const TXlsCellRange& Range) {
  WriteTextDelim(File, Delimiter, Range, [&](const std::u16string& Row) {
    const std::string Bytes = WideToUtf8(Row);
    Stream.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
  });
}

std::u16string TextDelimOf(TExcelFile& File, char16_t Delimiter, const TXlsCellRange& Range) {
  std::u16string Out;
  WriteTextDelim(File, Delimiter, Range, [&](const std::u16string& Row) { Out += Row; });
  return Out;
}
