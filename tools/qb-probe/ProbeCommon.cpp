/*
 * Helpers shared by the qb-probe commands: command-line parsing into positional arguments and
 * options, the tab-separated listing of found files, extraction folders and paths, and PAM output
 * of a QImage. RefuseToOverwrite checks an output path against the file being read before anything
 * is created there, and outputs are opened with fmNoFollow.
 */
#include "ProbeCommon.h"

#include <algorithm>
#include <filesystem>

#include "FileImageUnit.h"
#include "SafeTarget.h"
#include "Classes.h"
#include "SysUtils.h"

namespace probe {

TArguments ParseArguments(const std::vector<std::string>& Args, const std::vector<std::string>& ValueOptions,
                          std::size_t PositionalCount, const std::vector<std::string>& FlagOptions) {
  TArguments Result;
  bool OptionsEnded = false;
  for (std::size_t i = 0; i < Args.size(); ++i) {
    const std::string& A = Args[i];
    // An argument is positional after "--", when it is shorter than two characters, or when it
    // does not start with "--". So "-" and "-x" are positional.
    if (OptionsEnded || A.size() < 2 || A.compare(0, 2, "--") != 0) {
      Result.Positional.push_back(A);
      continue;
    }
    if (A == "--") {
      OptionsEnded = true;
      continue;
    }
    // Name runs up to the first '=', or is the whole argument: "--ext=.jpg" gives Name "--ext" and
    // Value ".jpg".
    std::size_t Eq = A.find('=');
    std::string Name = A.substr(0, Eq);
    // Checked on Name, so "--ext a --ext=b" counts as a repeat too.
    if (Result.Has(Name)) throw EUsageError("option " + Name + " given twice");
    // Flags are tested first, so a name in both lists acts as a flag. Its stored value "yes" only
    // serves Has.
    if (std::find(FlagOptions.begin(), FlagOptions.end(), Name) != FlagOptions.end()) {
      if (Eq != std::string::npos) throw EUsageError("option " + Name + " takes no value");
      Result.Options[Name] = "yes";
      continue;
    }
    if (std::find(ValueOptions.begin(), ValueOptions.end(), Name) == ValueOptions.end())
      throw EUsageError("unknown option " + Name);
    std::string Value;
    if (Eq != std::string::npos) {
      Value = A.substr(Eq + 1);
    } else {
      if (i + 1 >= Args.size()) throw EUsageError("option " + Name + " needs a value");
      // The next argument is taken even when it starts with "--": "--extract --ext" makes "--ext"
      // the folder.
      Value = Args[++i];
    }
    // Both forms reject an empty value, "--ext=" as well as "--ext ''".
    if (Value.empty()) throw EUsageError("option " + Name + " needs a value");
    Result.Options[Name] = Value;
  }
  // The count is checked only after every option is parsed, so option errors are reported first.
  if (Result.Positional.size() != PositionalCount)
    throw EUsageError(Format("expected %zu argument%s, got %zu", PositionalCount, PositionalCount == 1 ? "" : "s",
                             Result.Positional.size()));
  return Result;
}

namespace {
// Names come from volumes and images: keep tabs and line ends out of the listing.
void AppendField(std::string& Line, const std::string& S) {
  // Control bytes below 0x20 and DEL become '?'. Bytes from 0x80 up pass unchanged, so UTF-8 names
  // stay readable.
  for (char C : S) Line += (static_cast<unsigned char>(C) < 0x20 || C == 0x7F) ? '?' : C;
}

}  // namespace

void WriteListHeader(std::ostream& Out) {
  Out << "n\tfolder\tname\tsize\tmodified\tcondition\tcompressed\tresident\tmft_record\tfirst_cluster\n";
}

void WriteListLine(std::ostream& Out, std::uint64_t N, const TFileRecord& R) {
  // Listings run to hundreds of thousands of lines: one string, one write.
  std::string Line = std::to_string(N);
  Line += '\t';
  // The files of one folder follow each other, and often a folder its parent.
  thread_local TFolderPathText Folder;
  AppendField(Line, Folder.Of(R.Folder));
  Line += '\t';
  AppendField(Line, GetDisplayName(R));
  Line += '\t';
  Line += std::to_string(R.FileSize);
  Line += '\t';
  // The modified field stays empty when the record holds no file date.
  if (IsFileDateTime(R.Modified)) Line += DateTimeToISO(R.Modified);
  for (std::int64_t V : {std::int64_t{R.Condition}, std::int64_t{R.Compressed}, std::int64_t{R.Resident}, R.MftRecordNo,
                         static_cast<std::int64_t>(R.FirstCluster)}) {
    Line += '\t';
    Line += std::to_string(V);
  }
  Line += '\n';
  Out.write(Line.data(), static_cast<std::streamsize>(Line.size()));
}

void PrepareExtractDir(const std::string& Dir) {
  std::error_code Ec;
  std::filesystem::create_directories(Dir, Ec);
  // is_directory also catches a Dir that already exists as something other than a folder.
  if (Ec || !std::filesystem::is_directory(Dir))
    throw std::runtime_error("cannot use \"" + Dir + "\" as the extraction folder" + (Ec ? ": " + Ec.message() : ""));
}

// No extension is added: file 7 under "out" is "out/7".
std::string ExtractPath(const std::string& Dir, std::uint64_t N) { return Dir + "/" + std::to_string(N); }

void RefuseToOverwrite(const std::string& Path, const std::string& Source) {
  if (platform::IsProtectedFile(Path, {Source})) throw std::runtime_error("\"" + Path + "\" is the image being read");
}

void WritePamFile(const std::string& Path, const QImage& Image, const std::string& Source) {
  RefuseToOverwrite(Path, Source);
  // DEPTH 4 and MAXVAL 255 match the four bytes written per pixel.
  const std::string Header = "P7\nWIDTH " + std::to_string(Image.width()) + "\nHEIGHT " +
                             std::to_string(Image.height()) + "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  std::vector<std::uint8_t> Pixels;
  // Multiplied in size_t so large pictures cannot overflow int: 100x50 reserves 20000 bytes.
  Pixels.reserve(static_cast<std::size_t>(Image.width()) * static_cast<std::size_t>(Image.height()) * 4);
  for (int Y = 0; Y < Image.height(); ++Y)
    for (int X = 0; X < Image.width(); ++X) {
      const QRgb P = Image.pixel(X, Y);
      // Rows top to bottom, each pixel as R, G, B, A.
      Pixels.insert(Pixels.end(), {static_cast<std::uint8_t>(qRed(P)), static_cast<std::uint8_t>(qGreen(P)),
                                   static_cast<std::uint8_t>(qBlue(P)), static_cast<std::uint8_t>(qAlpha(P))});
    }
  TFileStream Out(Path, fmCreate | fmNoFollow);
  Out.WriteBuffer(Header.data(), static_cast<std::int64_t>(Header.size()));
  // A picture with no pixels gives a file that holds only the header.
  if (!Pixels.empty()) Out.WriteBuffer(Pixels.data(), static_cast<std::int64_t>(Pixels.size()));
  Out.Close();  // a write that fails at the end is reported, as every other output of the probe
}

}  // namespace probe
