// The bar's total: a folder's listing answers for the files of that folder,
// and the total is the one that asking each file gives.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "batch/byte_total.h"
#include "engine/inspect.h"
#include "engine/paths.h"
#include "engine/seam.h"
#include "tests/support/temp_folder.h"
#include "tests/support/unix_links.h"

using batch::MovedItem;
using testing_support::TempFolder;

namespace {

// Names asked for one by one, through the engine's attribute query.
std::vector<std::wstring> askedByName;

DWORD WINAPI countingAttributes(LPCWSTR path) {
    askedByName.push_back(engine::leafNameOf(path));
    return GetFileAttributesW(path);
}

struct SeamRestore {
    SeamRestore() {
        askedByName.clear();
        engine::seam::calls.attributesByName = &countingAttributes;
    }
    ~SeamRestore() { engine::seam::restoreDefaults(); }
};

// The total as the batch asked for it before: each file on its own.
std::uint64_t askedOneByOne(const std::vector<const MovedItem*>& items) {
    engine::ClusterSizes clusters;
    std::uint64_t total = 0;
    for (const MovedItem* item : items) total += engine::bytesToWrite(engine::toLongPath(item->localPath), clusters);
    return total;
}

std::vector<const MovedItem*> pointersTo(const std::vector<MovedItem>& items) {
    std::vector<const MovedItem*> pointers;
    for (const MovedItem& item : items) pointers.push_back(&item);
    return pointers;
}

}  // namespace

// Every item is answered as asking it by name would answer it; the listing
// answers the plain files of a folder met together, and only the names it
// cannot answer for are asked by name (a name that is gone ends its query
// before the count sees it).
TEST(TotalBytesToWriteTest, EqualsAskingEachFileAndAsksOnlyWhatTheListingCannotAnswer) {
    TempFolder temp;
    using testing_support::writeFile;
    const std::vector<std::size_t> sizes = {0, 1, 4096, 5000, 70000};
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        writeFile(temp / (L"d\\f" + std::to_wstring(i) + L".bin"), std::vector<std::uint8_t>(sizes[i], 7));
    }
    writeFile(temp / L"e\\g.bin", std::vector<std::uint8_t>(3000, 1));
    testing_support::makeFolders(temp / L"d\\sub");
    const auto in = [&temp](const std::wstring& relative) { return MovedItem{temp / relative, L"\\" + relative}; };

    struct Case {
        const char* what;
        std::vector<MovedItem> items;
        std::vector<std::wstring> askedByName;
    } cases[] = {
        {"five files of one folder", {in(L"d\\f0.bin"), in(L"d\\f1.bin"), in(L"d\\f2.bin"), in(L"d\\f3.bin"),
                                      in(L"d\\f4.bin")}, {}},
        {"another spelling, a name gone, a folder and a repeat among them",
         {in(L"d\\f0.bin"), in(L"d\\F1.BIN"), in(L"d\\gone.bin"), in(L"d\\sub"), in(L"d\\f3.bin"), in(L"d\\f3.bin")},
         {L"sub"}},
        {"too few of one folder together to list it",
         {in(L"d\\f0.bin"), in(L"e\\g.bin"), in(L"d\\f1.bin"), in(L"d\\f2.bin"), in(L"d\\f3.bin")},
         {L"f0.bin", L"g.bin", L"f1.bin", L"f2.bin", L"f3.bin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<const MovedItem*> items = pointersTo(c.items);
        const std::uint64_t expected = askedOneByOne(items);
        const SeamRestore counting;
        EXPECT_EQ(batch::totalBytesToWrite(items, {}), expected);
        EXPECT_EQ(askedByName, c.askedByName);
    }
}

// A case-sensitive drive under Wine may hold two names that differ in letter
// case only; a third spelling of them is for the system's lookup to decide.
// A unix link is listed as what it leads to, as its own query shows it.
TEST(TotalBytesToWriteTest, NamesTheListingCannotTellApartAreAskedByName) {
    if (!testing_support::canMakeUnixLinks()) GTEST_SKIP() << "needs the Linux side of Wine";
    TempFolder temp;
    using testing_support::writeFile;
    writeFile(temp / L"d\\twin.bin", std::vector<std::uint8_t>(100, 1));
    writeFile(temp / L"d\\other.bin", std::vector<std::uint8_t>(70000, 2));
    ASSERT_TRUE(testing_support::renameOnLinuxSide(temp / L"d\\other.bin", temp / L"d\\TWIN.BIN"));
    writeFile(temp / L"d\\a.bin", std::vector<std::uint8_t>(10, 3));
    writeFile(temp / L"target.bin", std::vector<std::uint8_t>(9000, 4));
    const testing_support::UnixLink link(temp / L"d\\link.bin", temp / L"target.bin");
    ASSERT_TRUE(link.made());

    const std::vector<MovedItem> items = {
        {temp / L"d\\twin.bin", L"\\d\\twin.bin"}, {temp / L"d\\TWIN.BIN", L"\\d\\TWIN.BIN"},
        {temp / L"d\\Twin.bin", L"\\d\\Twin.bin"}, {temp / L"d\\a.bin", L"\\d\\a.bin"},
        {temp / L"d\\link.bin", L"\\d\\link.bin"}};
    const std::vector<const MovedItem*> pointers = pointersTo(items);
    const std::uint64_t expected = askedOneByOne(pointers);
    const SeamRestore counting;
    EXPECT_EQ(batch::totalBytesToWrite(pointers, {}), expected);
    EXPECT_EQ(askedByName, std::vector<std::wstring>{L"Twin.bin"});
}

// A press of Cancel while the total is summed ends the sum, also in the
// middle of a folder's listing.
TEST(TotalBytesToWriteTest, StopsWhenToldNotToGoOn) {
    TempFolder temp;
    std::vector<MovedItem> items;
    for (int i = 0; i < 6; ++i) {
        const std::wstring name = L"f" + std::to_wstring(i) + L".bin";
        testing_support::writeFile(temp / name, {1});
        items.push_back({temp / name, L"\\" + name});
    }
    const std::vector<const MovedItem*> pointers = pointersTo(items);
    for (int answersBeforeNo : {0, 1, 3, 8}) {
        SCOPED_TRACE(answersBeforeNo);
        int asked = 0;
        EXPECT_EQ(batch::totalBytesToWrite(pointers, [&] { return asked++ < answersBeforeNo; }), std::nullopt);
    }
}
