// A command-line stand-in for the file manager: loads a plugin, calls its
// exports as the host would, answers its message boxes as told and prints
// every box and every result, so a person can watch the plugin under Wine and
// shell tests can drive it.

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "tools/standin/cancel_presser.h"
#include "tools/standin/fake_commander.h"
#include "tools/standin/gap_probe.h"
#include "tools/standin/host.h"
#include "tools/standin/message_boxes.h"

namespace {

// Printed for bad usage. The order shown matters: wmain takes the first argument as the plugin and
// reads options only up to the first word without a leading "--", which is the command.
constexpr wchar_t usage[] =
    L"usage: standin_host <plugin> [options] <command> [arguments]\n"
    L"options:\n"
    L"  --answer yes|no|ok|cancel  press this button in the next message box (repeatable;\n"
    L"                             later boxes get OK, else No, else Cancel)\n"
    L"  --abort-at N               answer \"abort\" to the N-th progress call (0-based)\n"
    L"  --cancel-at N              press Cancel in the progress window once its bar shows N\n"
    L"                             thousandths (repeatable; a later press also waits out the\n"
    L"                             double-click time, so that it counts as another press)\n"
    L"  --ansi                     also initialise through FsInit, as the host does\n"
    L"  --gap-probe                time the gaps between messages handled by this thread while\n"
    L"                             the command runs, and print them as figure= lines at the end\n"
    L"  --quiet                    do not print each call of a Move or Copy, nor progress calls\n"
    L"commands:\n"
    L"  root [length]              FsGetDefRootName (buffer of length characters, default 260)\n"
    L"  list [path]                FsFindFirstW/FsFindNextW/FsFindClose (default \"\\\")\n"
    L"  get <name> <target> [flags]  FsGetFileW, e.g. get \\Readme.txt C:\\x.txt 1\n"
    L"  exec <name> <verb>         FsExecuteFileW with a stand-in main window\n"
    L"  move <path>...             Move files and folders into the panel (erases them)\n"
    L"  copy <path>...             Copy files and folders into the panel\n"
    L"  put <file> [panel name]    FsPutFileW with the move flag outside any operation\n"
    L"  go <folder> <name>...      ShredmoorGo, with a stand-in main window whose active panel\n"
    L"                             shows folder with the names selected\n"
    L"exit code: 0 when the command ran, 2 for bad usage, 3 when the plugin does not load,\n"
    L"           4 when the gap probe cannot start\n";

// Writes the text as UTF-8: the first conversion only measures, the second fills the buffer. The
// size is passed explicitly, so no terminator is written, and empty text measures 0 and prints
// nothing. The flush makes each line visible before the next plugin call, even when stdout is a
// pipe.
void print(const std::wstring& text) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), length,
                        nullptr, nullptr);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fflush(stdout);
}

// Texts may span lines; each line is shown behind a bar so the block stays
// readable and a script can pick it out.
void printQuoted(const std::wstring& text) {
    size_t start = 0;
    while (true) {
        const size_t end = text.find(L'\n', start);
        // On the last line end is npos; the count is then larger than what is left and substr
        // stops at the end of the text. "a\nb" gives two barred lines, and a text ending in a line
        // feed gives a last empty one.
        print(L"  | " + text.substr(start, end - start) + L"\n");
        if (end == std::wstring::npos) break;
        start = end + 1;
    }
}

std::wstring ownerName(HWND owner, HWND hostWindow, HWND mainWindow) {
    // Tested first because mainWindow is null for commands that run without one; a box with no
    // owner would otherwise match it and be called "main window".
    if (owner == nullptr) return L"none";
    if (owner == hostWindow || owner == mainWindow) return L"main window";
    return L"other window";
}

std::wstring fileTimeText(const FILETIME& time) {
    // A time of zero means none was given and is shown as "0" instead of as a date in 1601. Other
    // times stay in UTC, so the output does not depend on the machine's time zone.
    if (time.dwLowDateTime == 0 && time.dwHighDateTime == 0) return L"0";
    SYSTEMTIME utc = {};
    FileTimeToSystemTime(&time, &utc);
    wchar_t text[32] = {};
    swprintf(text, 32, L"%04u-%02u-%02u %02u:%02u:%02u UTC", utc.wYear, utc.wMonth, utc.wDay, utc.wHour,
             utc.wMinute, utc.wSecond);
    return text;
}

std::wstring quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

