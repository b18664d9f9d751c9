/*
 * Plays the host for a plugin: loads the library and looks up its exports, hands it progress
 * callbacks, and makes the calls that a copy or move into the panel or a folder listing would
 * make. loadPlugin has to succeed before the other functions may use the Plugin, since they call
 * its function pointers unchecked. The progress callbacks have no object of their own and write to
 * the global progressRecorder, while putIntoPanel returns its calls in the order made. The rest
 * serves the windows: pumping messages, a host window, and names for message box buttons and
 * styles.
 */
#include "tools/standin/host.h"

#include <cstring>

namespace standin {

// Nothing here empties it, so calls and their indexes run on from one operation to the next until
// the user of the recorder clears them.
ProgressRecorder progressRecorder;

namespace {

// reason is written only on failure. The name is widened character by character, which is enough
// for the plain ASCII export names used here.
template <typename Function>
bool resolve(HMODULE module, const char* name, Function& function, std::wstring& reason) {
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    if (function != nullptr) return true;
    reason = L"the plugin has no export ";
    for (const char* c = name; *c != '\0'; ++c) reason += static_cast<wchar_t>(*c);
    return false;
}

int recordProgress(int pluginNumber, std::wstring source, std::wstring target, int percent) {
    ProgressCall call;
    call.pluginNumber = pluginNumber;
    call.source = std::move(source);
    call.target = std::move(target);
    call.percent = percent;
    // Taken before the call is stored, so counting starts at 0: with abortAtCall at 2 the third
    // call is answered with 1.
    const int index = static_cast<int>(progressRecorder.calls.size());
    call.answer = index == progressRecorder.abortAtCall ? 1 : 0;
    progressRecorder.calls.push_back(call);
    // Gets the local copy and not the stored element, so a callback that changes the list does not
    // pull the data from under itself.
    if (progressRecorder.onCall) progressRecorder.onCall(call);
    return call.answer;
}

int WINAPI wideProgress(int pluginNumber, const wchar_t* source, const wchar_t* target, int percent) {
    // A null pointer becomes an empty string here, because building a std::wstring from null is
    // undefined.
    return recordProgress(pluginNumber, source != nullptr ? source : L"",
                          target != nullptr ? target : L"", percent);
}

// The host's own decoding, kept apart from the plugin's conversion on
// purpose: a fault in the plugin's must not be mirrored by the host that
// checks it.
std::wstring fromAnsi(const char* text) {
    if (text == nullptr || *text == '\0') return {};
    // A length of -1 makes the count include the terminating null: "abc" gives 4. So 1 means no
    // text and 0 a failure, and both end as an empty string.
    const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length <= 1) return {};
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length);
    // Drops the terminating null that was converted along with the text.
    wide.resize(static_cast<size_t>(length) - 1);
    return wide;
}

int WINAPI ansiProgress(int pluginNumber, const char* source, const char* target, int percent) {
    return recordProgress(pluginNumber, fromAnsi(source), fromAnsi(target), percent);
}

// The "\\?\" form, which the host uses for paths of any length; kept apart
// from the plugin's own on purpose, as fromAnsi is.
std::wstring longForm(const std::wstring& path) {
    // Tested first, because a path already in this form also begins with two backslashes and would
    // be taken for a network path. \\server\share becomes \\?\UNC\server\share, and C:\a becomes
    // \\?\C:\a. Windows does not normalise such paths, so the input must be a full path with
    // backslashes.
    if (path.rfind(L"\\\\?\\", 0) == 0) return path;
    if (path.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + path.substr(2);
    return L"\\\\?\\" + path;
}

std::wstring withoutTrailingBackslash(std::wstring path) {
    while (path.size() > 3 && path.back() == L'\\') path.pop_back();
    return path;
}

// Holds references to the plugin and the callback, so it must not outlive the putIntoPanel call
// that made it.
struct PutWalk {
    const Plugin& plugin;
    int flags;
    const std::function<void(const HostCall&)>& onCall;
    std::vector<HostCall> calls;

    void record(HostCall call) {
        calls.push_back(std::move(call));
        // The callback sees the element inside calls; that reference is good only until the next
        // record may move the list.
        if (onCall) onCall(calls.back());
    }

    void putFile(const std::wstring& localPath, const std::wstring& panelPath) {
        HostCall call{HostCall::Put, localPath, panelPath, flags, 0};
        // The call is recorded after the plugin has returned, so the callback sees the real result
        // and not the 0 put in above.
        call.result = plugin.fsPutFileW(localPath.c_str(), panelPath.c_str(), flags);
        record(std::move(call));
    }

    // The folder itself is made first, then its files are put, then its subfolders are walked. The
    // plugin's answer to the folder call is recorded but does not stop the walk.
    void putFolder(const std::wstring& localPath, const std::wstring& panelPath) {
        HostCall call{HostCall::MkDir, localPath, panelPath, 0, 0};
        call.result = plugin.fsMkDirW(panelPath.c_str());
        record(std::move(call));
        std::vector<std::wstring> folders;
        WIN32_FIND_DATAW data = {};
        HANDLE find = FindFirstFileW((longForm(localPath) + L"\\*").c_str(), &data);
        // A folder that cannot be searched adds nothing more than its MkDir call.
        if (find == INVALID_HANDLE_VALUE) return;
        common::UniqueFind owner(find);
        do {
            const std::wstring name = data.cFileName;
            // Following these two entries would walk the same folders without end.
            if (name == L"." || name == L"..") continue;
            if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                folders.push_back(name);
            } else {
                putFile(localPath + L"\\" + name, panelPath + L"\\" + name);
            }
        } while (FindNextFileW(find, &data));
        // Ends the search before going deeper, so search handles do not pile up with the depth of
        // the tree.
        owner.reset();
        for (const std::wstring& name : folders) {
            putFolder(localPath + L"\\" + name, panelPath + L"\\" + name);
        }
    }
};

