// AES through the processor's AES instructions (the one file of the cipher library that uses
// them). Every routine carries its own target attribute, so the rest of the build stays
// portable and these are only entered after the processor has been asked (CPUID) whether it
// has the instructions. The round keys come from TCipher_Rijndael's own key schedule, whose
// byte layout is the one the instructions expect; the decryption keys already have
// InvMixColumns applied to the inner rounds, as the instructions' equivalent inverse cipher
// needs.
//
// Encoding in cmCTS and cmCBC is one serial chain (each block needs the previous result);
// decoding and cmECB run eight blocks side by side to hide the instructions' latency.
#include "VODCipherRijndaelHW.h"

#if defined(__x86_64__) || defined(__i386__)

#include <cpuid.h>
#include <immintrin.h>

#define VOD_AES_TARGET __attribute__((target("aes,sse4.1")))

namespace {

bool DetectAES() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    const bool aes = (ecx & bit_AES) != 0;
    const bool sse41 = (ecx & bit_SSE4_1) != 0;
    return aes && sse41;
}

// The round keys of one direction, loaded once per call.
template <int R>
struct RoundKeys {
    __m128i k[R + 1];
    VOD_AES_TARGET explicit RoundKeys(const std::uint32_t* words) {
#pragma GCC unroll 15
        for (int r = 0; r <= R; ++r) k[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 4 * r));
    }
};

VOD_AES_TARGET inline __m128i Load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
VOD_AES_TARGET inline void Store(std::uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// The rounds after the first key addition.
template <int R>
VOD_AES_TARGET inline __m128i EncryptRounds(const RoundKeys<R>& keys, __m128i x) {
#pragma GCC unroll 15
    for (int r = 1; r < R; ++r) x = _mm_aesenc_si128(x, keys.k[r]);
    return _mm_aesenclast_si128(x, keys.k[R]);
}

template <int R>
VOD_AES_TARGET inline __m128i DecryptRounds(const RoundKeys<R>& keys, __m128i x) {
#pragma GCC unroll 15
    for (int r = 1; r < R; ++r) x = _mm_aesdec_si128(x, keys.k[r]);
    return _mm_aesdeclast_si128(x, keys.k[R]);
}

// Eight blocks side by side; `x` already holds each block xor the first round key.
template <int R, bool Encrypt>
VOD_AES_TARGET inline void Rounds8(const RoundKeys<R>& keys, __m128i* x) {
#pragma GCC unroll 15
    for (int r = 1; r < R; ++r)
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) x[i] = Encrypt ? _mm_aesenc_si128(x[i], keys.k[r]) : _mm_aesdec_si128(x[i], keys.k[r]);
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) x[i] = Encrypt ? _mm_aesenclast_si128(x[i], keys.k[R]) : _mm_aesdeclast_si128(x[i], keys.k[R]);
}

template <int R, bool Encrypt>
VOD_AES_TARGET void CodeECB(const std::uint32_t* words, const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) {
    const RoundKeys<R> keys(words);
    for (; blocks >= 8; blocks -= 8, in += 128, out += 128) {
        __m128i x[8];
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) x[i] = _mm_xor_si128(Load(in + 16 * i), keys.k[0]);
        Rounds8<R, Encrypt>(keys, x);
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) Store(out + 16 * i, x[i]);
    }
    for (; blocks > 0; --blocks, in += 16, out += 16) {
        const __m128i x = _mm_xor_si128(Load(in), keys.k[0]);
        Store(out, Encrypt ? EncryptRounds(keys, x) : DecryptRounds(keys, x));
    }
}

// cmCTS (Fold): C = E(P xor F), F := C xor F. cmCBC: C = E(P xor F), F := C.
template <int R, bool Fold>
VOD_AES_TARGET void EncodeChain(const std::uint32_t* words, std::uint8_t* feedback, const std::uint8_t* in,
                                std::uint8_t* out, std::size_t blocks) {
    const RoundKeys<R> keys(words);
    __m128i f = Load(feedback);
    for (; blocks > 0; --blocks, in += 16, out += 16) {
        const __m128i c = EncryptRounds(keys, _mm_xor_si128(_mm_xor_si128(Load(in), keys.k[0]), f));
        Store(out, c);
        f = Fold ? _mm_xor_si128(f, c) : c;
    }
    Store(feedback, f);
}

