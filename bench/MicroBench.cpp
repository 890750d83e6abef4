// The hot pure code: Base64, the detached SignedData, certificate records, name queries and the engine's
// handling of a request.
#include "Utils/Base64.h"
#include "cert/Cert.h"
#include "encoding/SignedData.h"
#include "engine/MorvathPellux.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Reads the whole file as bytes; a file that cannot be opened throws, which ends the benchmark
// run.
Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes fixture(const char* name) {
    return readFile(fs::path(BENCH_FIXTURE_DIR) / "signing" / name);
}

// Ten certificates of different subjects, issuers and algorithms.
const std::vector<zav::CertPtr>& tenCertificates() {
    // Built once on first call and shared by both name benchmarks, so reading and parsing files
    // stays out of the timed loops.
    static const std::vector<zav::CertPtr> certs = [] {
        std::vector<fs::path> files;
        for (const char* dir : {"signing", "cert"})
            for (const auto& entry : fs::directory_iterator(fs::path(BENCH_FIXTURE_DIR) / dir))
                if (entry.path().extension() == ".der")
                    files.push_back(entry.path());
        // directory_iterator gives no fixed order, so sorting makes every run take the same ten
        // files.
        std::sort(files.begin(), files.end());
        if (files.size() < 10)
            throw std::runtime_error("fewer than ten fixture certificates");
        // Files past the tenth are dropped, so each query is tried against exactly ten
        // certificates.
        files.resize(10);
        std::vector<zav::CertPtr> out;
        for (const auto& file : files)
            out.push_back(std::make_shared<zav::Cert>(readFile(file)));
        return out;
    }();
    return certs;
}

Bytes pseudoRandom(std::size_t size) {
    Bytes out(size);
    // A fixed seed gives the same bytes on every run. The shifts 13, 17 and 5 are the xorshift32
    // step, and only the low byte of each state is kept.
    std::uint32_t x = 2463534242u;
    for (auto& b : out) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    return out;
}

void Base64Encode(benchmark::State& state) {
    const Bytes data = pseudoRandom(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(zav::base64Encode(data));
    // Throughput counts input bytes, range(0) per iteration: 1 KiB or 1 MiB.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Base64Encode)->Arg(1 << 10)->Arg(1 << 20);

void Base64Decode(benchmark::State& state) {
    // Encoding happens once outside the loop, so only the decode is timed.
    const std::string text = zav::base64Encode(pseudoRandom(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(zav::base64Decode(text));
    // Bytes are counted at the decoded size, not the longer Base64 text.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Base64Decode)->Arg(1 << 10)->Arg(1 << 20);

// RSA-2048: a 256-byte signature; SM2: the DER form of r and s.
void DetachedSignedData(benchmark::State& state) {
    // Argument 0 runs RSA with SHA-256 and argument 1 runs SM2 with SM3; the label records which.
    const bool sm2 = state.range(0) == 1;
    const Bytes cert = fixture(sm2 ? "sm2-sign.der" : "rsa-sign.der");
    const Bytes signature = pseudoRandom(sm2 ? 72 : 256);
    const auto index = sm2 ? zav::DigestIndex::Sm3WithSm2 : zav::DigestIndex::Sha256WithRsa;
    for (auto _ : state) {
        auto packet = zav::buildDetachedSignedData(signature, cert, index);
        // A failed build reports an error for this benchmark instead of timing a result that does
        // not exist.
        if (!packet)
            state.SkipWithError("the builder failed");
        benchmark::DoNotOptimize(packet);
    }
    state.SetLabel(sm2 ? "SM2" : "RSA");
}
BENCHMARK(DetachedSignedData)->Arg(0)->Arg(1);

void CertFromDer(benchmark::State& state) {
    const bool sm2 = state.range(0) == 1;
    const Bytes der = fixture(sm2 ? "sm2-sign.der" : "rsa-sign.der");
    for (auto _ : state)
        benchmark::DoNotOptimize(zav::Cert(der));
    state.SetLabel(sm2 ? "SM2" : "RSA");
}
BENCHMARK(CertFromDer)->Arg(0)->Arg(1);

// Queries against ten certificates: one that fits a single subject, and one that fits none, so every
// certificate and alternative is tried.
const char* queryOf(std::int64_t which) {
    // The first query matches one fixture subject. The second has three '|' alternatives, and none
    // of them fits, so each certificate is compared against all three.
    return which == 0 ? "CN=张三 SM2" : "CN=Nobody|O=Other,OU=Staff|Missing";
}

void NameQuery(benchmark::State& state) {
    const auto& certs = tenCertificates();
    const std::string query = queryOf(state.range(0));
    for (auto _ : state) {
        // Passing the sum to DoNotOptimize keeps the compiler from removing the comparisons.
        int fits = 0;
        for (const auto& cert : certs)
            fits += cert->compareWithSubjectBySpliter(query, "|");
        benchmark::DoNotOptimize(fits);
    }
    state.SetLabel(state.range(0) == 0 ? "one fits" : "none fits");
}
BENCHMARK(NameQuery)->Arg(0)->Arg(1);

void EngineFilterCertWithDn(benchmark::State& state) {
    const auto& certs = tenCertificates();
    // The engine is const because filterCertWithDn is called on a const object, and no request
    // state is set up.
    const zav::MorvathPellux engine;
    const std::string query = queryOf(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.filterCertWithDn(certs, query));
    state.SetLabel(state.range(0) == 0 ? "one fits" : "none fits");
}
BENCHMARK(EngineFilterCertWithDn)->Arg(0)->Arg(1);

// The engine's share of a request's round trip: parse, dispatch, answer.
void EngineRequest(benchmark::State& state) {
    zav::MorvathPellux engine;
    // Argument 0 sends a request with no parameters. Argument 1 hashes 1024 'a' characters, so the
    // gap between the two shows the cost of hashing and encoding.
    const std::string request = state.range(0) == 0 ? R"({"method":"PXGetVersion","params":[]})"
                                                    : R"({"method":"PXHashAndBase64Encode","params":[")" +
                                                          std::string(1024, 'a') + R"("]})";
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.excuteAndLen(request));
    state.SetLabel(state.range(0) == 0 ? "PXGetVersion" : "PXHashAndBase64Encode 1 KiB");
}
BENCHMARK(EngineRequest)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
