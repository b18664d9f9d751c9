// The two guides travel inside the shipped plugin and are opened in Notepad,
// in the host's viewer or in a console: a missing byte-order mark garbles the
// Russian text, a bare line feed runs lines together in old viewers, and a
// line over 79 characters wraps mid-word. So they are checked where users get
// them: in the resources of the built plugin, not in the source tree.
#include <gtest/gtest.h>
#include <windows.h>

#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "common/handle.h"
#include "common/texts.h"
#include "resources/resource_numbers.h"
#include "shredmoor_version.h"
#include "tools/standin/host.h"

namespace {

using UniqueModule = common::UniqueHandle<standin::ModuleTraits>;

constexpr size_t kMaxLineLength = 79;

// The guides' sections in a user's order: what is destroyed, what the
// messages mean, the limits, then the background.
constexpr int kShortVersion = 1;
constexpr int kMessages = 4;
constexpr int kFlash = 6;
constexpr int kOnePass = 9;
constexpr int kTechnical = 10;

// Each guide in its own language: the title block's lines, the marks it
// quotes the plugin's (English) messages with, and how large it may grow. A
// guide that keeps growing with every change stops being read; the Russian
// one needs about two bytes per letter.
struct Document {
    int resourceNumber;
    const char* panelName;
    const wchar_t* subtitle;
    const wchar_t* titleLines[3];  // authorship, licence, project
    const wchar_t* openQuote;
    const wchar_t* closeQuote;
    size_t maxBytes;
};
constexpr Document kDocuments[] = {
    {SHREDMOOR_GUIDE_RESOURCE, "Readme.txt", L"Secure wipe file-system plugin for Total Commander",
     {L"Copyright (c) 2026 Shredmoor contributors", L"Licence: MIT",
      L"Project: Shredmoor, a secure wipe plugin for Total Commander"},
     L"\"", L"\"", 24000},
    {SHREDMOOR_GUIDE_RU_RESOURCE, "Readme_ru.txt", L"Плагин файловой системы Total Commander для надёжного удаления файлов",
     {L"© 2026 участники проекта Shredmoor", L"Лицензия: MIT",
      L"Проект: Shredmoor, плагин надёжного удаления для Total Commander"},
     L"«", L"»", 44000},
};

// The bytes of one embedded document, exactly as the plugin hands them out.
// Loaded as an image resource only: the plugin's code must not run here.
std::string embeddedBytes(int resourceNumber) {
    const std::wstring path = standin::besideThisProgram(standin::shippedPluginName);
    UniqueModule module(LoadLibraryExW(path.c_str(), nullptr,
                                       LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    if (!module) {
        ADD_FAILURE() << "cannot load the plugin next to the test, error " << GetLastError();
        return {};
    }
    HRSRC info = FindResourceExW(module.get(), RT_RCDATA, MAKEINTRESOURCEW(resourceNumber),
                                 MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (info == nullptr) {
        ADD_FAILURE() << "no RCDATA " << resourceNumber << " in language 1033";
        return {};
    }
    HGLOBAL loaded = LoadResource(module.get(), info);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    const DWORD size = SizeofResource(module.get(), info);
    if (data == nullptr || size == 0) {
        ADD_FAILURE() << "RCDATA " << resourceNumber << " cannot be read";
        return {};
    }
    return std::string(static_cast<const char*>(data), size);
}

// Strict decoding: a byte sequence that is not UTF-8 yields an empty text.
std::wstring decodeUtf8(const std::string& bytes) {
    if (bytes.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                                           static_cast<int>(bytes.size()), nullptr, 0);
    if (length <= 0) return {};
    std::wstring text(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                        text.data(), length);
    return text;
}

// The lines of a decoded document without the byte-order mark; the text
// after the final CR LF (empty in a well-formed document) is not a line.
std::vector<std::wstring> linesOf(const std::wstring& text) {
    std::vector<std::wstring> lines;
    size_t start = (!text.empty() && text[0] == 0xFEFF) ? 1 : 0;
    for (size_t end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

bool isRuleOf(const std::wstring& line, wchar_t ruleCharacter) {
    return !line.empty() && line.find_first_not_of(ruleCharacter) == std::wstring::npos;
}

struct Heading {
    size_t line;  // index of the title line, between its two rules
    std::wstring title;
    int number;  // 0 for an unnumbered heading such as the introduction
};

// Every "-" rule must be one of a pair around a single title line; a stray
// rule or a heading with one rule is reported as a failure.
std::vector<Heading> headingsOf(const std::vector<std::wstring>& lines) {
    std::vector<Heading> headings;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!isRuleOf(lines[i], L'-')) continue;
        if (i + 2 >= lines.size() || !isRuleOf(lines[i + 2], L'-') ||
            isRuleOf(lines[i + 1], L'-') || lines[i + 1].empty()) {
            ADD_FAILURE() << "line " << i + 1 << ": a \"-\" rule that does not open a heading";
            continue;
        }
        Heading heading{i + 1, lines[i + 1], 0};
        const size_t dot = heading.title.find(L". ");
        if (dot != std::wstring::npos && dot > 0 &&
            heading.title.find_first_not_of(L"0123456789") == dot) {
            heading.number = std::stoi(heading.title.substr(0, dot));
        }
        headings.push_back(heading);
        i += 2;
    }
    return headings;
}

// The lines of numbered section `number`, between its heading and the next.
std::vector<std::wstring> sectionLines(const std::vector<std::wstring>& lines, int number) {
    const std::vector<Heading> headings = headingsOf(lines);
    for (size_t h = 0; h < headings.size(); ++h) {
        if (headings[h].number != number) continue;
        const size_t first = headings[h].line + 2;
        const size_t last = h + 1 < headings.size() ? headings[h + 1].line - 1 : lines.size() - 1;
        return {lines.begin() + static_cast<ptrdiff_t>(first),
                lines.begin() + static_cast<ptrdiff_t>(last)};
    }
    ADD_FAILURE() << "no section " << number;
    return {};
}

// Lines joined with their breaks and indents folded into single blanks, so
// that a phrase wrapped over two lines is found.
std::wstring wholeText(const std::vector<std::wstring>& lines) {
    std::wstring text;
    for (const std::wstring& line : lines) {
        const size_t begin = line.find_first_not_of(L' ');
        if (begin != std::wstring::npos) text += line.substr(begin) + L" ";
    }
    return text;
}

std::wstring sectionText(const std::vector<std::wstring>& lines, int number) {
    return wholeText(sectionLines(lines, number));
}

bool contains(const std::wstring& text, const std::wstring& phrase) {
    return text.find(phrase) != std::wstring::npos;
}

TEST(DocumentsTest, BothAreUtf8WithMarkCrLfLinesOfAtMost79CharactersInAFrame) {
    for (const Document& document : kDocuments) {
        SCOPED_TRACE(document.panelName);
        const std::string bytes = embeddedBytes(document.resourceNumber);
        ASSERT_GE(bytes.size(), 3u);
        EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
        ASSERT_GE(bytes.size(), 5u);
        EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n") << "the last line must end with CR LF";

        size_t lineNumber = 1;
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\n') {
                EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << "bare LF ending line " << lineNumber;
                ++lineNumber;
            } else if (bytes[i] == '\r') {
                EXPECT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n')
                    << "bare CR in line " << lineNumber;
            }
        }

        const std::wstring text = decodeUtf8(bytes);
        ASSERT_FALSE(text.empty()) << "not valid UTF-8";
        const std::vector<std::wstring> lines = linesOf(text);
        ASSERT_GE(lines.size(), 3u);
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::wstring& line = lines[i];
            EXPECT_LE(line.size(), kMaxLineLength) << "line " << i + 1;
            EXPECT_EQ(line.find(L'\t'), std::wstring::npos) << "tab in line " << i + 1;
            EXPECT_TRUE(line.empty() || line.back() != L' ') << "trailing blank in line " << i + 1;
            EXPECT_EQ(line.find(L'\xFEFF'), std::wstring::npos) << "stray mark in line " << i + 1;
        }
        EXPECT_TRUE(isRuleOf(lines.front(), L'=')) << "the first line must be a \"=\" rule";
        EXPECT_EQ(lines.back(), lines.front()) << "the last line must be the same \"=\" rule";
        for (size_t i = 0; i < lines.size(); ++i) {
            if (isRuleOf(lines[i], L'=') || isRuleOf(lines[i], L'-')) {
                EXPECT_EQ(lines[i].size(), lines.front().size()) << "rule width, line " << i + 1;
            }
        }
    }
}

TEST(DocumentsTest, BothStayWithinTheirSize) {
    for (const Document& document : kDocuments) {
        SCOPED_TRACE(document.panelName);
        EXPECT_LE(embeddedBytes(document.resourceNumber).size(), document.maxBytes);
    }
}

TEST(DocumentsTest, BothHaveSectionsOneToTenInOrderUnderDashRules) {
    for (const Document& document : kDocuments) {
        SCOPED_TRACE(document.panelName);
        const std::vector<std::wstring> lines =
            linesOf(decodeUtf8(embeddedBytes(document.resourceNumber)));
        ASSERT_FALSE(lines.empty());
        std::vector<int> numbers;
        for (const Heading& heading : headingsOf(lines)) {
            if (heading.number != 0) numbers.push_back(heading.number);
        }
        EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
        for (int number = 1; number <= 10; ++number) {
            SCOPED_TRACE(testing::Message() << "section " << number);
            EXPECT_GT(sectionText(lines, number).size(), 200u) << "a section without a body";
        }
    }
}

// The title block in the guide's language, and the plugin's own message
// texts that the messages section quotes: the messages are English in both languages,
// so both guides must quote them exactly as the user will see them. No web
// address is given anywhere.
TEST(DocumentsTest, BothCarryTheTitleBlockAndQuoteTheMessagesExactly) {
    for (const Document& document : kDocuments) {
        SCOPED_TRACE(document.panelName);
        const std::vector<std::wstring> lines =
            linesOf(decodeUtf8(embeddedBytes(document.resourceNumber)));
        ASSERT_GE(lines.size(), 8u);
        // The title line is written in the guide; the version it names is the build's.
        EXPECT_EQ(lines[1], L"Shredmoor " SHREDMOOR_VERSION_TEXT);
        EXPECT_EQ(lines[2], document.subtitle);
        const std::vector<std::wstring> titleLines(document.titleLines, document.titleLines + 3);
        EXPECT_EQ(std::vector<std::wstring>(lines.begin() + 4, lines.begin() + 7), titleLines);

        const std::wstring all = wholeText(lines);
        EXPECT_FALSE(contains(all, L"http")) << "a web address";
        EXPECT_FALSE(contains(all, L"www.")) << "a web address";

        const std::wstring messages = sectionText(lines, kMessages);
        namespace texts = common::texts;
        // The texts the program shows whole come from its table; those it puts
        // together around counts are spelled out as the guides quote them, an
        // example each.
        const std::wstring stoppedDataMayRemain = texts::stoppedReason + std::wstring(texts::dataMayRemain);
        for (const std::wstring_view message : {
                 std::wstring_view(L"Securely erased: ..."),
                 std::wstring_view(L"Cancelled: 2 files were left untouched."),
                 std::wstring_view(L"Not erased: ..."),
                 std::wstring_view(L"2 files were compressed, encrypted or sparse. Old copies of their data may "
                                   L"remain elsewhere on the disk."),
                 std::wstring_view(stoppedDataMayRemain),
                 std::wstring_view(texts::protectedReason),
                 std::wstring_view(texts::inUseReason),
                 std::wstring_view(texts::hardLinksReason),
                 std::wstring_view(texts::onlineOnlyReason),
                 std::wstring_view(texts::replacedReason),
                 std::wstring_view(texts::movedFilesGoneText),
                 std::wstring_view(texts::selectedFilesGoneText),
             }) {
            const std::wstring quoted = document.openQuote + std::wstring(message) + document.closeQuote;
            EXPECT_TRUE(contains(messages, quoted))
                << "the messages section lacks: " << testing::PrintToString(quoted);
        }
    }
}

// A block is 1 MiB (1,048,576 bytes) while the rate line's MB is 10^6
// bytes: a "1 MB" block next to that rate would be off by 5 %.
TEST(DocumentsTest, BothCallTheBlockAMebibyte) {
    struct Units {
        int resourceNumber;
        const wchar_t* block;
        const wchar_t* wrongBlock;
    };
    for (const Units& units : {Units{SHREDMOOR_GUIDE_RESOURCE, L"1 MiB", L"1 MB"},
                               Units{SHREDMOOR_GUIDE_RU_RESOURCE, L"1 МиБ", L"1 МБ"}}) {
        SCOPED_TRACE(units.resourceNumber);
        const std::wstring all = wholeText(linesOf(decodeUtf8(embeddedBytes(units.resourceNumber))));
        EXPECT_TRUE(contains(all, units.block));
        EXPECT_FALSE(contains(all, units.wrongBlock));
    }
}

TEST(DocumentsTest, EnglishGuideDocumentsTheScriptEntryAndItsFourResults) {
    const std::vector<std::wstring> lines = linesOf(decodeUtf8(embeddedBytes(SHREDMOOR_GUIDE_RESOURCE)));
    ASSERT_FALSE(lines.empty());
    const std::wstring technical = sectionText(lines, kTechnical);
    EXPECT_TRUE(contains(technical, L"ShredmoorGo"));
    EXPECT_TRUE(contains(technical, L"\\\\?\\"));
    for (const wchar_t* entry : {L"ProgramW6432", L"ProgramFiles", L"ProgramFiles(x86)",
                                 L"BCryptGenRandom", L"1,048,576 bytes"}) {
        EXPECT_TRUE(contains(technical, entry)) << testing::PrintToString(std::wstring(entry));
    }

    // The results form a small table: each value starts its own line.
    std::vector<std::wstring> results;
    for (const std::wstring& line : sectionLines(lines, kTechnical)) {
        const size_t begin = line.find_first_not_of(L' ');
        if (begin == std::wstring::npos) continue;
        for (const wchar_t* value : {L"0 ", L"1 ", L"2 ", L"-1 "}) {
            if (line.compare(begin, wcslen(value), value) == 0 && begin >= 3)
                results.push_back(value);
        }
    }
    EXPECT_EQ(results, (std::vector<std::wstring>{L"0 ", L"1 ", L"2 ", L"-1 "}));

    const std::wstring shortVersion = sectionText(lines, kShortVersion);
    EXPECT_TRUE(contains(shortVersion, L"full-disk encryption"));
    const std::wstring onePass = sectionText(lines, kOnePass);
    for (const wchar_t* source :
         {L"Gutmann", L"DoD 5220.22-M", L"NIST Special Publication 800-88"}) {
        EXPECT_TRUE(contains(onePass, source)) << testing::PrintToString(std::wstring(source));
    }
    const std::wstring flash = sectionText(lines, kFlash);
    EXPECT_TRUE(contains(flash, L"fsutil behavior query DisableDeleteNotify"));
    EXPECT_TRUE(contains(flash, L"2011"));
}

TEST(DocumentsTest, RussianGuideSaysInTheMessagesSectionThatTheMessagesAreEnglishOnly) {
    const std::vector<std::wstring> lines = linesOf(decodeUtf8(embeddedBytes(SHREDMOOR_GUIDE_RU_RESOURCE)));
    ASSERT_FALSE(lines.empty());
    const std::wstring remark = L"только на английском языке";
    EXPECT_TRUE(contains(sectionText(lines, kMessages), remark));
    for (int number = 1; number <= 10; ++number) {
        if (number == kMessages) continue;
        EXPECT_FALSE(contains(sectionText(lines, number), remark)) << "section " << number;
    }
    // A translation, not a copy: the Russian headings differ from the English.
    const std::vector<std::wstring> english = linesOf(decodeUtf8(embeddedBytes(SHREDMOOR_GUIDE_RESOURCE)));
    const std::vector<Heading> russianHeadings = headingsOf(lines);
    const std::vector<Heading> englishHeadings = headingsOf(english);
    ASSERT_EQ(russianHeadings.size(), englishHeadings.size());
    for (size_t h = 0; h < russianHeadings.size(); ++h) {
        EXPECT_NE(russianHeadings[h].title, englishHeadings[h].title);
        EXPECT_EQ(russianHeadings[h].number, englishHeadings[h].number);
    }
    EXPECT_TRUE(contains(sectionText(lines, kTechnical), L"ShredmoorGo"));
}

}  // namespace
