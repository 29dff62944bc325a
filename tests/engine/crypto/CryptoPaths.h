// The code paths of the cipher and hash library that the processor running the tests
// offers: AES and SHA-1 through the processor's instructions where it has them, and the
// portable code always. Tests that check published or reference vectors run them on every
// path, which proves that both paths give the same bytes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VODCipher.h"
#include "VODHash.h"

namespace cryptopaths {

// Chooses the processor's instructions (where present) or the portable code for the keys
// and digests started while the object lives, and restores the switches when it dies.
class Path {
public:
    explicit Path(bool instructions)
        : aes_(TCipher_Rijndael::AllowAESInstructions), sha_(THash_SHA1::AllowSHAInstructions) {
        TCipher_Rijndael::AllowAESInstructions = instructions;
        THash_SHA1::AllowSHAInstructions = instructions;
    }
    ~Path() {
        TCipher_Rijndael::AllowAESInstructions = aes_;
        THash_SHA1::AllowSHAInstructions = sha_;
    }
    Path(const Path&) = delete;
    Path& operator=(const Path&) = delete;

private:
    bool aes_, sha_;
};

// The paths to run: with the processor's instructions only where it has some.
inline std::vector<bool> Paths() {
    if (TCipher_Rijndael::HasAESInstructions() || THash_SHA1::HasSHAInstructions()) return {true, false};
    return {false};
}

// Runs `body` once on every path, each traced by its name.
template <class TBody>
void OnEveryPath(TBody body) {
    for (bool instructions : Paths()) {
        Path path(instructions);
        SCOPED_TRACE(instructions ? "path: processor instructions" : "path: portable code");
        body();
    }
}

}  // namespace cryptopaths
