// Small workbook streams built record by record for the workbook, globals
// and sheet tests.
#pragma once

#include <string>
#include <vector>

#include "TbrTestSupport.h"
#include "UExcelAdapter.h"

namespace tbrtest {

inline TBytes Word16(int V) { return {static_cast<std::uint8_t>(V), static_cast<std::uint8_t>(V >> 8)}; }
inline TBytes Long32(std::uint32_t V) {
  return {static_cast<std::uint8_t>(V), static_cast<std::uint8_t>(V >> 8), static_cast<std::uint8_t>(V >> 16),
          static_cast<std::uint8_t>(V >> 24)};
}
inline TBytes Double64(double V) {
  TBytes B(8);
  SetDouble(B, 0, V);
  return B;
}

// Sixteen bytes of data: word 0x0600 at offset 0, the substream type at 2, the rest zero.
inline TBytes Bof(int Type) {
  TBytes D(16, 0);
  SetWord(D, 0, 0x0600);
  SetWord(D, 2, static_cast<std::uint16_t>(Type));
  return RecordBytes(xlr::BOF, D);
}
inline TBytes Eof() { return RecordBytes(xlr::EOF_, {}); }
// Four zero bytes, the options word, a one-byte name length, a 0 byte, then the name's bytes one
// per character.
inline TBytes BoundSheet(const std::string& Name, int Options = 0) {
  TBytes D = Concat({Long32(0), Word16(Options), {static_cast<std::uint8_t>(Name.size()), 0}});
  D.insert(D.end(), Name.begin(), Name.end());
  return RecordBytes(xlr::BOUNDSHEET, D);
}
// The active sheet goes in the word at offset 10, and 1 in the word at 14; the rest is zero.
inline TBytes Window1(int Active) {
  TBytes D(18, 0);
  SetWord(D, 10, static_cast<std::uint16_t>(Active));
  SetWord(D, 14, 1);
  return RecordBytes(xlr::WINDOW1, D);
}
// WINDOW2 with the given options.
inline TBytes Window2(int Options = 0x06B6) {
  TBytes D(18, 0);
  SetWord(D, 0, static_cast<std::uint16_t>(Options));
  return RecordBytes(xlr::WINDOW2, D);
}
// Row, column, the value 15 (the same as the ROW record's last word), then the value as an 8-byte
// double.
inline TBytes Number(int Row, int Col, double V) {
  return RecordBytes(xlr::NUMBER, Concat({Word16(Row), Word16(Col), Word16(15), Double64(V)}));
}
// Row, first column, last column plus one, height, 4 zero bytes, then the words 0x0100 and 15.
inline TBytes RowRecord(int Row, int FirstCol, int LastColPlus1, int Height = 255) {
  return RecordBytes(xlr::ROW, Concat({Word16(Row), Word16(FirstCol), Word16(LastColPlus1), Word16(Height), TBytes(4),
                                       Word16(0x0100), Word16(15)}));
}
inline TBytes Word16Record(std::uint16_t Id, int V) { return RecordBytes(Id, Word16(V)); }

// The globals for sheets named Names (each visible), with Extra records
// before the EOF.
inline TBytes Globals(const std::vector<std::string>& Names, const TBytes& Extra = {}) {
  // BOUNDSHEET records follow in the order of Names with position 0, so the sheet index of each
  // name is its place in the list.
  TBytes Out = Bof(BofGlobals);
  for (const auto& N : Names) Append(Out, BoundSheet(N));
  Append(Out, Extra);
  Append(Out, Eof());
  return Out;
}
// A worksheet substream holding Records.
inline TBytes Sheet(const TBytes& Records = {}, int Type = BofWorksheet) {
  return Concat({Bof(Type), Records, Eof()});
}

inline void LoadBook(TWorkbook& Book, const TBytes& Bytes) {
  // The bytes are wrapped in a stream and handed to LoadFromStream, which raises on data it cannot
  // read.
  auto S = StreamOf(Bytes);
  Book.LoadFromStream(*S);
}

inline TBytes SavedBytes(TWorkbook& Book) {
  // A fresh memory stream is used, so the result holds only what this save wrote.
  TMemoryStream S;
  Book.SaveToStream(S);
  return S.Bytes();
}

}  // namespace tbrtest
