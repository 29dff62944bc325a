// Test-only reference program (not part of the build): reads lines "<algorithm> <hex>..."
// from standard input and prints the reference library's answer in hex, one line each.
//   square <key hex> <block hex>   one Square encryption
//   ripemd128|ripemd256|ripemd320 <data hex>   a digest ("-" for empty data)
// Build: g++ -O2 -o /tmp/hash_cryptopp_ref hash_cryptopp_ref.cpp -lcryptopp
#include <crypto++/ripemd.h>
#include <crypto++/square.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

static std::vector<unsigned char> FromHex(const std::string& hex) {
    std::vector<unsigned char> out;
    if (hex == "-") return out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

static std::string ToHex(const unsigned char* p, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

template <typename H>
static std::string Digest(const std::vector<unsigned char>& data) {
    H h;
    std::vector<unsigned char> out(H::DIGESTSIZE);
    h.CalculateDigest(out.data(), data.data(), data.size());
    return ToHex(out.data(), out.size());
}

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string op, a, b;
        in >> op >> a >> b;
        if (op == "square") {
            const auto key = FromHex(a);
            const auto block = FromHex(b);
            CryptoPP::Square::Encryption enc(key.data(), key.size());
            unsigned char out[16];
            enc.ProcessBlock(block.data(), out);
            std::cout << ToHex(out, 16) << std::endl;
        } else if (op == "ripemd128") {
            std::cout << Digest<CryptoPP::RIPEMD128>(FromHex(a)) << std::endl;
        } else if (op == "ripemd256") {
            std::cout << Digest<CryptoPP::RIPEMD256>(FromHex(a)) << std::endl;
        } else if (op == "ripemd320") {
            std::cout << Digest<CryptoPP::RIPEMD320>(FromHex(a)) << std::endl;
        } else {
            std::cout << "?\n";
        }
    }
}
