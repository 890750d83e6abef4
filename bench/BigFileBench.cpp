// PXDetachedSignBigFile of one file through the engine in this process: the request's time, the process's
// peak resident memory and the growth of its anonymous memory while the request runs.
// usage: pelluxzav-bench-bigfile MODULE-DIR FILE sha256|sm3 RSA|SM2 [OUT]
// Prints one line of key=value pairs; OUT receives the signature (Base64 DER) for checking.
#include "ProcessMemory.h"
#include "engine/MorvathPellux.h"
#include "token/MorvathConfig.h"

#include <algorithm>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

struct Answer {
    std::string result;
    std::int64_t errorcode = -1;
};

Answer request(zav::MorvathPellux& engine, std::string_view method, const boost::json::array& params) {
    const std::string text =
        boost::json::serialize(boost::json::object{{"method", method}, {"params", params}});
    const auto answer = boost::json::parse(engine.excuteAndLen(text)).as_object();
    return {std::string(answer.at("result").as_string()), answer.at("errorcode").to_number<std::int64_t>()};
}

bool set(zav::MorvathPellux& engine, std::string_view property, std::string_view value) {
    return request(engine, "PXSetProperty", {property, value}).errorcode == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::cerr << "usage: pelluxzav-bench-bigfile MODULE-DIR FILE sha256|sm3 RSA|SM2 [OUT]\n";
        return 2;
    }
    const std::string modules = argv[1], file = argv[2], digest = argv[3], key = argv[4];
    // The token layer prints progress lines; keep standard output for the figures.
    std::fflush(stdout);
    std::FILE* figures = fdopen(dup(STDOUT_FILENO), "w");
    if (!figures || !std::freopen("/dev/null", "w", stdout))
        return 1;

    zav::MorvathConfig::setModuleSearchDirs({modules});
    zav::MorvathPellux engine;
    if (!set(engine, "signMode", key == "SM2" ? "2" : "1") || !set(engine, "digestArithmetic", digest)) {
        std::cerr << "pelluxzav-bench-bigfile: properties refused\n";
        return 1;
    }
    // A first request on a small file, as a running service has served before: one-time set-up of the
    // libraries is not counted against the big file.
    const Answer warm = request(engine, "PXDetachedSignBigFile", {"", "/proc/self/exe"});
    if (warm.errorcode != 0) {
        std::cerr << "pelluxzav-bench-bigfile: warm-up signing failed with " << warm.errorcode << '\n';
        return 1;
    }

    Answer answer;
    double seconds = 0;
    std::int64_t anonBase = 0, anonPeak = 0;
    {
        const zav::bench::AnonPeakWatch watch;
        const auto start = std::chrono::steady_clock::now();
        answer = request(engine, "PXDetachedSignBigFile", {"", file});
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        anonBase = watch.baseKiB();
        anonPeak = std::max(watch.peakKiB(), zav::bench::statusKiB("RssAnon"));
    }
    if (answer.errorcode != 0) {
        std::cerr << "pelluxzav-bench-bigfile: signing failed with " << answer.errorcode << '\n';
        return 1;
    }
    if (argc > 5)
        std::ofstream(argv[5]) << answer.result;
    std::fprintf(figures, "seconds=%.4f peak_rss_kib=%lld anon_base_kib=%lld anon_peak_kib=%lld\n", seconds,
                 static_cast<long long>(zav::bench::statusKiB("VmHWM")), static_cast<long long>(anonBase),
                 static_cast<long long>(anonPeak));
    std::fclose(figures);
    return 0;
}
