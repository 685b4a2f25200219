#include "ScanThreads.h"

#include "xFATUnit.h"
#include "xNTFSUnit.h"

namespace {

// Runs the whole scan of its reader.
class TVolumeScanThread : public TBaseScanThread {
public:
  explicit TVolumeScanThread(std::unique_ptr<TXFileSystem> FS) : TBaseScanThread(true, std::move(FS)) {}
  ~TVolumeScanThread() override { WaitForEnd(); }

protected:
  void Execute() override {
    TBaseScanThread::Execute();
    if (auto* NTFS = dynamic_cast<TNTFSBase*>(FileSystem.get())) {
      NTFS->ReadBootSector();
      NTFS->ScanMft();
    } else if (auto* FAT = dynamic_cast<TFATBase*>(FileSystem.get())) {
      FAT->ReadDiskInfo();
      FAT->ScanFolder(FAT->DiskInfo.RootStart, 7);
    }
  }
};

}  // namespace

std::unique_ptr<TBaseScanThread> CreateScanThread(std::uint8_t FsType) {
  if (FsType == 2) return std::make_unique<TVolumeScanThread>(std::make_unique<TFATBase>());
  return std::make_unique<TVolumeScanThread>(std::make_unique<TNTFSBase>());
}
