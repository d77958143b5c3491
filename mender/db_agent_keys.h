#pragma once
// The SQL agent's key under the product key, which a database-agent setup creates through the export
// CreateDBAgentSubKeys: its library, server, build and version for the SQL Server generation of the
// machine, the common settings, and the account the agent logs on with.
#include <string>

// Creates the sub-key and writes its values; 1 on success, 0 when the key cannot be created.
int EngineCreateDBAgentSubKeys(const std::string& subKey, const std::string& agentDirectory,
                               const std::string& accountFile, int productType, int productSubType);

// The account as the database agents read "Es": a one-byte key, then name, NUL, password, NUL, NUL,
// byte k of them XOR-ed with (k OR key). The key is chosen so that no output byte is 0 (the value is
// stored as text and would end there); "" when no key can do that.
std::string EncodeAgentAccount(const std::string& name, const std::string& password);
