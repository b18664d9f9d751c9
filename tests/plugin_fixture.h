#pragma once
// A test suite that loads the shipped plugin once (it sits beside the
// test program) and initialises it before each case with the stand-in host's
// recording progress callback, cleared for every case.

#include <gtest/gtest.h>

#include <string>

#include "tools/standin/host.h"

class ShippedPluginTest : public testing::Test {
protected:
    static constexpr int pluginNumber = 41;

    static void SetUpTestSuite() {
        std::wstring reason;
        loaded = standin::loadShippedPlugin(plugin, reason);
        loadReason = reason;
    }
    static void TearDownTestSuite() { plugin = {}; }

    void SetUp() override {
        ASSERT_TRUE(loaded) << std::string(loadReason.begin(), loadReason.end());
        standin::progressRecorder = {};
        standin::initialise(plugin, pluginNumber);
    }

    static inline standin::Plugin plugin;
    static inline bool loaded = false;
    static inline std::wstring loadReason;
};
