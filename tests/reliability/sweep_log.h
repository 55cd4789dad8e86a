// Collects what a sweep found: one failure per faulty case (the first few in full), and the
// number of cases swept, printed to the test log.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/reliability/fixture_drive.h"

namespace vyr::reliability {

// "Plain", "MappedDesktop" or "MappedSecondRun", for parameterised test names.
inline std::string LayoutTestName(const ::testing::TestParamInfo<Layout>& param) {
  switch (param.param) {
    case Layout::kPlain:
      return "Plain";
    case Layout::kMappedDesktop:
      return "MappedDesktop";
    case Layout::kMappedSecondRun:
      return "MappedSecondRun";
  }
  return "Unknown";
}

// Every layout, for the sweeps' instantiations.
inline auto AllLayouts() {
  return ::testing::Values(Layout::kPlain, Layout::kMappedDesktop, Layout::kMappedSecondRun);
}

class SweepLog {
 public:
  explicit SweepLog(std::string kind) : kind_(std::move(kind)) {}
  ~SweepLog() {
    std::printf("[sweep] %s: %llu cases swept, %llu faulty", kind_.c_str(), cases_, bad_);
    if (passedOver_ != 0) {
      std::printf(", %llu successful runs whose mapped desktop copy passed over files",
                  passedOver_);
    }
    std::printf("\n");
    std::fflush(stdout);
    ::testing::Test::RecordProperty(kind_ + " cases", std::to_string(cases_));
    if (bad_ > kShown) {
      ADD_FAILURE() << kind_ << ": " << (bad_ - kShown) << " more faulty cases not shown";
    }
  }
  void Case() { ++cases_; }
  // A faulty case: `label` names the fault point, `problem` what was wrong.
  void Bad(const std::string& label, const std::string& problem) {
    if (++bad_ <= kShown) ADD_FAILURE() << kind_ << ", " << label << ": " << problem;
  }
  // A successful run whose mapped desktop copy lacks files (allowed, counted for the log).
  void PassedOver(std::size_t missing) {
    if (missing != 0) ++passedOver_;
  }
  unsigned long long cases() const { return cases_; }

 private:
  static constexpr unsigned long long kShown = 12;
  std::string kind_;
  unsigned long long cases_ = 0;
  unsigned long long bad_ = 0;
  unsigned long long passedOver_ = 0;
};

}  // namespace vyr::reliability
