#pragma once
// What putting a file in place and taking one away both need: a free name beside a file, and the
// product's note that the machine must restart to finish. The install entry and the run journal use
// these; neither needs the other for them.
#include <string>

// The path with its file title replaced by eight random hex digits (folder and extension kept), drawn
// again while such a file exists (at most 1000 times; then CFileException).
std::string MakeTempName(const std::string& path);

// Sets "Reboot" = 1 under HKEY_LOCAL_MACHINE "SOFTWARE\Orvindel\Quillon" when that key exists; a
// missing key is not created.
void SetRebootFlag();