// Start and End lines carry no result, because they are reported before the notification is made;
// MkDir and Put are reported after the plugin answered, so their result is final.
void printCall(const standin::HostCall& call) {
    switch (call.kind) {
        case standin::HostCall::Start:
            print(L"FsStatusInfoW " + quoted(call.panelPath) + L" start, operation 5\n");
            break;
        case standin::HostCall::End:
            print(L"FsStatusInfoW " + quoted(call.panelPath) + L" end, operation 5\n");
            break;
        case standin::HostCall::MkDir:
            print(L"FsMkDirW " + quoted(call.panelPath) + L" -> " + std::to_wstring(call.result) + L"\n");
            break;
        case standin::HostCall::Put:
            print(L"FsPutFileW " + quoted(call.localPath) + L" " + quoted(call.panelPath) + L" flags " +
                  std::to_wstring(call.flags) + L" -> " + std::to_wstring(call.result) + L"\n");
            break;
    }
}

// Returns the button id for a word of --answer, or 0 for a word it does not know, which no button
// uses. The match is exact, so "Yes" is not accepted.
int parseAnswer(const std::wstring& word) {
    if (word == L"yes") return IDYES;
    if (word == L"no") return IDNO;
    if (word == L"ok") return IDOK;
    if (word == L"cancel") return IDCANCEL;
    return 0;
}

int fail(const std::wstring& text, int code) {
    print(text);
    return code;
}

}  // namespace

