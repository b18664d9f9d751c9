// Runs one real erase batch for the README screenshots and pauses it at the
// confirmation, in the middle of the progress window and at the summary, so
// tools/screenshots.sh can capture the screen at each stage.
//
// Usage: screenshot_run.exe WORK_FOLDER SIGNAL_FOLDER
// The files to erase are created below WORK_FOLDER. At each stage the
// program writes SIGNAL_FOLDER\<stage>.ready, holding the screen rectangle of
// the window to capture as "WIDTHxHEIGHT+LEFT+TOP", and keeps its windows
// painted until SIGNAL_FOLDER\<stage>.taken appears. The exit code is 0 when
// all three stages were reached.
#include <windows.h>

#include <commctrl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "batch/driver.h"
#include "batch/request.h"
#include "engine/seam.h"
#include "tools/standin/message_boxes.h"
#include "tools/standin/progress_window_view.h"

namespace {

std::wstring signalFolder;
std::vector<std::wstring> stagesReached;
UINT_PTR progressTimer = 0;

bool fileExists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void pumpFor(DWORD milliseconds) {
    const ULONGLONG end = GetTickCount64() + milliseconds;
    do {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    } while (GetTickCount64() < end);
}

// The message box this thread shows now (the dialog class of every box).
HWND shownMessageBox() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM result) -> BOOL {
            wchar_t className[16] = {};
            GetClassNameW(window, className, 16);
            if (!IsWindowVisible(window) || lstrcmpW(className, L"#32770") != 0) return TRUE;
            *reinterpret_cast<HWND*>(result) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Keeps every window painted while the script takes its picture of window.
void holdForCapture(const wchar_t* stage, HWND window) {
    pumpFor(400);
    const std::wstring ready = signalFolder + L"\\" + stage + L".ready";
    const std::wstring taken = signalFolder + L"\\" + stage + L".taken";
    RECT frame{};
    GetWindowRect(window, &frame);
    char geometry[64] = {};
    const int length = wsprintfA(geometry, "%ldx%ld+%ld+%ld\n", frame.right - frame.left,
                                 frame.bottom - frame.top, frame.left, frame.top);
    // Written under another name and renamed, so the script never reads it
    // half written.
    const std::wstring partial = ready + L".part";
    HANDLE marker = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (marker != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(marker, geometry, static_cast<DWORD>(length), &written, nullptr);
        CloseHandle(marker);
        MoveFileExW(partial.c_str(), ready.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    const ULONGLONG giveUp = GetTickCount64() + 60000;
    while (!fileExists(taken) && GetTickCount64() < giveUp) pumpFor(50);
    stagesReached.push_back(stage);
}

// The pace of a USB stick, so that the run lasts long enough for the line
// under the bar to show its rate and time left: each flush takes as long as
// such a drive needs for what was written since the last one. The random
// source counts on the host's thread, the flush runs while that thread waits.
constexpr std::uint64_t stickBytesPerSecond = 4200000;
std::uint64_t unflushedBytes = 0;

NTSTATUS WINAPI countingRandomSource(BCRYPT_ALG_HANDLE algorithm, PUCHAR buffer, ULONG size, ULONG flags) {
    unflushedBytes += size;
    return BCryptGenRandom(algorithm, buffer, size, flags);
}

BOOL WINAPI stickPacedFlush(HANDLE file) {
    Sleep(static_cast<DWORD>(unflushedBytes * 1000 / stickBytesPerSecond));
    unflushedBytes = 0;
    return FlushFileBuffers(file);
}

std::wstring textOf(HWND window) {
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
}

// Called from the run's pump; waits for a bar that is visibly on its way
// but not yet full, with the rate and the time left under it.
void CALLBACK watchProgress(HWND, UINT, UINT_PTR, DWORD) {
    HWND window = standin::progressWindowOf();
    if (window == nullptr) return;
    const LRESULT permille = SendDlgItemMessageW(window, standin::progressBarId, PBM_GETPOS, 0, 0);
    const std::wstring rateLine = textOf(GetDlgItem(window, standin::progressRateId));
    if (permille < 300 || rateLine.find(L" left") == std::wstring::npos) return;
    KillTimer(nullptr, progressTimer);
    progressTimer = 0;
    holdForCapture(L"progress", window);
}

void writeFile(const std::wstring& path, std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

LRESULT CALLBACK hostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT client;
        GetClientRect(window, &client);
        FillRect(dc, &client, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
        EndPaint(window, &paint);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// A plain main window in place of the file manager, so the boxes and the
// progress window have the owner they have in real use.
HWND createHostWindow() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = hostWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = L"ShredmoorScreenshotHost";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"File manager", WS_OVERLAPPEDWINDOW,
                                  10, 10, 780, 540, nullptr, nullptr, windowClass.hInstance, nullptr);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    SetActiveWindow(window);
    pumpFor(300);
    return window;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    const std::wstring work = argv[1];
    signalFolder = argv[2];

    const std::wstring folder = work + L"\\Private";
    CreateDirectoryW(work.c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
    CreateDirectoryW((folder + L"\\Taxes").c_str(), nullptr);
    struct Sample {
        const wchar_t* panelName;
        std::size_t size;
    } samples[] = {
        {L"\\Private\\Quarterly report.docx", 6u << 20},
        {L"\\Private\\holiday-photos.zip", 36u << 20},
        {L"\\Private\\notes.txt", 2048},
        {L"\\Private\\Taxes\\2023 return.pdf", 4u << 20},
        {L"\\Private\\budget.xlsx", 40000},
    };
    batch::EraseRequest request;
    request.baseFolder = work + L"\\";
    for (const Sample& sample : samples) {
        const std::wstring path = work + sample.panelName;
        writeFile(path, sample.size);
        request.items.push_back({path, sample.panelName});
    }
    request.folders = {L"\\Private", L"\\Private\\Taxes"};

    // Open elsewhere, as a spreadsheet the user forgot to close, so the
    // summary shows how a refused file is reported.
    const std::wstring lockedPath = work + samples[4].panelName;
    HANDLE locked = CreateFileW(lockedPath.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);

    engine::seam::calls.randomSource = countingRandomSource;
    engine::seam::calls.flushFile = stickPacedFlush;
    HWND host = createHostWindow();
    standin::MessageBoxAnswerer answerer({IDYES, IDOK});
    answerer.onShown = [](const standin::SeenMessageBox&) {
        if (stagesReached.empty()) {
            holdForCapture(L"confirmation", shownMessageBox());
            progressTimer = SetTimer(nullptr, 0, 15, watchProgress);
        } else {
            holdForCapture(L"summary", shownMessageBox());
        }
    };
    batch::runEraseBatch(request);

    if (locked != INVALID_HANDLE_VALUE) CloseHandle(locked);
    DeleteFileW(lockedPath.c_str());
    RemoveDirectoryW(folder.c_str());
    DestroyWindow(host);
    const bool complete = stagesReached == std::vector<std::wstring>{L"confirmation", L"progress", L"summary"};
    return complete ? 0 : 1;
}