// cmCTS (Fold): P = D(C) xor F, F := C xor F. cmCBC: P = D(C) xor F, F := C. The feedback
// of every block follows from the ciphertext alone, so eight blocks decrypt at once; all
// eight are read before any is written, which keeps in-place decoding right.
template <int R, bool Fold>
VOD_AES_TARGET void DecodeChain(const std::uint32_t* words, std::uint8_t* feedback, const std::uint8_t* in,
                                std::uint8_t* out, std::size_t blocks) {
    const RoundKeys<R> keys(words);
    __m128i f = Load(feedback);
    for (; blocks >= 8; blocks -= 8, in += 128, out += 128) {
        __m128i c[8], x[8];
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            c[i] = Load(in + 16 * i);
            x[i] = _mm_xor_si128(c[i], keys.k[0]);
        }
        Rounds8<R, false>(keys, x);
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            Store(out + 16 * i, _mm_xor_si128(x[i], f));
            f = Fold ? _mm_xor_si128(f, c[i]) : c[i];
        }
    }
    for (; blocks > 0; --blocks, in += 16, out += 16) {
        const __m128i c = Load(in);
        Store(out, _mm_xor_si128(DecryptRounds(keys, _mm_xor_si128(c, keys.k[0])), f));
        f = Fold ? _mm_xor_si128(f, c) : c;
    }
    Store(feedback, f);
}

template <int R, bool Encrypt>
VOD_AES_TARGET void CodeChain(const std::uint32_t* words, TCipherMode mode, std::uint8_t* feedback,
                              const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) {
    switch (mode) {
        case cmCTS:
            if (Encrypt)
                EncodeChain<R, true>(words, feedback, in, out, blocks);
            else
                DecodeChain<R, true>(words, feedback, in, out, blocks);
            break;
        case cmCBC:
            if (Encrypt)
                EncodeChain<R, false>(words, feedback, in, out, blocks);
            else
                DecodeChain<R, false>(words, feedback, in, out, blocks);
            break;
        case cmECB:
            CodeECB<R, Encrypt>(words, in, out, blocks);
            break;
        default:
            break;
    }
}

template <bool Encrypt>
void DispatchChain(const std::uint32_t* words, int rounds, TCipherMode mode, std::uint8_t* feedback,
                   const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) {
    switch (rounds) {
        case 10: CodeChain<10, Encrypt>(words, mode, feedback, in, out, blocks); break;
        case 12: CodeChain<12, Encrypt>(words, mode, feedback, in, out, blocks); break;
        default: CodeChain<14, Encrypt>(words, mode, feedback, in, out, blocks); break;
    }
}

template <int R, bool Encrypt>
VOD_AES_TARGET void CodeBlock(const std::uint32_t* words, std::uint8_t* block) {
    const RoundKeys<R> keys(words);
    const __m128i x = _mm_xor_si128(Load(block), keys.k[0]);
    Store(block, Encrypt ? EncryptRounds(keys, x) : DecryptRounds(keys, x));
}

template <bool Encrypt>
void DispatchBlock(const std::uint32_t* words, int rounds, std::uint8_t* block) {
    switch (rounds) {
        case 10: CodeBlock<10, Encrypt>(words, block); break;
        case 12: CodeBlock<12, Encrypt>(words, block); break;
        default: CodeBlock<14, Encrypt>(words, block); break;
    }
}

}  // namespace

bool VODAESInstructionsPresent() {
    static const bool present = DetectAES();
    return present;
}

void VODAESEncodeBlockHW(const std::uint32_t* Keys, int Rounds, std::uint8_t* Block) {
    DispatchBlock<true>(Keys, Rounds, Block);
}

void VODAESDecodeBlockHW(const std::uint32_t* Keys, int Rounds, std::uint8_t* Block) {
    DispatchBlock<false>(Keys, Rounds, Block);
}

void VODAESEncodeChainHW(const std::uint32_t* Keys, int Rounds, TCipherMode Mode, std::uint8_t* Feedback,
                         const std::uint8_t* In, std::uint8_t* Out, std::size_t Blocks) {
    DispatchChain<true>(Keys, Rounds, Mode, Feedback, In, Out, Blocks);
}

void VODAESDecodeChainHW(const std::uint32_t* Keys, int Rounds, TCipherMode Mode, std::uint8_t* Feedback,
                         const std::uint8_t* In, std::uint8_t* Out, std::size_t Blocks) {
    DispatchChain<false>(Keys, Rounds, Mode, Feedback, In, Out, Blocks);
}

#else  // no AES instructions on this processor family: the portable code does everything

bool VODAESInstructionsPresent() { return false; }
void VODAESEncodeBlockHW(const std::uint32_t*, int, std::uint8_t*) {}
void VODAESDecodeBlockHW(const std::uint32_t*, int, std::uint8_t*) {}
void VODAESEncodeChainHW(const std::uint32_t*, int, TCipherMode, std::uint8_t*, const std::uint8_t*, std::uint8_t*,
                         std::size_t) {}
void VODAESDecodeChainHW(const std::uint32_t*, int, TCipherMode, std::uint8_t*, const std::uint8_t*, std::uint8_t*,
                         std::size_t) {}

#endif
