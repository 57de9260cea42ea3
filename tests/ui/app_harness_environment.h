#pragma once

#include "app_harness.h"

#include <gtest/gtest.h>

namespace velmora::testing {

// Takes the App down at the end of the test program, while the application object still exists.
class AppHarnessEnvironment : public ::testing::Environment {
public:
    void TearDown() override { AppHarness::shutdown(); }
};

inline const auto* const appHarnessEnvironment = ::testing::AddGlobalTestEnvironment(new AppHarnessEnvironment);
inline const bool appHarnessChecksModels = (AppHarness::checkModels(), true);

}  // namespace velmora::testing
