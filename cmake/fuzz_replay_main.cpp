// The entry of a fuzz target's replay build: the plain and ASan test runs call the
// target's input function without libFuzzer, on the files of its corpus and then on a
// fixed series of made inputs (seeds cut, grown, overwritten and spliced). No coverage
// guidance: it only checks that the parser survives the same kinds of input on every run,
// in every build the suite has; the coverage-guided runs are ./test.sh --fuzz.
//   <target> [dir-or-file ...]
//   VELMORAN_FUZZ_REPLAY_RUNS   made inputs (default 2000)
//   VELMORAN_FUZZ_REPLAY_ONLY   run only made input n (to repeat a failure)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace {

constexpr size_t kMaxLen = 65536;

struct Rng {
    uint64_t s;
    uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    size_t below(size_t n) { return n ? static_cast<size_t>(next() % n) : 0; }
};

using Bytes = std::vector<uint8_t>;

void readSeeds(const std::filesystem::path &p, std::vector<Bytes> &out) {
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
        std::vector<std::filesystem::path> files;
        for (const auto &e : std::filesystem::directory_iterator(p, ec))
            if (e.is_regular_file(ec))
                files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (const auto &f : files)
            readSeeds(f, out);
        return;
    }
    std::ifstream in(p, std::ios::binary);
    if (!in)
        return;
    Bytes b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (b.size() > kMaxLen)
        b.resize(kMaxLen);
    out.push_back(std::move(b));
}

// Small inputs most of the time, as a fuzzer's early inputs are; now and then a large one.
Bytes make(Rng &rng, const std::vector<Bytes> &seeds) {
    Bytes b;
    if (!seeds.empty() && rng.below(4) != 0)
        b = seeds[rng.below(seeds.size())];
    else {
        size_t n = rng.below(8) == 0 ? rng.below(kMaxLen) : rng.below(512);
        b.resize(n);
        for (auto &c : b)
            c = static_cast<uint8_t>(rng.next());
    }
    const int edits = 1 + static_cast<int>(rng.below(8));
    for (int i = 0; i < edits; ++i) {
        switch (rng.below(6)) {
        case 0: // overwrite a byte with a telling value
            if (!b.empty()) {
                static const uint8_t telling[] = {0, 1, 0x7f, 0x80, 0xff, 0xfe, '0', '{', '"', ':'};
                b[rng.below(b.size())] = telling[rng.below(sizeof telling)];
            }
            break;
        case 1: // random byte
            if (!b.empty())
                b[rng.below(b.size())] = static_cast<uint8_t>(rng.next());
            break;
        case 2: // cut
            b.resize(rng.below(b.size() + 1));
            break;
        case 3: // insert random bytes
            if (b.size() < kMaxLen) {
                size_t at = rng.below(b.size() + 1), n = 1 + rng.below(16);
                n = std::min(n, kMaxLen - b.size());
                Bytes ins(n);
                for (auto &c : ins)
                    c = static_cast<uint8_t>(rng.next());
                b.insert(b.begin() + static_cast<long>(at), ins.begin(), ins.end());
            }
            break;
        case 4: // a length-like field made large
            if (b.size() >= 4) {
                size_t at = rng.below(b.size() - 3);
                uint32_t v = rng.below(2) ? 0xffffffffu : static_cast<uint32_t>(rng.next());
                std::memcpy(&b[at], &v, 4);
            }
            break;
        case 5: // splice in a piece of another seed
            if (!seeds.empty()) {
                const Bytes &o = seeds[rng.below(seeds.size())];
                if (!o.empty() && b.size() < kMaxLen) {
                    size_t from = rng.below(o.size()), n = 1 + rng.below(o.size() - from);
                    n = std::min(n, kMaxLen - b.size());
                    b.insert(b.begin() + static_cast<long>(rng.below(b.size() + 1)),
                             o.begin() + static_cast<long>(from), o.begin() + static_cast<long>(from + n));
                }
            }
            break;
        }
    }
    return b;
}

void run(const Bytes &b) {
    // A copy of exactly the input's size, so a read past its end is a read past the heap
    // block under ASan, as with libFuzzer.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[b.size() ? b.size() : 1]);
    if (!b.empty())
        std::memcpy(copy.get(), b.data(), b.size());
    LLVMFuzzerTestOneInput(copy.get(), b.size());
}

} // namespace

int main(int argc, char **argv) {
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    std::vector<Bytes> seeds;
    for (int i = 1; i < argc; ++i)
        readSeeds(argv[i], seeds);

    long runs = 2000;
    if (const char *r = std::getenv("VELMORAN_FUZZ_REPLAY_RUNS"))
        runs = std::strtol(r, nullptr, 10);
    long only = -1;
    if (const char *o = std::getenv("VELMORAN_FUZZ_REPLAY_ONLY"))
        only = std::strtol(o, nullptr, 10);

    // The code under test may print: as the fuzz runs do, its standard output goes nowhere.
    std::fflush(stdout);
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
        ::dup2(null, 1);
        ::close(null);
    }

    if (only < 0) {
        run(Bytes{});
        for (const auto &s : seeds)
            run(s);
    }
    Rng rng{0x9e3779b97f4a7c15ull};
    for (long i = 0; i < runs; ++i) {
        Bytes b = make(rng, seeds);
        if (only >= 0 && i != only)
            continue;
        // Named before it runs: a crash leaves the number to repeat it with.
        std::fprintf(stderr, "\r%ld", i);
        run(b);
    }
    std::fprintf(stderr, "\nreplayed %zu seeds and %ld made inputs\n", seeds.size() + 1, runs);
    return 0;
}
