// A cell value as plain text: what a cell shows without a number format,
// and what a value becomes when it is stored as a text.
#pragma once

#include <string>

#include "UTbrLocale.h"
#include "UTbrVariant.h"

// A number in its shortest form with up to 15 significant digits: fixed
// notation from 0.00001 up to 15 integer digits, else scientific ("1E20",
// "1.5E-7"); the locale's decimal separator.
std::u16string FloatToText(double Value, const LocaleSettings& Locale = CurrentLocale());

// Empty and null: empty; numbers as FloatToText (integers exactly); dates
// with the locale's short date and long time (either alone when the other
// part is nil); Booleans "TRUE" or "FALSE"; texts as they are.
std::u16string ValueToText(const TVariant& Value, const LocaleSettings& Locale = CurrentLocale());
