// qb-probe: a developer's look into file images and volume images from the
// command line.
//
//   qb-probe image FILE.kvz [--extract DIR]
//   qb-probe scan IMAGE [--ext .EXT] [--extract DIR] [--save-image FILE.kvz]
//   qb-probe preview FILE [--pam OUT.pam] [--frames DIR] [--coalesce DIR] [--no-gamma] [--save OUT] [--interlace]
//   qb-probe sheet FILE [--raw]
//   qb-probe grid FILE [--png DIR]
//
// Exit status 0 on success, 1 when the work failed, 2 for a bad command line.
#include <iostream>
#include <string>
#include <vector>

#include "ProbeCommands.h"
#include "ProbeCommon.h"

namespace {

const probe::TCommand Commands[] = {
    {"image", "FILE.kvz [--extract DIR]", probe::RunImageCommand},
    {"scan", "IMAGE [--ext .EXT] [--extract DIR] [--save-image FILE.kvz]", probe::RunScanCommand},
    {"preview", "FILE [--pam OUT.pam] [--frames DIR] [--coalesce DIR] [--no-gamma] [--save OUT] [--interlace]",
     probe::RunPreviewCommand},
    {"sheet", "FILE [--raw]", probe::RunSheetCommand},
    {"grid", "FILE [--png DIR]", probe::RunGridCommand},
};

void PrintUsage(std::ostream& Out) {
  Out << "usage:\n";
  for (const auto& C : Commands) Out << "  qb-probe " << C.Name << ' ' << C.Usage << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  // Listings run to hundreds of thousands of lines: no per-line sync with stdio.
  std::ios::sync_with_stdio(false);
  std::vector<std::string> Args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (Args.empty()) {
    PrintUsage(std::cerr);
    return probe::ExitUsage;
  }
  if (Args[0] == "--help" || Args[0] == "-h") {
    PrintUsage(std::cout);
    return probe::ExitOk;
  }
  for (const auto& C : Commands) {
    if (Args[0] != C.Name) continue;
    try {
      return C.Run(std::vector<std::string>(Args.begin() + 1, Args.end()));
    } catch (const probe::EUsageError& E) {
      std::cerr << "qb-probe " << C.Name << ": " << E.what() << "\nusage: qb-probe " << C.Name << ' ' << C.Usage
                << '\n';
      return probe::ExitUsage;
    } catch (const std::exception& E) {
      std::cerr << "qb-probe " << C.Name << ": " << E.what() << '\n';
      return probe::ExitFailure;
    }
  }
  std::cerr << "qb-probe: unknown command \"" << Args[0] << "\"\n";
  PrintUsage(std::cerr);
  return probe::ExitUsage;
}
