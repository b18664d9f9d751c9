// Another program changes the disk while the shipped plugin erases, driven
// through the stand-in host. It puts a link in the place of the moved folder
// (renaming the real one away on the Linux side, past every handle the
// plugin holds) at each stage of a run: while the question is open, between
// the host's hand-overs, during a file's overwrite, right after it, and as
// the folder phase begins. It links moved names to files elsewhere, and
// mounts file systems whose files have the numbers of the moved ones. Each
// case checks the disk and the summary: nothing outside what was moved
// changes in content, name, attributes or change time; every file counted
// as erased is gone from where it really was, and every other one is listed.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "batch/messages.h"
#include "batch/request.h"
#include "common/handle.h"
#include "common/host_interface.h"
#include "common/texts.h"
#include "tests/plugin_fixture.h"
#include "tests/support/message_window.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tree_snapshot.h"
#include "tests/support/unix_links.h"
#include "tools/standin/host.h"
#include "tools/standin/message_boxes.h"

using standin::MessageBoxAnswerer;
using testing_support::patternBytes;
using testing_support::TempFolder;
using testing_support::TreeSnapshot;
using testing_support::UnixLink;
using testing_support::UnixMount;
using testing_support::writeFile;

namespace {

constexpr std::size_t MiB = 1024 * 1024;

const std::wstring folderChangedReason = common::texts::overwrittenNotRemoved +
                                         std::wstring(common::texts::failureSeparator) +
                                         common::texts::folderChangedText;
const wchar_t* const folderChanged = folderChangedReason.c_str();
constexpr const wchar_t* replaced = common::texts::replacedReason;
constexpr const wchar_t* protectedPlace = common::texts::protectedReason;
constexpr const wchar_t* linkElsewhere = common::texts::linkElsewhereReason;

// One entry of a Move, as the host hands it over: a folder (FsMkDirW) or a
// file (FsPutFileW), by its path below the folder the Move starts in.
struct HandedOver {
    std::wstring relative;
    bool folder = false;
};

// A Move as the file manager makes one: it lists what it moves first, then
// hands each entry over in that order between the start and the end
// notifications, whatever has become of the names meanwhile. between(i)
// runs after the i-th hand-over. Every hand-over of a Move is answered as
// done.
void moveListed(const standin::Plugin& plugin, const std::wstring& base, const std::vector<HandedOver>& entries,
                const std::function<void(std::size_t)>& between = {}) {
    plugin.fsStatusInfoW(L"\\", host::statusStart, host::operationPutMulti);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const HandedOver& entry = entries[i];
        const std::wstring panelPath = L"\\" + entry.relative;
        if (entry.folder) {
            EXPECT_EQ(plugin.fsMkDirW(panelPath.c_str()), 1);
        } else {
            EXPECT_EQ(plugin.fsPutFileW((base + entry.relative).c_str(), panelPath.c_str(), host::copyFlagMove),
                      host::FileOk);
        }
        if (between) between(i);
    }
    plugin.fsStatusInfoW(L"\\", 1, host::operationPutMulti);
}

// The summary of a run: erased files counted, the others listed in order.
struct Listed {
    std::wstring path;
    std::wstring reason;
};
std::wstring summaryOf(int erased, const std::vector<Listed>& notErased, int removedFolders = 0) {
    batch::WipeTally tally;
    tally.erasedFiles = erased;
    tally.removedFolders = removedFolders;
    for (const Listed& listed : notErased) tally.addNotErased(listed.path, listed.reason);
    return batch::summaryText(tally);
}

// Runs step on this thread each time it handles messages: at every pump of a
// run under its progress window (between blocks of an overwrite, during its
// waits, at the folder phase's heartbeats) and in every message loop, and at
// no moment in between. A second thread keeps a message on its way to a
// window of this thread, as another program's messages arrive: it sends the
// next one once the last was handled (or 20 ms went by unpumped), so that a
// pump meets one waiting and handles few before it returns.
class AtEveryPump {
public:
    explicit AtEveryPump(std::function<void()> step) : step_(std::move(step)) {
        window_ = testing_support::messageWindow(L"ShredmoorSwapPump", &AtEveryPump::windowProc, this);
        sender_.reset(CreateThread(nullptr, 0, &AtEveryPump::send, this, 0, nullptr));
    }
    ~AtEveryPump() {
        stop_ = true;
        WaitForSingleObject(sender_.get(), INFINITE);
    }
    AtEveryPump(const AtEveryPump&) = delete;
    AtEveryPump& operator=(const AtEveryPump&) = delete;

private:
    static DWORD WINAPI send(void* context) {
        auto* self = static_cast<AtEveryPump*>(context);
        // A send that times out is still handled at the next pump; the time
        // out only lets the thread see the stop while this one waits.
        while (!self->stop_) {
            DWORD_PTR ignored = 0;
            SendMessageTimeoutW(self->window_.get(), WM_APP, 0, 0, SMTO_NORMAL, 20, &ignored);
        }
        return 0;
    }
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message != WM_APP) return DefWindowProcW(window, message, wParam, lParam);
        auto* self = reinterpret_cast<AtEveryPump*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self != nullptr && !self->inStep_) {
            self->inStep_ = true;
            self->step_();
            self->inStep_ = false;
        }
        return 0;
    }

    std::function<void()> step_;
    bool inStep_ = false;
    common::UniqueWindow window_;
    std::atomic<bool> stop_{false};
    common::UniqueKernelObject sender_;
};

