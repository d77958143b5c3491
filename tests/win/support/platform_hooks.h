#pragma once
// Two hooks of the engine's tests over the platform table (tackle/platform.h). While a message-box hook
// is set, every message box that goes through the table (ShowMessageBox, in every module of the
// process) is handed to it with its owner, text, caption and type, and its answer is the box's. While a
// pause function is set, the fixed pauses (Platform().Sleep) go to it instead. Setting nullptr ends a
// hook. Header-only; set and end them on the same thread.
#include <windows.h>

#include <memory>
#include <string>

#include "tackle/platform.h"

using MessageBoxHook = int (*)(HWND owner, const std::string& text, const std::string& caption, UINT type);
using PauseFunction = void (*)(unsigned long milliseconds);

namespace platform_hooks_detail {

class HookPlatform : public PlatformApi {
public:
    int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) override {
        return hook ? hook(owner, text ? text : "", caption ? caption : "", type)
                    : PlatformApi::MessageBoxA(owner, text, caption, type);
    }
    void Sleep(DWORD milliseconds) override {
        if (pause)
            pause(milliseconds);
        else
            PlatformApi::Sleep(milliseconds);
    }
    MessageBoxHook hook = nullptr;
    PauseFunction pause = nullptr;
};

struct State {
    HookPlatform platform;
    std::unique_ptr<PlatformOverride> override;
};

inline State& TheState() {
    static State state;
    return state;
}

inline void KeepOverrideWhileHooked() {
    auto& state = TheState();
    const bool hooked = state.platform.hook || state.platform.pause;
    if (hooked && !state.override) state.override = std::make_unique<PlatformOverride>(state.platform);
    if (!hooked) state.override.reset();
}

}  // namespace platform_hooks_detail

// Sets the message-box hook (nullptr: none); returns the one it replaces.
inline MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
    auto& state = platform_hooks_detail::TheState();
    const MessageBoxHook previous = state.platform.hook;
    state.platform.hook = hook;
    platform_hooks_detail::KeepOverrideWhileHooked();
    return previous;
}

// Sets the pause function (nullptr: the real pauses); returns the one it replaces.
inline PauseFunction SetPauseFunction(PauseFunction pause) {
    auto& state = platform_hooks_detail::TheState();
    const PauseFunction previous = state.platform.pause;
    state.platform.pause = pause;
    platform_hooks_detail::KeepOverrideWhileHooked();
    return previous;
}
