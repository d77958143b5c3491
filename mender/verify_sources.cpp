/*
 * Checks the pack without writing anything. It first computes the copy's group selection, then
 * asks each selected source to verify itself through a silent observer. The first failing source
 * ends the check: its problem is logged and returned. When every source passes, the time spent on
 * the selection and the total time are logged.
 */
#include "mender/verify_sources.h"

#include "common/sp_log.h"
#include "common/stopwatch.h"
#include "mender/engine_text.h"
#include "mender/install/install_multi_file.h"
#include "mender/install/install_observer.h"
#include "mender/run_state.h"
#include "mender/steps/copy_files_step.h"
#include "tackle/pell_registry.h"

namespace {

// The check shows no progress and asks nothing but the insert-disk prompt.
class CVerifyObserver : public CInstallObserver {
public:
    // The observer shows no progress. Because WarningContinue always answers false, any warning
    // raised during a source's check stops that source instead of being passed over. Abort only
    // sets the flag that IsAborted reports.
    CVerifyObserver(HWND owner, bool batch) : m_hOwner(owner), m_bBatch(batch) {}
    void SetCurrentEntry(CMultiFileEntry*) override {}
    void AddDone(uint64_t) override {}
    void RefreshProgress() override {}
    bool IsAborted() const override { return m_bAborted; }
    void Abort() override { m_bAborted = true; }
    bool WarningContinue(unsigned, const std::exception&, const std::string&) override { return false; }
    HWND OwnerWindow() const override { return m_hOwner; }
    bool IsBatch() const override { return m_bBatch; }

private:
    HWND m_hOwner;
    bool m_bBatch;
    bool m_bAborted = false;
};

}  // namespace

std::string VerifySelectedSources(CMenderRunState& state, CPellRegistry& registry, HWND owner, bool batch) {
    TraceScope trace("VerifySelectedSources");
    const CStopwatch whole;
    // The selection has to be computed before the loop, which skips any source that is not
    // selected. Its time is taken right after it finishes.
    PrepareCopy(state, registry, false);
    const double selection = whole.Milliseconds();
    CVerifyObserver observer(owner, batch);
    std::string problem;
    size_t checked = 0;
    for (const auto& source : state.m_sources) {
        if (!source->IsSelected()) continue;
        // Sources after the first failure are not checked at all. The problem text is returned
        // exactly as the source wrote it.
        if (!source->VerifySource(observer, &problem)) {
            WriteToOVSpLog("VerifySelectedSources - " + problem);
            return problem;
        }
        ++checked;
    }
    // The total includes the selection. For example, 12 ms for the selection and 40 ms overall
    // means 28 ms went into the sources.
    const double took = whole.Milliseconds();
    // Of the check's time, what went into the copy's selection (the rest: finding and decoding).
    WriteToOVSpLog(FormatCut(255, "VerifySelectedSources - the copy's selection computed in %.3f ms", selection));
    // The count covers only selected sources that passed, with "source" used when it is exactly 1.
    WriteToOVSpLog(FormatCut(255, "VerifySelectedSources - %u %s found and sound in %.3f ms",
                             static_cast<unsigned>(checked), checked == 1 ? "source" : "sources", took));
    return std::string();
}
