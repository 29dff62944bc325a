// Helpers the benchmark programs share.
#pragma once

#include <stdlib.h>

#include <stdexcept>
#include <string>
#include <vector>

// A new folder under /tmp named after `Stem`, for one benchmark's database files.
inline std::string TempDirectory(const char* Stem) {
    std::string pattern = std::string("/tmp/") + Stem + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) throw std::runtime_error("cannot make a temporary folder");
    return name.data();
}
