// The panel query decides which files get erased: a misread answer or list
// line would erase something the user did not choose, so every answer the
// host can give (broken ones included) is played through a fake main window.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/handle.h"
#include "common/texts.h"
#include "script/host_query.h"
#include "tests/support/message_window.h"
#include "tests/support/temp_folder.h"
#include "tools/standin/fake_commander.h"
#include "tools/standin/message_boxes.h"

using script::SelectionRead;
using standin::FakeCommander;
using standin::FakeReply;
using testing_support::TempFolder;

namespace {

const bool childServed = (standin::serveFakeCommanderIfAsked(), true);

std::wstring withoutTrailingBackslash(std::wstring path) {
    while (!path.empty() && path.back() == L'\\') path.pop_back();
    return path;
}

FakeReply bytesReply(std::vector<std::uint8_t> bytes, ULONG_PTR tag = 0x5752) {
    FakeReply reply;
    reply.tag = tag;
    reply.bytes = std::move(bytes);
    return reply;
}

std::vector<std::uint8_t> concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST(FindHostWindowTest, TakesTheMainWindowOfThisProcessOnly) {
    ASSERT_TRUE(childServed);
    {
        standin::ForeignFakeCommander foreign;
        ASSERT_TRUE(foreign.started());
        // The foreign window really is visible from here, so the search must
        // pass over it on purpose.
        const HWND other = FindWindowW(L"TTOTAL_CMD", nullptr);
        ASSERT_NE(other, nullptr);
        DWORD otherProcess = 0;
        GetWindowThreadProcessId(other, &otherProcess);
        EXPECT_EQ(otherProcess, foreign.processId());

        EXPECT_EQ(script::findHostWindow(), nullptr);

        FakeCommander own;
        EXPECT_EQ(script::findHostWindow(), own.window());
    }
    EXPECT_EQ(script::findHostWindow(), nullptr);
}

TEST(QueryHostTest, ReadsTheAnswerAsTheHostSentIt) {
    struct Case {
        const char* title;
        FakeReply reply;
        std::wstring expected;
    } cases[] = {
        {"text with terminator", standin::textReply(L"C:\\Data"), L"C:\\Data"},
        {"no terminator", bytesReply(standin::utf16Bytes(L"C:\\Data")), L"C:\\Data"},
        {"odd byte count", bytesReply(concat(standin::utf16Bytes(L"ab"), {0x63})), L"ab"},
        {"trailing zeros dropped, inner kept", bytesReply(standin::utf16Bytes(std::wstring(L"a\0b\0\0\0", 6))),
         std::wstring(L"a\0b", 3)},
        {"only zeros", bytesReply(standin::utf16Bytes(std::wstring(L"\0\0", 2))), L""},
        {"wrong tag", bytesReply(standin::utf16Bytes(L"C:\\Data"), 0x5751), L""},
        {"request tag echoed", bytesReply(standin::utf16Bytes(L"C:\\Data"), 0x5747), L""},
        {"no reply", standin::noReply(), L""},
        {"empty reply", bytesReply({}), L""},
    };
    FakeCommander host;
    for (Case& c : cases) {
        SCOPED_TRACE(c.title);
        // A stale answer must not survive into a request that gets none.
        host.answers.replies["SN"] = standin::textReply(L"stale");
        ASSERT_EQ(script::queryHost(host.window(), "SN"), L"stale");
        host.answers.replies["SP"] = c.reply;
        host.log.requests.clear();
        EXPECT_EQ(script::queryHost(host.window(), "SP"), c.expected);
        EXPECT_EQ(host.log.requests, std::vector<std::string>{"SP"});
        EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, script::replyWindowClass, nullptr), nullptr)
            << "the reply window outlived its request";
    }
}

