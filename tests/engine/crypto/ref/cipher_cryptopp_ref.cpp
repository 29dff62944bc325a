// Reference outputs of Crypto++ (Debian's libcrypto++-dev) for the published Square and
// Twofish block ciphers, used to cross-check the library's own block functions. Not part of
// the build; run once and commit the output:
//   g++ -std=c++17 cipher_cryptopp_ref.cpp -lcryptopp -o /tmp/cipher_cryptopp_ref
//   /tmp/cipher_cryptopp_ref > cipher_cryptopp.txt
// Each line: class  key  plaintext  ciphertext (hexadecimal). The Twofish lines are the
// published cipher, which the library builds only with its test switch for the published
// odd subkeys.
#include <cryptopp/square.h>
#include <cryptopp/twofish.h>

#include <cstdio>
#include <random>
#include <vector>

namespace {

std::string Hex(const unsigned char* p, size_t n) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02X", p[i]);
        s += b;
    }
    return s;
}

template <class Cipher>
void Emit(const char* name, size_t keyLength, std::mt19937& rng, int count) {
    for (int c = 0; c < count; ++c) {
        std::vector<unsigned char> key(keyLength), block(16), out(16);
        for (auto& k : key) k = static_cast<unsigned char>(rng());
        for (auto& b : block) b = static_cast<unsigned char>(rng());
        typename Cipher::Encryption e(key.data(), key.size());
        e.ProcessBlock(block.data(), out.data());
        std::printf("%s %s %s %s\n", name, Hex(key.data(), key.size()).c_str(), Hex(block.data(), 16).c_str(),
                    Hex(out.data(), 16).c_str());
    }
}

}  // namespace

int main() {
    std::mt19937 rng(144);
    Emit<CryptoPP::Square>("TCipher_Square", 16, rng, 8);
    Emit<CryptoPP::Twofish>("TCipher_Twofish", 16, rng, 4);
    Emit<CryptoPP::Twofish>("TCipher_Twofish", 24, rng, 4);
    Emit<CryptoPP::Twofish>("TCipher_Twofish", 32, rng, 4);
    return 0;
}
