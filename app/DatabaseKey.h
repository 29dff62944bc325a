// The user database's key: 32 bytes in the key file beside the databases ("orvale.key"),
// made with the databases and readable by its owner only. The programs only read it; no
// key is built into them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

using TDatabaseKey = std::array<std::uint8_t, 32>;

inline constexpr char KeyFileName[] = "orvale.key";

// The key in `Path`. A file that is missing, unreadable or not exactly 32 bytes long raises
// vcl::Exception naming the file (never its contents).
TDatabaseKey ReadDatabaseKey(const std::string& Path);
