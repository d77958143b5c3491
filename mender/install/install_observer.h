#pragma once
// What the installation of the pack's sources needs from whoever drives it (the copy step, or a test):
// the progress display, the run's abort flag, the continue/cancel warning and the owner window of the
// insert-disk prompt. The installation never shows the warning itself and never reads the settings.
#include <windows.h>

#include <cstdint>
#include <exception>
#include <string>

class CMultiFileEntry;

class CInstallObserver {
public:
    virtual ~CInstallObserver() = default;

    // The member being installed, or nullptr between members. While it is set, its m_nBytesWritten
    // against OriginalSize() is the part of it done.
    virtual void SetCurrentEntry(CMultiFileEntry* entry) = 0;
    // Bytes of the sources finished (a member installed or kept, a plain source not installed).
    virtual void AddDone(uint64_t bytes) = 0;
    // Called once per 4096 bytes read from a source, unless the run is aborted.
    virtual void RefreshProgress() = 0;

    // The run's abort flag: read before every member, set when the user cancels or gives up.
    virtual bool IsAborted() const = 0;
    virtual void Abort() = 0;

    // The continue/cancel warning: the string `messageId` of the engine's table, formatted with
    // `argument`, above the error's title and description. True when the user chose to continue.
    virtual bool WarningContinue(unsigned messageId, const std::exception& error, const std::string& argument) = 0;

    // Owner of the insert-disk prompt (nullptr: none). In a batch run no prompt is shown: a missing
    // source or volume counts as cancelled.
    virtual HWND OwnerWindow() const { return nullptr; }
    virtual bool IsBatch() const { return false; }
};

// The message of the warning for a source that could not be installed: "Cannot install files from '%s':".
constexpr unsigned IDS_CANNOT_INSTALL_FROM = 35;