// Runs step when the progress window's status line turns to the given text.
class AtStatusText {
public:
    AtStatusText(std::wstring text, std::function<void()> step)
        : text_(std::move(text)),
          step_(std::move(step)),
          watch_([this](const CWPSTRUCT& message) {
              if (message.message == WM_SETTEXT && message.lParam != 0 &&
                  reinterpret_cast<const wchar_t*>(message.lParam) == text_) {
                  step_();
              }
          }) {}

private:
    std::wstring text_;
    std::function<void()> step_;
    testing_support::SentMessageWatch watch_;
};

// What a file's erase has come to, seen from outside: whether the plugin
// holds it for writing (nobody else may read it then) and its size.
struct FileState {
    bool held = false;
    std::uint64_t size = 0;
};

FileState stateOf(const std::wstring& path) {
    FileState state;
    const common::UniqueFile reader(CreateFileW(path.c_str(), GENERIC_READ,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, 0, nullptr));
    state.held = !reader && GetLastError() == ERROR_SHARING_VIOLATION;
    WIN32_FILE_ATTRIBUTE_DATA facts{};
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &facts)) {
        state.size = (static_cast<std::uint64_t>(facts.nFileSizeHigh) << 32) | facts.nFileSizeLow;
    }
    return state;
}

// The Windows folder, where a folder of the test's own stands for what
// another program wants erased.
std::wstring inWindowsFolder(const std::wstring& name) {
    wchar_t windows[MAX_PATH] = {};
    GetSystemWindowsDirectoryW(windows, MAX_PATH);
    return std::wstring(windows) + L"\\" + name + L"-" + std::to_wstring(GetCurrentProcessId());
}

// Removes a tree outside the test's temp folder when the case ends.
struct RemovedAtEnd {
    std::wstring path;
    ~RemovedAtEnd() { testing_support::removeTree(path); }
};

enum class Route {
    Move,       // a Move operation, erased under the plugin's progress window
    SinglePut,  // one file moved outside an operation, under the host's progress
};

// When another program acts.
enum class Stage {
    Question,         // while the question is open
    HandOver,         // right after a given entry was handed over
    BeforeTheEnd,     // after the last hand-over, before the end of the Move
    DuringOverwrite,  // a moved file held and written, not yet all of it
    AfterOverwrite,   // a moved file overwritten with its slack, not yet renamed
    FolderPhase,      // as "Removing folders..." shows
    AmidFolderPhase,  // at a pump of the folder phase, some folders gone
};

// What another program does, and when.
struct SwapPlan {
    Stage stage = Stage::Question;
    std::wstring moved;   // the moved folder, whose place a link takes
    std::wstring away;    // where the real one goes
    std::wstring victim;  // where the link leads
    std::wstring handedOverLast;  // HandOver, BeforeTheEnd: swapped once this was handed over
    // The stages seen at the run's pumps and progress calls: swapped at the
    // first one at which this answers true.
    std::function<bool()> due;
};

// A stage of a moved file's erase, as another program sees it: the plugin
// holds the file for writing from its checks until its removal; its size is
// its own until the overwrite writes its slack (or the cut comes).
std::function<bool()> eraseOf(Stage stage, const std::wstring& path, std::uint64_t size) {
    return [=] {
        const FileState now = stateOf(path);
        return now.held &&
               (stage == Stage::DuringOverwrite ? now.size == size : stage == Stage::AfterOverwrite && now.size != size);
    };
}

// Another program: puts a link to the victim in the place of the moved
// folder, renaming the real one away on the Linux side, once, at the stage
// planned. It is asked at every moment a run lets another program act: as
// the question shows, after each hand-over, at every progress call to the
// host and every pump of the plugin's own window, and as the folder phase
// begins. The link goes when the record does.
class FolderSwapper {
public:
    FolderSwapper(SwapPlan plan, MessageBoxAnswerer& answerer)
        : plan_(std::move(plan)),
          answerer_(answerer),
          pumps_([this] { atPump(); }),
          folderPhase_(common::texts::removingFoldersStatusText, [this] {
              folderPhaseBegun_ = true;
              if (plan_.stage == Stage::FolderPhase) swap();
          }) {
        answerer_.onShown = [this](const standin::SeenMessageBox&) {
            if (plan_.stage == Stage::Question && answerer_.seen().size() == 1) swap();
        };
        standin::progressRecorder.onCall = [this](const standin::ProgressCall&) { atPump(); };
    }
    ~FolderSwapper() {
        standin::progressRecorder.onCall = nullptr;
        answerer_.onShown = nullptr;
    }
    FolderSwapper(const FolderSwapper&) = delete;
    FolderSwapper& operator=(const FolderSwapper&) = delete;

