// The user database's key file; see DatabaseKeyFile.h.
#include "DatabaseKeyFile.h"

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

// Reads the key; false (errno ENOENT) when there is no file and `MissingIsAnswer`.
bool ReadKey(const std::string& Path, TDatabaseKey& Key, bool MissingIsAnswer) {
    const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT && MissingIsAnswer) return false;
        Fail("Cannot read the key file of the user database", Path);
    }
    struct stat info {};
    // The size is checked before the read, so a 33-byte file is refused instead of having its
    // first 32 bytes taken as the key. S_ISREG turns away directories, which open read-only
    // without error.
    const bool sized = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == static_cast<off_t>(Key.size());
    const ssize_t got = sized ? ::read(fd, Key.data(), Key.size()) : -1;
    ::close(fd);
    if (!sized || got != static_cast<ssize_t>(Key.size())) {
        // A short read may have filled part of the caller's array, so it is wiped before the
        // throw.
        Key.fill(0);
        throw vcl::Exception("The key file of the user database " + Path +
                             " does not hold a key of 32 bytes; it is left as it is");
    }
    return true;
}

}  // namespace

TDatabaseKey ReadDatabaseKey(const std::string& Path) {
    TDatabaseKey key{};
    // The result needs no check: with false passed, a missing file raises too.
    ReadKey(Path, key, false);
    return key;
}

TDatabaseKey LoadOrCreateKeyFile(const std::string& Path) {
    TDatabaseKey key{};
    if (ReadKey(Path, key, true)) return key;
    // getrandom may return fewer bytes than asked: after 20, the next call requests 12 at offset
    // 20.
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
    // Losing that race raises EEXIST here; a later call reads the other run's key.
    if (fd < 0) Fail("Cannot create the key file", Path);
    const bool written = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    // A partial file left behind would make ReadKey raise on every later run. O_EXCL ensures the
    // file removed is the one created here.
    if (!written) {
        ::unlink(Path.c_str());
        Fail("Cannot write the key file", Path);
    }
    return key;
}
