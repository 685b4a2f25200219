/*
 * Builds an extension-to-MIME-type table from the shared MIME database in the XDG data folders and
 * answers lookups of type, description and icon names. On first use Database reads each folder's
 * glob list and icon lists in priority order, keeping for every lower-case "*.ext" extension the
 * glob that Beats the others. Type descriptions are read later, one type XML file at a time, and
 * cached. Everything lives in Db, built lazily under Lock together with the folder override;
 * SetMimeDataDirs drops Db so the next query rebuilds it.
 */
#include "FileTypes.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "SysUtils.h"

namespace platform {

namespace {

// Limits on what is read from the database: its files are not ours.
constexpr std::size_t MaxListFileBytes = 16u << 20;  // globs2, globs, icons, generic-icons
// A file over its limit is treated as absent.
constexpr std::size_t MaxTypeFileBytes = 1u << 20;   // one <media>/<sub>.xml

std::mutex Lock;
std::vector<std::string> DirsOverride;

struct TGlob {
  std::string MimeType;
  // Lines of the older globs format carry no weight and keep 50; globs2 weights are 0 to 100.
  int Weight = 50;
  bool CaseSensitive = false;
  bool Lower = true;  // the pattern is written in lower case
  // A running number across all folders, so a glob read earlier has the smaller Order.
  std::size_t Order = 0;
};

// A claim on an extension beats another: higher weight, then one that
// matches the lower-case extension, then the one read first (folders of
// higher priority are read first).
bool Beats(const TGlob& A, const TGlob& B) {
  // E.g. a weight-80 claim beats a weight-50 one outright; at equal weight a case-insensitive
  // "*.C" counts as lower-case and beats a case-sensitive "*.C".
  if (A.Weight != B.Weight) return A.Weight > B.Weight;
  bool AL = A.Lower || !A.CaseSensitive, BL = B.Lower || !B.CaseSensitive;
  if (AL != BL) return AL;
  return A.Order < B.Order;
}

struct TDatabase {
  std::vector<std::string> MimeDirs;             // ".../mime", highest priority first
  std::map<std::string, TGlob> Extensions;       // ".txt" -> the winning glob
  std::map<std::string, std::string> Icons;      // type -> icon name
  std::map<std::string, std::string> Generic;    // type -> generic icon name
  std::map<std::string, std::string> Descriptions;  // type -> description
};

// Built by Database while Lock is held; reset by SetMimeDataDirs.
std::unique_ptr<TDatabase> Db;

std::string ReadSmallFile(const std::string& Path, std::size_t Limit) {
  std::error_code Ec;
  if (!std::filesystem::is_regular_file(Path, Ec)) return {};  // not a folder, nor a pipe that never ends
  std::ifstream F(Path, std::ios::binary);
  if (!F) return {};
  std::string S;
  char Buf[65536];
  // Reads 64 KiB at a time and stops once past Limit, so a huge file costs at most Limit plus one
  // chunk before it is refused.
  while (F && S.size() <= Limit) {
    F.read(Buf, sizeof Buf);
    S.append(Buf, static_cast<std::size_t>(F.gcount()));
  }
  if (S.size() > Limit) return {};
  return S;
}

std::vector<std::string> SplitLines(const std::string& Text) {
  std::vector<std::string> Lines;
  std::size_t Start = 0;
  // A final newline adds no empty line, but blank lines in between give empty strings; a trailing
  // CR is dropped from each line.
  while (Start < Text.size()) {
    std::size_t End = Text.find('\n', Start);
    if (End == std::string::npos) End = Text.size();
    std::string L = Text.substr(Start, End - Start);
    if (!L.empty() && L.back() == '\r') L.pop_back();
    Lines.push_back(std::move(L));
    Start = End + 1;
  }
  return Lines;
}

std::vector<std::string> Split(const std::string& S, char Sep) {
  std::vector<std::string> Parts;
  std::size_t Start = 0;
  // At least one part always comes back: "a::b" gives "a", "", "b".
  for (;;) {
    std::size_t End = S.find(Sep, Start);
    if (End == std::string::npos) {
      Parts.push_back(S.substr(Start));
      return Parts;
    }
    Parts.push_back(S.substr(Start, End - Start));
    Start = End + 1;
  }
}

// "media/sub" with characters a type name may have; anything else (a path
// that would leave the database's folder above all) is refused.
bool ValidTypeName(const std::string& T) {
  std::size_t Slash = T.find('/');
  // Exactly one slash with text on both sides, neither part starting with '.': "text/plain"
  // passes, "../x" and "a/.." do not.
  if (Slash == std::string::npos || Slash == 0 || Slash + 1 >= T.size()) return false;
  if (T.find('/', Slash + 1) != std::string::npos) return false;
  if (T[0] == '.' || T[Slash + 1] == '.') return false;
  for (unsigned char C : T)
    if (!(std::isalnum(C) || C == '/' || C == '-' || C == '+' || C == '.' || C == '_')) return false;
  return true;
}

// The extension of a "*.ext" pattern with a plain extension ("" otherwise).
std::string SimpleExtension(const std::string& Glob) {
  // E.g. "*.txt" gives ".txt"; "*.tar.gz" and "*.[ch]" give "" because a second dot or a glob
  // character follows.
  if (Glob.size() < 3 || Glob[0] != '*' || Glob[1] != '.') return {};
  std::string Ext = Glob.substr(1);
  for (std::size_t i = 1; i < Ext.size(); ++i) {
    unsigned char C = static_cast<unsigned char>(Ext[i]);
    if (C <= ' ' || C == 0x7f || C == '.' || C == '*' || C == '?' || C == '[' || C == ']' || C == '/' ||
        C == '\\')
      return {};
  }
  return Ext;
}

std::vector<std::string> MimeFolders() {
  std::vector<std::string> Data;
  if (!DirsOverride.empty()) {
    Data = DirsOverride;
  } else {
    const char* Home = std::getenv("XDG_DATA_HOME");
    // XDG_DATA_HOME counts only when absolute, else HOME/.local/share is used; relative
    // XDG_DATA_DIRS entries are skipped.
    if (Home && *Home == '/')
      Data.push_back(Home);
    else if (const char* H = std::getenv("HOME"); H && *H)
      Data.push_back(std::string(H) + "/.local/share");
    const char* Dirs = std::getenv("XDG_DATA_DIRS");
    std::string D = (Dirs && *Dirs) ? Dirs : "/usr/local/share/:/usr/share/";
    for (const auto& P : Split(D, ':'))
      if (!P.empty() && P[0] == '/') Data.push_back(P);
  }
  std::vector<std::string> Result;
  for (auto P : Data) {
    while (P.size() > 1 && P.back() == '/') P.pop_back();
    // With trailing slashes gone, "/usr/share/" and "/usr/share" give one "/usr/share/mime"; a
    // repeated folder keeps its first, higher-priority place.
    std::string M = P + "/mime";
    if (std::find(Result.begin(), Result.end(), M) == Result.end()) Result.push_back(M);
  }
  return Result;
}

// Reads globs2 ("weight:type:glob[:flags]") or, where there is none, globs
// ("type:glob") of one folder. Types named with __NOGLOBS__ here lose the
// globs of the folders of lower priority.
void ReadGlobs(TDatabase& D, std::size_t Index, std::set<std::string>& NoGlobs, std::size_t& Order) {
  const std::string& Dir = D.MimeDirs[Index];
  bool V2 = true;
  std::string Text = ReadSmallFile(Dir + "/globs2", MaxListFileBytes);
  // A globs2 that is missing, empty or over the limit falls back to globs.
  if (Text.empty()) {
    V2 = false;
    Text = ReadSmallFile(Dir + "/globs", MaxListFileBytes);
  }
  std::set<std::string> DropHere;
  for (const auto& Line : SplitLines(Text)) {
    if (Line.empty() || Line[0] == '#') continue;
    TGlob G;
    std::string Pattern;
    std::vector<std::string> F = Split(Line, ':');
    if (V2) {
      if (F.size() < 3) continue;
      char* End = nullptr;
      long W = std::strtol(F[0].c_str(), &End, 10);
      // The weight must be the whole field and within 0..100; "abc", "" or "150" skip the line.
      if (F[0].empty() || *End || W < 0 || W > 100) continue;
      G.Weight = static_cast<int>(W);
      G.MimeType = F[1];
      Pattern = F[2];
      if (F.size() > 3)
        for (const auto& Flag : Split(F[3], ','))
          if (Flag == "cs") G.CaseSensitive = true;
    } else {
      if (F.size() < 2) continue;
      G.MimeType = F[0];
      Pattern = F[1];
    }
    // NoGlobs holds types dropped by folders of higher priority, so their globs in this folder are
    // ignored.
    if (!ValidTypeName(G.MimeType) || NoGlobs.count(G.MimeType)) continue;
    if (Pattern == "__NOGLOBS__") {
      // Collected apart and added after the loop, so __NOGLOBS__ drops globs only from later
      // folders, never this folder's own.
      DropHere.insert(G.MimeType);
      continue;
    }
    std::string Ext = SimpleExtension(Pattern);
    if (Ext.empty()) continue;
    std::string Key = LowerCase(Ext);
    // Keys are lower-case; Lower records whether the pattern was already written so, for Beats.
    G.Lower = (Key == Ext);
    G.Order = Order++;
    auto It = D.Extensions.find(Key);
    if (It == D.Extensions.end())
      D.Extensions.emplace(Key, G);
    else if (Beats(G, It->second))
      It->second = G;
  }
  NoGlobs.insert(DropHere.begin(), DropHere.end());
}

// "type:name" lines; the folder of higher priority wins.
void ReadIconList(const std::string& Path, std::map<std::string, std::string>& Into) {
  for (const auto& Line : SplitLines(ReadSmallFile(Path, MaxListFileBytes))) {
    std::size_t Colon = Line.find(':');
    if (Colon == std::string::npos || Colon + 1 >= Line.size()) continue;
    std::string Type = Line.substr(0, Colon), Name = Trim(Line.substr(Colon + 1));
    // emplace keeps an existing entry, so the folder of highest priority, and within it the first
    // line for a type, wins.
    if (ValidTypeName(Type) && !Name.empty()) Into.emplace(Type, Name);
  }
}

// Character data with its entities resolved and its white space folded to
// single blanks (a description is one line in a list).
std::string XmlText(const std::string& Raw) {
  std::string S;
  for (std::size_t i = 0; i < Raw.size(); ++i) {
    char C = Raw[i];
    if (C == '&') {
      std::size_t Semi = Raw.find(';', i);
      // An entity longer than ten characters up to the ';' is left as written.
      if (Semi != std::string::npos && Semi - i <= 10) {
        std::string Name = Raw.substr(i + 1, Semi - i - 1);
        bool Done = true;
        if (Name == "amp") S += '&';
        else if (Name == "lt") S += '<';
        else if (Name == "gt") S += '>';
        else if (Name == "quot") S += '"';
        else if (Name == "apos") S += '\'';
        else if (Name.size() > 1 && Name[0] == '#') {
          bool Hex = Name[1] == 'x' || Name[1] == 'X';
          std::string Digits = Name.substr(Hex ? 2 : 1);
          char* End = nullptr;
          unsigned long V = Digits.empty() ? 0 : std::strtoul(Digits.c_str(), &End, Hex ? 16 : 10);
          // Digits must be the whole name with no sign; a code point of 0, a surrogate or one
          // above 0x10FFFF is consumed but yields nothing. E.g. "&#65;" gives "A", "&#0;" nothing.
          if (Digits.empty() || *End || Digits[0] == '-' || Digits[0] == '+') Done = false;
          else if (V > 0 && V < 0x110000 && (V < 0xD800 || V > 0xDFFF)) AppendUtf8(S, static_cast<std::uint32_t>(V));
        } else {
          // Unknown entities stay as literal text.
          Done = false;
        }
        if (Done) {
          i = Semi;
          continue;
        }
      }
      S += C;
    } else if (C == ' ' || C == '\t' || C == '\n' || C == '\r') {
      // Leading white space is dropped and each run becomes one blank: "  a\n\tb " gives "a b"
      // once the trailing blank is trimmed.
      if (!S.empty() && S.back() != ' ') S += ' ';
    } else {
      S += C;
    }
  }
  while (!S.empty() && S.back() == ' ') S.pop_back();
  return S;
}

bool IsSpace(char C) { return C == ' ' || C == '\t' || C == '\n' || C == '\r'; }

// The first <comment> of a type file that has no xml:lang attribute; empty
// when there is none or the file is not what it should be. Markup that is
// not a comment element (declarations, XML comments, CDATA) is stepped over.
std::string UnlocalisedComment(const std::string& X) {
  std::size_t P = 0;
  while ((P = X.find('<', P)) != std::string::npos) {
    // An unterminated XML comment or CDATA section ends the search with empty.
    if (X.compare(P, 4, "<!--") == 0) {
      std::size_t E = X.find("-->", P + 4);
      if (E == std::string::npos) return {};
      P = E + 3;
      continue;
    }
    if (X.compare(P, 9, "<![CDATA[") == 0) {
      std::size_t E = X.find("]]>", P + 9);
      if (E == std::string::npos) return {};
      P = E + 3;
      continue;
    }
    // The name must end at white space, '>' or '/', so "<commentary" is not taken.
    if (X.compare(P, 8, "<comment") != 0 || P + 8 >= X.size() ||
        !(IsSpace(X[P + 8]) || X[P + 8] == '>' || X[P + 8] == '/')) {
      ++P;
      continue;
    }
    // Attributes up to the end of the start tag.
    std::size_t Q = P + 8;
    bool Localised = false, Empty = false, Closed = false;
    while (Q < X.size()) {
      while (Q < X.size() && IsSpace(X[Q])) ++Q;
      if (Q >= X.size()) break;
      if (X[Q] == '>') {
        Closed = true;
        ++Q;
        break;
      }
      if (X[Q] == '/') {
        if (Q + 1 < X.size() && X[Q + 1] == '>') {
          Closed = Empty = true;
          Q += 2;
          break;
        }
        return {};
      }
      std::size_t NameStart = Q;
      while (Q < X.size() && !IsSpace(X[Q]) && X[Q] != '=' && X[Q] != '>' && X[Q] != '/') ++Q;
      std::string Name = X.substr(NameStart, Q - NameStart);
      while (Q < X.size() && IsSpace(X[Q])) ++Q;
      // Each attribute must be name = quoted value; anything else returns empty.
      if (Q >= X.size() || X[Q] != '=' || Name.empty()) return {};
      ++Q;
      while (Q < X.size() && IsSpace(X[Q])) ++Q;
      if (Q >= X.size() || (X[Q] != '"' && X[Q] != '\'')) return {};
      std::size_t End = X.find(X[Q], Q + 1);
      if (End == std::string::npos) return {};
      if (Name == "xml:lang") Localised = true;
      Q = End + 1;
    }
    if (!Closed) return {};
    if (!Localised) {
      // An unlocalised but self-closing comment gives empty rather than looking further.
      if (Empty) return {};
      std::size_t End = X.find("</comment", Q);
      if (End == std::string::npos) return {};
      return XmlText(X.substr(Q, End - Q));
    }
    // A localised comment is passed over and the scan resumes after its start tag.
    P = Q;
  }
  return {};
}

TDatabase& Database() {
  // The caller holds Lock. Folders are read in priority order, which Order and the first-wins icon
  // maps rely on; descriptions are left to Description.
  if (Db) return *Db;
  Db = std::make_unique<TDatabase>();
  Db->MimeDirs = MimeFolders();
  std::set<std::string> NoGlobs;
  std::size_t Order = 0;
  for (std::size_t i = 0; i < Db->MimeDirs.size(); ++i) {
    ReadGlobs(*Db, i, NoGlobs, Order);
    ReadIconList(Db->MimeDirs[i] + "/icons", Db->Icons);
    ReadIconList(Db->MimeDirs[i] + "/generic-icons", Db->Generic);
  }
  return *Db;
}

const std::string& Description(TDatabase& D, const std::string& Type) {
  auto It = D.Descriptions.find(Type);
  if (It != D.Descriptions.end()) return It->second;
  std::string Text;
  for (const auto& Dir : D.MimeDirs) {
    // Type came through ValidTypeName, so the path stays one file inside Dir; the first folder
    // with a non-empty unlocalised comment wins.
    Text = UnlocalisedComment(ReadSmallFile(Dir + "/" + Type + ".xml", MaxTypeFileBytes));
    if (!Text.empty()) break;
  }
  // An empty result is cached too, so a type without a description is not looked up again; the
  // returned reference stays valid until Db is reset.
  return D.Descriptions.emplace(Type, Text).first->second;
}

TFileTypeEntry Entry(TDatabase& D, const std::string& Ext, const TGlob& G) {
  return {Ext, G.MimeType, Description(D, G.MimeType)};
}

std::string ExtensionKey(const std::string& Extension) {
  // E.g. " TXT " and "txt" both give ".txt", the form of the Extensions keys.
  std::string E = LowerCase(Trim(Extension));
  if (E.empty()) return E;
  if (E[0] != '.') E.insert(E.begin(), '.');
  return E;
}

// Fixed icons for files whose type is not known, by upper-case extension.
std::string FallbackIcon(const std::string& UpperExt) {
  static const std::map<std::string, std::string> Table = {
      {".DOC", "x-office-document"},
      {".EXE", "application-x-executable"},       {".COM", "application-x-executable"},
      {".HLP", "help-browser"},
      {".INI", "text-x-generic-template"},        {".INF", "text-x-generic-template"},
      {".TXT", "text-x-generic"},
      {".BAT", "text-x-script"},
      {".DLL", "application-x-sharedlib"},        {".SYS", "application-x-sharedlib"},
      {".VBX", "application-x-sharedlib"},        {".OCX", "application-x-sharedlib"},
      {".VXD", "application-x-sharedlib"},
      {".FON", "font-x-generic"},                 {".TTF", "font-x-generic"},
      {".FOT", "font-x-generic"},
  };
  auto It = Table.find(UpperExt);
  return It != Table.end() ? It->second : "application-x-generic";
}

}  // namespace

std::vector<TFileTypeEntry> GetFileTypeList() {
  std::lock_guard<std::mutex> G(Lock);
  TDatabase& D = Database();
  std::vector<TFileTypeEntry> Result;
  Result.reserve(D.Extensions.size());
  // Entries come out in key order, and the first call reads the description of every listed type.
  for (const auto& [Ext, Glob] : D.Extensions) Result.push_back(Entry(D, Ext, Glob));
  return Result;
}

std::optional<TFileTypeEntry> LookupFileType(const std::string& Extension) {
  // The key is built before taking Lock; only the database access needs it.
  std::string Key = ExtensionKey(Extension);
  std::lock_guard<std::mutex> G(Lock);
  TDatabase& D = Database();
  auto It = D.Extensions.find(Key);
  if (It == D.Extensions.end()) return std::nullopt;
  return Entry(D, It->first, It->second);
}

std::string FormatFileTypeLine(const std::string& Extension, const std::string& Description) {
  std::string Ext = LowerCase(Extension);
  // Padding counts characters, not the bytes of their UTF-8 forms.
  std::size_t Chars = 0;
  // UTF-8 continuation bytes (10xxxxxx) are not counted, so each code point counts once; e.g.
  // ".txt" has 4, gets one blank, and gives "*.txt  (Text)" for a description "Text".
  for (unsigned char C : Ext)
    if ((C & 0xC0) != 0x80) ++Chars;
  if (Chars < 5) Ext.append(5 - Chars, ' ');
  return "*" + Ext + " (" + Description + ")";
}

TFileIconNames GetFileIconNames(const std::string& Extension) {
  TFileIconNames Names;
  std::string Key = ExtensionKey(Extension);
  // The fallback name is filled in for every extension, known or not.
  Names.FallbackIconName = FallbackIcon(UpperCase(Key));
  std::lock_guard<std::mutex> G(Lock);
  TDatabase& D = Database();
  auto It = D.Extensions.find(Key);
  if (It == D.Extensions.end()) return Names;
  const std::string& Type = It->second.MimeType;
  auto I = D.Icons.find(Type);
  if (I != D.Icons.end()) {
    Names.IconName = I->second;
  } else {
    // Without an icons entry the type's slash becomes a dash: "text/plain" gives "text-plain".
    Names.IconName = Type;
    std::replace(Names.IconName.begin(), Names.IconName.end(), '/', '-');
  }
  // Without a generic-icons entry the media part names it: "text/plain" gives "text-x-generic".
  auto Gn = D.Generic.find(Type);
  Names.GenericIconName =
      Gn != D.Generic.end() ? Gn->second : Type.substr(0, Type.find('/')) + "-x-generic";
  return Names;
}

void SetMimeDataDirs(const std::vector<std::string>& Dirs) {
  std::lock_guard<std::mutex> G(Lock);
  DirsOverride = Dirs;
  // The next query rebuilds the database from these folders; an empty list goes back to the
  // environment's folders.
  Db.reset();
}

}  // namespace platform