TEST(QueryHostTest, AbsentReplyDataIsIgnored) {
    FakeCommander host;
    FakeReply reply = standin::textReply(L"C:\\Data");
    reply.absentData = true;
    host.answers.replies["SP"] = reply;
    EXPECT_EQ(script::queryHost(host.window(), "SP"), L"");
}

namespace {

// Runs the routine on a thread of its own, delivering what it sends to this
// thread's windows by pumping messages until that thread is done.
void runOnAnotherThread(LPTHREAD_START_ROUTINE routine, void* param) {
    HANDLE thread = CreateThread(nullptr, 0, routine, param, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    while (MsgWaitForMultipleObjects(1, &thread, FALSE, 5000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }
    CloseHandle(thread);
}

// Sends an answer to the reply window from a thread of its own.
void answerFromAnotherThread(HWND replyWindow, HWND claimedSender, const std::vector<std::uint8_t>& bytes) {
    struct Sender {
        HWND target;
        HWND claimed;
        const std::vector<std::uint8_t>* bytes;
        static DWORD WINAPI run(void* param) {
            const auto& sender = *static_cast<Sender*>(param);
            COPYDATASTRUCT data{0x5752, static_cast<DWORD>(sender.bytes->size()),
                                const_cast<std::uint8_t*>(sender.bytes->data())};
            SendMessageW(sender.target, WM_COPYDATA, reinterpret_cast<WPARAM>(sender.claimed),
                         reinterpret_cast<LPARAM>(&data));
            return 0;
        }
    } sender{replyWindow, claimedSender, &bytes};
    runOnAnotherThread(&Sender::run, &sender);
}

// A host window on this thread that answers each request as the case says:
// from this thread or another one, naming some window as the sender, and
// then, when asked, a second answer from another thread naming the host.
struct AnswerPlan {
    bool fromAnotherThread = false;
    HWND claimedSender = nullptr;
    HWND forgedAfterwardsAs = nullptr;
    HWND answerTo = nullptr;  // null: the reply window the request named
};
AnswerPlan answerPlan;

LRESULT CALLBACK plannedHostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_COPYDATA) return DefWindowProcW(window, message, wParam, lParam);
    const auto replyWindow = answerPlan.answerTo != nullptr ? answerPlan.answerTo : reinterpret_cast<HWND>(wParam);
    const std::vector<std::uint8_t> bytes = standin::utf16Bytes(L"C:\\Data");
    if (answerPlan.fromAnotherThread) {
        answerFromAnotherThread(replyWindow, answerPlan.claimedSender, bytes);
    } else {
        COPYDATASTRUCT data{0x5752, static_cast<DWORD>(bytes.size()), const_cast<std::uint8_t*>(bytes.data())};
        SendMessageW(replyWindow, WM_COPYDATA, reinterpret_cast<WPARAM>(answerPlan.claimedSender),
                     reinterpret_cast<LPARAM>(&data));
    }
    if (answerPlan.forgedAfterwardsAs != nullptr) {
        answerFromAnotherThread(replyWindow, answerPlan.forgedAfterwardsAs, standin::utf16Bytes(L"C:\\Elsewhere"));
    }
    return TRUE;
}

}  // namespace

