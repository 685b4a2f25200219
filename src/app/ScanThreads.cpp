/*
 * Makes the scan thread for a file-system code, handing it to the caller as its base type.
 */
#include "ScanThreads.h"

#include "FATScanThreadUnit.h"
#include "NTFSScanThreadUnit.h"

std::unique_ptr<TBaseScanThread> CreateScanThread(std::uint8_t FsType) {
  if (FsType == 2) return std::make_unique<TFATScanThread>(true);
  return std::make_unique<TNTFSScanThread>(true);
}
