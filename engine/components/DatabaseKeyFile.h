// The per-installation key of the user database: 32 random bytes in a file of their own
// beside the databases ("orvale.key"), readable by its owner only. The data tool makes it with
// the databases; the planner and the updater only read it. No key is built into the programs,
// and no message ever shows the key's bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

using TDatabaseKey = std::array<std::uint8_t, 32>;

inline constexpr char KeyFileName[] = "orvale.key";

// The key in `Path`. A file that is missing, unreadable or not exactly 32 bytes long raises
// vcl::Exception naming the file.
TDatabaseKey ReadDatabaseKey(const std::string& Path);

// The key in `Path`; when no file is there, 32 bytes from getrandom are written to a new file
// of mode 0600 first. A file of another size, or one that cannot be read or made, raises
// vcl::Exception naming the path and is never overwritten.
TDatabaseKey LoadOrCreateKeyFile(const std::string& Path);
