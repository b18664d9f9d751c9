#include "batch/messages.h"

#include "common/names.h"
#include "common/texts.h"
#include "common/ui.h"
#include "progress/reporter.h"
#include "progress/run.h"

namespace batch {

namespace {

constexpr std::size_t listedNames = 5;
namespace texts = common::texts;

// "Securely erased: N files[ and M folders]."
std::wstring erasedLine(const WipeTally& tally) {
    std::wstring text = texts::erasedLead;
    text += countNoun(static_cast<std::size_t>(tally.erasedFiles), texts::fileNoun);
    if (tally.removedFolders != 0) {
        text += texts::erasedAndFolders + countNoun(static_cast<std::size_t>(tally.removedFolders), texts::folderNoun);
    }
    text += texts::erasedEnd;
    return text;
}

// "1 file was", "2 files were": the verb agrees with the count.
std::wstring countNounWas(std::int32_t count, std::wstring_view noun) {
    return countNoun(static_cast<std::size_t>(count), noun) + (count == 1 ? texts::oneWas : texts::manyWere);
}

// Appends name unless it is empty or already listed; reports whether the
// list is now full.
bool addDistinct(std::vector<std::wstring>& names, std::wstring name, std::size_t limit) {
    if (name.empty()) return names.size() >= limit;
    for (const std::wstring& known : names) {
        if (common::samePath(known, name)) return names.size() >= limit;
    }
    names.push_back(std::move(name));
    return names.size() >= limit;
}

}  // namespace

std::wstring countNoun(std::size_t count, std::wstring_view noun) {
    std::wstring text = progress::decimalText(count);
    text.append(L" ").append(noun);
    if (count != 1) text.push_back(texts::pluralEnding);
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
    std::wstring text = texts::confirmationLead;
    text += countNoun(request.items.size(), texts::fileNoun);
    if (!request.folders.empty()) {
        text += texts::confirmationInFolders + countNoun(request.folders.size(), texts::folderNoun);
    }
    text += texts::confirmationEnd;

    // One name beyond those shown is enough to know that "..." follows.
    const std::vector<std::wstring> names = leadingDistinctNames(request, listedNames + 1);
    for (std::size_t i = 0; i < names.size() && i < listedNames; ++i) text += texts::bullet + names[i];
    if (names.size() > listedNames) text += texts::moreBullet;
    return text;
}

std::wstring summaryText(const WipeTally& tally) {
    std::wstring text = erasedLine(tally);
    if (tally.cancelledFiles != 0) {
        text += texts::cancelledLead + countNounWas(tally.cancelledFiles, texts::fileNoun) + texts::cancelledEnd;
    }
    if (tally.notErasedCount != 0) {
        text += texts::notErasedLead + countNoun(tally.notErasedCount, texts::fileNoun) + texts::notErasedListEnd;
        for (const std::wstring& entry : tally.notErased) text += texts::bullet + entry;
        if (tally.notErasedCount > tally.notErased.size()) text += texts::moreBullet;
    }
    if (tally.compressedEncryptedSparseFiles != 0) {
        text += texts::paragraph + countNounWas(tally.compressedEncryptedSparseFiles, texts::fileNoun) +
                texts::mayRemainElsewhereEnd;
    }
    return text;
}

std::wstring unexpectedStopText(const WipeTally& tally, bool outOfMemory) {
    std::wstring text = outOfMemory ? texts::outOfMemoryStop : texts::unexpectedErrorStop;
    text += texts::paragraph + erasedLine(tally);
    if (tally.notErasedCount != 0) {
        text += texts::notErasedLead + countNoun(tally.notErasedCount, texts::fileNoun) + texts::notErasedEnd;
    }
    text += texts::paragraph;
    text += texts::notReachedUntouched;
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
        MessageBoxW(common::messageOwner(), texts::outOfMemoryAgainText, texts::messageCaption, MB_OK | MB_ICONERROR);
    }
}

const wchar_t* allFilesGoneText(RequestOrigin origin) noexcept {
    return origin == RequestOrigin::Selection ? texts::selectedFilesGoneText : texts::movedFilesGoneText;
}

}  // namespace batch
