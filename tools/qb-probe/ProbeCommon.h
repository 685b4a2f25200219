// What the qb-probe commands share: argument parsing, the listing of found
// files and the extraction folder.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <QImage>

#include "FSCommon.h"

namespace probe {

// A bad command line; main prints the message and the usage, exit status 2.
class EUsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

enum : int { ExitOk = 0, ExitFailure = 1, ExitUsage = 2 };

struct TArguments {
  std::vector<std::string> Positional;
  std::map<std::string, std::string> Options;  // "--extract" -> "DIR"
  bool Has(const std::string& Name) const { return Options.count(Name) != 0; }
  std::string Value(const std::string& Name) const {
    auto It = Options.find(Name);
    return It == Options.end() ? std::string() : It->second;
  }
};

// Parses a command's arguments: options from ValueOptions as "--name VALUE"
// or "--name=VALUE", options from FlagOptions as "--name" alone, each at
// most once, and exactly PositionalCount other arguments ("--" ends the
// options). Raises EUsageError otherwise.
TArguments ParseArguments(const std::vector<std::string>& Args, const std::vector<std::string>& ValueOptions,
                          std::size_t PositionalCount, const std::vector<std::string>& FlagOptions = {});

// The listing of found files, tab-separated, one line per file:
// n folder name size modified condition compressed resident mft_record first_cluster
void WriteListHeader(std::ostream& Out);
void WriteListLine(std::ostream& Out, std::uint64_t N, const TFileRecord& Record);

// Makes the extraction folder when it does not exist (raises on failure).
void PrepareExtractDir(const std::string& Dir);
// Where file number N is extracted to: DIR/N.
std::string ExtractPath(const std::string& Dir, std::uint64_t N);
// Raises when Path names the file Source (links followed): the image being
// read is never written over.
void RefuseToOverwrite(const std::string& Path, const std::string& Source);

// Writes Image as a PAM file (RGB_ALPHA) at Path, never over Source and
// never through a link.
void WritePamFile(const std::string& Path, const QImage& Image, const std::string& Source);

}  // namespace probe
