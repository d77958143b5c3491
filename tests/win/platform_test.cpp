// The platform table: overrides nest and restore the table they replaced, and a table installed here
// reaches the code of another DLL of the process (each DLL carries its own copy of common/).
#include "tackle/platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/pause.h"
#include "tests/win/support/run_program.h"

namespace {

// A PlatformApi that records each pause and question instead of acting, and answers every
// MessageBoxA with the fixed answer it was built with.
class Recording : public PlatformApi {
public:
    explicit Recording(int answer) : answer_(answer) {}
    std::vector<DWORD> pauses;
    std::vector<std::string> questions;

    void Sleep(DWORD milliseconds) override { pauses.push_back(milliseconds); }
    int MessageBoxA(HWND, LPCSTR text, LPCSTR, UINT) override {
        questions.push_back(text);
        return answer_;
    }

private:
    int answer_;
};

TEST(Platform, OverridesNestAndRestoreWhatTheyReplaced) {
    PlatformApi* real = &Platform();
    Recording outer(IDYES), inner(IDNO);
    {
        PlatformOverride useOuter(outer);
        EXPECT_EQ(&Platform(), &outer);
        {
            PlatformOverride useInner(inner);
            EXPECT_EQ(&Platform(), &inner);
            // Pause goes to the innermost override only, so 5000 is recorded by inner and never by
            // outer.
            Pause(5000);
        }
        EXPECT_EQ(&Platform(), &outer);
        Pause(1000);
    }
    // Leaving the outer scope restores the table that was current before it, not just the previous
    // override.
    EXPECT_EQ(&Platform(), real);
    EXPECT_EQ(inner.pauses, std::vector<DWORD>{5000});
    EXPECT_EQ(outer.pauses, std::vector<DWORD>{1000});
}

TEST(Platform, ReachesTheCodeOfAnotherLibrary) {
    HMODULE probe = LoadLibraryA((BinDir() + "platform_probe.dll").c_str());
    ASSERT_NE(probe, nullptr);
    using PauseAndAsk = int(WINAPI*)(unsigned long, const char*);
    // GetProcAddress returns a generic procedure pointer, so it is converted through void* to the
    // typed signature.
    auto pauseAndAsk = reinterpret_cast<PauseAndAsk>(reinterpret_cast<void*>(GetProcAddress(probe, "PauseAndAsk")));
    ASSERT_NE(pauseAndAsk, nullptr);

    Recording recording(IDNO);
    {
        PlatformOverride use(recording);
        // The probe DLL runs its own copy of the pause and ask code; getting IDNO and the recorded
        // 2000 shows this override reached it.
        EXPECT_EQ(pauseAndAsk(2000, "Restart now?"), IDNO);
    }
    EXPECT_EQ(recording.pauses, std::vector<DWORD>{2000});
    EXPECT_EQ(recording.questions, std::vector<std::string>{"Restart now?"});
    FreeLibrary(probe);
}

}  // namespace
