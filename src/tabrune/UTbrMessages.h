// The spreadsheet reader's failure texts and its exception classes.
//
// Every load or save failure of the reader is an ETbrError carrying one of
// the fixed texts below, with its placeholders filled by TbrFormat. The texts
// are the program's own: use them as they stand (their spelling included).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

// The reader's general failure.
class ETbrError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A workbook in an older format than the reader reads, or workbook records
// without the compound file that holds them; its text names the format.
class ETbrOlderFormat : public ETbrError {
public:
  using ETbrError::ETbrError;
};

// The reader's own exception class (ETokenException derives from it).
class EExcelException : public ETbrError {
public:
  using ETbrError::ETbrError;
};

// One argument of TbrFormat: an integer or a text (UTF-8, or UTF-16 which is
// converted). Whatever the placeholder asks for, an argument of the other
// kind is written as it is, never read as something it is not.
class TFmtArg {
public:
  TFmtArg(int Value) : FIsText(false), FInt(Value) {}
  TFmtArg(unsigned Value) : FIsText(false), FInt(Value) {}
  TFmtArg(long Value) : FIsText(false), FInt(Value) {}
  TFmtArg(unsigned long Value) : FIsText(false), FInt(static_cast<std::int64_t>(Value)) {}
  TFmtArg(long long Value) : FIsText(false), FInt(Value) {}
  TFmtArg(unsigned long long Value) : FIsText(false), FInt(static_cast<std::int64_t>(Value)) {}
  TFmtArg(const char* Value) : FIsText(true), FText(Value ? Value : "") {}
  TFmtArg(std::string_view Value) : FIsText(true), FText(Value) {}
  TFmtArg(const std::string& Value) : FIsText(true), FText(Value) {}
  TFmtArg(std::u16string_view Value);
  TFmtArg(const std::u16string& Value) : TFmtArg(std::u16string_view(Value)) {}
  TFmtArg(const char16_t* Value) : TFmtArg(std::u16string_view(Value ? Value : u"")) {}

  bool IsText() const { return FIsText; }
  std::int64_t Int() const { return FInt; }
  const std::string& Text() const { return FText; }

private:
  bool FIsText;
  std::int64_t FInt = 0;
  std::string FText;
};

// Fills the placeholders of a message text: %s, %d, %x and %X (with an
// optional width, "%2x" pads with blanks to 2 places), and %% for "%".
// Missing arguments leave nothing; extra ones are ignored.
std::string TbrFormat(std::string_view Fmt, std::initializer_list<TFmtArg> Args = {});

// Raises ETbrError with the formatted text.
template <typename... A>
[[noreturn]] void TbrRaise(std::string_view Msg, const A&... Args) {
  throw ETbrError(TbrFormat(Msg, {TFmtArg(Args)...}));
}

// ---------------------------------------------------------------- texts

inline constexpr char ErrInvalidSheet[] = "Invalid sheet: %s";
inline constexpr char WorkbookStrS[] = "Workbook";
// Cell error texts, by the BIFF8 error code.
inline constexpr char ErrCodeNull[] = "#NULL!";    // 0x00
inline constexpr char ErrCodeDiv0[] = "#DIV/0!";   // 0x07
inline constexpr char ErrCodeValue[] = "#VALUE!";  // 0x0F
inline constexpr char ErrCodeRef[] = "#REF!";      // 0x17
inline constexpr char ErrCodeName[] = "#NAME?";    // 0x1D
inline constexpr char ErrCodeNum[] = "#NUM!";      // 0x24
inline constexpr char ErrCodeNA[] = "#N/A";        // 0x2A
inline constexpr char ErrIndexOutOfBounds[] = "The index \"%d\" of the property \"%s\" is not in the range %d-%d";
inline constexpr char ErrFileIsPasswordProtected[] = "File is password protected";
inline constexpr char ErrStringExpected[] = "String expected";
inline constexpr char ErrUnexpectedEof[] = "Unexpected end of formula: \"%s\"";
inline constexpr char ErrUnexpectedChar[] = "Unexpected char \"%s\" at pos %d on formula: \"%s\"";
inline constexpr char ErrUnterminatedString[] = "Unterminated string on formula: \"%s\"";
inline constexpr char ErrMissingParenthesis[] = "Missing closing parentheses on formula: \"%s\"";
inline constexpr char ErrFormulaTooLong[] = "Formula too long: \"%s\"";
inline constexpr char ErrUnexpectedId[] = "Unexpected Identifier: \"%s\" on formula \"%s\"";
inline constexpr char ErrFunctionNotFound[] = "Function not found: \"%s\" on formula \"%s\"";
inline constexpr char ErrInvalidNumberOfParams[] =
    "Invalid number of parameters to function \"%s\": Expected %d and found %d";
