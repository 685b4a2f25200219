/*
 * Shared helpers for the probe tests. RunProbe runs the qb-probe binary through the shell, sends
 * its output to stdout.txt and stderr.txt in the test's temporary folder, then reads both files
 * back. ExpectFailures builds on RunProbe to check an exit status and a piece of stderr. The other
 * helpers split output into lines or tab fields, or parse a scan listing into TListLine records
 * once its header matches. Every run writes over the same two files, so a caller must take a run's
 * output before starting the next.
 */
#include "ProbeRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/wait.h>

#include "CompoundFile.h"

namespace probetest {

// ParseListing needs the output to begin with exactly this text, newline included; its ten names
// match the ten fields every listed line must have.
const char* const ListHeader = "n\tfolder\tname\tsize\tmodified\tcondition\tcompressed\tresident\tmft_record\tfirst_cluster\n";

namespace {
// Single-quotes an argument for the shell; an embedded quote becomes '\'' (close, escaped quote,
// reopen), so it's turns into 'it'\''s'.
std::string Quote(const std::string& S) {
  std::string R = "'";
  for (char C : S) R += C == '\'' ? std::string("'\\''") : std::string(1, C);
  return R + "'";
}
}  // namespace

TRun RunProbe(const qbtest::TTempDir& Dir, const std::vector<std::string>& Args) {
  std::string Cmd = Quote(QB_PROBE);
  for (const auto& A : Args) Cmd += " " + Quote(A);
  Cmd += " >" + Quote(Dir.File("stdout.txt")) + " 2>" + Quote(Dir.File("stderr.txt"));
  int S = std::system(Cmd.c_str());
  TRun R;
  // A process that did not exit normally, such as one ended by a signal, gets Status -1 instead of
  // an exit code.
  R.Status = WIFEXITED(S) ? WEXITSTATUS(S) : -1;
  R.Out = qbtest::ReadTextFile(Dir.File("stdout.txt"));
  R.Err = qbtest::ReadTextFile(Dir.File("stderr.txt"));
  return R;
}

std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> Out;
  std::istringstream In(Text);
  for (std::string L; std::getline(In, L);) Out.push_back(L);
  return Out;
}

bool Has(const std::vector<std::string>& Lines, const std::string& Line) {
  return std::find(Lines.begin(), Lines.end(), Line) != Lines.end();
}

std::vector<std::string> Fields(const std::string& Line) {
  std::vector<std::string> Out;
  std::stringstream S(Line);
  for (std::string F; std::getline(S, F, '\t');) Out.push_back(F);
  // getline yields nothing for the empty field after a trailing tab, so it is added here: "a\t"
  // gives {"a", ""}, while an empty line gives no fields.
  if (!Line.empty() && Line.back() == '\t') Out.emplace_back();
  return Out;
}

std::string ReadBytes(const std::string& Path) {
  std::ifstream F(Path, std::ios::binary);
  // A file that cannot be opened reads as an empty string.
  return std::string(std::istreambuf_iterator<char>(F), {});
}

void WriteWorkbookFile(const std::string& Path, const std::string& Stream) {
  auto W = platform::TCompoundWriter::CreateFile(Path);
  W->CreateStream("Workbook")->WriteBuffer(Stream.data(), static_cast<std::int64_t>(Stream.size()));
  W->Commit();
}

void ExpectFailures(const qbtest::TTempDir& Dir, std::span<const TFailureCase> Cases) {
  for (const TFailureCase& C : Cases) {
    TRun R = RunProbe(Dir, C.Args);
    EXPECT_EQ(R.Status, C.Status) << C.Message;
    EXPECT_NE(R.Err.find(C.Message), std::string::npos) << R.Err;
  }
}

bool ParseListing(const std::string& Out, std::vector<TListLine>& Lines) {
  Lines.clear();
  const std::string Header = ListHeader;
  if (Out.compare(0, Header.size(), Header) != 0) return false;
  std::stringstream S(Out.substr(Header.size()));
  std::string Line;
  while (std::getline(S, Line)) {
    std::vector<std::string> F;
    std::stringstream L(Line);
    std::string Field;
    while (std::getline(L, Field, '\t')) F.push_back(Field);
    if (!Line.empty() && Line.back() == '\t') F.emplace_back();
    if (F.size() != 10) return false;
    TListLine T;
    T.N = std::strtoull(F[0].c_str(), nullptr, 10);
    T.Folder = F[1];
    T.Name = F[2];
    T.Size = std::strtoull(F[3].c_str(), nullptr, 10);
    T.Modified = F[4];
    T.Condition = std::atoi(F[5].c_str());
    T.Compressed = std::atoi(F[6].c_str());
    T.Resident = std::atoi(F[7].c_str());
    T.MftRecord = std::strtoll(F[8].c_str(), nullptr, 10);
    T.FirstCluster = std::strtoull(F[9].c_str(), nullptr, 10);
    // Only the number is cut off, and the tab after it stays, so lines from two listings can be
    // compared whatever their numbering.
    T.Text = Line.substr(F[0].size());
    Lines.push_back(std::move(T));
  }
  return true;
}

}  // namespace probetest
