// The token walker: moves the references of a formula's tokens when rows or
// columns are inserted or deleted, when the formula is copied, and when a
// shared formula's relative tokens are made a cell's own.
#include <algorithm>

#include "UTbrMessages.h"
#include "UXlsFormula.h"

namespace {

constexpr int MaxRow = 0xFFFF;
constexpr int MaxCol = 0xFF;
constexpr std::uint16_t RowRelative = 0x8000;
constexpr std::uint16_t ColRelative = 0x4000;

class TWalker {
public:
  TWalker(TMutableBytes Tokens, const TTokenArrange& A) : T(Tokens), A(A) {}
  void Run();

private:
  [[noreturn]] void Bad(std::uint8_t Id) const { throw ETokenException(Id); }
  // The token at Pos with Size bytes (its id included) must lie inside.
  void Need(std::size_t Pos, std::size_t Size, std::uint8_t Id) const {
    if (Size > T.size() - Pos) Bad(Id);
  }
  bool InsertsOn(int Sheet) const { return A.InsSheet >= 0 && Sheet == A.InsSheet; }
  int SheetOf3d(std::size_t Pos) const;
  bool MoveRef(std::size_t Pos, bool OnSheet);
  bool MoveArea(std::size_t Pos, bool OnSheet);
  void MovePosition(std::size_t Pos);

