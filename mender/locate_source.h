#pragma once
// The insert-disk prompt: a source file is not in the source folder. The prompt names the file, holds
// the folder in an edit field with a "&Browse..." button, and closes on OK only when the file is in
// the entered folder (otherwise the window flashes and the information beep sounds).
#include <windows.h>

#include <string>

// Shows the prompt modally. True (and *folder the entered folder) when OK closed it; any other way of
// closing gives false. The prompt's dialog comes from the engine's resources (MenderModule()).
bool AskForSource(HWND owner, const std::string& fileName, std::string* folder);