// Any program can find the reply window and send it WM_COPYDATA. An answer
// counts only while a request is out and unanswered, only at the reply
// window that request made, and only when it comes on this thread (the host
// answers from its window procedure) or names the window that was asked as
// its sender.
TEST(QueryHostTest, TakesOnlyTheAskedHostsAnswer) {
    const common::UniqueWindow host = testing_support::messageWindow(L"ShredmoorPlannedHost", &plannedHostProc);
    const common::UniqueWindow stranger = testing_support::messageWindow(L"ShredmoorStranger", &DefWindowProcW);
    // A reply window that no request made, as another program could make one.
    const common::UniqueWindow strayReply(CreateWindowExW(0, script::replyWindowClass, L"", 0, 0, 0, 0, 0,
                                                          HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr));
    ASSERT_TRUE(host);
    ASSERT_TRUE(stranger);
    ASSERT_TRUE(strayReply);
    struct Case {
        const char* what;
        bool fromAnotherThread;
        HWND claimedSender;
        HWND forgedAfterwardsAs;
        const wchar_t* expected;
        HWND answerTo = nullptr;
    } cases[] = {
        {"this thread, naming the host", false, host.get(), nullptr, L"C:\\Data"},
        {"this thread, naming nobody", false, nullptr, nullptr, L"C:\\Data"},
        {"another thread, naming the host", true, host.get(), nullptr, L"C:\\Data"},
        {"another thread, naming nobody", true, nullptr, nullptr, L""},
        {"another thread, naming another window", true, stranger.get(), nullptr, L""},
        // The first answer to a request is the host's; a second one, even
        // naming the host, must not replace it.
        {"the host's answer, then one forged from another thread", false, host.get(), host.get(), L"C:\\Data"},
        {"this thread, naming the host, to a reply window no request made", false, host.get(), nullptr, L"",
         strayReply.get()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answerPlan = {c.fromAnotherThread, c.claimedSender, c.forgedAfterwardsAs, c.answerTo};
        EXPECT_EQ(script::queryHost(host.get(), "SP"), c.expected);
    }
    answerPlan = {};
}

namespace {

std::wstring answerInsideSentMessage;

LRESULT CALLBACK queryingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_APP) return DefWindowProcW(window, message, wParam, lParam);
    answerInsideSentMessage = script::queryHost(reinterpret_cast<HWND>(wParam), "SP");
    return 0;
}

}  // namespace

// A script may run inside a message that another thread sent to this one;
// the system then reports even the host's own answer, sent on this thread,
// as coming from another thread. It names the host, so it still counts.
TEST(QueryHostTest, AnswersAreTakenWhenTheScriptRunsInsideAMessageFromAnotherThread) {
    FakeCommander host;
    host.answers.replies["SP"] = standin::textReply(L"C:\\Data");
    const common::UniqueWindow script = testing_support::messageWindow(L"ShredmoorQueryingScript", &queryingProc);
    ASSERT_TRUE(script);
    struct Starter {
        HWND script;
        HWND host;
        static DWORD WINAPI run(void* param) {
            const auto& starter = *static_cast<Starter*>(param);
            SendMessageW(starter.script, WM_APP, reinterpret_cast<WPARAM>(starter.host), 0);
            return 0;
        }
    } starter{script.get(), host.window()};
    answerInsideSentMessage = L"unanswered";
    runOnAnotherThread(&Starter::run, &starter);
    EXPECT_EQ(answerInsideSentMessage, L"C:\\Data");
}

TEST(ListTextTest, NamesAndFoldersAreCutAndCompleted) {
    EXPECT_EQ(script::listItemName(L"a.txt\t12\t2024-01-01 10:00"), L"a.txt");
    EXPECT_EQ(script::listItemName(L"a.txt"), L"a.txt");
    EXPECT_EQ(script::listItemName(L"\tsize"), L"");
    EXPECT_EQ(script::withTrailingBackslash(L"C:\\Data"), L"C:\\Data\\");
    EXPECT_EQ(script::withTrailingBackslash(L"C:\\"), L"C:\\");
    EXPECT_EQ(script::bracketInner(L"[x]"), L"x");
    EXPECT_EQ(script::bracketInner(L"[]"), L"");
    EXPECT_EQ(script::bracketInner(L"[x"), L"");
    EXPECT_EQ(script::bracketInner(L"x]"), L"");
}

