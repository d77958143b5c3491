#pragma once
// Configuration data of the service step: the Windows Installer product codes of the suite's parts
// (the names of their entries under the Windows uninstall key), the version library that each
// updatable part ships in the patch, and the database agents' libraries. Kept in this one file so a
// new pack changes data, not code.

namespace srv_config {

// Installer product codes, one per distinct uninstall entry.
constexpr const char kCodeServer[] = "{4B1E2C60-7A13-4E5D-9C21-1F0A6D3B8E01}";
constexpr const char kCodeNtAgent[] = "{4B1E2C60-7A13-4E5D-9C21-1F0A6D3B8E02}";
constexpr const char kCodeNasAgent[] = "{4B1E2C60-7A13-4E5D-9C21-1F0A6D3B8E03}";
constexpr const char kCodeSiloOption[] = "{4B1E2C60-7A13-4E5D-9C21-1F0A6D3B8E04}";
constexpr const char kCodeLibraryOption[] = "{4B1E2C60-7A13-4E5D-9C21-1F0A6D3B8E05}";
constexpr const char kCodeChangerOption[] = "{4B1E2C60-7A13-4E5D-9C21-1F0A6D3B8E06}";
constexpr const char kCodeDisasterRecovery[] = "{4B1E2C60-7A13-4E5D-9C21-1F0A6D3B8E07}";
constexpr const char kCodeInformixAgent[] = "{4B1E2C60-7A13-4E5D-9C21-1F0A6D3B8E08}";
constexpr const char kCodeImageOption[] = "{4B1E2C60-7A13-4E5D-9C21-1F0A6D3B8E09}";
constexpr const char kCodeServerlessOption[] = "{4B1E2C60-7A13-4E5D-9C21-1F0A6D3B8E0A}";
constexpr const char kCodeSanOption[] = "{4B1E2C60-7A13-4E5D-9C21-1F0A6D3B8E0B}";
constexpr const char kCodeSqlAgent[] = "{4B1E2C60-7A13-4E5D-9C21-1F0A6D3B8E0C}";
constexpr const char kCodeOracleAgents[] = "{4B1E2C60-7A13-4E5D-9C21-1F0A6D3B8E0D}";   // Oracle, its variants, SAP
constexpr const char kCodeNotesAgent[] = "{4B1E2C60-7A13-4E5D-9C21-1F0A6D3B8E0E}";
constexpr const char kCodeExchangeAgent[] = "{4B1E2C60-7A13-4E5D-9C21-1F0A6D3B8E0F}";
constexpr const char kCodeRemoteOption[] = "{4B1E2C60-7A13-4E5D-9C21-1F0A6D3B8E10}";
constexpr const char kCodeSybaseAgent[] = "{4B1E2C60-7A13-4E5D-9C21-1F0A6D3B8E11}";

// Version libraries in the patch (the host's folder), one per updatable part.
constexpr const char kVersionServer[] = "nvvctl.dll";
constexpr const char kVersionNtAgent[] = "nvvagnt.dll";
constexpr const char kVersionNasAgent[] = "nvvnas.dll";
constexpr const char kVersionSiloOption[] = "nvvnlo.dll";
constexpr const char kVersionLibraryOption[] = "nvvibmo.dll";
constexpr const char kVersionChangerOption[] = "nvvtlo.dll";
constexpr const char kVersionDisasterRecovery[] = "gauge.dll";
constexpr const char kVersionInformixAgent[] = "nvvifmx.dll";
constexpr const char kVersionImageOption[] = "nvvio.dll";
constexpr const char kVersionServerlessOption[] = "nvvsbo.dll";
constexpr const char kVersionSanOption[] = "nvvsan.dll";
constexpr const char kVersionSqlAgent[] = "nvvsql.dll";
constexpr const char kVersionOracleAgent[] = "nvvora.dll";
constexpr const char kVersionOracleServerless[] = "nvvorasb.dll";
constexpr const char kVersionNotesAgent[] = "nvvnotes.dll";
constexpr const char kVersionOracleTimeFinder[] = "nvvoratf.dll";
constexpr const char kVersionExchangeAgent[] = "nvvexch.dll";
constexpr const char kVersionSapAgent[] = "nvvsap.dll";

// The database agents' own version library, in each agent's folder and in the patch: the build and
// version texts its registry keys carry.
constexpr const char kAgentVersionLibrary[] = "dbaver.dll";

// The SQL agent's libraries for the two SQL Server generations (the "Dll" value of its key).
constexpr const char kSql6AgentLibrary[] = "dbasql60.dll";
constexpr const char kSql7AgentLibrary[] = "dbasql70.dll";

}  // namespace srv_config
