// Memory that runs out inside an export is caught inside the plugin, and the
// host gets the export's own failure number. The plugin is loaded after
// MinGW's shared runtime (libgcc_s_dw2-1.dll), as it is in a host where
// another MinGW-built plugin loaded that first: with the compiler's own
// start-up code, the 32-bit plugin would hand its unwind tables to that
// runtime while its code unwinds with the copy linked into it, and the
// first exception thrown inside it would end the host's process (see
// cmake/crtbegin.c).
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <string>

#include "common/host_interface.h"
#include "tests/plugin_fixture.h"

namespace {

constexpr wchar_t runtimeName[] = L"libgcc_s_dw2-1.dll";
// Longer than any block the heap keeps at hand: a copy needs new address space.
constexpr size_t longLength = 1 << 20;

// Reserves, without committing, every free range of the address space, so
// that every large allocation fails until it is destroyed. Reserving must
// not allocate, hence the fixed array.
class AddressSpaceFiller {
public:
    AddressSpaceFiller() noexcept {
        for (SIZE_T size = SIZE_T{1} << 30; size >= 64 * 1024; size /= 2) {
            while (count_ < blocks_.size()) {
                void* block = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
                if (block == nullptr) break;
                blocks_[count_++] = block;
            }
        }
    }
    ~AddressSpaceFiller() {
        for (size_t i = 0; i < count_; ++i) VirtualFree(blocks_[i], 0, MEM_RELEASE);
    }
    AddressSpaceFiller(const AddressSpaceFiller&) = delete;
    AddressSpaceFiller& operator=(const AddressSpaceFiller&) = delete;

private:
    std::array<void*, 4096> blocks_{};
    size_t count_ = 0;
};

class OutOfMemoryTest : public ShippedPluginTest {
protected:
    static void SetUpTestSuite() {
        runtime.reset(LoadLibraryW(standin::besideThisProgram(runtimeName).c_str()));
        ShippedPluginTest::SetUpTestSuite();
    }
    static void TearDownTestSuite() {
        ShippedPluginTest::TearDownTestSuite();
        runtime = {};
    }
    void SetUp() override {
        if (sizeof(void*) == 8) GTEST_SKIP() << "a 64-bit address space is too large to fill";
        ASSERT_TRUE(runtime) << "cannot load " << std::string(std::begin(runtimeName), std::end(runtimeName) - 1)
                             << " beside the test";
        ShippedPluginTest::SetUp();
    }

    static inline common::UniqueHandle<standin::ModuleTraits> runtime;
};

}  // namespace

TEST_F(OutOfMemoryTest, ExportsGiveTheirFailureNumberAndTheHostLivesOn) {
    const std::wstring longWide(longLength, L'x');
    const std::string longAnsi(longLength, 'x');
    WIN32_FIND_DATAA findData = {};
    struct Case {
        const char* name;
        std::function<int()> call;
        int expected;
    } cases[] = {
        {"FsPutFileW, long local name",
         [&] { return plugin.fsPutFileW(longWide.c_str(), L"\\x", host::copyFlagMove); }, host::FileWriteError},
        {"FsPutFile, long local name",
         [&] { return plugin.fsPutFile(longAnsi.c_str(), "\\x", host::copyFlagMove); }, host::FileWriteError},
        {"FsGetFileW, long target", [&] { return plugin.fsGetFileW(L"\\Readme.txt", longWide.c_str(), 0, nullptr); },
         host::FileWriteError},
        {"FsGetFile, long target", [&] { return plugin.fsGetFile("\\Readme.txt", longAnsi.c_str(), 0, nullptr); },
         host::FileWriteError},
        {"FsFindFirst, long path (last error)",
         [&] {
             return plugin.fsFindFirst(longAnsi.c_str(), &findData) == INVALID_HANDLE_VALUE
                        ? static_cast<int>(GetLastError())
                        : 0;
         },
         ERROR_NOT_ENOUGH_MEMORY},
        {"FsExecuteFile, long name", [&] { return plugin.fsExecuteFile(nullptr, longAnsi.c_str(), "open"); },
         host::executeError},
    };
    std::array<int, std::size(cases)> results{};
    bool largeAllocationFailed = false;
    {
        AddressSpaceFiller filler;
        void* probe = std::malloc(longLength * sizeof(wchar_t));
        largeAllocationFailed = probe == nullptr;
        std::free(probe);
        for (size_t i = 0; i < std::size(cases); ++i) results[i] = cases[i].call();
    }
    ASSERT_TRUE(largeAllocationFailed) << "the address space was not filled, so nothing ran out";
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(results[i], cases[i].expected);
    }
    // Nothing was left half done: the plugin answers as before.
    EXPECT_EQ(standin::listFolder(plugin, L"\\").entries.size(), 3u);
}
