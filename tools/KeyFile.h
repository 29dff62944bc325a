// The per-installation key of the user database: 32 random bytes in a file of their own
// beside the databases, readable by its owner only. No key is built into the programs.
#pragma once

#include <string>

#include "SampleDatabases.h"

// The key in Path; when no file is there, 32 bytes from getrandom are written to a new file
// of mode 0600 first. A file of another size, or one that cannot be read or made, raises
// vcl::Exception naming the path and is never overwritten.
DatabaseKey LoadOrCreateKeyFile(const std::string& Path);
