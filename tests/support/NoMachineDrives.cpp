// Every GoogleTest program starts on a machine without block devices and
// without drive letters from the environment: a test sees only the drives it
// maps or fakes itself, whatever disks the machine running it has.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "TestSupport.h"

namespace {

class TNoMachineDrives : public ::testing::Environment {
public:
  void SetUp() override {
    ::unsetenv("QUILLOBARDE_DRIVES");
    FDevices = std::make_unique<qbtest::TFakeBlockDevices>();
  }
  void TearDown() override { FDevices.reset(); }

private:
  std::unique_ptr<qbtest::TFakeBlockDevices> FDevices;
};

[[maybe_unused]] ::testing::Environment* const Installed =
    ::testing::AddGlobalTestEnvironment(new TNoMachineDrives);

}  // namespace
