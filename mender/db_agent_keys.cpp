/*
 * Writes the registry values of a SQL database agent's sub-key through CPellRegistry, and encodes
 * the agent's logon account into the "Es" text value. The account comes from the "Account Info"
 * section of a profile file. The SQL Server generation, taken from the first character of the
 * reported version, picks the library and the generation-specific values.
 */
#include "mender/db_agent_keys.h"

#include <windows.h>

#include <string>

#include "common/sp_log.h"
#include "mender/host.h"
#include "mender/srv_config.h"
#include "mender/steps/srv_dlg_step.h"
#include "tackle/pell_registry.h"
#include "tackle/version_query.h"

namespace {

// An empty folder stays empty, so the library path then becomes the bare file name.
std::string WithBackslash(std::string folder) {
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    return folder;
}

// The size passed includes the terminating NUL, as REG_SZ data expects.
bool SetText(const std::string& sub, const char* name, const std::string& text) {
    return CPellRegistry::SetNorvaleKeyValue(sub, name, REG_SZ, reinterpret_cast<const unsigned char*>(text.c_str()),
                                             static_cast<unsigned long>(text.size() + 1)) != 0;
}

bool SetNumber(const std::string& sub, const char* name, DWORD number) {
    return CPellRegistry::SetNorvaleKeyValue(sub, name, REG_DWORD, reinterpret_cast<const unsigned char*>(&number),
                                             sizeof number) != 0;
}

// The text is cut at 1023 characters; a missing key or file yields the fallback.
std::string ProfileText(const std::string& file, const char* key, const char* fallback) {
    char text[1024] = {};
    GetPrivateProfileStringA("Account Info", key, fallback, text, sizeof text, file.c_str());
    return text;
}

}  // namespace

std::string EncodeAgentAccount(const std::string& name, const std::string& password) {
    std::string plain = name;
    plain += '\0';
    plain += password;
    plain += '\0';
    plain += '\0';
    // Keys with the high bit first: every plain byte below 0x80 then stays nonzero.
    for (int candidate = 0x80; candidate < 0x180; ++candidate) {
        const unsigned key = static_cast<unsigned>(candidate & 0xFF);
        if (key == 0) continue;
        std::string out(1, static_cast<char>(key));
        bool clean = true;
        // A zero byte abandons this key at once and the next candidate is tried.
        for (size_t k = 0; k < plain.size() && clean; ++k) {
            const unsigned char byte =
                static_cast<unsigned char>(static_cast<unsigned char>(plain[k]) ^ ((k | key) & 0xFF));
            clean = byte != 0;
            out += static_cast<char>(byte);
        }
        if (clean) return out;
    }
    return std::string();
}

int EngineCreateDBAgentSubKeys(const std::string& subKey, const std::string& agentDirectory,
                               const std::string& accountFile, int productType, int productSubType) {
    TraceScope trace("CreateDBAgentSubKeys()");
    // Only a failed key creation returns 0; the results of the individual value writes are not
    // checked.
    if (!CPellRegistry::AddNorvaleKey(subKey)) return 0;
    // Product type 37 selects the plain SQL Server name; any other value selects the SAP one.
    SetText(subKey, "Name", productType == 37 ? "Microsoft SQL Server" : "SAP R/3: Microsoft SQL Server");

    const std::string sqlVersion = CSrvDlgStep::GetSQLVersion();
    const std::string library = host::FilePath(srv_config::kAgentVersionLibrary);
    const std::string directory = WithBackslash(agentDirectory);
    int generation = 0;
    // A version starting with neither "6" nor "7", including an empty one, gets no Dll, Server,
    // BuildNumber, Version or StripeNum value and no SQLServerVersion.
    if (sqlVersion.compare(0, 1, "6") == 0) {
        generation = 6;
        SetText(subKey, "Dll", directory + srv_config::kSql6AgentLibrary);
        SetText(subKey, "Server", "MSSQLServer60");
        SetText(subKey, "BuildNumber", TackleGetBuildString(library));
        SetText(subKey, "Version", TackleGetVersionString(library));
        SetNumber(subKey, "StripeNum", 4);
    } else if (sqlVersion.compare(0, 1, "7") == 0) {
        generation = 7;
        SetText(subKey, "Dll", directory + srv_config::kSql7AgentLibrary);
        SetText(subKey, "Server", "MSSQLServer70");
        SetText(subKey, "BuildNumber", TackleGetBuildString(library));
        SetText(subKey, "Version", TackleGetVersionString(library));
        SetNumber(subKey, "StripeNum", 1);
        SetNumber(subKey, "AbortRestore", 0);
        SetNumber(subKey, "RestoreMaxMemory", 1536);
        SetNumber(subKey, "Max_vdi_wait_time", 9000000);
    }

    SetText(subKey, "Type", "database");
    SetText(subKey, "RestoreDir", "");
    SetNumber(subKey, "Debug", 0);
    SetNumber(subKey, "TblStripeNum", 1);
    SetNumber(subKey, "Max_pipe_wait_time", 400);
    SetNumber(subKey, "Connect_wait_time", 10);
    // Written as 0 here and overwritten with productSubType below, so the final value is the
    // caller's.
    SetNumber(subKey, "ProdSubType", 0);
    SetNumber(subKey, "Em", 1);

    // A missing ID falls back to "sa" and a missing password to an empty one.
    const std::string es = EncodeAgentAccount(ProfileText(accountFile, "ID", "sa"), ProfileText(accountFile, "Password", ""));
    SetText(subKey, "Es", es);
    SetNumber(subKey, "ProdSubType", static_cast<DWORD>(productSubType));
    if (generation) SetNumber(subKey, "SQLServerVersion", static_cast<DWORD>(generation));
    return 1;
}