namespace {

// The cases below name only the fields they set; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

enum class FolderAnswer { None, Empty, Plain, WithBackslash, Missing, AFile };

struct SelectionCase {
    const char* title;
    FolderAnswer folder = FolderAnswer::Plain;
    LRESULT activePanel = 1;
    std::vector<std::wstring> lines;    // of the active panel
    std::vector<int> selected;          // indexes into lines
    std::optional<LRESULT> selectedCount;
    bool noListBox = false;
    std::optional<std::wstring> cursor;  // the "SN" answer; none = no reply
    SelectionRead expected = SelectionRead::Found;
    std::vector<std::wstring> names;     // when expected is 0
    std::wstring message;                // the one error shown, or none; "<folder>" replaced
};

}  // namespace

class ReadPanelSelectionTest : public testing::Test {
protected:
    void SetUp() override {
        testing_support::writeFile(temp / L"a.txt", testing_support::patternBytes(10, 1));
        testing_support::writeFile(temp / L"b.txt", testing_support::patternBytes(10, 2));
        testing_support::writeFile(temp / L"[x]", testing_support::patternBytes(10, 3));
        testing_support::writeFile(temp / L"dir\\inner.txt", testing_support::patternBytes(10, 4));
    }

    std::wstring folderText(FolderAnswer answer) const {
        switch (answer) {
        case FolderAnswer::Plain: return withoutTrailingBackslash(temp.path());
        case FolderAnswer::WithBackslash: return temp.path();
        case FolderAnswer::Missing: return temp / L"archive.zip\\inside";
        case FolderAnswer::AFile: return temp / L"a.txt";
        default: return L"";
        }
    }

    TempFolder temp;
};

