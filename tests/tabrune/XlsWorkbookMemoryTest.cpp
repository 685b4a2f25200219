// What opening a workbook file allocates: a file held in memory is read where
// it lies, and its "Workbook" stream a window at a time, so the open never
// holds a second copy of the file. This program counts the bytes it holds
// through operator new (AllocationPeak).
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#include "AllocationPeak.h"
#include "CompoundFile.h"
#include "TbrBookBuilder.h"

using namespace tbrtest;

namespace {

constexpr std::size_t Padding = std::size_t{4} << 20;

// A compound file whose "Workbook" stream is a one-sheet workbook followed by
// a header of id 0 (the end of the records) and 4 MiB that are never read.
TBytes LargeWorkbookFile() {
  TBytes Stream = Concat({Globals({"A"}), Sheet(), TBytes(4, 0)});
  Stream.resize(Stream.size() + Padding, 0x55);
  auto Writer = platform::TCompoundWriter::CreateMemory();
  Writer->CreateStream("Workbook")->WriteBuffer(Stream.data(), static_cast<std::int64_t>(Stream.size()));
  Writer->Commit();
  return Writer->TakeBytes();
}

}  // namespace

TEST(XlsWorkbookMemory, OpeningAFileHoldsNoSecondCopyOfIt) {
  const TBytes File = LargeWorkbookFile();
  ASSERT_GT(File.size(), Padding);
  char Path[] = "/tmp/qb-wbmem-XXXXXX";
  const int Fd = mkstemp(Path);
  ASSERT_GE(Fd, 0);
  ASSERT_EQ(write(Fd, File.data(), File.size()), static_cast<ssize_t>(File.size()));
  close(Fd);
  for (const bool FromMemory : {true, false}) {
    SCOPED_TRACE(FromMemory ? "a memory stream" : "a file by name");
    TMemoryStream Memory;
    if (FromMemory) Memory.Bytes() = File;
    TWorkbook W;
    TXlsStorageList Others;
    qbtest::ResetAllocationPeak();
    OpenWorkbook(FromMemory ? std::string() : std::string(Path), FromMemory ? &Memory : nullptr, W, Others);
    const std::size_t Peak = qbtest::AllocationPeak();
    EXPECT_EQ(W.SheetCount(), 1);
    EXPECT_TRUE(Others.empty());
    // The window over the stream and the model, far below the file's size.
    EXPECT_LT(Peak, File.size() / 4) << Peak;
  }
  std::remove(Path);
}