    // After the host handed over the file or folder at path.
    void handedOver(const std::wstring& path) {
        if ((plan_.stage == Stage::HandOver || plan_.stage == Stage::BeforeTheEnd) && path == plan_.handedOverLast) {
            swap();
        }
    }
    bool swapped() const { return link_.has_value(); }

private:
    void atPump() {
        if (swapped() || !plan_.due) return;
        if (plan_.stage == Stage::AmidFolderPhase && !folderPhaseBegun_) return;
        if (plan_.due()) swap();
    }
    void swap() {
        if (swapped()) return;
        ASSERT_TRUE(testing_support::renameOnLinuxSide(plan_.moved, plan_.away));
        link_.emplace(plan_.moved, plan_.victim);
    }

    SwapPlan plan_;
    MessageBoxAnswerer& answerer_;
    bool folderPhaseBegun_ = false;
    std::optional<UnixLink> link_;
    AtEveryPump pumps_;
    AtStatusText folderPhase_;
};

// The reason the summary gives for the file at path; empty when it is not
// listed.
std::wstring reasonListed(const std::wstring& summary, const std::wstring& path) {
    const std::wstring entry = L"\u2022 " + path + L" \u2014 ";
    const std::size_t at = summary.find(entry);
    if (at == std::wstring::npos) return {};
    const std::size_t start = at + entry.size();
    return summary.substr(start, summary.find(L'\n', start) - start);
}

// The moved folder, and the victim: a folder of the same shape, whose
// entries have the same names, other bytes and other attributes. A link in
// the place of the moved folder makes every moved name lead into it.
struct Planted {
    const wchar_t* relative;
    std::size_t size;
    DWORD movedAttributes;
    DWORD victimAttributes;
};
// big.bin is the one whose erase is watched: more than one erase block, and a
// size that is not a whole number of clusters, so that writing its slack
// grows it.
const Planted plantedFiles[] = {
    {L"big.bin", MiB + 7, FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN},
    {L"small.txt", 1000, FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM},
    {L"sub\\deep.dat", 5000, FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_READONLY},
};
const wchar_t* const plantedFolders[] = {L"empty", L"sub", L"sub\\emptier"};

void plant(const std::wstring& folder, bool victim) {
    for (const wchar_t* name : plantedFolders) testing_support::makeFolders(folder + L"\\" + name);
    std::uint8_t seed = victim ? 100 : 1;
    for (const Planted& file : plantedFiles) {
        const std::wstring path = folder + L"\\" + file.relative;
        writeFile(path, patternBytes(file.size, seed++));
        SetFileAttributesW(path.c_str(), victim ? file.victimAttributes : file.movedAttributes);
    }
}

// The Move of the planted folder "moved", listed as the host lists it.
const std::vector<HandedOver> plantedMove = {
    {L"moved", true},        {L"moved\\big.bin"},    {L"moved\\small.txt"},          {L"moved\\empty", true},
    {L"moved\\sub", true}, {L"moved\\sub\\deep.dat"}, {L"moved\\sub\\emptier", true},
};

// A file refused as found, for whichever reason its checks give first: its
// name now leads into the Windows folder, it is no longer an entry of the
// folder it was found in, or its identity (which on a volume without a
// serial number holds where it lies) is no longer the one handed over.
constexpr wchar_t anyRefusal[] = L"(any refusal)";
const std::wstring refusals[] = {protectedPlace, linkElsewhere, replaced};

}  // namespace

class SwapTest : public ShippedPluginTest {
protected:
    TempFolder folder;
};