// Reads the options, loads and initialises the plugin, sets up the windows and helpers that watch
// it, then runs one command. Failures the plugin reports are printed and leave the exit code at 0.
// Locals are destroyed in reverse order, so the plugin, declared before the windows and the
// answerer, outlives them.
int wmain(int argc, wchar_t** argv) {
    // Plain line feeds, so shell scripts on the other side of Wine read lines
    // as they were printed.
    _setmode(_fileno(stdout), _O_BINARY);
    std::vector<std::wstring> args(argv + 1, argv + argc);
    if (args.empty()) return fail(usage, 2);
    const std::wstring pluginPath = args[0];
    std::vector<int> answers;
    std::vector<int> cancelAt;
    bool ansiToo = false;
    bool probing = false;
    bool quiet = false;
    size_t at = 1;
    // rfind with position 0 only tests the start of the word, so this is a prefix check. The loop
    // leaves at on the command; words after it are never read as options.
    for (; at < args.size() && args[at].rfind(L"--", 0) == 0; ++at) {
        if (args[at] == L"--ansi") {
            ansiToo = true;
        } else if (args[at] == L"--gap-probe") {
            probing = true;
        } else if (args[at] == L"--quiet") {
            // A missing or unknown value fails this condition and falls through to the "unknown
            // option" branch below. The ++at in the body consumes the value, and the loop's own
            // ++at moves on to the next word.
            quiet = true;
        } else if (args[at] == L"--answer" && at + 1 < args.size() && parseAnswer(args[at + 1]) != 0) {
            answers.push_back(parseAnswer(args[++at]));
        } else if (args[at] == L"--cancel-at" && at + 1 < args.size()) {
            cancelAt.push_back(_wtoi(args[++at].c_str()));
        } else if (args[at] == L"--abort-at" && at + 1 < args.size()) {
            standin::progressRecorder.abortAtCall = _wtoi(args[++at].c_str());
        } else {
            return fail(L"unknown option " + args[at] + L"\n" + usage, 2);
        }
    }
    if (at >= args.size()) return fail(usage, 2);
    const std::wstring command = args[at];
    // at is below args.size() here, so the range is valid and merely empty when the command is the
    // last word. For {plugin, --quiet, get, a, b} at is 2 and rest is {a, b}.
    const std::vector<std::wstring> rest(args.begin() + static_cast<std::ptrdiff_t>(at) + 1, args.end());

    standin::Plugin plugin;
    std::wstring reason;
    if (!standin::loadPlugin(pluginPath, plugin, reason)) return fail(reason + L"\n", 3);
    // Set before initialise hands the callback to the plugin, so that the first progress call is
    // printed too. The recorder outlives wmain, hence quiet is captured by value.
    standin::progressRecorder.onCall = [quiet](const standin::ProgressCall& call) {
        if (quiet) return;
        print(L"progress " + std::to_wstring(call.percent) + L"% " + quoted(call.source) + L" -> " +
              quoted(call.target) + L", plugin " + std::to_wstring(call.pluginNumber) +
              (call.answer != 0 ? L", answered abort\n" : L"\n"));
    };
    standin::initialise(plugin, 1, ansiToo);

    common::UniqueWindow hostWindow = standin::createHostWindow();
    // Must exist before the command runs: a box opened without it would wait for a person. It
    // works on this thread, the one that calls the exports.
    standin::MessageBoxAnswerer answerer(answers);
    HWND mainWindowHandle = nullptr;
    // mainWindowHandle is still null here and is filled in further down, so it has to be captured
    // by reference for ownerName to see the later value.
    answerer.onShown = [&hostWindow, &mainWindowHandle](const standin::SeenMessageBox& box) {
        print(L"message box " + quoted(box.caption) + L", " + standin::styleName(box.style) + L", owner " +
              ownerName(box.owner, hostWindow.get(), mainWindowHandle) + L", pressed " +
              standin::buttonName(box.pressed) + L"\n");
        printQuoted(box.text);
    };

    standin::CancelPresser presser(cancelAt);
    presser.onPressed = [](const standin::CancelPress& press) {
        print(L"pressed Cancel in the progress window, bar at " + std::to_wstring(press.barPermille) +
              L"/1000, status " + quoted(press.status) + L"\n");
    };

    // The file manager's main window is up and active while it works; the
    // script entry looks for it, and the progress window takes it as owner.
    std::optional<standin::FakeCommander> mainWindow;
    // The go command must stay in this condition, because its branch uses mainWindow without
    // checking that it holds a value.
    if (probing || command == L"go") {
        mainWindow.emplace(true);
        mainWindowHandle = mainWindow->window();
    }
    // Made last, so that its first gap starts when the command does.
    std::optional<standin::GapProbe> probe;
    if (probing) {
        probe.emplace();
        if (!probe->running()) return fail(L"the gap probe cannot start\n", 4);
    }
    // Does nothing without a probe, so the commands can mark their stages unconditionally.
    const auto stage = [&probe](standin::HostStage stage) {
        if (probe) probe->setStage(stage);
    };

    if (command == L"root") {
        const int length = rest.empty() ? 260 : _wtoi(rest[0].c_str());
        const std::string buffer = standin::rootName(plugin, length);
        const size_t end = buffer.find('\0');
        // The name ends at the first NUL; a buffer without one is reported as untouched. Each byte
        // then becomes one wide character, with no code page conversion.
        const std::string name = end == std::string::npos ? "(buffer untouched)" : buffer.substr(0, end);
        print(L"FsGetDefRootName " + std::to_wstring(length) + L" -> " +
              quoted(std::wstring(name.begin(), name.end())) + L"\n");
    } else if (command == L"list") {
        const std::wstring path = rest.empty() ? L"\\" : rest[0];
        const standin::Listing listing = standin::listFolder(plugin, path.c_str());
        // A failed open is a result like any other: it is printed with the error code and the exit
        // code stays 0.
        if (!listing.opened) {
            print(L"FsFindFirstW " + quoted(path) + L" -> -1, last error " +
                  std::to_wstring(listing.lastError) + L"\n");
        }
        for (const WIN32_FIND_DATAW& entry : listing.entries) {
            // The high half is widened before the shift, since shifting a 32-bit value by 32 is
            // undefined. High 1 and low 5 give 4294967301.
            const unsigned long long size =
                (static_cast<unsigned long long>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
            // Sixteen characters are enough: "0x", at most eight hex digits and the terminator
            // take eleven.
            wchar_t attributes[16] = {};
            swprintf(attributes, 16, L"0x%x", entry.dwFileAttributes);
            print(quoted(entry.cFileName) + L" size " + std::to_wstring(size) + L", attributes " + attributes +
                  L", written " + fileTimeText(entry.ftLastWriteTime) + L"\n");
        }
    } else if (command == L"get" && rest.size() >= 2) {
        const int flags = rest.size() >= 3 ? _wtoi(rest[2].c_str()) : 0;
        const int result = plugin.fsGetFileW(rest[0].c_str(), rest[1].c_str(), flags, nullptr);
        print(L"FsGetFileW " + quoted(rest[0]) + L" " + quoted(rest[1]) + L" flags " + std::to_wstring(flags) +
              L" -> " + std::to_wstring(result) + L"\n");
    } else if (command == L"exec" && rest.size() >= 2) {
        // The hidden window is passed as owner, so a box that the plugin opens on it is printed
        // with owner "main window".
        const int result = plugin.fsExecuteFileW(hostWindow.get(), rest[0].c_str(), rest[1].c_str());
        print(L"FsExecuteFileW " + quoted(rest[0]) + L" " + quoted(rest[1]) + L" -> " + std::to_wstring(result) +
              L"\n");
    } else if ((command == L"move" || command == L"copy") && !rest.empty()) {
        // Counted in either mode but printed only with --quiet, where the totals replace the line
        // per call.
        std::size_t puts = 0;
        std::size_t refusedPuts = 0;
        std::size_t folders = 0;
        (void)standin::putIntoPanel(plugin, rest, command == L"move", [&](const standin::HostCall& call) {
            // Start and End arrive before their notification is made, so each stage is set before
            // the plugin handles it. Capture covers the start notification and the calls for files
            // and folders; Run covers the end notification, in which a Move is erased.
            if (call.kind == standin::HostCall::Start) stage(standin::HostStage::Capture);
            if (call.kind == standin::HostCall::End) stage(standin::HostStage::Run);
            if (call.kind == standin::HostCall::Put) {
                ++puts;
                refusedPuts += call.result != 0 ? 1 : 0;
            }
            if (call.kind == standin::HostCall::MkDir) ++folders;
            // The host's own loop runs between the calls of an operation.
            if (call.kind == standin::HostCall::Put || call.kind == standin::HostCall::MkDir) standin::pumpPending();
            // Printed after the pump, so lines caused by the waiting messages come before the line
            // of the call they followed.
            if (!quiet) printCall(call);
        });
        stage(standin::HostStage::Returned);
        if (quiet) {
            print(L"FsPutFileW calls " + std::to_wstring(puts) + L" (not 0: " + std::to_wstring(refusedPuts) +
                  L"), FsMkDirW calls " + std::to_wstring(folders) + L"\n");
        }
    } else if (command == L"go" && rest.size() >= 2) {
        // shredmoorGo takes no arguments, so the folder, the names and the selection have to be in
        // place on the main window before it is called.
        mainWindow->answers.replies["SP"] = standin::textReply(rest[0]);
        const std::vector<std::wstring> names(rest.begin() + 1, rest.end());
        std::vector<int> selected(names.size());
        // Fills in 0, 1, 2 and so on, so that every name is selected: names {a, b} give the
        // indices {0, 1}.
        std::iota(selected.begin(), selected.end(), 0);
        mainWindow->setPanel(standin::LeftPanel, names, selected);
        stage(standin::HostStage::Run);
        const std::int32_t result = plugin.shredmoorGo();
        stage(standin::HostStage::Returned);
        print(L"ShredmoorGo -> " + std::to_wstring(result) + L"\n");
    } else if (command == L"put" && !rest.empty()) {
        std::wstring panelName = rest.size() >= 2 ? rest[1] : std::wstring();
        // An empty panel name counts as left out. It is then built from the part after the last
        // backslash: C:\dir\x.txt gives \x.txt, and a bare x.txt gives the same.
        if (panelName.empty()) {
            const size_t slash = rest[0].find_last_of(L'\\');
            panelName = L"\\" + rest[0].substr(slash == std::wstring::npos ? 0 : slash + 1);
        }
        stage(standin::HostStage::Run);
        // Called with no start or end notification around it, which is what sets this command
        // apart from move. The work is done within this one call, so its stage is Run from the
        // beginning.
        const int result = plugin.fsPutFileW(rest[0].c_str(), panelName.c_str(), 4);
        stage(standin::HostStage::Returned);
        print(L"FsPutFileW " + quoted(rest[0]) + L" " + quoted(panelName) + L" flags 4 -> " +
              std::to_wstring(result) + L"\n");
    } else {
        // Unknown commands and known ones with too few arguments both end here. The plugin is
        // already loaded by then, so a bad plugin path gives 3 even when the command is wrong as
        // well.
        return fail(usage, 2);
    }
    for (const standin::CancelPress& press : presser.presses()) {
        // A negative bar position marks a requested press that did not happen; it is reported so
        // that a script does not take the run for a cancelled one.
        if (press.barPermille < 0) {
            print(L"Cancel not pressed: the bar did not show " + std::to_wstring(press.atPermille) +
                  L"/1000 in time\n");
        }
    }
    if (probe) {
        // The probe is finished only after the command's own output, so the figures come last, one
        // per line.
        for (const std::wstring& line : standin::gapFigureLines(probe->finish())) print(line + L"\n");
    }
    return 0;
}
