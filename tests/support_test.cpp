// The test helpers themselves: a wrong answerer would let every message-box
// assertion elsewhere pass or fail for the wrong reason.
#include <windows.h>

#include <gtest/gtest.h>

#include "tools/standin/message_boxes.h"
#include "tests/support/temp_folder.h"

using standin::MessageBoxAnswerer;

TEST(MessageBoxAnswererTest, RecordsCaptionTextStyleAndPressesTheChosenButtons) {
    struct Case {
        UINT style;
        int press;
    } cases[] = {
        {MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2, IDYES},
        {MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2, IDNO},
        {MB_OK | MB_ICONINFORMATION, IDOK},
        {MB_OK | MB_ICONERROR, IDOK},
        {MB_OK | MB_ICONWARNING, IDOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "style 0x" << std::hex << c.style);
        MessageBoxAnswerer answerer({c.press});
        const int result = MessageBoxW(nullptr, L"line one\nline two", L"Caption", c.style);
        EXPECT_EQ(result, c.press);
        ASSERT_EQ(answerer.seen().size(), 1u);
        EXPECT_EQ(answerer.seen()[0].caption, L"Caption");
        EXPECT_EQ(answerer.seen()[0].text, L"line one\nline two");
        EXPECT_EQ(answerer.seen()[0].style, c.style);
    }
}

TEST(TempFolderTest, RemovesReadOnlyAndHiddenContent) {
    std::wstring kept;
    {
        testing_support::TempFolder folder;
        kept = folder.path();
        testing_support::writeFile(folder / L"a\\b\\c.txt", testing_support::patternBytes(10));
        SetFileAttributesW((folder / L"a\\b\\c.txt").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
        SetFileAttributesW((folder / L"a").c_str(), FILE_ATTRIBUTE_READONLY);
        EXPECT_EQ(testing_support::readFile(folder / L"a\\b\\c.txt"), testing_support::patternBytes(10));
    }
    EXPECT_FALSE(testing_support::exists(kept));
}
