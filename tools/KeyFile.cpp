// The user database's key file; see KeyFile.h.
#include "KeyFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "SysUtils.h"

namespace {

[[noreturn]] void Fail(const std::string& What, const std::string& Path) {
    throw vcl::Exception(What + " " + Path + ": " + std::strerror(errno));
}

bool ReadKey(const std::string& Path, DatabaseKey& Key) {
    const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return false;
        Fail("Cannot open the key file", Path);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        Fail("Cannot read the key file", Path);
    }
    if (info.st_size != static_cast<off_t>(Key.size())) {
        ::close(fd);
        throw vcl::Exception("The key file " + Path + " does not hold a key of 32 bytes; it is left as it is");
    }
    const ssize_t got = ::read(fd, Key.data(), Key.size());
    ::close(fd);
    if (got != static_cast<ssize_t>(Key.size())) Fail("Cannot read the key file", Path);
    return true;
}

}  // namespace

DatabaseKey LoadOrCreateKeyFile(const std::string& Path) {
    DatabaseKey key{};
    if (ReadKey(Path, key)) return key;
    for (std::size_t filled = 0; filled < key.size();) {
        const ssize_t got = ::getrandom(key.data() + filled, key.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            Fail("Cannot draw random bytes for", Path);
        }
        filled += static_cast<std::size_t>(got);
    }
    // O_EXCL: a key another run made meanwhile is never replaced.
    const int fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) Fail("Cannot create the key file", Path);
    const bool written = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        ::unlink(Path.c_str());
        Fail("Cannot write the key file", Path);
    }
    return key;
}
