// settings_probe OUTFILE TYPE UNINSTALL [switches...]: completes the settings of a run of product type
// TYPE (an uninstall run when UNINSTALL is 1) and writes what it found to OUTFILE as "Name=value" lines.
// Further arguments are there for the settings to find on the command line.
#include <cstdio>
#include <cstdlib>

#include "tackle/settings.h"

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    tagSETUP_INFO info;
    info.SetInt(tagSETUP_INFO::kProductTypeOffset, std::atoi(argv[2]));
    CSettings settings(&info, std::atoi(argv[3]));
    settings.Initialize();
    FILE* out = std::fopen(argv[1], "wb");
    if (!out) return 3;
    std::fprintf(out, "RemoteSetup=%d\nRemoteHostServer=%s\nNewAlertExists=%d\nAlertExists=%d\n",
                 settings.RemoteSetup(), settings.RemoteHostServer(), settings.NewAlertExists(),
                 settings.AlertExists());
    std::fprintf(out, "VaxtrelExists=%d\nComponentMask=%lu\n", settings.VaxtrelExists(), settings.ComponentMask());
    std::fclose(out);
    return 0;
}