inline constexpr char ErrFormulaInvalid[] = "Formula can't be evaluated: \"%s\"";
inline constexpr char ErrFormulaStart[] = "Formula must start with \"=\": \"%s\"";
inline constexpr char ErrNoSheetVisible[] = "To save this file, you must select a visible sheet";
inline constexpr char ErrNoVisibleSheets[] = "There are not visible sheets on the file";
inline constexpr char ErrCantDeleteSheetWithMacros[] = "Can't delete a sheet on a file containing macros";
inline constexpr char ErrDuplicatedDgg[] = "Error loading Escher record. Duplicated Dgg";
inline constexpr char ErrDuplicatedSolverContainer[] = "Error loading Escher record. Duplicated Solver container";
inline constexpr char ErrEscherProcessing[] = "Error processing Escher record";
inline constexpr char ErrInternal[] = "Tabrune: Logical Error";
inline constexpr char ErrCantCopyPictFmla[] = "Can't copy OLE objects embedded on a sheet";
inline constexpr char ErrBadErrorCode[] = "Invalid cell error code: \"%s\"";
inline constexpr char ErrInvalidCellValue[] = "Invalid cell value: \"%s\"";
inline constexpr char ErrCantWriteToFile[] = "Can't write to file \"%s\". Check it is not in use by another user";
inline constexpr char ErrShrFmlaNotFound[] = "Can't find Shared Formula";
inline constexpr char ErrInvalidStringLenLength[] = "StrLenLength should be 1 or 2";
inline constexpr char ErrInvalidStringRecord[] = "Invalid String record";
inline constexpr char ErrNotImplementedRecord[] = "This file has a not implemented kind of record: %s";
inline constexpr char SheetStr[] = "Sheet";
inline constexpr char ErrTooManyPageBreaks[] = "Too many manual Page breaks for this sheet";
inline constexpr char ErrInvalidRow[] = "Invalid Row (%d)";
inline constexpr char ErrInvalidColumn[] = "Invalid Column (%d)";
inline constexpr char ErrReadingRecord[] = "Error reading record";
inline constexpr char ErrInvalidVersion[] = "Template file is saved with an invalid Excel version";
inline constexpr char ErrTooManyEntries[] = "Too many entries for this kind of record (%d out of a maximum of %d)";
inline constexpr char ErrSectionNotLoaded[] = "A section of the workbook is not loaded";
inline constexpr char ErrInvalidContinue[] = "Trying to add more than one CONTINUE record to the same record";
inline constexpr char ErrUnsupportedDrawing[] = "The file has an usupported drawing record";
inline constexpr char ErrInvalidCF[] = "Invalid conditional format record";
inline constexpr char ErrDuplicatedSheetName[] = "Sheet name already exists: %s";
inline constexpr char ErrDupRow[] = "Duplicated ROW record";
inline constexpr char ErrMissingRow[] = "Missing ROW Record for row %d";
inline constexpr char ErrWrongArguments[] = "Ivalid arguments to call InsertAndCopyRows";
inline constexpr char ErrInvalidSheetNo[] = "Sheet number \"%d\" invalid. Must be between %d and %d";
inline constexpr char ErrEscherNotLoaded[] = "Escher record is not fully loaded";
inline constexpr char ErrLoadingEscher[] = "Error loading Escher record";
inline constexpr char ErrBStoreDuplicated[] = "Error loading Escher record. Duplicated BStore";
inline constexpr char ErrDgDuplicated[] = "Error loading Escher record. Duplicated Dg";
inline constexpr char ErrCantFindFile[] = "Can't find the file \"%s\"";
inline constexpr char ErrNoOleAdapter[] = "This component does not support OLE adapter";
inline constexpr char TrueStr[] = "TRUE";
inline constexpr char FalseStr[] = "FALSE";
inline constexpr char ErrInvalidNamedRange[] = "Invalid named range: \"%s\"";
inline constexpr char ErrInvalidFile[] = "The file \"%s\" is invalid";
inline constexpr char ErrCantReadFile[] = "Can't read file \"%s\"";
inline constexpr char ErrExcelInvalid[] = "Error reading Excel records. File invalid";
inline constexpr char ErrCantWrite[] = "Error writing output file";
inline constexpr char ErrCantOpenStream[] = "Can't open Stream \"%s\"";
inline constexpr char ErrInvalidRecordId[] = "Record with ID 0x%x is invalid";
inline constexpr char ErrBadToken[] = "Error reading formula, Token Id: 0x%2x is not supported";
inline constexpr char ErrBadFormula[] = "Formula at Row %d, column %d is not supported. Token Id: 0x%2x";
inline constexpr char ErrBadName[] = "Error in Worksheet name: \"%s\". Token Id: 0x%2x";
inline constexpr char ErrBadCF[] = "Bad Conditional format. Token Id: 0x%2x";
inline constexpr char ErrBadChartFormula[] = "Error in Chart formula. Token Id: 0x%2x";
// A workbook of an older format than BIFF8, with the format's name.
inline constexpr char ErrOlderExcelFormat[] =
    "The file is a workbook in an older Excel format (%s), which this program does not preview";
// A file of workbook records (BIFF5 or later) without the compound file that
// holds them, with the format's name.
inline constexpr char ErrBareWorkbookRecords[] =
    "The file holds an Excel workbook's records (%s) without their compound file, which this program does not "
    "preview";
// Saving a workbook that was loaded with parts left out.
inline constexpr char ErrPartsLeftOut[] =
    "Parts of this workbook could not be read and were left out; it cannot be saved without losing them";
// For the import component.
inline constexpr char ErrNoAdapter[] = "There is no Adapter linked to the report";
inline constexpr char ErrNoOpenFile[] = "There is no open file";

// The error text of a BIFF8 cell error code ("#DIV/0!" for 0x07), or
// nullptr for a code that has none.
const char* ErrorCodeText(int Code);
