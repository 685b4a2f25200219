// Formula tokens to formula text. A BIFF8 formula is stored as parsed
// tokens in reverse Polish order (the rgce of FORMULA, ARRAY, SHRFMLA, NAME
// and chart records); RPNToString turns them back into the text a user
// would type, beginning with "=". Formula text always uses "." as the
// decimal point and "," between arguments, whatever the locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "UTbrBaseUtils.h"

class TBaseRecord;
class TNameRecord;
class TNameRecordList;
class TRecordClassTable;
class TReferences;
class TSheetNameSource;

// The workbook's defined names, which formulas name by number (1-based in
// the tokens).
class TFormulaNames {
public:
  virtual ~TFormulaNames() = default;
  virtual int NameCount() const = 0;
  // The text of name Index (0-based).
  virtual std::u16string NameText(int Index) const = 0;
};

// The names of the workbook's NAME records. A built-in name (option 0x20)
// reads as its text ("Print_Area"), not as the code it is stored as.
class TNameListNames : public TFormulaNames {
public:
  explicit TNameListNames(const TNameRecordList& List) : FList(List) {}
  int NameCount() const override;
  std::u16string NameText(int Index) const override;

private:
  const TNameRecordList& FList;
};

// The text of a NAME record: "Print_Area" for the built-in name of code 6.
std::u16string NameRecordText(const TNameRecord& Name);

// What a formula needs of the sheet that holds it: the ARRAY and TABLE
// records kept with its formula cells, and the workbook's external
// references and sheets, through which 3-D references name their sheets.
class TFormulaCells {
public:
  virtual ~TFormulaCells() = default;
  // The data of the ARRAY (TABLE) record kept with the formula cell at Row,
  // Col; fails when there is none.
  virtual TConstBytes GetArrayData(int Row, int Col) const = 0;
  virtual TConstBytes GetTableData(int Row, int Col) const = 0;
  // The workbook's external references (the encoder adds entries to them)
  // and sheets; nullptr when not known.
  virtual TReferences* References() const = 0;
  virtual const TSheetNameSource* Sheets() const = 0;
  // The sheet whose name equals Name ignoring letter case, or -1.
  virtual int FindSheet(std::u16string_view Name) const;
};

// The text of the formula whose tokens start at TokenOffset of Data; the
// token byte count is the u16 just before it, and the formula's additional
// data (array constants, memory-area lists) follows the tokens. NameList is
// required ("Name table must not be nil"); CellList is needed by array and
// table formulas and by 3-D references and external names ("References must
// not be nil"). On failure Text is left as it was.
void RPNToString(TConstBytes Data, std::size_t TokenOffset, const TFormulaNames* NameList, std::u16string& Text,
                 const TFormulaCells* CellList);

// The formula text of a NAME record's tokens (and the additional data after them).
std::u16string NameFormulaText(const TNameRecord& Name, const TFormulaNames* NameList, const TFormulaCells* CellList);

// "#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A" by
// their codes; "#TABRUNE_UNKNOWN" for any other code.
std::u16string ErrorCodeToText(int Code);
// A number's plain text (PlainNumberText): 15 significant digits, fixed
// notation from 0.00001 up to 15 integer digits, else scientific ("1E20",
// "1.5E-7"); always "." as decimal point.
std::u16string FormulaFloatToText(double Value);
// The reverse for the encoder ("." as decimal point, no thousands
// separator); false when Text is not wholly a number that fits a double.
bool FormulaTextToFloat(std::u16string_view Text, double& Value);
// Upper case of letters (Latin, Greek and Cyrillic) for comparisons of
// names that ignore letter case.
std::u16string WideUpperCase(std::u16string_view Text);

// The reference texts ("$A$1", "A1:B2", "A:C", "$1:$3") from a row and a
// column word (bit 14 relative column, bit 15 relative row, low byte the
// column).
std::u16string CellRefText(int Row, int ColWord);
std::u16string AreaRefText(int FirstRow, int LastRow, int FirstColWord, int LastColWord);

// Plugs the formula text into the formula records (their text hooks).
void RegisterFormulaTextHooks(TRecordClassTable& Table);

// The longest formula text the decoder writes (in UTF-16 characters).
inline constexpr std::size_t MaxFormulaTextLength = 32768;

inline constexpr char ErrNameTableNil[] = "Name table must not be nil";
inline constexpr char ErrReferencesNil[] = "References must not be nil";
