// The service's folders must not be open to other users: a world-writable runtime folder
// would let anyone put a socket of their own where the user interfaces look for the
// service, a foreign-owned data folder would let its owner change the rules. The runtime
// folder is created owned by the service's user with mode 0755; an existing folder that is
// owned by someone else or writable by everyone is refused.
#pragma once

#include <string>

namespace tolvan {

// Creates `folder` (and missing parents) with `mode` when absent, then checks it. 0, or -1
// with *error naming the folder and what is wrong with it.
int PrepareServiceFolder(const std::string& folder, unsigned mode, std::string* error);

}  // namespace tolvan
