// A cell value as plain text: what a cell shows without a number format,
// and what a value becomes when it is stored as a text.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "UTbrLocale.h"
#include "UTbrVariant.h"

// A number in its shortest form with up to 15 significant digits
// (PlainNumberText): fixed notation from 0.00001 up to 15 integer digits,
// else scientific ("1E20", "1.5E-7"); the locale's decimal separator.
std::u16string FloatToText(double Value, const LocaleSettings& Locale = CurrentLocale());

// A number's text (FloatToText) rounded to a cell too narrow for it, as
// spreadsheet programs show a number without a format: the most significant
// digits that fit, in fixed notation ("0.20001", "1187.528", "10", "0.01",
// "0"), or in scientific notation written as FloatToText writes it
// ("1.02E9", "1.23E-5") where no fixed form fits or, below 0.001, where
// that shows more of them. Digits are rounded from the 15 significant ones,
// halves away from zero. Fits tells whether a text fits; Chars, when above
// 0, about how many characters do (the length tried first). Empty when not
// even the shortest form fits.
std::u16string FitFloatText(double Value, const std::function<bool(std::u16string_view)>& Fits, int Chars = 0,
                            const LocaleSettings& Locale = CurrentLocale());

// Empty and null: empty; numbers as FloatToText (integers exactly); dates
// with the locale's short date and long time (either alone when the other
// part is nil); Booleans "TRUE" or "FALSE"; texts as they are.
std::u16string ValueToText(const TVariant& Value, const LocaleSettings& Locale = CurrentLocale());
