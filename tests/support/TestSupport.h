// Small helpers that many engine test programs share: reading hexadecimal text from the
// committed reference tables into bytes, writing bytes back as upper-case hexadecimal text,
// and catching the engine exception an action raises. Header-only, so every test program
// compiles its own copy and no library has to be linked for it. Hexadecimal input is read
// two digits at a time; a trailing odd digit is ignored, so a lone "-" (the tables' mark for
// an empty value) reads as no bytes.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <fstream>
#include <exception>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Streams.h"
#include "VODExcept.h"

namespace testsupport {

namespace detail {

// Appends the bytes spelled by `hex` to a fresh container of byte-sized elements.
template <class Out>
Out ParseHex(const std::string& hex) {
    Out out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<typename Out::value_type>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

}  // namespace detail

// The bytes spelled by `hex` (either case). A pair that is not hexadecimal throws
// std::invalid_argument, which fails the test that read the table.
inline std::vector<std::uint8_t> FromHex(const std::string& hex) {
    return detail::ParseHex<std::vector<std::uint8_t>>(hex);
}

// The same bytes as FromHex, held in a std::string for interfaces that take byte strings.
inline std::string FromHexText(const std::string& hex) { return detail::ParseHex<std::string>(hex); }

// `n` bytes at `p` as upper-case hexadecimal text, two digits a byte; empty for no bytes.
inline std::string ToHex(const std::uint8_t* p, std::size_t n) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

inline std::string ToHex(const std::vector<std::uint8_t>& bytes) { return ToHex(bytes.data(), bytes.size()); }

inline std::string ToHex(const std::string& bytes) {
    return ToHex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Runs `action` and returns the native error of the EACRException it raised, -1 when it
// raised none. With `message` given, the exception's message is stored there as well (left
// untouched when nothing was raised). Other exceptions pass through to the test.
template <class F>
std::int32_t NativeErrorOf(F&& action, std::string* message = nullptr) {
    try {
        action();
    } catch (const EACRException& e) {
        if (message) *message = e.Message;
        return e.NativeError;
    }
    return -1;
}

// Runs `body`, which must raise an EACRException, and returns its native error and message.
// When nothing is raised the test fails here and {0, ""} comes back.
template <class Body>
std::pair<std::int32_t, std::string> Raised(Body&& body) {
    try {
        body();
    } catch (const EACRException& e) {
        return {e.NativeError, e.Message};
    }
    ADD_FAILURE() << "no EACRException";
    return {0, ""};
}

// A committed table of "<name> <hex>" pairs (white space between them) as a map from name to
// bytes; a missing file gives an empty map, which the tests that look names up then report.
inline std::map<std::string, std::vector<std::uint8_t>> ReadNamedHexTable(const std::string& path) {
    std::map<std::string, std::vector<std::uint8_t>> result;
    std::ifstream in(path);
    std::string name, hex;
    while (in >> name >> hex) result[name] = FromHex(hex);
    return result;
}

// The whole content of a memory stream.
inline std::vector<std::uint8_t> StreamBytes(vcl::TMemoryStream& stream) {
    return std::vector<std::uint8_t>(stream.Memory(), stream.Memory() + stream.Size());
}

// Replaces a memory stream's content with `bytes` and rewinds it.
inline void FillStream(vcl::TMemoryStream& stream, const std::vector<std::uint8_t>& bytes) {
    stream.Clear();
    if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    stream.SetPosition(0);
}

// Runs `body` (returning an int) in a forked process, which sees the files but none of this
// process's objects and caches, and answers its exit status: body's result, `raisedStatus`
// when body threw (the exception's text goes to stderr), 100 when the child did not exit
// normally or could not be started. The child leaves by _exit, so nothing of the test runs
// twice.
template <class Body>
int ExitStatusInChild(Body&& body, int raisedStatus = 99) {
    const pid_t pid = ::fork();
    if (pid < 0) return 100;
    if (pid == 0) {
        int status = raisedStatus;
        try {
            status = body();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "child: unknown exception\n");
        }
        ::_exit(status);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return 100;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

}  // namespace testsupport
