// The cipher and hash library against OpenSSL's libcrypto on 4096-byte pages, the unit in
// which the storage engine encrypts and the BLOB streams check their blocks.
//
// Each workload runs through the engine's own calls and through OpenSSL's EVP interface in
// the same run; the table at the end gives both throughputs and the engine's share of
// OpenSSL's. The AES workloads run twice on the engine's side, once with the processor's
// AES instructions (where the processor has them) and once on the portable code, and SHA-1
// likewise with and without the SHA instructions. OpenSSL picks its own code paths; to
// compare with OpenSSL's portable code, mask its processor features, for instance
//   OPENSSL_ia32cap="~0x200000200000000" (no AES instructions)
//   OPENSSL_ia32cap="~0x200000200000000:~0x20000000" (neither AES nor SHA instructions).
//
// Workloads:
// - Page*: the crypto front's VODEncryptBuffer / VODDecryptBuffer with the user database's
//   parameters (AES-256, the engine's CTS chaining, a password), so each page pays for a
//   new cipher object, the password's RIPEMD-256 digest and a key expansion; against
//   OpenSSL AES-256-CBC (the same chaining cost) re-keyed for every page.
// - PageRawKey*: the same with a raw 32-byte key instead of a password.
// - Chain*: one keyed cipher object coding page after page in cmCBC (no key setup),
//   against one EVP context.
// - MD5, SHA1, RipeMD160: one hash object, Init, Calc over the page, Done; against
//   EVP_DigestInit_ex / Update / Final on one context.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "VODCipher.h"
#include "VODCrypto.h"
#include "VODHash.h"

