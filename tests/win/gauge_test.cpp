// The option version library, loaded by file name and bound by export name as the engine does.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using TextA = DWORD(WINAPI*)(char*);
using TextW = WORD(WINAPI*)(wchar_t*);
using NoArgument = WORD(WINAPI*)();

class Library {
public:
    explicit Library(const char* file) : module_(LoadLibraryA(file)) {}
    ~Library() {
        if (module_) FreeLibrary(module_);
    }
    bool Loaded() const { return module_ != nullptr; }
    template <typename F>
    F Bind(const char* name) const {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    }

private:
    HMODULE module_;
};

constexpr char kFill = '\x5A';
constexpr wchar_t kWideFill = 0x5A5A;

// Calls an A export on a buffer full of filler; returns the text and checks that nothing beyond the
// first `written` bytes (the resource's bytes and the NUL put after them) was touched.
std::string CallA(TextA function, DWORD expectedResult, size_t written = 0) {
    char buffer[300];
    memset(buffer, kFill, sizeof buffer);
    EXPECT_EQ(function(buffer), expectedResult);
    if (expectedResult == 0) {
        for (char c : buffer) EXPECT_EQ(c, kFill);
        return std::string();
    }
    size_t length = strnlen(buffer, sizeof buffer);
    EXPECT_LT(length, written);
    for (size_t i = length; i < written; ++i) EXPECT_EQ(buffer[i], '\0') << "byte " << i;
    for (size_t i = written; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], kFill) << "byte " << i;
    return std::string(buffer, length);
}

std::wstring CallW(TextW function, WORD expectedResult) {
    wchar_t buffer[300];
    for (wchar_t& c : buffer) c = kWideFill;
    EXPECT_EQ(function(buffer), expectedResult);
    if (expectedResult == 0) {
        for (wchar_t c : buffer) EXPECT_EQ(c, kWideFill);
        return std::wstring();
    }
    size_t length = wcsnlen(buffer, 300);
    for (size_t i = length + 1; i < 300; ++i) EXPECT_EQ(buffer[i], kWideFill) << "char " << i;
    return std::wstring(buffer, length);
}

const char* const kTextExports[] = {"NvvGetBuildNumberA", "NvvGetVersionA", "OptionGetBuildNumber", "OptionGetVersion"};

TEST(Gauge, AnswersItsTextsThroughEveryExport) {
    Library gauge("gauge.dll");
    ASSERT_TRUE(gauge.Loaded()) << GetLastError();
    struct Case {
        const char* exportName;
        const char* text;
        size_t written;
    } cases[] = {
        {"NvvGetBuildNumberA", "2000", 6},   // "2000" and its stored NUL, then the NUL put after them
        {"OptionGetBuildNumber", "2000", 6},
        {"NvvGetVersionA", "9.0", 4},        // stored without a terminator, returned with one
        {"OptionGetVersion", "9.0", 4},
    };
    for (const Case& c : cases) {
        auto function = gauge.Bind<TextA>(c.exportName);
        ASSERT_NE(function, nullptr) << c.exportName;
        EXPECT_EQ(CallA(function, 1, c.written), c.text) << c.exportName;
    }
    EXPECT_EQ(CallW(gauge.Bind<TextW>("NvvGetBuildNumberW"), 1), L"2000");
    EXPECT_EQ(CallW(gauge.Bind<TextW>("NvvGetVersionW"), 1), L"9.0");
    auto uninstall = gauge.Bind<NoArgument>("OptionUninstall");
    ASSERT_NE(uninstall, nullptr);
    EXPECT_EQ(uninstall(), 1);
    EXPECT_EQ(uninstall(), 1);
}

TEST(Gauge, MissingTextsGiveZeroAndLeaveTheBufferAlone) {
    Library blank("gauge_blank.dll");
    ASSERT_TRUE(blank.Loaded()) << GetLastError();
    for (const char* name : kTextExports) {
        auto function = blank.Bind<TextA>(name);
        ASSERT_NE(function, nullptr) << name;
        CallA(function, 0);
    }
    CallW(blank.Bind<TextW>("NvvGetBuildNumberW"), 0);
    CallW(blank.Bind<TextW>("NvvGetVersionW"), 0);
    EXPECT_EQ(blank.Bind<NoArgument>("OptionUninstall")(), 1);
}

TEST(Gauge, WideFormsRefuseATextLongerThanTheirBuffer) {
    Library longText("gauge_long.dll");
    ASSERT_TRUE(longText.Loaded()) << GetLastError();
    CallW(longText.Bind<TextW>("NvvGetBuildNumberW"), 0);
    // The A form has no such limit: the caller's buffer is large enough here.
    char big[400];
    memset(big, kFill, sizeof big);
    EXPECT_EQ(longText.Bind<TextA>("NvvGetBuildNumberA")(big), 1u);
    EXPECT_EQ(std::string(big), std::string(300, '7'));
}

TEST(Gauge, WideFormsTakeTextsUpTo255Bytes) {
    // The wide forms read through a 256-byte buffer, the terminating NUL included.
    const struct {
        const char* library;
        WORD result;
        std::wstring text;
    } cases[] = {
        {"gauge_255.dll", 1, std::wstring(255, L'8')},
        {"gauge_256.dll", 0, std::wstring()},   // refused, buffer untouched
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.library);
        Library library(c.library);
        ASSERT_TRUE(library.Loaded()) << GetLastError();
        EXPECT_EQ(CallW(library.Bind<TextW>("NvvGetBuildNumberW"), c.result), c.text);
    }
}

}  // namespace
