// Readable text out of a Word document, also out of a damaged one recovered
// from a disk. The piece table, formatting and encryption are not read: a
// few fields of the File Information Block (FIB) locate the text area when
// they can, the data is cut down to the region that looks like text, and
// its bytes become plain 8-bit text with CR LF line breaks.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class TDocRepair {
public:
  explicit TDocRepair(std::string FileName) : FileName(std::move(FileName)) {}

  // The largest file read, as for the other previews that read a file whole
  // (a found file's size is untrusted); a larger one raises.
  static constexpr std::int64_t MaxFileBytes = std::int64_t{256} << 20;

  // Reads FileName and leaves the text in Data. A file that cannot be read,
  // or is larger than MaxFileBytes, raises.
  void Execute();

  std::int32_t MinTextOffset = 768;  // lowest offset text may start at: 768, or 1,024 for the newer format
  bool IsUnicode = false;            // never set: the text is always taken as 8-bit (ForceAnsi)
  bool FromStorage = false;          // Data is the "WordDocument" stream of a compound file
  bool HasFib = false;               // Data begins with a FIB
  std::uint8_t WordVersion = 0;      // 0 unknown, 1 older format, 2 newer format
  std::int32_t FcMin = 0;            // start and end offsets of the text from the FIB
  std::int32_t FcMac = 0;
  bool ExtChar = false;              // FIB flag 0x1000 (read, not used further)
  bool ForceAnsi = true;
  bool NoCut = false;                // skip all cutting
  std::string FileName;
  std::vector<std::uint8_t> Data;    // the working data; the text after Execute

  // The steps of Execute, for tests.
  void Prepare();
  void ParseAndCut();
  void MapCharacters();

  // 0, 1 or 2 from the first bytes of a "WordDocument" stream.
  static std::uint8_t WordVersionOf(std::span<const std::uint8_t> Stream);
  // The offset of the first 512-byte boundary (from 512 on) that holds a FIB
  // in a raw compound file; -1 when there is none.
  static std::int64_t FindRawFib(std::span<const std::uint8_t> Raw);

private:
  void LoadWholeFile();
  void TrimToCleanBlocks();
};