namespace {

constexpr int kPage = 4096;

std::vector<std::uint8_t> PageBytes() {
    std::vector<std::uint8_t> page(kPage);
    std::uint32_t x = 0x12345678u;
    for (auto& b : page) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return page;
}

const std::uint8_t kKey[32] = {0x60, 0x3d, 0xeb, 0x10, 0x15, 0xca, 0x71, 0xbe, 0x2b, 0x73, 0xae,
                               0xf0, 0x85, 0x7d, 0x77, 0x81, 0x1f, 0x35, 0x2c, 0x07, 0x3b, 0x61,
                               0x08, 0xd7, 0x2d, 0x98, 0x10, 0xa3, 0x09, 0x14, 0xdf, 0xf4};
const std::uint8_t kVector[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Selects the engine's AES and SHA-1 code paths for one benchmark and restores them.
struct EnginePath {
    explicit EnginePath(bool hardware)
        : aes(TCipher_Rijndael::AllowAESInstructions), sha(THash_SHA1::AllowSHAInstructions) {
        TCipher_Rijndael::AllowAESInstructions = hardware;
        THash_SHA1::AllowSHAInstructions = hardware;
    }
    ~EnginePath() {
        TCipher_Rijndael::AllowAESInstructions = aes;
        THash_SHA1::AllowSHAInstructions = sha;
    }
    bool aes, sha;
};

TACRCryptoInfo DatabaseInfo(bool password) {
    TACRCryptoInfo info;
    info.CryptoAlgorithm = craRijndael_256;
    info.CryptoMode = acmCTS;
    if (password) {
        info.Password = "correct horse battery staple";
    } else {
        std::memcpy(info.Key.data(), kKey, sizeof kKey);
        info.KeySize = sizeof kKey;
    }
    return info;
}

// ---- the engine ----

void EnginePage(benchmark::State& state, bool hardware, bool password, bool encrypt) {
    EnginePath path(hardware);
    const TACRCryptoInfo info = DatabaseInfo(password);
    std::vector<std::uint8_t> page = PageBytes();
    for (auto _ : state) {
        if (encrypt)
            VODEncryptBuffer(info, page.data(), kPage);
        else
            VODDecryptBuffer(info, page.data(), kPage);
        benchmark::DoNotOptimize(page.data());
    }
    state.SetBytesProcessed(state.iterations() * kPage);
}

void EngineChain(benchmark::State& state, bool hardware, bool encrypt) {
    EnginePath path(hardware);
    TCipher_Rijndael cipher;
    cipher.Mode = cmCBC;
    cipher.Init(kKey, sizeof kKey, kVector);
    std::vector<std::uint8_t> page = PageBytes();
    for (auto _ : state) {
        if (encrypt)
            cipher.EncodeBuffer(page.data(), page.data(), kPage);
        else
            cipher.DecodeBuffer(page.data(), page.data(), kPage);
        benchmark::DoNotOptimize(page.data());
    }
    state.SetBytesProcessed(state.iterations() * kPage);
}

void EngineHash(benchmark::State& state, THashClass cls, bool hardware) {
    EnginePath path(hardware);
    std::unique_ptr<THash> hash(cls->Create());
    const std::vector<std::uint8_t> page = PageBytes();
    for (auto _ : state) {
        hash->Init();
        hash->Calc(page.data(), kPage);
        hash->Done();
        benchmark::DoNotOptimize(hash->DigestKey());
    }
    state.SetBytesProcessed(state.iterations() * kPage);
}

// ---- OpenSSL ----

void OpensslPage(benchmark::State& state, bool encrypt) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CIPHER* aes = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
    std::vector<std::uint8_t> page = PageBytes();
    int n = 0;
    for (auto _ : state) {
        EVP_CipherInit_ex(ctx, aes, nullptr, kKey, kVector, encrypt ? 1 : 0);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_CipherUpdate(ctx, page.data(), &n, page.data(), kPage);
        benchmark::DoNotOptimize(page.data());
    }
    EVP_CIPHER_free(aes);
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(state.iterations() * kPage);
}

void OpensslChain(benchmark::State& state, bool encrypt) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CIPHER* aes = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
    EVP_CipherInit_ex(ctx, aes, nullptr, kKey, kVector, encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    std::vector<std::uint8_t> page = PageBytes();
    int n = 0;
    for (auto _ : state) {
        EVP_CipherUpdate(ctx, page.data(), &n, page.data(), kPage);
        benchmark::DoNotOptimize(page.data());
    }
    EVP_CIPHER_free(aes);
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(state.iterations() * kPage);
}

void OpensslHash(benchmark::State& state, const char* name) {
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    if (!md) {
        state.SkipWithError("OpenSSL offers no such digest here");
        return;
    }
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const std::vector<std::uint8_t> page = PageBytes();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    for (auto _ : state) {
        EVP_DigestInit_ex(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, page.data(), kPage);
        EVP_DigestFinal_ex(ctx, digest, &n);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
    state.SetBytesProcessed(state.iterations() * kPage);
}

// ---- the ratio table ----

// Keeps each benchmark's throughput by name (the median when runs are repeated) while the
// console reporter prints as usual.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& reports) override {
        for (const Run& run : reports) {
            auto it = run.counters.find("bytes_per_second");
            if (it == run.counters.end() || run.error_occurred) continue;
            const std::string& name = run.run_name.function_name;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || (run.run_type == Run::RT_Iteration && !medians.count(name))) rates[name] = it->second.value;
            if (median) medians.insert(name);
        }
        ConsoleReporter::ReportRuns(reports);
    }
    std::map<std::string, double> rates;
    std::set<std::string> medians;
};

struct Pair {
    const char* workload;
    const char* engine;
    const char* openssl;
};

const Pair kPairs[] = {
    {"AES-256 page encrypt, password (AES instr.)", "Engine/PageEncrypt/hw", "OpenSSL/PageEncrypt"},
    {"AES-256 page decrypt, password (AES instr.)", "Engine/PageDecrypt/hw", "OpenSSL/PageDecrypt"},
    {"AES-256 page encrypt, raw key (AES instr.)", "Engine/PageRawKeyEncrypt/hw", "OpenSSL/PageEncrypt"},
    {"AES-256 page decrypt, raw key (AES instr.)", "Engine/PageRawKeyDecrypt/hw", "OpenSSL/PageDecrypt"},
    {"AES-256 CBC chain encrypt (AES instr.)", "Engine/ChainEncrypt/hw", "OpenSSL/ChainEncrypt"},
    {"AES-256 CBC chain decrypt (AES instr.)", "Engine/ChainDecrypt/hw", "OpenSSL/ChainDecrypt"},
    {"AES-256 page encrypt, password (portable)", "Engine/PageEncrypt/portable", "OpenSSL/PageEncrypt"},
    {"AES-256 page decrypt, password (portable)", "Engine/PageDecrypt/portable", "OpenSSL/PageDecrypt"},
    {"AES-256 CBC chain encrypt (portable)", "Engine/ChainEncrypt/portable", "OpenSSL/ChainEncrypt"},
    {"AES-256 CBC chain decrypt (portable)", "Engine/ChainDecrypt/portable", "OpenSSL/ChainDecrypt"},
    {"MD5", "Engine/MD5", "OpenSSL/MD5"},
    {"SHA-1 (SHA instr.)", "Engine/SHA1/hw", "OpenSSL/SHA1"},
    {"SHA-1 (portable)", "Engine/SHA1/portable", "OpenSSL/SHA1"},
    {"RIPEMD-160", "Engine/RipeMD160", "OpenSSL/RipeMD160"},
};