// The moved folder is swapped for a link to the victim at each stage. Only
// what was moved may go, and only what really went is counted: a file whose
// name leads elsewhere by the time it is erased is left and listed (its data
// overwritten when the swap came after its checks); no folder reached
// through the link goes; the victim keeps every byte, name and attribute,
// and even its change times.
TEST_F(SwapTest, AMovedFolderSwappedForALinkAtEachStageLeavesTheOtherFolderAlone) {
    if (!testing_support::canMakeUnixLinks()) GTEST_SKIP() << "needs Wine's unix links to swap a folder for a link";
    struct Case {
        const char* name;
        Route route;
        Stage stage;
        bool victimInWindows;
        // big.bin, small.txt and sub\deep.dat: erased (nullptr) or listed
        // with this reason. A single Put moves big.bin alone.
        const wchar_t* reasons[3];
    } cases[] = {
        {"Move, while asked, in Windows", Route::Move, Stage::Question, true,
         {protectedPlace, protectedPlace, protectedPlace}},
        {"Move, while asked, ordinary", Route::Move, Stage::Question, false, {replaced, replaced, replaced}},
        {"Move, hand-over, in Windows", Route::Move, Stage::HandOver, true,
         {protectedPlace, protectedPlace, protectedPlace}},
        // The names handed over after the swap lead to the other folder's
        // files and folders; the folders met after it tell that the folder
        // above them was replaced, and nothing in them is taken for chosen.
        {"Move, hand-over, ordinary", Route::Move, Stage::HandOver, false, {replaced, replaced, replaced}},
        {"Move, before the end, in Windows", Route::Move, Stage::BeforeTheEnd, true,
         {protectedPlace, protectedPlace, protectedPlace}},
        {"Move, before the end, ordinary", Route::Move, Stage::BeforeTheEnd, false, {replaced, replaced, replaced}},
        {"Move, during the overwrite, in Windows", Route::Move, Stage::DuringOverwrite, true,
         {folderChanged, anyRefusal, protectedPlace}},
        {"Move, during the overwrite, ordinary", Route::Move, Stage::DuringOverwrite, false,
         {folderChanged, anyRefusal, replaced}},
        {"Move, after the overwrite, in Windows", Route::Move, Stage::AfterOverwrite, true,
         {folderChanged, anyRefusal, protectedPlace}},
        {"Move, after the overwrite, ordinary", Route::Move, Stage::AfterOverwrite, false,
         {folderChanged, anyRefusal, replaced}},
        {"Move, folder phase, in Windows", Route::Move, Stage::FolderPhase, true, {nullptr, nullptr, nullptr}},
        {"Move, folder phase, ordinary", Route::Move, Stage::FolderPhase, false, {nullptr, nullptr, nullptr}},
        {"single Put, while asked, in Windows", Route::SinglePut, Stage::Question, true, {protectedPlace}},
        {"single Put, while asked, ordinary", Route::SinglePut, Stage::Question, false, {replaced}},
        {"single Put, during the overwrite, in Windows", Route::SinglePut, Stage::DuringOverwrite, true,
         {folderChanged}},
        {"single Put, during the overwrite, ordinary", Route::SinglePut, Stage::DuringOverwrite, false,
         {folderChanged}},
        {"single Put, after the overwrite, in Windows", Route::SinglePut, Stage::AfterOverwrite, true,
         {folderChanged}},
        {"single Put, after the overwrite, ordinary", Route::SinglePut, Stage::AfterOverwrite, false,
         {folderChanged}},
    };
    for (const Case& c : cases) {
        // The 32-bit suite's emulated machine runs a row many times slower,
        // and there the moment right after an overwrite is too short for
        // another thread's message to meet reliably: the Move's other rows
        // run there, all of them here, and the engine's own tests take that
        // moment through its seam.
        if (sizeof(void*) == 4 && (c.route != Route::Move || c.stage == Stage::AfterOverwrite)) continue;
        SCOPED_TRACE(c.name);
        const std::wstring root = folder / L"c";
        const std::wstring moved = root + L"\\moved";
        const std::wstring away = root + L"\\away";
        const RemovedAtEnd victim{c.victimInWindows ? inWindowsFolder(L"shredmoor-victim") : root + L"\\victim"};
        const RemovedAtEnd rootAtEnd{root};
        plant(moved, false);
        plant(victim.path, true);
        const TreeSnapshot movedBefore = testing_support::snapshotOf(moved);
        const TreeSnapshot victimBefore = testing_support::snapshotOf(victim.path);
        const std::wstring big = moved + L"\\big.bin";

        MessageBoxAnswerer answerer({IDYES});
        std::optional<int> singleResult;
        {
            const std::wstring swapAfter =
                root + L"\\" + (c.stage == Stage::BeforeTheEnd ? plantedMove.back().relative : L"moved\\big.bin");
            FolderSwapper swapper(
                {c.stage, moved, away, victim.path, swapAfter, eraseOf(c.stage, big, plantedFiles[0].size)}, answerer);
            if (c.route == Route::Move) {
                moveListed(plugin, root + L"\\", plantedMove,
                           [&](std::size_t i) { swapper.handedOver(root + L"\\" + plantedMove[i].relative); });
            } else {
                singleResult = plugin.fsPutFileW(big.c_str(), L"\\big.bin", host::copyFlagMove);
            }
            ASSERT_TRUE(swapper.swapped()) << "the stage never came";
            // What was swapped in is exactly as it was.
            EXPECT_TRUE(testing_support::isAsBefore(victim.path, victimBefore));
        }

        // What was moved: each file erased and counted, or there where it
        // really is and listed; what was not moved is as it was.
        ASSERT_FALSE(answerer.seen().empty());
        const std::wstring& shown = answerer.seen().back().text;
        const std::size_t movedFiles = c.route == Route::Move ? std::size(plantedFiles) : 1;
        const TreeSnapshot real = testing_support::snapshotOf(away);
        int erased = 0;
        std::vector<Listed> notErased;
        for (std::size_t i = 0; i < std::size(plantedFiles); ++i) {
            const std::wstring relative = plantedFiles[i].relative;
            SCOPED_TRACE(testing::PrintToString(relative));
            const auto found = real.find(relative);
            if (i >= movedFiles) {
                EXPECT_TRUE(found != real.end() && found->second == movedBefore.at(relative)) << "not moved";
                continue;
            }
            std::wstring reason = c.reasons[i] == nullptr ? L"" : c.reasons[i];
            if (reason.empty()) {
                ++erased;
                EXPECT_TRUE(found == real.end()) << "counted as erased, but still there";
                continue;
            }
            const std::wstring path = moved + L"\\" + relative;
            if (c.reasons[i] == anyRefusal) {
                reason = reasonListed(shown, path);
                EXPECT_TRUE(std::ranges::find(refusals, reason) != std::end(refusals)) << testing::PrintToString(reason);
            }
            notErased.push_back({path, reason});
            ASSERT_TRUE(found != real.end()) << "listed, but gone";
            if (reason == folderChanged) {
                EXPECT_TRUE(found->second.bytes.empty()) << "overwritten and cut where it really is";
            } else {
                EXPECT_EQ(found->second, movedBefore.at(relative)) << "handed back exactly as found";
            }
        }
        // No real folder goes: by the folder phase each is reached through
        // the link.
        for (const wchar_t* name : plantedFolders) {
            EXPECT_TRUE(real.contains(std::wstring(name) + L"\\")) << testing::PrintToString(std::wstring(name));
        }
        if (c.route == Route::Move) {
            ASSERT_EQ(answerer.seen().size(), 2u);
            EXPECT_EQ(shown, summaryOf(erased, notErased));
        } else {
            EXPECT_EQ(singleResult, erased == 1 ? host::FileOk : host::FileWriteError);
            ASSERT_EQ(answerer.seen().size(), erased == 1 ? 1u : 2u);
            if (erased == 0) {
                EXPECT_EQ(shown, summaryOf(erased, notErased));
            }
        }
    }
}

