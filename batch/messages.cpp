#include "batch/messages.h"

#include "common/ui.h"
#include "progress/reporter.h"
#include "progress/run.h"

namespace batch {

namespace {

constexpr std::size_t listedNames = 5;
constexpr wchar_t bullet[] = L"\n\u2022 ";
constexpr wchar_t moreBullet[] = L"\n\u2022 ...";
constexpr wchar_t outOfMemoryStop[] = L"Shredmoor stopped because it ran out of memory.";
constexpr wchar_t unexpectedErrorStop[] = L"Shredmoor stopped because of an unexpected error.";
constexpr wchar_t notReachedUntouched[] = L"The files it had not reached were left untouched.";
// For when memory runs out again while the full text is put together: the
// counts are lost, but the user still learns that the run stopped and that
// what it had not reached is safe.
constexpr wchar_t outOfMemoryAgainText[] =
    L"Shredmoor stopped because it ran out of memory.\n\nThe files it had not reached were left untouched.";

// Only a Move can say who removed the files: the host deletes the originals
// itself when it takes their hand-over as done.
constexpr wchar_t movedFilesGoneText[] =
    L"The files were already removed by Total Commander before Shredmoor could erase them, so they "
    L"were NOT securely wiped.";
constexpr wchar_t selectedFilesGoneText[] =
    L"The selected files no longer exist; nothing was overwritten, so they were NOT securely wiped.";

bool sameNameIgnoringCase(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// "Securely erased: N files[ and M folders]."
std::wstring erasedLine(const WipeTally& tally) {
    std::wstring text = L"Securely erased: ";
    text += countNoun(static_cast<std::size_t>(tally.erasedFiles), L"file");
    if (tally.removedFolders != 0) {
        text += L" and " + countNoun(static_cast<std::size_t>(tally.removedFolders), L"folder");
    }
    text += L".";
    return text;
}

// "1 file was", "2 files were": the verb agrees with the count.
std::wstring countNounWas(std::int32_t count, std::wstring_view noun) {
    return countNoun(static_cast<std::size_t>(count), noun) + (count == 1 ? L" was" : L" were");
}

// Appends name unless it is empty or already listed; reports whether the
// list is now full.
bool addDistinct(std::vector<std::wstring>& names, std::wstring name, std::size_t limit) {
    if (name.empty()) return names.size() >= limit;
    for (const std::wstring& known : names) {
        if (sameNameIgnoringCase(known, name)) return names.size() >= limit;
    }
    names.push_back(std::move(name));
    return names.size() >= limit;
}

}  // namespace

std::wstring countNoun(std::size_t count, std::wstring_view noun) {
    std::wstring text = progress::decimalText(count);
    text.append(L" ").append(noun);
    if (count != 1) text.push_back(L's');
    return text;
}

std::wstring topLevelName(std::wstring_view panelPath) {
    if (!panelPath.empty() && panelPath.front() == L'\\') panelPath.remove_prefix(1);
    return std::wstring(panelPath.substr(0, panelPath.find(L'\\')));
}

std::vector<std::wstring> leadingDistinctNames(const EraseRequest& request, std::size_t limit) {
    std::vector<std::wstring> names;
    if (limit == 0) return names;
    // The question shows only the first few names, so the search stops as
    // soon as enough are known: a request of 100,000 files from one folder
    // then costs one comparison per item instead of one per pair.
    for (const std::wstring& folder : request.folders) {
        if (addDistinct(names, topLevelName(folder), limit)) return names;
    }
    for (const MovedItem& item : request.items) {
        if (addDistinct(names, topLevelName(item.panelName), limit)) return names;
    }
    return names;
}

std::wstring confirmationText(const EraseRequest& request) {
    std::wstring text = L"You are about to erase ";
    text += countNoun(request.items.size(), L"file");
    if (!request.folders.empty()) text += L" in " + countNoun(request.folders.size(), L"folder");
    text += L" forever. The operation cannot be reverted. Please confirm.\n";

    // One name beyond those shown is enough to know that "..." follows.
    const std::vector<std::wstring> names = leadingDistinctNames(request, listedNames + 1);
    for (std::size_t i = 0; i < names.size() && i < listedNames; ++i) text += bullet + names[i];
    if (names.size() > listedNames) text += moreBullet;
    return text;
}

std::wstring summaryText(const WipeTally& tally) {
    std::wstring text = erasedLine(tally);
    if (tally.cancelledFiles != 0) {
        text += L"\n\nCancelled: " + countNounWas(tally.cancelledFiles, L"file") + L" left untouched.";
    }
    if (tally.notErasedCount != 0) {
        text += L"\n\nNot erased: " + countNoun(tally.notErasedCount, L"file") + L":";
        for (const std::wstring& entry : tally.notErased) text += bullet + entry;
        if (tally.notErasedCount > tally.notErased.size()) text += moreBullet;
    }
    if (tally.compressedEncryptedSparseFiles != 0) {
        text += L"\n\n" + countNounWas(tally.compressedEncryptedSparseFiles, L"file") +
                L" compressed, encrypted or sparse. Old copies of their data may remain elsewhere on the disk.";
    }
    return text;
}

std::wstring unexpectedStopText(const WipeTally& tally, bool outOfMemory) {
    std::wstring text = outOfMemory ? outOfMemoryStop : unexpectedErrorStop;
    text += L"\n\n" + erasedLine(tally);
    if (tally.notErasedCount != 0) {
        text += L"\n\nNot erased: " + countNoun(tally.notErasedCount, L"file") + L".";
    }
    text += L"\n\n";
    text += notReachedUntouched;
    return text;
}

UINT summaryIcon(const WipeTally& tally) noexcept {
    return tally.notErasedCount == 0 ? MB_ICONINFORMATION : MB_ICONWARNING;
}

namespace {

// The question and the summary: the host's window keeps painting while Wine
// builds the box.
int showServed(const std::wstring& text, UINT type, const progress::Run& run) {
    const progress::ServedWhileBuilding served(run.clock());
    return common::showMessage(text, type);
}

}  // namespace

bool askConfirmation(const EraseRequest& request, const progress::Run& run) {
    // No is the default, so a stray Enter erases nothing.
    return showServed(confirmationText(request), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2, run) == IDYES;
}

void showSummary(const WipeTally& tally, const progress::Run& run) {
    showServed(summaryText(tally), MB_OK | summaryIcon(tally), run);
}

void showUnexpectedStop(const WipeTally& tally, bool outOfMemory) noexcept {
    try {
        common::showMessage(unexpectedStopText(tally, outOfMemory), MB_OK | MB_ICONERROR);
    } catch (...) {
        MessageBoxW(common::messageOwner(), outOfMemoryAgainText, common::messageCaption, MB_OK | MB_ICONERROR);
    }
}

const wchar_t* allFilesGoneText(RequestOrigin origin) noexcept {
    return origin == RequestOrigin::Selection ? selectedFilesGoneText : movedFilesGoneText;
}

}  // namespace batch