LRESULT CALLBACK hostWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

// Starts from an empty Plugin, so no pointer of an earlier load remains. The chain stops at the
// first missing export, and reason names that one; the module then stays in plugin with the
// pointers found so far.
bool loadPlugin(const std::wstring& path, Plugin& plugin, std::wstring& reason) {
    plugin = Plugin{};
    plugin.module.reset(LoadLibraryW(path.c_str()));
    if (!plugin.module) {
        reason = L"cannot load " + path + L" (error " + std::to_wstring(GetLastError()) + L")";
        return false;
    }
    const HMODULE m = plugin.module.get();
    return resolve(m, "FsInit", plugin.fsInit, reason) && resolve(m, "FsInitW", plugin.fsInitW, reason) &&
           resolve(m, "FsGetDefRootName", plugin.fsGetDefRootName, reason) &&
           resolve(m, "FsStatusInfo", plugin.fsStatusInfo, reason) &&
           resolve(m, "FsStatusInfoW", plugin.fsStatusInfoW, reason) &&
           resolve(m, "FsPutFile", plugin.fsPutFile, reason) &&
           resolve(m, "FsPutFileW", plugin.fsPutFileW, reason) &&
           resolve(m, "FsMkDir", plugin.fsMkDir, reason) && resolve(m, "FsMkDirW", plugin.fsMkDirW, reason) &&
           resolve(m, "FsFindFirst", plugin.fsFindFirst, reason) &&
           resolve(m, "FsFindFirstW", plugin.fsFindFirstW, reason) &&
           resolve(m, "FsFindNext", plugin.fsFindNext, reason) &&
           resolve(m, "FsFindNextW", plugin.fsFindNextW, reason) &&
           resolve(m, "FsFindClose", plugin.fsFindClose, reason) &&
           resolve(m, "FsGetFile", plugin.fsGetFile, reason) &&
           resolve(m, "FsGetFileW", plugin.fsGetFileW, reason) &&
           resolve(m, "FsExecuteFile", plugin.fsExecuteFile, reason) &&
           resolve(m, "FsExecuteFileW", plugin.fsExecuteFileW, reason) &&
           resolve(m, "ShredmoorGo", plugin.shredmoorGo, reason);
}

bool loadShippedPlugin(Plugin& plugin, std::wstring& reason) {
    return loadPlugin(besideThisProgram(shippedPluginName), plugin, reason);
}

std::wstring besideThisProgram(const std::wstring& fileName) {
    // Room for the longest path Windows allows, so a program deep in the tree is not cut off at
    // MAX_PATH.
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    const size_t slash = path.find_last_of(L'\\');
    // Keeps the backslash: C:\t\host.exe and a.txt give C:\t\a.txt. Without any backslash, or when
    // the name could not be read, the bare file name is returned.
    path.resize(slash == std::wstring::npos ? 0 : slash + 1);
    return path + fileName;
}

void initialise(const Plugin& plugin, int pluginNumber, bool ansiToo) {
    if (ansiToo) plugin.fsInit(pluginNumber, &ansiProgress, nullptr, nullptr);
    plugin.fsInitW(pluginNumber, &wideProgress, nullptr, nullptr);
}

std::string rootName(const Plugin& plugin, int length) {
    // Guard bytes after the buffer show a write past its end.
    std::string buffer(static_cast<size_t>(length) + 16, '#');
    plugin.fsGetDefRootName(buffer.data(), length);
    // Returned whole, guard included: for a length of 10 it has 26 characters, and the last 16 are
    // still '#' if the plugin kept to its limit.
    return buffer;
}