void PrintRatios(const std::map<std::string, double>& rates) {
    std::printf("\n%-46s %12s %12s %8s\n", "4096-byte pages", "engine MB/s", "OpenSSL MB/s", "ratio");
    for (const Pair& p : kPairs) {
        auto e = rates.find(p.engine), o = rates.find(p.openssl);
        if (e == rates.end() || o == rates.end()) continue;
        std::printf("%-46s %12.0f %12.0f %8.2f\n", p.workload, e->second / 1e6, o->second / 1e6,
                    e->second / o->second);
    }
    const char* mask = std::getenv("OPENSSL_ia32cap");
    std::printf("OpenSSL feature mask (OPENSSL_ia32cap): %s\n", mask ? mask : "none");
    std::printf("Processor AES instructions: %s; SHA instructions: %s\n",
                TCipher_Rijndael::HasAESInstructions() ? "yes" : "no",
                THash_SHA1::HasSHAInstructions() ? "yes" : "no");
}

void Register() {
    for (bool hw : {true, false}) {
        const std::string path = hw ? "/hw" : "/portable";
        benchmark::RegisterBenchmark(("Engine/PageEncrypt" + path).c_str(), EnginePage, hw, true, true);
        benchmark::RegisterBenchmark(("Engine/PageDecrypt" + path).c_str(), EnginePage, hw, true, false);
        benchmark::RegisterBenchmark(("Engine/PageRawKeyEncrypt" + path).c_str(), EnginePage, hw, false, true);
        benchmark::RegisterBenchmark(("Engine/PageRawKeyDecrypt" + path).c_str(), EnginePage, hw, false, false);
        benchmark::RegisterBenchmark(("Engine/ChainEncrypt" + path).c_str(), EngineChain, hw, true);
        benchmark::RegisterBenchmark(("Engine/ChainDecrypt" + path).c_str(), EngineChain, hw, false);
        benchmark::RegisterBenchmark(("Engine/SHA1" + path).c_str(), EngineHash, &THash_SHA1::Class, hw);
    }
    benchmark::RegisterBenchmark("OpenSSL/PageEncrypt", OpensslPage, true);
    benchmark::RegisterBenchmark("OpenSSL/PageDecrypt", OpensslPage, false);
    benchmark::RegisterBenchmark("OpenSSL/ChainEncrypt", OpensslChain, true);
    benchmark::RegisterBenchmark("OpenSSL/ChainDecrypt", OpensslChain, false);
    benchmark::RegisterBenchmark("OpenSSL/SHA1", OpensslHash, "SHA1");
    benchmark::RegisterBenchmark("Engine/MD5", EngineHash, &THash_MD5::Class, false);
    benchmark::RegisterBenchmark("OpenSSL/MD5", OpensslHash, "MD5");
    benchmark::RegisterBenchmark("Engine/RipeMD160", EngineHash, &THash_RipeMD160::Class, false);
    benchmark::RegisterBenchmark("OpenSSL/RipeMD160", OpensslHash, "RIPEMD160");
    benchmark::RegisterBenchmark("Engine/RipeMD256", EngineHash, &THash_RipeMD256::Class, false);
    benchmark::RegisterBenchmark("Engine/RipeMD128", EngineHash, &THash_RipeMD128::Class, false);
    benchmark::RegisterBenchmark("Engine/MD4", EngineHash, &THash_MD4::Class, false);
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    // Without options of its own the run repeats every benchmark three times in random
    // order and compares medians, so that a burst of load on a shared machine does not
    // decide a ratio.
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=3";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    if (argc == 1) args.insert(args.end(), {repetitions, interleave, aggregates});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintRatios(reporter.rates);
    return 0;
}
