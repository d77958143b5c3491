#pragma once
// A string of a module's string table, whole at any length ("" when the table has no such string).
// A null module means the program itself.
#include <windows.h>

#include <string>

std::string LoadResourceText(HMODULE module, UINT id);
