#pragma once
// One file's erase as the host runs it: the platform behind the fakes, the
// host's progress callback as the outlet, and a fresh folder to work in.

#include <gtest/gtest.h>

#include <string>

#include "batch/progress_outlets.h"
#include "engine/wipe_file.h"
#include "progress/reporter.h"
#include "progress/run.h"
#include "tests/engine_fakes.h"
#include "tests/support/temp_folder.h"

class WipeFixture : public testing::Test {
protected:
    // A run as the single-file route builds it: its progress goes to the
    // host's callback.
    progress::Run run = batch::hostCallbackRun();
    progress::ProgressReporter reporter{run};
    engine_fakes::SeamGuard guard{&reporter};
    batch::HostCallbackProgress outlet{reporter};
    engine::WipeCounts counts;
    testing_support::TempFolder folder;
    std::wstring reason;

    engine::FileEraseResult wipe(const std::wstring& path) { return resultOf(engine::wipeFile(path, outlet, counts)); }

    // The result the host is told of an erase, its reason kept in reason.
    engine::FileEraseResult resultOf(const engine::Outcome<void>& wiped) {
        if (wiped) return engine::FileEraseResult::Erased;
        reason = wiped.failure().reason;
        return wiped.failure().result;
    }
};
