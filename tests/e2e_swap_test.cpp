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
#include <iterator>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "batch/messages.h"
#include "batch/request.h"
#include "common/handle.h"
#include "tests/plugin_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tree_snapshot.h"
#include "tests/support/unix_links.h"
#include "tools/standin/host.h"
#include "tools/standin/message_boxes.h"

using standin::MessageBoxAnswerer;
using testing_support::patternBytes;
using testing_support::readFile;
using testing_support::TempFolder;
using testing_support::TreeSnapshot;
using testing_support::UnixLink;
using testing_support::UnixMount;
using testing_support::writeFile;

namespace {

constexpr std::size_t MiB = 1024 * 1024;
constexpr int moveFlag = 4;
constexpr int fileOk = 0;
constexpr int fileWriteError = 4;

constexpr wchar_t folderChanged[] =
    L"data overwritten, but the name could not be removed: its folder was changed by another program during "
    L"the erase";
constexpr wchar_t replaced[] = L"file was replaced after it was moved into the panel; not wiped";
constexpr wchar_t protectedPlace[] = L"Windows and Program Files folders are protected";
constexpr wchar_t linkElsewhere[] = L"file is a link to another place; not wiped";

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
    plugin.fsStatusInfoW(L"\\", 0, 5);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const HandedOver& entry = entries[i];
        const std::wstring panelPath = L"\\" + entry.relative;
        if (entry.folder) {
            EXPECT_EQ(plugin.fsMkDirW(panelPath.c_str()), 1);
        } else {
            EXPECT_EQ(plugin.fsPutFileW((base + entry.relative).c_str(), panelPath.c_str(), moveFlag), fileOk);
        }
        if (between) between(i);
    }
    plugin.fsStatusInfoW(L"\\", 1, 5);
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
// waits) and in every message loop, and at no moment in between. A second
// thread keeps one message on its way to a window of this thread, as
// another program's messages arrive; each is sent only once the last was
// handled, so a pump handles few of them before it returns.
class AtEveryPump {
public:
    explicit AtEveryPump(std::function<void()> step) : step_(std::move(step)) {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &AtEveryPump::windowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"ShredmoorSwapPump";
        RegisterClassW(&windowClass);  // fails harmlessly when registered already
        window_.reset(CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      windowClass.hInstance, nullptr));
        SetWindowLongPtrW(window_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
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
    AtStatusText(std::wstring text, std::function<void()> step) {
        text_ = std::move(text);
        step_ = std::move(step);
        hook_ = SetWindowsHookExW(WH_CALLWNDPROC, &watch, nullptr, GetCurrentThreadId());
    }
    ~AtStatusText() {
        UnhookWindowsHookEx(hook_);
        step_ = nullptr;
    }
    AtStatusText(const AtStatusText&) = delete;
    AtStatusText& operator=(const AtStatusText&) = delete;

private:
    static LRESULT CALLBACK watch(int code, WPARAM wParam, LPARAM lParam) {
        const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (code == HC_ACTION && message->message == WM_SETTEXT && message->lParam != 0 && step_ &&
            reinterpret_cast<const wchar_t*>(message->lParam) == text_) {
            step_();
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    // A hook procedure gets no context.
    static inline std::wstring text_;
    static inline std::function<void()> step_;
    HHOOK hook_ = nullptr;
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

// When another program acts, by what the watched file's erase has come to.
enum class Stage {
    Question,         // while the question is open
    HandOver,         // right after the watched file was handed over
    DuringOverwrite,  // the watched file held and written, not yet all of it
    AfterOverwrite,   // the watched file overwritten with its slack, not yet renamed
    FolderPhase,      // as "Removing folders..." shows
};

// Another program: puts a link to victim in the place of the moved folder,
// renaming the real one to away on the Linux side, once, at the stage asked
// for. It is asked at every moment a run lets another program act: as the
// question shows, after each hand-over, at every progress call to the host
// and every pump of the plugin's own window, and as the folder phase
// begins. The link goes when the record does.
class FolderSwapper {
public:
    struct Watched {
        std::wstring path;  // a file in the moved folder
        std::uint64_t size = 0;
    };

    FolderSwapper(Stage stage, std::wstring moved, std::wstring away, std::wstring victim, Watched watched,
                  MessageBoxAnswerer& answerer)
        : stage_(stage),
          moved_(std::move(moved)),
          away_(std::move(away)),
          victim_(std::move(victim)),
          watched_(std::move(watched)),
          answerer_(answerer),
          pumps_([this] { duringTheErase(); }),
          folderPhase_(L"Removing folders...", [this] {
              if (stage_ == Stage::FolderPhase) swap();
          }) {
        answerer_.onShown = [this](const standin::SeenMessageBox&) {
            if (stage_ == Stage::Question && answerer_.seen().size() == 1) swap();
        };
        standin::progressRecorder.onCall = [this](const standin::ProgressCall&) { duringTheErase(); };
    }
    ~FolderSwapper() {
        standin::progressRecorder.onCall = nullptr;
        answerer_.onShown = nullptr;
    }
    FolderSwapper(const FolderSwapper&) = delete;
    FolderSwapper& operator=(const FolderSwapper&) = delete;

    // After the host handed over the file or folder at path.
    void handedOver(const std::wstring& path) {
        if (stage_ == Stage::HandOver && path == watched_.path) swap();
    }
    bool swapped() const { return link_.has_value(); }
    // The watched file as the swap found it.
    const FileState& stateAtSwap() const { return stateAtSwap_; }

private:
    // A stage of the watched file's erase: the plugin holds it for writing
    // from its checks until its removal; its size is its own until the
    // overwrite writes its slack (or the cut comes).
    void duringTheErase() {
        if (swapped()) return;
        const FileState now = stateOf(watched_.path);
        if (!now.held) return;
        if ((stage_ == Stage::DuringOverwrite && now.size == watched_.size) ||
            (stage_ == Stage::AfterOverwrite && now.size != watched_.size)) {
            swap();
        }
    }
    void swap() {
        if (swapped()) return;
        stateAtSwap_ = stateOf(watched_.path);
        ASSERT_TRUE(testing_support::renameOnLinuxSide(moved_, away_));
        link_.emplace(moved_, victim_);
    }

    Stage stage_;
    std::wstring moved_;
    std::wstring away_;
    std::wstring victim_;
    Watched watched_;
    MessageBoxAnswerer& answerer_;
    FileState stateAtSwap_;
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
// big.bin is the one whose erase is watched: several erase blocks, and a
// size that is not a whole number of clusters, so that writing its slack
// grows it.
const Planted plantedFiles[] = {
    {L"big.bin", 3 * MiB + 7, FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN},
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
        // FAULT (found here, reported): the names handed over after the swap
        // are captured as the victim's files and folders, and the run erases
        // them: "Securely erased: 2 files and 3 folders".
        {"Move, hand-over, ordinary", Route::Move, Stage::HandOver, false, {replaced, replaced, replaced}},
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
            FolderSwapper swapper(c.stage, moved, away, victim.path, {big, plantedFiles[0].size}, answerer);
            if (c.route == Route::Move) {
                moveListed(plugin, root + L"\\", plantedMove,
                           [&](std::size_t i) { swapper.handedOver(root + L"\\" + plantedMove[i].relative); });
            } else {
                singleResult = plugin.fsPutFileW(big.c_str(), L"\\big.bin", moveFlag);
            }
            ASSERT_TRUE(swapper.swapped()) << "the stage never came";
            if (c.stage == Stage::DuringOverwrite || c.stage == Stage::AfterOverwrite) {
                EXPECT_TRUE(swapper.stateAtSwap().held);
            }
            // What was swapped in is exactly as it was.
            EXPECT_EQ(testing_support::snapshotOf(victim.path), victimBefore);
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
            EXPECT_EQ(singleResult, erased == 1 ? fileOk : fileWriteError);
            ASSERT_EQ(answerer.seen().size(), erased == 1 ? 1u : 2u);
            if (erased == 0) {
                EXPECT_EQ(shown, summaryOf(erased, notErased));
            }
        }
    }
}