  TMutableBytes T;
  const TTokenArrange& A;
};

// A row (column) at or after Ins moves by Count; inside a deleted block or
// off the sheet it is lost.
bool MoveInserted(int& V, int Ins, int Count, int Max) {
  if (Count == 0 || V < Ins) return true;
  if (Count < 0 && V < Ins - Count) return false;
  V += Count;
  return V >= 0 && V <= Max;
}

bool MoveOffset(int& V, bool Relative, int Offset, bool OnlyRelative, int Max) {
  if (Offset == 0 || (OnlyRelative && !Relative)) return true;
  V += Offset;
  return V >= 0 && V <= Max;
}

// The limits of an area along one axis when Count rows (columns) are
// inserted at Ins or, for a negative Count, deleted from Ins on. A last
// limit at Max (a whole column or row) stays. False: the area is lost.
bool MoveAreaLimits(int& First, int& Last, int Ins, int Count, int Max) {
  if (Count > 0) {
    if (First >= Ins) {
      First += Count;
      if (First > Max) return false;
    }
    if (Last >= Ins && Last != Max) Last = std::min(Last + Count, Max);
    return true;
  }
  if (Count == 0) return true;
  const int N = -Count;
  const int BlockFirst = Ins;
  const int BlockLast = Ins + N - 1;
  if (BlockFirst > Last) return true;
  if (BlockFirst <= First) {
    if (Last <= BlockLast) return false;
    First = std::max(First - N, BlockFirst);
    if (Last != Max) Last -= N;
  } else if (Last != Max) {
    Last = std::max(Last - N, BlockFirst - 1);
  }
  return true;
}

int TWalker::SheetOf3d(std::size_t Pos) const {
  const TFormulaTextHooks& H = FormulaTextHooks();
  if (!A.References || !H.ExternSheetToSheet) return -1;
  return H.ExternSheetToSheet(*A.References, GetWord(T, Pos));
}

// u16 row, u16 column word at Pos.
bool TWalker::MoveRef(std::size_t Pos, bool OnSheet) {
  int Row = GetWord(T, Pos);
  const std::uint16_t ColWord = GetWord(T, Pos + 2);
  int Col = ColWord & 0xFF;
  const bool RowRel = (ColWord & RowRelative) != 0;
  const bool ColRel = (ColWord & ColRelative) != 0;
  if (OnSheet && !(MoveInserted(Row, A.InsRow, A.RowCount, MaxRow) && MoveInserted(Col, A.InsCol, A.ColCount, MaxCol)))
    return false;
  if (!MoveOffset(Row, RowRel, A.RowOffset, A.OnlyRelative, MaxRow) ||
      !MoveOffset(Col, ColRel, A.ColOffset, A.OnlyRelative, MaxCol))
    return false;
  if (A.SharedCell) {
    if (RowRel) Row = (Row + A.CellRow) & MaxRow;
    if (ColRel) Col = (Col + A.CellCol) & MaxCol;
  }
  SetWord(T, Pos, static_cast<std::uint16_t>(Row));
  SetWord(T, Pos + 2, static_cast<std::uint16_t>((ColWord & 0xFF00) | Col));
  return true;
}

// u16 first row, u16 last row, u16 first column word, u16 last column word at Pos.
bool TWalker::MoveArea(std::size_t Pos, bool OnSheet) {
  int Row[2] = {GetWord(T, Pos), GetWord(T, Pos + 2)};
  const std::uint16_t ColWord[2] = {GetWord(T, Pos + 4), GetWord(T, Pos + 6)};
  int Col[2] = {ColWord[0] & 0xFF, ColWord[1] & 0xFF};
  if (OnSheet && !(MoveAreaLimits(Row[0], Row[1], A.InsRow, A.RowCount, MaxRow) &&
                   MoveAreaLimits(Col[0], Col[1], A.InsCol, A.ColCount, MaxCol)))
    return false;
  for (int i = 0; i < 2; ++i) {
    const bool RowRel = (ColWord[i] & RowRelative) != 0;
    const bool ColRel = (ColWord[i] & ColRelative) != 0;
    if (!MoveOffset(Row[i], RowRel, A.RowOffset, A.OnlyRelative, MaxRow) ||
        !MoveOffset(Col[i], ColRel, A.ColOffset, A.OnlyRelative, MaxCol))
      return false;
    if (A.SharedCell) {
      if (RowRel) Row[i] = (Row[i] + A.CellRow) & MaxRow;
      if (ColRel) Col[i] = (Col[i] + A.CellCol) & MaxCol;
    }
  }
  for (int i = 0; i < 2; ++i) {
    SetWord(T, Pos + 2 * i, static_cast<std::uint16_t>(Row[i]));
    SetWord(T, Pos + 4 + 2 * i, static_cast<std::uint16_t>((ColWord[i] & 0xFF00) | Col[i]));
  }
  return true;
}

// The cell of an array formula or a data table the formula belongs to
// (u16 row, u16 column): it moves with the formula's own cells.
void TWalker::MovePosition(std::size_t Pos) {
  int Row = GetWord(T, Pos);
  int Col = GetWord(T, Pos + 2);
  const bool OnSheet = InsertsOn(A.FormulaSheet);
  if (OnSheet && !(MoveInserted(Row, A.InsRow, A.RowCount, MaxRow) && MoveInserted(Col, A.InsCol, A.ColCount, MaxCol)))
    return;
  if (!MoveOffset(Row, true, A.RowOffset, false, MaxRow) || !MoveOffset(Col, true, A.ColOffset, false, MaxCol)) return;
  SetWord(T, Pos, static_cast<std::uint16_t>(Row));
  SetWord(T, Pos + 2, static_cast<std::uint16_t>(Col));
}

void TWalker::Run() {
  std::size_t Pos = 0;
  while (Pos < T.size()) {
    std::uint8_t Id = T[Pos];
    if (Id >= 0x80) Bad(Id);
    if (Id < 0x20) {
      std::size_t Size = 0;
      switch (Id) {
        case 0x01:  // array formula / shared formula cell
        case 0x02:  // data table cell
          Need(Pos, 5, Id);
          MovePosition(Pos + 1);
          Size = 5;
          break;
        case 0x17: {  // string constant: u8 count, option byte, characters
          Need(Pos, 3, Id);
          try {
            Size = 1 + StrByteSize(false, TConstBytes(T.data(), T.size()), Pos + 1);
          } catch (const ETbrError&) {
            Bad(Id);
          }
          break;
        }
        case 0x19: {  // attribute: bits, u16 data; choose adds its jump table
          Need(Pos, 4, Id);
          Size = 4;
          if (T[Pos + 1] & 0x04) Size += 2 * (static_cast<std::size_t>(GetWord(T, Pos + 2)) + 1);
          break;
        }
        case 0x1C:
        case 0x1D:
          Size = 2;
          break;
        case 0x1E:
          Size = 3;
          break;
        case 0x1F:
          Size = 9;
          break;
        default:
          if (Id >= 0x03 && Id <= 0x16) {
            Size = 1;
            break;
          }
          Bad(Id);
      }
      Need(Pos, Size, Id);
      Pos += Size;
      continue;
    }

    std::uint8_t Base = (Id & 0x1F) | 0x20;
    if (A.SharedCell && (Base == 0x2C || Base == 0x2D)) {
      // Relative-offset forms become plain references of the cell.
      Id = static_cast<std::uint8_t>(Id - 8);
      Base = static_cast<std::uint8_t>(Base - 8);
      T[Pos] = Id;
    }
    switch (Base) {
      case 0x20:  // array constant (its values are in the extra data)
        Need(Pos, 8, Id);
        Pos += 8;
        break;
      case 0x21:  // function
        Need(Pos, 3, Id);
        Pos += 3;
        break;
      case 0x22:  // function with an argument count
        Need(Pos, 4, Id);
        Pos += 4;
        break;
      case 0x23:  // name
        Need(Pos, 5, Id);
        if (A.Names) {
          int NameIndex = A.Names->RedirectedName(GetWord(T, Pos + 1));
          SetWord(T, Pos + 1, static_cast<std::uint16_t>(NameIndex));
        }
        Pos += 5;
        break;
      case 0x24:  // reference
        Need(Pos, 5, Id);
        if (!MoveRef(Pos + 1, InsertsOn(A.FormulaSheet))) T[Pos] = static_cast<std::uint8_t>(Id + 6);
        Pos += 5;
        break;
      case 0x25:  // area
        Need(Pos, 9, Id);
        if (!MoveArea(Pos + 1, InsertsOn(A.FormulaSheet))) T[Pos] = static_cast<std::uint8_t>(Id + 6);
        Pos += 9;
        break;
      case 0x26:  // memory areas: 4 unused bytes, u16 size of the subexpression
      case 0x27:
      case 0x28:
      case 0x2E:
      case 0x2F:
        Need(Pos, 7, Id);
        Pos += 7;
        break;
      case 0x29:  // memory function: u16 size
        Need(Pos, 3, Id);
        Pos += 3;
        break;
      case 0x2A:  // references already lost, and relative-offset forms
      case 0x2C:
        Need(Pos, 5, Id);
        Pos += 5;
        break;
      case 0x2B:
      case 0x2D:
        Need(Pos, 9, Id);
        Pos += 9;
        break;
      case 0x39:  // external name: u16 sheet, u16 name, 2 unused
        Need(Pos, 7, Id);
        Pos += 7;
        break;
      case 0x3A:  // 3-D reference: u16 external sheet, then as a reference
        Need(Pos, 7, Id);
        if (!MoveRef(Pos + 3, InsertsOn(SheetOf3d(Pos + 1)))) T[Pos] = static_cast<std::uint8_t>(Id + 2);
        Pos += 7;
        break;
      case 0x3B:
        Need(Pos, 11, Id);
        if (!MoveArea(Pos + 3, InsertsOn(SheetOf3d(Pos + 1)))) T[Pos] = static_cast<std::uint8_t>(Id + 2);
        Pos += 11;
        break;
      case 0x3C:
        Need(Pos, 7, Id);
        Pos += 7;
        break;
      case 0x3D:
        Need(Pos, 11, Id);
        Pos += 11;
        break;
      default:
        Bad(Id);
    }
  }
}

}  // namespace

void ArrangeTokens(TMutableBytes Tokens, const TTokenArrange& Arrange) { TWalker(Tokens, Arrange).Run(); }
