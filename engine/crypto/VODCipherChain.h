// The block-mode loops of the chaining engine, compiled once per cipher class around its
// own block function, so that a whole buffer is coded without a virtual call, a heap copy
// or a byte-wise XOR per block.
//
// Each cipher file includes this header and overrides TCipher's EncodeBlocks and
// DecodeBlocks with ChainEncode<B> and ChainDecode<B> over a lambda that calls its block
// function without virtual dispatch. The loops are the chaining engine's table, bit for bit:
// cmCTS folds each ciphertext block into the feedback by XOR, cmCBC replaces the feedback
// by it, cmECB codes each block alone, and the MAC modes run the encoding into the work
// block and write nothing. The feedback lives in a local copy during the loop and is stored
// back at the end; decoding keeps each ciphertext block apart (in that local state) before
// the destination, maybe the same memory, is overwritten.
#pragma once

#include <cstdint>
#include <cstring>

#include "VODCipher.h"

namespace vodchain {

// D := A xor S over B bytes (a multiple of 8), eight bytes at a time; any alignment, and D
// may be A or S.
template <int B>
inline void XorBlock(const std::uint8_t* A, const std::uint8_t* S, std::uint8_t* D) {
    static_assert(B > 0 && B % 8 == 0, "blocks are whole 64-bit words");
    for (int i = 0; i < B; i += 8) {
        std::uint64_t a, s;
        std::memcpy(&a, A + i, 8);
        std::memcpy(&s, S + i, 8);
        a ^= s;
        std::memcpy(D + i, &a, 8);
    }
}

}  // namespace vodchain

template <int B, class TCode>
void TCipher::ChainEncode(const std::uint8_t* In, std::uint8_t* Out, int Blocks, TCode Code) {
    using vodchain::XorBlock;
    std::uint8_t f[B];
    std::memcpy(f, feedback_, B);
    std::uint8_t* W = buffer_;
    switch (Mode) {
        case cmCTS:
            for (; Blocks > 0; --Blocks, In += B, Out += B) {
                XorBlock<B>(In, f, Out);
                Code(Out);
                XorBlock<B>(Out, f, f);
            }
            break;
        case cmCBC:
            for (; Blocks > 0; --Blocks, In += B, Out += B) {
                XorBlock<B>(In, f, Out);
                Code(Out);
                std::memcpy(f, Out, B);
            }
            break;
        case cmECB:
            for (; Blocks > 0; --Blocks, In += B, Out += B) {
                if (Out != In) std::memmove(Out, In, B);
                Code(Out);
            }
            break;
        case cmCTSMAC:
            for (; Blocks > 0; --Blocks, In += B) {
                XorBlock<B>(In, f, W);
                Code(W);
                XorBlock<B>(W, f, f);
            }
            break;
        case cmCBCMAC:
            for (; Blocks > 0; --Blocks, In += B) {
                XorBlock<B>(In, f, W);
                Code(W);
                std::memcpy(f, W, B);
            }
            break;
        default:
            break;
    }
    std::memcpy(feedback_, f, B);
}

template <int B, class TCode>
void TCipher::ChainDecode(const std::uint8_t* In, std::uint8_t* Out, int Blocks, TCode Code) {
    using vodchain::XorBlock;
    std::uint8_t f[B], c[B];
    std::memcpy(f, feedback_, B);
    switch (Mode) {
        case cmCTS:
            for (; Blocks > 0; --Blocks, In += B, Out += B) {
                std::memcpy(c, In, B);
                std::memcpy(Out, c, B);
                Code(Out);
                XorBlock<B>(Out, f, Out);
                XorBlock<B>(c, f, f);
            }
            break;
        case cmCBC:
            for (; Blocks > 0; --Blocks, In += B, Out += B) {
                std::memcpy(c, In, B);
                std::memcpy(Out, c, B);
                Code(Out);
                XorBlock<B>(Out, f, Out);
                std::memcpy(f, c, B);
            }
            break;
        case cmECB:
            for (; Blocks > 0; --Blocks, In += B, Out += B) {
                if (Out != In) std::memmove(Out, In, B);
                Code(Out);
            }
            break;
        default:
            break;
    }
    std::memcpy(feedback_, f, B);
    explicit_bzero(c, B);
}

// Defines `Class`'s EncodeBlocks and DecodeBlocks as the loops above over its own Encode and
// Decode, called without virtual dispatch, for its block size `B`.
#define VOD_CIPHER_BLOCK_LOOPS(Class, B)                                                              \
    void Class::EncodeBlocks(const std::uint8_t* In, std::uint8_t* Out, int Blocks) {                 \
        ChainEncode<B>(In, Out, Blocks, [this](std::uint8_t* Block) { Class::Encode(Block); });        \
    }                                                                                                 \
    void Class::DecodeBlocks(const std::uint8_t* In, std::uint8_t* Out, int Blocks) {                 \
        ChainDecode<B>(In, Out, Blocks, [this](std::uint8_t* Block) { Class::Decode(Block); });        \
    }
