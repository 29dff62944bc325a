// The input of the component file fuzzer: one selector byte, then the file's bytes. The
// selector's low bit chooses a backup (0) or a form file of a query (1). The fuzzer and its
// seed writer share the key of the encrypted backups and the master data source's name.
#pragma once

#include <cstdint>

inline constexpr std::uint8_t kFuzzBackupFile = 0;
inline constexpr std::uint8_t kFuzzFormFile = 1;
inline constexpr char kFuzzBackupPassword[] = "fuzz key";
// The name of the master data source that stands beside the query a form file is read into.
inline constexpr char kFuzzMasterSource[] = "MasterSource";
