/*
 * Builds a small shared MIME database in two temporary data folders and checks what the file-type
 * module reads from it: the sorted list of plain extensions, lookups by extension, icon names and
 * the text line shown for a type. TFakeMimeDatabase writes every file first and only then calls
 * SetMimeDataDirs, so each test sees the whole database at once. Its destructor passes an empty
 * list, which, as the XDG test shows, makes the module read its folders from the environment
 * again. Tests that change XDG_DATA_HOME or XDG_DATA_DIRS call SetMimeDataDirs({}) after setenv so
 * the new values are picked up.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "FileTypes.h"
#include "TestSupport.h"

using namespace platform;

namespace {

// Two data folders: "high" (first, so of higher priority) with a globs2
// file, and "low" with an old-style globs file.
struct TFakeMimeDatabase {
  qbtest::TTempDir Dir;
  // These initialisers use Dir, so Dir must stay declared first: members are built in declaration
  // order.
  std::string High = Dir.File("high"), Low = Dir.File("low");

  TFakeMimeDatabase() {
    // Lines take the form weight:type:glob with an optional flags field. Only a few lines are
    // valid plain extensions; the rest must be skipped: globs with wildcards, brackets or a space,
    // a multi-dot glob, a bare name, type names that climb with "..", a weight that is not a
    // number or is 500, a line with no glob, and a CRLF ending. The __NOGLOBS__ entry clears the
    // low folder's globs for that type.
    qbtest::WriteTextFile(High + "/mime/globs2",
              "# generated\n"
              "50:text/plain:*.txt\n"
              "50:text/x-c++src:*.C:cs\n"
              "50:text/x-csrc:*.c:cs\n"
              "80:application/x-compressed-tar:*.tar.gz\n"
              "50:application/gzip:*.gz\n"
              "40:image/x-rival:*.jpg\n"
              "50:image/jpeg:*.jpg\n"
              "50:image/jpeg:*.jpeg\n"
              "50:image/jpeg:*.JPE:cs\n"
              "60:application/x-weighty:*.hlp\n"
              "50:text/x-nodesc:*.nd\n"
              "50:text/x-wild:*.[ch]\n"
              "50:text/x-blank:*.a b\n"
              "50:text/x-star:*.x*\n"
              "50:text/x-bare:README\n"
              "50:../../etc:*.pw\n"
              "50:text/plain/../x:*.pw2\n"
              "weight:text/x-bad:*.bad\n"
              "500:text/x-bad:*.bad2\n"
              "50:text/x-short\n"
              "50:text/x-dropped:__NOGLOBS__\n"
              "50:text/x-local:*.loc\r\n");
    // Old-style lines carry no weight. Each type here loses to the high folder or is dropped,
    // except *.low, which only this folder lists.
    qbtest::WriteTextFile(Low + "/mime/globs",
              "text/x-low:*.low\n"
              "text/x-low:*.txt\n"
              "application/x-lesser:*.hlp\n"
              "text/x-dropped:*.gone\n"
              "text/x-local:*.loc\n");
    // The commented-out comment and both xml:lang comments must be passed over, even the German
    // one that comes before the plain one. The entities &amp; and &#x21; must be expanded, giving
    // "plain text & more!".
    qbtest::WriteTextFile(High + "/mime/text/plain.xml",
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<mime-type xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\" type=\"text/plain\">\n"
              "  <!--<comment>not this one</comment>-->\n"
              "  <comment xml:lang=\"de\">Textdokument</comment>\n"
              "  <comment>plain text &amp; more&#x21;</comment>\n"
              "  <comment xml:lang='fr'>document texte</comment>\n"
              "</mime-type>\n");
    // Whitespace inside the start tag is accepted, and the newline and indentation inside the text
    // fold to single spaces, giving "JPEG image".
    qbtest::WriteTextFile(High + "/mime/image/jpeg.xml",
              "<mime-type type='image/jpeg'><comment\n  >JPEG\n   image</comment></mime-type>");
    // The low folder has the description of a type the high one lacks.
    qbtest::WriteTextFile(Low + "/mime/text/x-low.xml", "<mime-type><comment>low &lt;priority&gt; &#233;t&#xD800;&bogus;</comment></mime-type>");
    // Broken files give no description.
    qbtest::WriteTextFile(High + "/mime/text/x-csrc.xml", "<mime-type><comment>C source");
    // A malformed attribute makes the file unreadable, so gzip ends up with an empty description.
    qbtest::WriteTextFile(High + "/mime/application/gzip.xml", "<mime-type><comment lang=>gzip</comment>");
    // Maps types to specific icon names. A line with no colon is ignored.
    qbtest::WriteTextFile(High + "/mime/icons", "text/plain:accessories-text-editor\nbroken line\n");
    qbtest::WriteTextFile(High + "/mime/generic-icons", "image/jpeg:image-x-generic\ntext/plain:text-x-generic\n");
    // The high folder lists this type first, so "text-x-generic" wins over "not-this-one".
    qbtest::WriteTextFile(Low + "/mime/generic-icons", "text/plain:not-this-one\n");
    // Order of the list is priority: High comes before Low.
    SetMimeDataDirs({High, Low});
  }
  ~TFakeMimeDatabase() { SetMimeDataDirs({}); }
};

// The list is sorted by extension, lower case, with one entry per extension. Weight decides ties
// first: 60 beats 50 for .hlp, and 50 beats 40 for .jpg. The case-sensitive "*.JPE" still shows up
// as ".jpe". The low description expects &lt; and &gt; to be expanded, the surrogate reference
// &#xD800; to be dropped and the unknown &bogus; to be kept as written.
TEST(FileTypes, OnlyPlainExtensionsAreListedOncePerExtensionInOrder) {
  TFakeMimeDatabase Db;
  std::vector<std::string> Got;
  // Each entry is joined into one string so a mismatch prints as a readable vector diff.
  for (const auto& E : GetFileTypeList()) Got.push_back(E.Extension + "=" + E.MimeType + "=" + E.Description);
  std::vector<std::string> Want = {
      ".c=text/x-csrc=",  // the lower-case glob wins over "*.C" of the same weight
      ".gz=application/gzip=",
      ".hlp=application/x-weighty=",  // higher weight
      ".jpe=image/jpeg=JPEG image",
      ".jpeg=image/jpeg=JPEG image",
      ".jpg=image/jpeg=JPEG image",
      ".loc=text/x-local=",  // same weight: the folder of higher priority
      ".low=text/x-low=low <priority> \xC3\xA9t&bogus;",
      ".nd=text/x-nodesc=",
      ".txt=text/plain=plain text & more!",
  };
  EXPECT_EQ(Got, Want);
}

// Lookup trims spaces, makes the dot optional and ignores case. ".tar.gz", ".pw" (whose type name
// climbs with "..") and ".x" (listed only as "*.x*") are all unknown, like "." and "".
TEST(FileTypes, ExtensionsAreLookedUpInEitherCaseWithOrWithoutTheDot) {
  TFakeMimeDatabase Db;
  struct TCase {
    const char* Ext;
    const char* Type;  // "" when not known
  } Cases[] = {
      {".txt", "text/plain"}, {"TXT", "text/plain"}, {" .Txt ", "text/plain"}, {".JPG", "image/jpeg"},
      {".gone", ""},          {".tar.gz", ""},       {".", ""},                 {"", ""},
      {".pw", ""},            {".x", ""},
  };
  for (const auto& C : Cases) {
    auto E = LookupFileType(C.Ext);
    EXPECT_EQ(E ? E->MimeType : "", C.Type) << C.Ext;
  }
}

// When the icons file has no entry, IconName is the type with "/" turned into "-", as in
// image/jpeg giving image-jpeg. GenericIconName falls back to the media part plus "-x-generic".
// The fallback follows the extension alone, through a fixed table with application-x-generic as
// the default, so unknown extensions get it too.
TEST(FileTypes, IconNamesComeFromTheTypeOrTheFixedTable) {
  TFakeMimeDatabase Db;
  struct TCase {
    const char* Ext;
    const char* Icon;
    const char* Generic;
    const char* Fallback;
  } Cases[] = {
      {".TXT", "accessories-text-editor", "text-x-generic", "text-x-generic"},
      {"jpg", "image-jpeg", "image-x-generic", "application-x-generic"},
      {".nd", "text-x-nodesc", "text-x-generic", "application-x-generic"},
      {".hlp", "application-x-weighty", "application-x-generic", "help-browser"},
      {".exe", "", "", "application-x-executable"},
      {".COM", "", "", "application-x-executable"},
      {".doc", "", "", "x-office-document"},
      {".ini", "", "", "text-x-generic-template"},
      {".bat", "", "", "text-x-script"},
      {".ocx", "", "", "application-x-sharedlib"},
      {".fot", "", "", "font-x-generic"},
      {".xyz", "", "", "application-x-generic"},
      {"", "", "", "application-x-generic"},
  };
  for (const auto& C : Cases) {
    auto N = GetFileIconNames(C.Ext);
    EXPECT_EQ(N.IconName, C.Icon) << C.Ext;
    EXPECT_EQ(N.GenericIconName, C.Generic) << C.Ext;
    EXPECT_EQ(N.FallbackIconName, C.Fallback) << C.Ext;
  }
}

// The user folder from XDG_DATA_HOME comes before the XDG_DATA_DIRS entries, taken in order. So
// .one resolves from home, .two from sys1, and .three only from sys2.
TEST(FileTypes, DataFoldersComeFromTheXdgVariablesWithTheUserFirst) {
  qbtest::TTempDir Dir;
  qbtest::WriteTextFile(Dir.File("home/mime/globs2"), "50:text/x-mine:*.one\n");
  qbtest::WriteTextFile(Dir.File("sys1/mime/globs2"), "50:text/x-theirs:*.one\n50:text/x-sys1:*.two\n");
  qbtest::WriteTextFile(Dir.File("sys2/mime/globs2"), "50:text/x-sys2:*.two\n50:text/x-sys2:*.three\n");
  const char* OldHome = std::getenv("XDG_DATA_HOME");
  const char* OldDirs = std::getenv("XDG_DATA_DIRS");
  // setenv may overwrite the storage that getenv returned, so the old values are copied before
  // they change.
  std::string SavedHome = OldHome ? OldHome : "", SavedDirs = OldDirs ? OldDirs : "";
  setenv("XDG_DATA_HOME", Dir.File("home").c_str(), 1);
  setenv("XDG_DATA_DIRS", (Dir.File("sys1/") + ":relative:" + Dir.File("sys2")).c_str(), 1);
  SetMimeDataDirs({});
  EXPECT_EQ(LookupFileType(".one")->MimeType, "text/x-mine");
  EXPECT_EQ(LookupFileType(".two")->MimeType, "text/x-sys1");
  EXPECT_EQ(LookupFileType(".three")->MimeType, "text/x-sys2");
  // A variable that was unset before is unset again, not set to an empty string.
  OldHome ? setenv("XDG_DATA_HOME", SavedHome.c_str(), 1) : unsetenv("XDG_DATA_HOME");
  OldDirs ? setenv("XDG_DATA_DIRS", SavedDirs.c_str(), 1) : unsetenv("XDG_DATA_DIRS");
  SetMimeDataDirs({});
}

TEST(FileTypes, LinesArePaddedToFiveCharactersInLowerCase) {
  struct TCase {
    const char* Ext;
    const char* Description;
    const char* Line;
  } Cases[] = {
      {".jpg", "JPEG image", "*.jpg  (JPEG image)"},
      {".JPEG", "JPEG image", "*.jpeg (JPEG image)"},
      {".c", "C source code", "*.c    (C source code)"},
      {".html5", "x", "*.html5 (x)"},
      {".\xC3\xA9t\xC3\xA9", "summer", "*.\xC3\xA9t\xC3\xA9  (summer)"},
      {".doc", "", "*.doc  ()"},
  };
  for (const auto& C : Cases) EXPECT_EQ(FormatFileTypeLine(C.Ext, C.Description), C.Line) << C.Ext;
}

// The database installed on this machine (shared-mime-info, installed by
// scripts/bootstrap), without what the user running the tests added to it.
TEST(FileTypes, TheSystemDatabaseKnowsPlainText) {
  qbtest::TTempDir Home;
  const char* OldHome = std::getenv("XDG_DATA_HOME");
  const std::string SavedHome = OldHome ? OldHome : "";
  // An empty home folder hides whatever the user running the tests added.
  setenv("XDG_DATA_HOME", Home.Path().c_str(), 1);
  // Restoring in a destructor also covers the early return from GTEST_SKIP and from a failed
  // ASSERT.
  struct TRestore {
    const char* Old;
    std::string Saved;
    ~TRestore() {
      Old ? setenv("XDG_DATA_HOME", Saved.c_str(), 1) : unsetenv("XDG_DATA_HOME");
      SetMimeDataDirs({});
    }
  } Restore{OldHome, SavedHome};
  SetMimeDataDirs({});
  auto Txt = LookupFileType("txt");
  if (!Txt) GTEST_SKIP() << "no shared MIME database with *.txt on this machine";
  EXPECT_EQ(Txt->MimeType, "text/plain");
  EXPECT_FALSE(Txt->Description.empty());
  auto Icons = GetFileIconNames(".TXT");
  EXPECT_EQ(Icons.IconName, "text-plain");
  EXPECT_EQ(Icons.GenericIconName, "text-x-generic");
  auto List = GetFileTypeList();
  EXPECT_GT(List.size(), 100u);
  // Each listed extension is a dot followed by at least one character, with no further dot,
  // wildcard or space. Strictly increasing order also rules out duplicates.
  for (std::size_t i = 0; i < List.size(); ++i) {
    const auto& E = List[i];
    ASSERT_GE(E.Extension.size(), 2u);
    EXPECT_EQ(E.Extension[0], '.');
    EXPECT_EQ(E.Extension.find_first_of(".*?[] ", 1), std::string::npos) << E.Extension;
    if (i > 0) {
      EXPECT_LT(List[i - 1].Extension, E.Extension);
    }
  }
  EXPECT_EQ(FormatFileTypeLine(".jpg", LookupFileType(".jpg")->Description),
            "*.jpg  (" + LookupFileType(".jpg")->Description + ")");
}

}  // namespace
