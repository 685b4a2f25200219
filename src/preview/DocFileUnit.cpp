/*
 * Thin wrappers over the compound-file layer: one copies a root stream whole, the other hands back
 * the open file and stream together.
 */
#include "DocFileUnit.h"

bool ReadStorageStream(const std::string& FileName, const std::string& StreamName, std::vector<std::uint8_t>& Dest) {
  return platform::ReadCompoundStream(FileName, StreamName, Dest);
}

bool OpenStorageStream(const std::string& FileName, const std::string& StreamName,
                       std::unique_ptr<platform::TCompoundFile>& Storage,
                       std::unique_ptr<platform::TCompoundStream>& Stream) {
  Stream.reset();
  Storage.reset();
  try {
    auto File = platform::TCompoundFile::OpenFile(FileName);
    auto S = File->OpenStream(StreamName);
    if (!S) return false;
    // Assigned only once both opened, so any failure leaves both outputs empty.
    Storage = std::move(File);
    Stream = std::move(S);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}
