#pragma once
// What mender.dll's exports do. exports.cpp binds each export to one of these; in-process tests call
// them directly. Arguments of the shape "(2-5 not read)" are passed but never read.
#include <windows.h>

#include <cstdarg>
#include <string>

struct tagSETUP_INFO;
class CException;

// 1 when SETUP.INF beside the host names a product sub type 0 to 4: the record's name becomes
// "Norvale 2000" and its fields at 100 and 104 become 1. Otherwise 0, record untouched.
int EngineGetProductInfo(void* record);
// 3 when the patch applies to the installed product, 16 when it does not.
int EngineCheckInstallInfo(const char* computer, void* unused2, void* unused3, void* unused4, void* unused5,
                           void* record, const char* icfFile, const char* infDirectory, int checkFlag);
// What CheckInstallInfo decides, for the engine's plan: the result (3 applies, 16 does not), the
// patch's and the installed product's version-build words, the allowed build range and why the patch
// does not apply ("" when it does). CheckInstallInfo is this decision's result.
struct CInstallCheck {
    int result = 16;
    unsigned long patchWord = 0;
    unsigned long installedWord = 0;
    int low = 0;
    int high = 0;
    std::string why;
};
CInstallCheck CheckInstall(const char* computer, void* record, const char* icfFile, const char* infDirectory,
                           int checkFlag);
// 1 when installation is allowed (the record's setup type becomes "Default"), else 0.
int EngineAllowInstallation(const char* computer, void* unused2, void* unused3, void* unused4, void* unused5,
                            void* record);
// Prepares the ICF of a silent run at `path` (a folder ending in a backslash means its UPDATE.ICF)
// and opens it in Notepad. 1 when the template cannot be copied or the path would grow past 260
// characters (the caller's buffer is left as it was), else 0.
int EngineCreateSilentConfigIni(void* unused1, void* unused2, void* unused3, void* unused4, char* path);
// Starts a patch run in the calling thread: the run's mutex handle (the host closes it after the end
// message), or 0 when another run holds it (nothing is posted then).
HANDLE EngineInstall(tagSETUP_INFO* info);
HANDLE EngineUninstall(tagSETUP_INFO* info);

// Fills the host's record as Install and Uninstall do before a run: the profile (the host's path with
// ".INI", or the uninstall log), the trace, MIF and log files, the fixed fields.
void FillSetupInfo(tagSETUP_INFO* info, bool uninstall);

// The named mutex of a patch run: one run per machine.
constexpr char kPatchMutexName[] = "NorvalePatchAppInstMutex";
