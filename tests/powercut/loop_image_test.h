// A test that needs ext4 images behind loop devices: its suite makes its mounts private to
// it once, and each test is skipped, saying why, where such images cannot be had (not root,
// no loop devices, a tool missing).
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <string>

#include "tests/powercut/disk_image.h"

namespace vyr::powercut {

class LoopImageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    missing_ = MissingPrerequisite();
    if (!missing_.empty()) return;
    try {
      IsolateMounts();
    } catch (const std::exception& e) {
      missing_ = std::string("needs a mount namespace of its own: ") + e.what();
    }
  }
  void SetUp() override {
    if (!missing_.empty()) GTEST_SKIP() << "skipped: " << missing_;
  }

 private:
  static inline std::string missing_;
};

}  // namespace vyr::powercut