// The moved folder swapped in the middle of the folder phase, between two of
// its many empty folders (at the first pump of the phase after the first of
// them went): those removed before are counted, and none of the other
// folder's entries goes or changes its name, although the folder holding
// the rest is held open from before the swap.
// Under Wine a rename goes by the name recorded at the open, through the
// link by then: each name is looked up by that path before it is renamed.
TEST_F(SwapTest, AMovedFolderSwappedAmidTheFolderPhaseLeavesTheOtherFolderAlone) {
    if (!testing_support::canMakeUnixLinks()) GTEST_SKIP() << "needs Wine's unix links to swap a folder for a link";
    // Enough that the phase lasts several times the 100 ms between two of its
    // pumps; the 32-bit suite runs in an emulated machine, many times slower.
    constexpr int emptyFolders = sizeof(void*) == 8 ? 150 : 40;
    const auto emptyFolder = [](int i) {
        const std::wstring number = std::to_wstring(1000 + i);
        return L"moved\\p\\d" + number.substr(1);
    };
    for (const bool victimInWindows : {true, false}) {
        SCOPED_TRACE(victimInWindows ? "in Windows" : "ordinary");
        const std::wstring root = folder / L"c";
        const RemovedAtEnd victim{victimInWindows ? inWindowsFolder(L"shredmoor-victim") : root + L"\\victim"};
        const RemovedAtEnd rootAtEnd{root};
        std::vector<HandedOver> entries = {{L"moved", true}, {L"moved\\f.txt"}, {L"moved\\p", true}};
        for (int i = 0; i < emptyFolders; ++i) {
            entries.push_back({emptyFolder(i), true});
            testing_support::makeFolders(root + L"\\" + entries.back().relative);
            testing_support::makeFolders(victim.path + entries.back().relative.substr(5));
        }
        writeFile(root + L"\\moved\\f.txt", patternBytes(1000, 1));
        writeFile(victim.path + L"\\f.txt", patternBytes(1000, 2));
        const TreeSnapshot victimBefore = testing_support::snapshotOf(victim.path);
        const std::wstring first = root + L"\\" + emptyFolder(0);
        const std::wstring last = root + L"\\" + emptyFolder(emptyFolders - 1);

        MessageBoxAnswerer answerer({IDYES});
        {
            FolderSwapper swapper({Stage::AmidFolderPhase, root + L"\\moved", root + L"\\away", victim.path, {},
                                   [&] { return !testing_support::exists(first) && testing_support::exists(last); }},
                                  answerer);
            moveListed(plugin, root + L"\\", entries);
            ASSERT_TRUE(swapper.swapped()) << "the phase had no pump amid its folders";
        }

        EXPECT_TRUE(testing_support::isAsBefore(victim.path, victimBefore));
        const std::vector<std::wstring> left = testing_support::listFolder(root + L"\\away\\p");
        const int removed = emptyFolders - static_cast<int>(left.size());
        EXPECT_GT(removed, 0);
        EXPECT_LT(removed, emptyFolders);
        ASSERT_EQ(answerer.seen().size(), 2u);
        EXPECT_EQ(answerer.seen()[1].text, summaryOf(1, {}, removed));
    }
}

