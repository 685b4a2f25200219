/*
 * Asks fontconfig for the face it would use for Family in Language. The request pattern gets the
 * configuration's substitutions and then the default ones, and the first family name of the match
 * is returned. Each pattern is destroyed by its unique_ptr on every return path.
 */
#include "UTbrFontMatch.h"

#include <fontconfig/fontconfig.h>

#include <memory>

std::string MatchFontForLanguage(const std::string& Family, const std::string& Language) {
  struct TFree {
    void operator()(FcPattern* P) const { FcPatternDestroy(P); }
  };
  std::unique_ptr<FcPattern, TFree> Pattern(FcPatternCreate());
  if (!Pattern) return {};
  FcPatternAddString(Pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(Family.c_str()));
  FcPatternAddString(Pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>(Language.c_str()));
  if (!FcConfigSubstitute(nullptr, Pattern.get(), FcMatchPattern)) return {};
  FcDefaultSubstitute(Pattern.get());
  FcResult Result = FcResultNoMatch;
  std::unique_ptr<FcPattern, TFree> Match(FcFontMatch(nullptr, Pattern.get(), &Result));
  FcChar8* Name = nullptr;
  if (!Match || FcPatternGetString(Match.get(), FC_FAMILY, 0, &Name) != FcResultMatch || !Name) return {};
  // The name belongs to Match, so it is copied into the result before Match destroys it.
  return reinterpret_cast<const char*>(Name);
}
