/*
 * Holds the settings in force in one function-local static with en-US defaults; TScopedLocale
 * copies it aside and restores it on destruction.
 */
#include "UTbrLocale.h"

namespace {
LocaleSettings& Current() {
  static LocaleSettings Settings;
  return Settings;
}
}  // namespace

const LocaleSettings& CurrentLocale() { return Current(); }

void SetCurrentLocale(const LocaleSettings& Settings) { Current() = Settings; }

TScopedLocale::TScopedLocale(const LocaleSettings& Settings) : FSaved(Current()) { Current() = Settings; }

TScopedLocale::~TScopedLocale() { Current() = FSaved; }
