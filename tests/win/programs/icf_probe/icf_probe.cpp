// icf_probe [--write NAME]: opens the answer file without a name and exits with Exists(); with
// --write it also stores NAME as the full name and adds 2 when that write succeeded.
#include <cstring>

#include "tackle/setup_icf.h"

int main(int argc, char** argv) {
    CSetupIcf icf("");
    int code = icf.Exists();
    if (argc == 3 && std::strcmp(argv[1], "--write") == 0 && icf.FullName(argv[2])) code += 2;
    return code;
}