namespace {

// What a run showed: the summary (empty when none was shown), and what a
// single Put answered.
struct Outcome {
    std::wstring summary;
    std::optional<int> singleResult;
};

// Moves the entries below base, as a Move listed first or each file by a
// single Put of its own (each its own run), answering Yes.
Outcome erase(const standin::Plugin& plugin, Route route, const std::wstring& base,
              const std::vector<HandedOver>& entries) {
    MessageBoxAnswerer answerer({IDYES, IDYES});
    Outcome outcome;
    if (route == Route::Move) {
        moveListed(plugin, base, entries);
    } else {
        for (const HandedOver& entry : entries) {
            outcome.singleResult = plugin.fsPutFileW((base + entry.relative).c_str(),
                                                     (L"\\" + entry.relative).c_str(), host::copyFlagMove);
        }
    }
    // The question, then the summary when there is one.
    if (answerer.seen().size() >= 2) outcome.summary = answerer.seen().back().text;
    return outcome;
}

std::optional<std::uint64_t> fileIndexOf(const std::wstring& path) {
    const common::UniqueFile file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION facts{};
    if (!file || !GetFileInformationByHandle(file.get(), &facts)) return std::nullopt;
    return (static_cast<std::uint64_t>(facts.nFileIndexHigh) << 32) | facts.nFileIndexLow;
}

}  // namespace

