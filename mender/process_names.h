#pragma once
// The suite's processes that the update step ends when the answer file asks for it: the product's
// own (engines, database, discovery, authentication and logging daemons, the manager and the
// administration programs, command-line tools and wizards), and the universal agent's two.
#include <vector>

#include "mender/process_list.h"

const std::vector<CProcessRow>& ProductProcessRows();
const std::vector<CProcessRow>& UniversalAgentProcessRows();
