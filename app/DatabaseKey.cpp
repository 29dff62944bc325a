// The user database's key file; see DatabaseKey.h.
#include "DatabaseKey.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "SysUtils.h"

// Reads the key file in one go and returns the full key or throws; once opened, the file is closed
// before either outcome.
TDatabaseKey ReadDatabaseKey(const std::string& Path) {
    const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw vcl::Exception("Cannot read the key file of the user database " + Path + ": " + std::strerror(errno));
    TDatabaseKey key{};
    struct stat info {};
    // The exact size is checked before reading, so a longer file is refused instead of yielding
    // its first 32 bytes.
    const bool sized = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == static_cast<off_t>(key.size());
    const ssize_t got = sized ? ::read(fd, key.data(), key.size()) : -1;
    ::close(fd);
    if (!sized || got != static_cast<ssize_t>(key.size())) {
        key.fill(0);
        throw vcl::Exception("The key file of the user database " + Path + " does not hold a key of 32 bytes");
    }
    return key;
}
