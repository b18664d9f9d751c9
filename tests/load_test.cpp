// A Move of a large tree through the shipped plugin: everything moved is
// gone, a sibling tree of the same shape is untouched, and memory stays
// bounded by the request rather than growing with every erased file.
#include <windows.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tools/standin/host.h"
#include "tools/standin/message_boxes.h"

namespace {

using testing_support::TempFolder;

constexpr int folderCount = 200;
constexpr int filesPerFolder = 25;

// Folder i > 0 sits inside folder (i - 1) / 2, so the 200 folders nest
// about eight levels deep below the top one.
std::vector<std::wstring> folderPaths(const std::wstring& top) {
    std::vector<std::wstring> paths{top};
    for (int i = 1; i < folderCount; ++i) paths.push_back(paths[(i - 1) / 2] + L"\\d" + std::to_wstring(i));
    return paths;
}

std::map<std::wstring, std::vector<std::uint8_t>> makeTree(const std::wstring& top, std::uint8_t seed) {
    std::map<std::wstring, std::vector<std::uint8_t>> contents;
    for (const std::wstring& folder : folderPaths(top)) {
        testing_support::makeFolders(folder);
        for (int f = 0; f < filesPerFolder; ++f) {
            const std::wstring path = folder + L"\\f" + std::to_wstring(f) + L".dat";
            auto bytes = testing_support::patternBytes(64 + (f * 37) % 400, static_cast<std::uint8_t>(seed + f));
            testing_support::writeFile(path, bytes);
            contents[path] = std::move(bytes);
        }
    }
    return contents;
}

SIZE_T peakWorkingSet() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.PeakWorkingSetSize;
}

}  // namespace

TEST(LoadTest, MoveOfFiveThousandFilesInTwoHundredFoldersErasesAllAndSparesTheSibling) {
    standin::Plugin plugin;
    std::wstring reason;
    ASSERT_TRUE(standin::loadPlugin(standin::besideThisProgram(standin::shippedPluginName), plugin, reason)) << reason.c_str();
    standin::initialise(plugin, 3);

    TempFolder temp;
    const std::wstring moved = temp / L"moved";
    const std::wstring kept = temp / L"kept";
    makeTree(moved, 1);
    const auto keptBefore = makeTree(kept, 2);

    const SIZE_T peakBefore = peakWorkingSet();
    standin::MessageBoxAnswerer answerer({IDYES, IDOK});
    const auto calls = standin::putIntoPanel(plugin, {moved}, true);
    const SIZE_T peakAfter = peakWorkingSet();

    int puts = 0;
    for (const auto& call : calls) {
        if (call.kind == standin::HostCall::Put) {
            ++puts;
            EXPECT_EQ(call.result, 0) << "every moved file is only collected";
        }
    }
    EXPECT_EQ(puts, folderCount * filesPerFolder);
    ASSERT_EQ(answerer.seen().size(), 2u);
    EXPECT_EQ(answerer.seen()[0].text.rfind(L"You are about to erase 5000 files in 200 folders forever.", 0), 0u)
        << answerer.seen()[0].text.c_str();
    EXPECT_EQ(answerer.seen()[1].text, L"Securely erased: 5000 files and 200 folders.");
    EXPECT_EQ(answerer.seen()[1].style, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));

    EXPECT_FALSE(testing_support::exists(moved)) << "something of the moved tree is left";
    size_t changed = 0;
    for (const auto& [path, bytes] : keptBefore) {
        if (testing_support::readFile(path) != bytes) ++changed;
    }
    EXPECT_EQ(changed, 0u) << "files of the sibling tree changed";
    EXPECT_EQ(testing_support::listFolder(temp.path()), std::vector<std::wstring>{L"kept"});

    // What a run may hold: the request (a few copies of 5,000 path pairs, well
    // under 2 KiB a file), one 1 MiB erase buffer and the progress window. A
    // buffer or handle kept per file would exceed this many times over.
    const SIZE_T allowed = 6 * 1024 * 1024 + folderCount * filesPerFolder * 2048;
    EXPECT_LE(peakAfter - peakBefore, allowed)
        << "peak working set grew by " << (peakAfter - peakBefore) / 1024 << " KiB";
}
