// SHA-1's compression through the processor's SHA instructions (the one file of the hash
// library that uses them). The routine carries its own target attribute, so the rest of the
// build stays portable, and it is only entered after the processor has been asked (CPUID).
//
// The instructions keep the words A, B, C and D in one register (A in the highest 32 bits)
// and the message words most significant first; a block is loaded with its bytes reversed,
// which puts its first big-endian word in the highest lane. Each group of four rounds takes
// E (for the first group, the chaining word; later, A of four rounds before rotated by 30)
// added to its four message words; the message expansion of SHA-1, with its one-bit
// rotation, runs four words at a time. SHA-0 has no such instructions and stays portable.
#include "VODHashSHA1HW.h"

#if defined(__x86_64__) || defined(__i386__)

#include <cpuid.h>
#include <immintrin.h>

#include <utility>

#define VOD_SHA_TARGET __attribute__((target("sha,ssse3,sse4.1")))

namespace {

bool DetectSHA() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    const bool ssse3 = (ecx & bit_SSSE3) != 0;
    const bool sse41 = (ecx & bit_SSE4_1) != 0;
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    return ssse3 && sse41 && (ebx & bit_SHA) != 0;
}

// The running state of one compression: ABCD, ABCD before the last four rounds, and the
// last four groups of message words.
struct State {
    __m128i abcd, previous, e;
    __m128i w[4];
};

// Rounds 4G to 4G + 3.
template <int G>
VOD_SHA_TARGET inline void Group(State& s) {
    __m128i m;
    if constexpr (G < 4) {
        m = s.w[G];
    } else {
        // W[t] = rol(W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16], 1) for the four words of the group.
        const __m128i partial = _mm_xor_si128(_mm_sha1msg1_epu32(s.w[(G - 4) & 3], s.w[(G - 3) & 3]), s.w[(G - 2) & 3]);
        m = _mm_sha1msg2_epu32(partial, s.w[(G - 1) & 3]);
        s.w[G & 3] = m;
    }
    const __m128i eAndW = G == 0 ? _mm_add_epi32(s.e, m) : _mm_sha1nexte_epu32(s.previous, m);
    s.previous = s.abcd;
    s.abcd = _mm_sha1rnds4_epu32(s.abcd, eAndW, G / 5);
}

template <std::size_t... G>
VOD_SHA_TARGET inline void Groups(State& s, std::index_sequence<G...>) {
    (Group<G>(s), ...);
}

VOD_SHA_TARGET void Compress(std::uint32_t* digest, const std::uint8_t* block) {
    const __m128i reverseBytes = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    State s;
    s.abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(digest)), 0x1B);
    s.e = _mm_set_epi32(static_cast<int>(digest[4]), 0, 0, 0);
    s.previous = s.abcd;
    const __m128i abcdStart = s.abcd, eStart = s.e;
    for (int i = 0; i < 4; ++i)
        s.w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i)), reverseBytes);
    Groups(s, std::make_index_sequence<20>{});
    const __m128i e = _mm_add_epi32(_mm_sha1nexte_epu32(s.previous, _mm_setzero_si128()), eStart);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(digest), _mm_shuffle_epi32(_mm_add_epi32(s.abcd, abcdStart), 0x1B));
    digest[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e, 3));
}

}  // namespace

bool VODSHAInstructionsPresent() {
    static const bool present = DetectSHA();
    return present;
}

void VODSHA1CompressHW(std::uint32_t* Digest, const std::uint8_t* Block) { Compress(Digest, Block); }

#else  // no SHA instructions on this processor family: the portable code does everything

bool VODSHAInstructionsPresent() { return false; }
void VODSHA1CompressHW(std::uint32_t*, const std::uint8_t*) {}

#endif