TEST_F(ReadPanelSelectionTest, ReadsFolderAndNamesOrRefusesWithTheReason) {
    using enum SelectionRead;
    const std::wstring notFoundPrefix = L"Shredmoor could not find the selected item\n";
    const SelectionCase cases[] = {
        {.title = "folder unanswered", .folder = FolderAnswer::None, .cursor = L"a.txt", .expected = Refused,
         .message = common::texts::noFolderText},
        {.title = "folder empty", .folder = FolderAnswer::Empty, .cursor = L"a.txt", .expected = Refused,
         .message = common::texts::noFolderText},
        {.title = "archive or plugin path", .folder = FolderAnswer::Missing, .cursor = L"a.txt", .expected = Refused,
         .message = common::texts::notRegularFolderText},
        {.title = "folder is a file", .folder = FolderAnswer::AFile, .cursor = L"b.txt", .expected = Refused,
         .message = common::texts::notRegularFolderText},
        {.title = "cursor item, folder without backslash", .cursor = L"a.txt", .names = {L"a.txt"}},
        {.title = "cursor item, folder with backslash", .folder = FolderAnswer::WithBackslash, .cursor = L"a.txt",
         .names = {L"a.txt"}},
        {.title = "cursor on a folder", .cursor = L"dir", .names = {L"dir"}},
        {.title = "cursor on parent", .cursor = L"..", .expected = NothingSelected},
        {.title = "cursor unanswered", .expected = NothingSelected},
        {.title = "negative count reads the cursor", .lines = {L"a.txt"}, .selected = {0}, .selectedCount = -1,
         .cursor = L"b.txt", .names = {L"b.txt"}},
        {.title = "columns cut at the first tab",
         .lines = {L"..", L"a.txt\t10\t01.02.2024 10:00", L"dir\t<DIR>\t01.02.2024", L"b.txt\t10\t01.02.2024"},
         .selected = {3, 1}, .cursor = L"dir", .names = {L"a.txt", L"b.txt"}},
        {.title = "right panel", .activePanel = 2, .lines = {L"b.txt", L"a.txt"}, .selected = {1},
         .names = {L"a.txt"}},
        {.title = "any value but 1 is the right panel", .activePanel = 0, .lines = {L"b.txt", L"a.txt"},
         .selected = {1}, .names = {L"a.txt"}},
        {.title = "bracketed folder and bracketed file", .lines = {L"[dir]", L"[x]\t10"}, .selected = {0, 1},
         .names = {L"dir", L"[x]"}},
        {.title = "count above the readable items", .lines = {L"a.txt", L"b.txt", L"dir"}, .selected = {0, 1},
         .selectedCount = 3, .expected = Refused, .message = common::texts::unreadableSelectionText},
        {.title = "count below the selected items", .lines = {L"a.txt", L"b.txt"}, .selected = {0, 1},
         .selectedCount = 1, .expected = Refused, .message = common::texts::unreadableSelectionText},
        {.title = "parent line selected", .lines = {L"..", L"a.txt"}, .selected = {0, 1}, .expected = Refused,
         .message = common::texts::unreadableSelectionText},
        {.title = "empty name before a tab", .lines = {L"\t10", L"a.txt"}, .selected = {0, 1}, .expected = Refused,
         .message = common::texts::unreadableSelectionText},
        {.title = "no list box", .lines = {L"a.txt"}, .selected = {0}, .noListBox = true, .expected = Refused,
         .message = common::texts::unreadableSelectionText},
        {.title = "second name missing", .lines = {L"a.txt", L"gone.txt", L"also-gone"}, .selected = {0, 1, 2},
         .expected = Refused, .message = notFoundPrefix + L"<folder>gone.txt\n\nNothing was erased."},
        {.title = "bracketed name missing also inside", .lines = {L"[gone]"}, .selected = {0}, .expected = Refused,
         .message = notFoundPrefix + L"<folder>[gone]\n\nNothing was erased."},
        {.title = "cursor name missing", .cursor = L"gone.txt", .expected = Refused,
         .message = notFoundPrefix + L"<folder>gone.txt\n\nNothing was erased."},
    };
    const std::vector<std::wstring> before = testing_support::listFolder(temp.path());
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.title);
        FakeCommander host;
        if (c.folder != FolderAnswer::None) host.answers.replies["SP"] = standin::textReply(folderText(c.folder));
        if (c.cursor) host.answers.replies["SN"] = standin::textReply(*c.cursor);
        host.answers.activePanel = c.activePanel;
        const auto active = c.activePanel == 1 ? standin::LeftPanel : standin::RightPanel;
        const auto other = c.activePanel == 1 ? standin::RightPanel : standin::LeftPanel;
        host.setPanel(active, c.lines, c.selected);
        // The inactive panel holds a selection of its own that must not leak in.
        host.setPanel(other, {L"b.txt", L"[x]"}, {0, 1});
        if (c.selectedCount) host.answers.selectedCount[active] = c.selectedCount;
        if (c.noListBox) host.answers.listBox[active] = 0;

        standin::MessageBoxAnswerer boxes;
        std::wstring folder = L"left over";
        std::vector<std::wstring> names = {L"left over"};
        EXPECT_EQ(script::readPanelSelection(host.window(), folder, names), c.expected);

        if (c.expected == SelectionRead::Found) {
            EXPECT_EQ(folder, temp.path());
            EXPECT_EQ(names, c.names);
        } else {
            EXPECT_TRUE(names.empty());
        }
        if (c.message.empty()) {
            EXPECT_TRUE(boxes.seen().empty());
        } else {
            ASSERT_EQ(boxes.seen().size(), 1u);
            std::wstring expected = c.message;
            if (const auto at = expected.find(L"<folder>"); at != std::wstring::npos) {
                expected.replace(at, 8, temp.path());
            }
            EXPECT_EQ(boxes.seen()[0].text, expected);
            EXPECT_EQ(boxes.seen()[0].caption, common::texts::messageCaption);
            EXPECT_EQ(boxes.seen()[0].style, static_cast<UINT>(MB_OK | MB_ICONERROR));
            EXPECT_EQ(boxes.seen()[0].owner, host.window());
        }
        EXPECT_EQ(testing_support::listFolder(temp.path()), before);
    }
    EXPECT_EQ(testing_support::readFile(temp / L"a.txt"), testing_support::patternBytes(10, 1));
}
