// Arithmetic in GF(2^8) for the block ciphers' tables and key schedules (Rijndael, Square,
// Twofish). A byte is a polynomial over GF(2); products are reduced modulo a degree-8
// polynomial given with its x^8 bit (0x11B, 0x1F5, 0x169, 0x14D). Pure functions without
// state, so the Square primitive can share them without depending on the cipher library.
#pragma once

#include <cstdint>

// A times B modulo Poly.
inline std::uint8_t VODFieldMul(std::uint8_t A, std::uint8_t B, unsigned Poly) {
    unsigned r = 0, x = A;
    while (B) {
        if (B & 1) r ^= x;
        x <<= 1;
        if (x & 0x100) x ^= Poly;
        B >>= 1;
    }
    return static_cast<std::uint8_t>(r);
}

// The multiplicative inverse of A modulo the irreducible Poly; 0 for 0. Found by search,
// which is cheap enough for building a 256-entry table once.
inline std::uint8_t VODFieldInverse(std::uint8_t A, unsigned Poly) {
    if (A != 0)
        for (unsigned y = 1; y < 256; ++y)
            if (VODFieldMul(A, static_cast<std::uint8_t>(y), Poly) == 1) return static_cast<std::uint8_t>(y);
    return 0;
}
