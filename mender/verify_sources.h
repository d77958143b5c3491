#pragma once
// The check of the pack before anything on the machine changes: every source of the groups the copy
// will select is found and every archive member decoded against its checksum, nothing written.
#include <windows.h>

#include <string>

struct CMenderRunState;
class CPellRegistry;

// Computes the copy's group selection (without its changes to the machine) and checks each selected
// source in the copy's order. "" when every one is sound; otherwise the first problem, naming the
// source and the member. `owner` and `batch` as for the insert-disk prompt. Raises the profile's
// error when the destinations cannot be resolved, as the copy would.
std::string VerifySelectedSources(CMenderRunState& state, CPellRegistry& registry, HWND owner, bool batch);