Listing listFolder(const Plugin& plugin, const wchar_t* path) {
    Listing listing;
    WIN32_FIND_DATAW data = {};
    // A marker: if it comes back in lastError, the plugin refused the folder without setting an
    // error.
    SetLastError(0xdeadbeef);
    HANDLE handle = plugin.fsFindFirstW(path, &data);
    if (handle == INVALID_HANDLE_VALUE) {
        listing.lastError = GetLastError();
        return listing;
    }
    listing.opened = true;
    // The opening call already delivers the first entry; the loop below adds the others until the
    // plugin answers something other than 1.
    listing.entries.push_back(data);
    while (plugin.fsFindNextW(handle, &data) == 1) listing.entries.push_back(data);
    plugin.fsFindClose(handle);
    return listing;
}

std::vector<HostCall> putIntoPanel(const Plugin& plugin, const std::vector<std::wstring>& sources,
                                   bool move, const std::function<void(const HostCall&)>& onCall) {
    PutWalk walk{plugin, move ? 4 : 0, onCall, {}};
    // Unlike the puts, Start and End are recorded before the plugin is told, so the callback can
    // act ahead of the work done in the notification.
    walk.record({HostCall::Start, L"", L"\\", 0, 0});
    plugin.fsStatusInfoW(L"\\", 0, 5);
    for (const std::wstring& source : sources) {
        const std::wstring local = withoutTrailingBackslash(source);
        const size_t slash = local.find_last_of(L'\\');
        const std::wstring panelPath = L"\\" + (slash == std::wstring::npos ? local : local.substr(slash + 1));
        const DWORD attributes = GetFileAttributesW(longForm(local).c_str());
        // A source that does not exist goes on as a file, so the plugin gets the call and its
        // answer is recorded.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            walk.putFolder(local, panelPath);
        } else {
            walk.putFile(local, panelPath);
        }
    }
    walk.record({HostCall::End, L"", L"\\", 0, 0});
    plugin.fsStatusInfoW(L"\\", 1, 5);
    // A member is not moved from by itself on return, so without std::move the list would be
    // copied.
    return std::move(walk.calls);
}

void pumpPending() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // Posted again so that the outer message loop still sees the request to quit. The
            // return right after is needed, as this loop would otherwise fetch the same message
            // over and over.
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

common::UniqueWindow createHostWindow() {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = &hostWindowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"ShredmoorStandinHost";
    RegisterClassW(&windowClass);  // fails harmlessly when already registered
    // The style lacks WS_VISIBLE, so the window exists without being shown. It belongs to the
    // calling thread, which must pump its messages.
    return common::UniqueWindow(CreateWindowExW(0, windowClass.lpszClassName, L"Stand-in host",
                                                WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                                                windowClass.hInstance, nullptr));
}

std::wstring buttonName(int id) {
    switch (id) {
        case IDOK: return L"OK";
        case IDCANCEL: return L"Cancel";
        case IDABORT: return L"Abort";
        case IDRETRY: return L"Retry";
        case IDIGNORE: return L"Ignore";
        case IDYES: return L"Yes";
        case IDNO: return L"No";
        // An unknown id is given as its number, so the 0 that a failed MessageBox returns shows as
        // "0".
        default: return std::to_wstring(id);
    }
}

std::wstring styleName(UINT style) {
    struct Name {
        UINT mask;
        UINT value;
        const wchar_t* name;
    } names[] = {
        {MB_TYPEMASK, MB_OK, L"MB_OK"},
        {MB_TYPEMASK, MB_OKCANCEL, L"MB_OKCANCEL"},
        {MB_TYPEMASK, MB_ABORTRETRYIGNORE, L"MB_ABORTRETRYIGNORE"},
        {MB_TYPEMASK, MB_YESNOCANCEL, L"MB_YESNOCANCEL"},
        {MB_TYPEMASK, MB_YESNO, L"MB_YESNO"},
        {MB_TYPEMASK, MB_RETRYCANCEL, L"MB_RETRYCANCEL"},
        {MB_ICONMASK, MB_ICONERROR, L"MB_ICONERROR"},
        {MB_ICONMASK, MB_ICONQUESTION, L"MB_ICONQUESTION"},
        {MB_ICONMASK, MB_ICONWARNING, L"MB_ICONWARNING"},
        {MB_ICONMASK, MB_ICONINFORMATION, L"MB_ICONINFORMATION"},
        {MB_DEFMASK, MB_DEFBUTTON2, L"MB_DEFBUTTON2"},
        {MB_DEFMASK, MB_DEFBUTTON3, L"MB_DEFBUTTON3"},
    };
    std::wstring text;
    for (const Name& n : names) {
        // Each group of bits holds a number and not single flags, so the whole group is compared:
        // MB_RETRYCANCEL (5) contains the bit of MB_YESNO (4) but must not match it. 0x134 gives
        // MB_YESNO|MB_ICONWARNING|MB_DEFBUTTON2, and 0 gives MB_OK.
        if ((style & n.mask) != n.value) continue;
        if (!text.empty()) text += L"|";
        text += n.name;
    }
    return text;
}

}  // namespace standin
