/*
 * Lists every entry of a file image as one tab-separated line after a header, and with --extract
 * also writes each entry's data to a file named by its index in the given directory. Entries are
 * listed and extracted in the same pass, so a failure stops both at that entry.
 */
#include <iostream>
#include <stdexcept>
#include <string>

#include "Classes.h"
#include "FileImageUnit.h"
#include "ProbeCommands.h"
#include "ProbeCommon.h"

namespace probe {

int RunImageCommand(const std::vector<std::string>& Args) {
  TArguments A = ParseArguments(Args, {"--extract"}, 1);
  TFileImage Image(A.Positional[0], false);
  Image.LoadList();
  const bool Extract = A.Has("--extract");
  // The directory is prepared before the header is written, so an unusable directory fails the run
  // before any listing appears.
  if (Extract) PrepareExtractDir(A.Value("--extract"));
  WriteListHeader(std::cout);
  for (int i = 0; i < Image.List().Count(); ++i) {
    WriteListLine(std::cout, static_cast<std::uint64_t>(i), ImageEntryToRecord(Image.List()[i]));
    if (Extract) {
      const std::string Path = ExtractPath(A.Value("--extract"), static_cast<std::uint64_t>(i));
      // Passing the image's own path makes the run fail rather than replace the image with one of
      // its entries.
      RefuseToOverwrite(Path, A.Positional[0]);
      TFileStream Out(Path, fmCreate | fmNoFollow);
      // A false return means the index was not found; the half-made output file is left behind
      // when this throws.
      if (!Image.ExtractIndexToStream(static_cast<std::uint32_t>(i), Out))
        throw std::runtime_error("entry " + std::to_string(i) + " cannot be found in the image");
      Out.Close();
    }
  }
  std::cout.flush();
  return std::cout ? ExitOk : ExitFailure;
}

}  // namespace probe
