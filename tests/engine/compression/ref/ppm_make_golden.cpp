// Writes ppm_golden.txt: inputs and the streams the PPM coder made of them when the coder was
// written, one "mode input-hex stream-hex" line each. The test decodes these streams, so a
// change to the coder that would leave stored blocks unreadable shows. Run it only when the
// stored format changes on purpose (from the repository root):
//   g++ -std=c++20 -O2 -I engine/compression -I vcl -o /tmp/ppm_make_golden
//       tests/engine/compression/ref/ppm_make_golden.cpp engine/compression/VODPPM.cpp
//   /tmp/ppm_make_golden > tests/engine/compression/ref/ppm_golden.txt
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "VODPPM.h"

namespace {

std::vector<std::uint8_t> Input(int kind) {
    std::vector<std::uint8_t> out;
    std::uint32_t x = 2026u + static_cast<std::uint32_t>(kind);
    const std::string words[] = {"wind ", "runway ", "QNH ", "1013 ", "climb ", "to ", "FL085 ", "via ", "EDDM\r\n"};
    while (out.size() < 2500) {
        x = x * 1103515245u + 12345u;
        std::uint8_t r = static_cast<std::uint8_t>(x >> 16);
        if (kind == 0) {
            const std::string& w = words[r % 9];
            out.insert(out.end(), w.begin(), w.end());
        } else if (kind == 1) {
            out.push_back(r);
        } else {
            out.insert(out.end(), 1 + r % 40, static_cast<std::uint8_t>(r & 0xF0));
        }
    }
    return out;
}

std::string Hex(const std::uint8_t* p, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

}  // namespace

int main() {
    // Order and heap of modes 1, 3, 5, 7 and 9.
    const int modes[][3] = {{1, 2, 2}, {3, 4, 7}, {5, 7, 30}, {7, 10, 45}, {9, 16, 100}};
    for (const auto& m : modes)
        for (int kind = 0; kind < 3; ++kind) {
            std::vector<std::uint8_t> in = Input(kind);
            std::vector<std::uint8_t> out(in.size() * 2 + 64);
            std::int32_t n = PPMCompressBuffer(in.data(), static_cast<std::int32_t>(in.size()), out.data(),
                                               static_cast<std::int32_t>(out.size()), m[1], m[2]);
            if (n <= 0) return 1;
            std::printf("%d %s %s\n", m[0], Hex(in.data(), in.size()).c_str(), Hex(out.data(), static_cast<std::size_t>(n)).c_str());
        }
    return 0;
}
