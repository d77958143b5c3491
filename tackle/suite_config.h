#pragma once
// Configuration data of the suite that the setup class library writes into the registry: file names
// of the suite's own programs and libraries, and the class identifier of its shell extension.

namespace suite_config {

// The shell extension: class identifier and in-process server library (in the server's directory).
constexpr const char kShellExtensionClsid[] = "{6E3A1B52-9C4D-4F1E-A7B8-2D5C0F913E47}";
constexpr const char kShellExtensionName[] = "Orvindel Lumora Shell Extension";
constexpr const char kShellExtensionLibrary[] = "NVSHLEXT.DLL";

// The backup server's uninstall program and the setup user-interface library it is given.
constexpr const char kUninstallProgram[] = "NVUNINST.EXE";
constexpr const char kSetupUiLibrary[] = "NVSETUI.DLL";

// The alert notification program (in the alert's directory): event messages and build.
constexpr const char kAlertProgram[] = "ALERTSVR.EXE";

}  // namespace suite_config
