// The spreadsheet reader's locale settings taken from a QLocale (the
// program's default locale at start-up). Kept apart from the model so that
// the model builds without Qt.
#pragma once

#include <QLocale>
#include <QString>

#include "UTbrLocale.h"

LocaleSettings LocaleSettingsFromQLocale(const QLocale& Locale);

// A QLocale date or time format in the reader's format language: months
// "m", minutes after an hour "m" too, "AMPM" for the AM/PM texts, quoted
// text in double quotes; the time zone is left out.
std::u16string ConvertQtDateTimeFormat(const QString& Format);
