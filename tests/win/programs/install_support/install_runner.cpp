// install_runner SOURCE-FOLDER ARCHIVE TARGET-FOLDER: installs every member of the archive (a volume
// set's first volume) into TARGET-FOLDER (destination 0) through the engine, as the copy step does,
// in a batch run. Exit code 0 when the source was installed, 1 when it was not (warning or abort).
#include <windows.h>

#include <cstdio>

#include "mender/install/install_multi_file.h"
#include "mender/install/install_observer.h"
#include "mender/run_state.h"

namespace {

class BatchObserver : public CInstallObserver {
public:
    void SetCurrentEntry(CMultiFileEntry*) override {}
    void AddDone(uint64_t) override {}
    void RefreshProgress() override {}
    bool IsAborted() const override { return aborted; }
    void Abort() override { aborted = true; }
    bool WarningContinue(unsigned, const std::exception& error, const std::string& argument) override {
        fprintf(stderr, "cannot install %s: %s\n", argument.c_str(), error.what());
        warned = true;
        return false;
    }
    bool IsBatch() const override { return true; }

    bool aborted = false;
    bool warned = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    MenderLibInit();
    CMenderRunState& state = MenderRunState();
    state.m_strSourceFolder = argv[1];
    InitDestinations(state.m_destinations);
    SetDestinationPath(state.m_destinations, 0, argv[3]);
    ResolveDestinations(state.m_destinations);
    CFileGroup group;
    group.m_strName = "Runner";
    group.m_bSelected = true;
    CInstallMultiFile source(argv[2], "0|1|0|0|-1|", &group);
    BatchObserver observer;
    source.InstallSource(observer, nullptr);
    MenderLibTerm();
    return observer.aborted || observer.warned ? 1 : 0;
}