// Unix links to files, which Wine opens as what they lead to, even when asked
// for the link itself: the plugin can reach such a link through no handle,
// so it lists the link as not erased, and neither the link nor what it leads
// to changes. In a Move, one link to a moved file is handed over before that
// file and one after it (the file is erased by then), and one leads to a file
// beside the moved folder; a single Put of a link leaves the file it leads
// to, which was not moved.
TEST_F(SwapTest, LinksToFilesAreListedAndWhatTheyLeadToIsLeft) {
    if (!testing_support::canMakeUnixLinks()) GTEST_SKIP() << "needs Wine's unix links";
    struct Case {
        const char* name;
        Route route;
        std::vector<HandedOver> entries;
        bool movedFileErased;  // moved\a.txt
    } cases[] = {
        // after.lnk's identity, read at the hand-over through the link, is
        // a.txt's, which the run erases first; it is told for a link before
        // that, and listed.
        {"Move", Route::Move,
         {{L"moved", true}, {L"moved\\before.lnk"}, {L"moved\\a.txt"}, {L"moved\\after.lnk"}, {L"moved\\out.lnk"}},
         true},
        {"single Put, a link beside its file", Route::SinglePut, {{L"moved\\before.lnk"}}, false},
        {"single Put, a link out of the folder", Route::SinglePut, {{L"moved\\out.lnk"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring root = folder / L"c";
        const RemovedAtEnd rootAtEnd{root};
        const std::wstring moved = root + L"\\moved";
        writeFile(moved + L"\\a.txt", patternBytes(2000, 1));
        SetFileAttributesW((moved + L"\\a.txt").c_str(), FILE_ATTRIBUTE_READONLY);
        writeFile(root + L"\\outside\\b.txt", patternBytes(3000, 2));
        SetFileAttributesW((root + L"\\outside\\b.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
        const UnixLink before(moved + L"\\before.lnk", moved + L"\\a.txt");
        const UnixLink after(moved + L"\\after.lnk", moved + L"\\a.txt");
        const UnixLink out(moved + L"\\out.lnk", root + L"\\outside\\b.txt");
        ASSERT_TRUE(before.made() && after.made() && out.made());
        const TreeSnapshot outsideBefore = testing_support::snapshotOf(root + L"\\outside");
        const TreeSnapshot movedBefore = testing_support::snapshotOf(moved);

        const Outcome outcome = erase(plugin, c.route, root + L"\\", c.entries);

        std::vector<Listed> links;
        for (const HandedOver& entry : c.entries) {
            if (entry.relative.ends_with(L".lnk")) links.push_back({root + L"\\" + entry.relative, linkElsewhere});
        }
        EXPECT_EQ(outcome.summary, summaryOf(c.movedFileErased ? 1 : 0, links));
        if (c.route == Route::SinglePut) {
            EXPECT_EQ(outcome.singleResult, host::FileWriteError);
        }
        EXPECT_TRUE(testing_support::isAsBefore(root + L"\\outside", outsideBefore));
        if (c.movedFileErased) {
            EXPECT_FALSE(testing_support::exists(moved + L"\\a.txt"));
        } else {
            EXPECT_TRUE(testing_support::isAsBefore(moved, movedBefore));
        }
        for (const wchar_t* name : {L"before.lnk", L"after.lnk", L"out.lnk"}) {
            EXPECT_TRUE(testing_support::isUnixLink(moved + L"\\" + name)) << testing::PrintToString(std::wstring(name));
        }
    }
}

// The same for a link to a file on another file system, mounted inside the
// drive: the file it leads to is neither overwritten nor removed.
// Whether a name is a link is asked before its identity, which the file
// system it leads to would read otherwise than the hand-over did.
TEST_F(SwapTest, ALinkToAFileOnAnotherFileSystemIsListedAndWhatItLeadsToIsLeft) {
    if (!testing_support::canMakeUnixLinks()) GTEST_SKIP() << "needs Wine's unix links";
    const std::wstring mounted = folder / L"mnt";
    testing_support::makeFolders(mounted);
    const UnixMount mount(mounted);
    if (!mount.made()) GTEST_SKIP() << mount.failure();
    writeFile(mounted + L"\\c.txt", patternBytes(4000, 3));
    SetFileAttributesW((mounted + L"\\c.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    const TreeSnapshot mountedBefore = testing_support::snapshotOf(mounted);
    const std::wstring moved = folder / L"moved";
    for (const Route route : {Route::Move, Route::SinglePut}) {
        SCOPED_TRACE(route == Route::Move ? "Move" : "single Put");
        writeFile(moved + L"\\x.txt", patternBytes(1000, 4));
        const UnixLink link(moved + L"\\fs.lnk", mounted + L"\\c.txt");
        ASSERT_TRUE(link.made());

        const Outcome outcome =
            route == Route::Move
                ? erase(plugin, route, folder.path(), {{L"moved", true}, {L"moved\\fs.lnk"}, {L"moved\\x.txt"}})
                : erase(plugin, route, folder.path(), {{L"moved\\fs.lnk"}});

        EXPECT_EQ(outcome.summary, summaryOf(route == Route::Move ? 1 : 0, {{moved + L"\\fs.lnk", linkElsewhere}}));
        EXPECT_TRUE(testing_support::isAsBefore(mounted, mountedBefore));
        EXPECT_EQ(testing_support::exists(moved + L"\\x.txt"), route == Route::SinglePut);
    }
    testing_support::removeTree(moved);
}

// Two file systems mounted in the folder (m1, m2), each holding moved\f.bin:
// the moved file on the first, a file of the same number and other bytes on
// the second. skip says why that cannot be made here. Unmounted and removed
// when the record goes.
struct SameNumberOnTwoMounts {
    std::wstring first;
    std::wstring second;
    std::wstring file;   // first's
    std::wstring other;  // second's
    std::optional<UnixMount> firstMount;
    std::optional<UnixMount> secondMount;
    std::string skip;

    SameNumberOnTwoMounts(const std::wstring& folder, std::size_t fileSize, std::size_t otherSize)
        : first(folder + L"\\m1"), second(folder + L"\\m2"), file(first + L"\\moved\\f.bin"),
          other(second + L"\\moved\\f.bin") {
        testing_support::makeFolders(first);
        testing_support::makeFolders(second);
        firstMount.emplace(first);
        secondMount.emplace(second);
        if (!firstMount->made()) {
            skip = firstMount->failure();
            return;
        }
        EXPECT_TRUE(secondMount->made()) << secondMount->failure();
        writeFile(file, patternBytes(fileSize, 1));
        writeFile(other, patternBytes(otherSize, 2));
        const std::optional<std::uint64_t> number = fileIndexOf(file);
        if (!secondMount->made() || !number || number != fileIndexOf(other)) {
            skip = "the two mounts numbered their files apart here";
        }
    }
    ~SameNumberOnTwoMounts() {
        secondMount.reset();
        firstMount.reset();
        testing_support::removeTree(first);
        testing_support::removeTree(second);
    }
    SameNumberOnTwoMounts(const SameNumberOnTwoMounts&) = delete;
    SameNumberOnTwoMounts& operator=(const SameNumberOnTwoMounts&) = delete;
};

// Two file systems mounted inside one drive number their files alike, and
// Wine gives neither a serial number: a file on one is told from the file of
// the same number on the other only by where it lies. Swapped in under a
// moved name (the moved folder replaced by a link to the other's folder)
// while asked, or during the moved file's overwrite, the other's file is
// left as it was.
TEST_F(SwapTest, AFileOnAnotherMountWithTheNumberOfAMovedFileIsLeft) {
    if (!testing_support::canMakeUnixLinks()) GTEST_SKIP() << "needs Wine's unix links";
    struct Case {
        const char* name;
        Stage stage;
        const wchar_t* reason;
    } cases[] = {
        {"while asked", Stage::Question, replaced},
        {"during the overwrite", Stage::DuringOverwrite, folderChanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t size = MiB + 7;
        const SameNumberOnTwoMounts mounts(folder.path(), size, size);
        if (!mounts.skip.empty()) GTEST_SKIP() << mounts.skip;
        const std::wstring& first = mounts.first;
        const std::wstring& second = mounts.second;
        const std::wstring& file = mounts.file;
        const TreeSnapshot secondBefore = testing_support::snapshotOf(second);
        const TreeSnapshot movedBefore = testing_support::snapshotOf(first + L"\\moved");

        MessageBoxAnswerer answerer({IDYES});
        {
            FolderSwapper swapper({c.stage, first + L"\\moved", first + L"\\away", second + L"\\moved", {},
                                   eraseOf(c.stage, file, size)},
                                  answerer);
            moveListed(plugin, first + L"\\", {{L"moved", true}, {L"moved\\f.bin"}});
            ASSERT_TRUE(swapper.swapped()) << "the stage never came";
        }

        ASSERT_EQ(answerer.seen().size(), 2u);
        EXPECT_EQ(answerer.seen()[1].text, summaryOf(0, {{file, c.reason}}));
        EXPECT_TRUE(testing_support::isAsBefore(second, secondBefore));
        const TreeSnapshot real = testing_support::snapshotOf(first + L"\\away");
        if (c.reason == folderChanged) {
            ASSERT_TRUE(real.contains(L"f.bin"));
            EXPECT_TRUE(real.at(L"f.bin").bytes.empty()) << "overwritten and cut where it really is";
        } else {
            EXPECT_EQ(real, movedBefore);
        }
    }
}

// Two files of one number on two mounts, moved together, are two files: both
// are erased and counted, neither is taken for the other and skipped. (The
// mount points themselves cannot be removed, and are not counted.)
TEST_F(SwapTest, TwoFilesOfOneNumberOnTwoMountsAreBothErased) {
    const std::wstring moved = folder / L"moved";
    testing_support::makeFolders(moved + L"\\m1");
    testing_support::makeFolders(moved + L"\\m2");
    const UnixMount first(moved + L"\\m1");
    if (!first.made()) GTEST_SKIP() << first.failure();
    const UnixMount second(moved + L"\\m2");
    ASSERT_TRUE(second.made()) << second.failure();
    writeFile(moved + L"\\m1\\f.bin", patternBytes(5000, 1));
    writeFile(moved + L"\\m2\\f.bin", patternBytes(5000, 2));
    const std::optional<std::uint64_t> number = fileIndexOf(moved + L"\\m1\\f.bin");
    if (!number || number != fileIndexOf(moved + L"\\m2\\f.bin")) {
        GTEST_SKIP() << "the two mounts numbered their files apart here";
    }

    const Outcome outcome = erase(plugin, Route::Move, folder.path(),
                                  {{L"moved", true},
                                   {L"moved\\m1", true},
                                   {L"moved\\m1\\f.bin"},
                                   {L"moved\\m2", true},
                                   {L"moved\\m2\\f.bin"}});

    EXPECT_EQ(outcome.summary, summaryOf(2, {}));
    EXPECT_TRUE(testing_support::listFolder(moved + L"\\m1").empty());
    EXPECT_TRUE(testing_support::listFolder(moved + L"\\m2").empty());
}

namespace {

// Under Wine a handle reopened from another goes by the name the first was
// opened by, not by the object it holds. Another program timed by inotify
// swaps the moved folder for a link to a folder on another mount, whose file
// of the same name has the same number, right after the plugin opened the
// moved file for its checks: the reopens that follow (to clear its
// attributes, to write it) reach the other file. Each is shown to be the
// file checked before anything goes through it: the other file keeps its
// bytes, size and attributes, the chosen one is left as it was, and nothing
// is claimed for it.
TEST_F(SwapTest, AReopenThatReachesAFileOnAnotherMountChangesNothing) {
    if (!testing_support::canMakeUnixLinks()) GTEST_SKIP() << "needs Wine's unix links";
    struct Case {
        const char* name;
        DWORD attributes;
    } cases[] = {
        {"the writer's reopen", FILE_ATTRIBUTE_ARCHIVE},
        {"the attribute writer's reopen", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SameNumberOnTwoMounts mounts(folder.path(), 20000, 30000);
        if (!mounts.skip.empty()) GTEST_SKIP() << mounts.skip;
        const std::wstring& first = mounts.first;
        const std::wstring& second = mounts.second;
        const std::wstring& file = mounts.file;
        SetFileAttributesW(file.c_str(), c.attributes);
        SetFileAttributesW(mounts.other.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
        const TreeSnapshot secondBefore = testing_support::snapshotOf(second);
        const TreeSnapshot movedBefore = testing_support::snapshotOf(first + L"\\moved");

        MessageBoxAnswerer answerer({IDYES});
        {
            // Opened once as it is handed over, once for its checks.
            testing_support::SwapAtOpen swap(file, 2, first + L"\\moved", first + L"\\away", second + L"\\moved");
            ASSERT_TRUE(swap.started());
            moveListed(plugin, first + L"\\", {{L"moved", true}, {L"moved\\f.bin"}});
            ASSERT_TRUE(swap.swapped()) << "the file was not opened twice";
        }

        // The swap comes as the checks begin: the checks that read where the
        // file lies after it see a link; otherwise the reopen tells.
        ASSERT_EQ(answerer.seen().size(), 2u);
        const std::wstring summary = answerer.seen()[1].text;
        EXPECT_TRUE(summary == summaryOf(0, {{file, replaced}}) || summary == summaryOf(0, {{file, linkElsewhere}}))
            << testing::PrintToString(summary);
        EXPECT_TRUE(testing_support::isAsBefore(second, secondBefore));
        EXPECT_EQ(testing_support::snapshotOf(first + L"\\away"), movedBefore);
    }
}

}  // namespace
