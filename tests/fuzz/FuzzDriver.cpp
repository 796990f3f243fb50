// The fixed-seed driver for builds without libFuzzer: mutates the target's seeds with a generator
// of fixed seed, so a run that fails fails again the same way. Arguments: files to replay one by
// one instead; or "-runs=N" and "-seconds=S" (defaults 200000 runs, 3 seconds, whichever ends first);
// "-seed=N" changes the generator's seed.
#include "FuzzSupport.h"

#include <QFile>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

extern const QByteArray* g_fuzzCurrentInput;

namespace {

// Bytes the parsers give meaning to.
const unsigned char kInteresting[] = {0x00, 0x01, '\r', '\n', '<', '>', '/', '&', ';', '"', '\'', '=', '[', ']', ':',
                                      '-', '?', '!', 0xA5, 0xA6, 0xA9, 0xAA, 0xE6, 0xEF, 0xBB, 0xBF, 0xFE, 0xFF, 0x80, '%', '1', '9'};

void Mutate(std::string& s, const std::vector<std::string>& seeds, std::mt19937& rng)
{
    const auto pick = [&rng](size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(rng) : 0; };
    const int steps = 1 + static_cast<int>(pick(4));
    for (int k = 0; k < steps; ++k) {
        switch (pick(7)) {
        case 0:
            if (!s.empty())
                s[pick(s.size())] ^= static_cast<char>(1u << pick(8));
            break;
        case 1:
            s.insert(s.begin() + static_cast<std::ptrdiff_t>(pick(s.size() + 1)), static_cast<char>(kInteresting[pick(sizeof kInteresting)]));
            break;
        case 2:
            s.insert(s.begin() + static_cast<std::ptrdiff_t>(pick(s.size() + 1)), static_cast<char>(pick(256)));
            break;
        case 3:
            if (!s.empty()) {
                const size_t at = pick(s.size());
                s.erase(at, 1 + pick(std::min<size_t>(8, s.size() - at)));
            }
            break;
        case 4:
            if (!s.empty()) {
                const size_t at = pick(s.size());
                const std::string piece = s.substr(at, 1 + pick(16));
                s.insert(pick(s.size() + 1), piece);
            }
            break;
        case 5:
            if (!seeds.empty()) {
                const std::string& other = seeds[pick(seeds.size())];
                if (!other.empty()) {
                    const size_t at = pick(other.size());
                    s.insert(pick(s.size() + 1), other.substr(at, 1 + pick(32)));
                }
            }
            break;
        default:
            if (!s.empty())
                s[pick(s.size())] = static_cast<char>(kInteresting[pick(sizeof kInteresting)]);
            break;
        }
    }
    if (s.size() > 4096)
        s.resize(4096);
}

void Run(const std::string& input)
{
    const QByteArray held(input.data(), static_cast<qsizetype>(input.size()));
    g_fuzzCurrentInput = &held;
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    g_fuzzCurrentInput = nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    long runs = 200000;
    double seconds = 3;
    unsigned seed = 17;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "-runs=", 6) == 0)
            runs = std::strtol(argv[i] + 6, nullptr, 10);
        else if (std::strncmp(argv[i], "-seconds=", 9) == 0)
            seconds = std::strtod(argv[i] + 9, nullptr);
        else if (std::strncmp(argv[i], "-seed=", 6) == 0)
            seed = static_cast<unsigned>(std::strtoul(argv[i] + 6, nullptr, 10));
        else
            files.emplace_back(argv[i]);
    }
    if (!files.empty()) {
        for (const std::string& f : files) {
            QFile file(QString::fromLocal8Bit(f.c_str()));
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", f.c_str());
                return 2;
            }
            const QByteArray bytes = file.readAll();
            Run(std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
        }
        return 0;
    }
    const std::vector<std::string> seeds = FuzzSeeds();
    for (const std::string& s : seeds)
        Run(s);
    std::mt19937 rng(seed);
    const auto start = std::chrono::steady_clock::now();
    long done = 0;
    for (; done < runs; ++done) {
        if ((done & 63) == 0 && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > seconds)
            break;
        std::string input = seeds.empty() ? std::string() : seeds[std::uniform_int_distribution<size_t>(0, seeds.size() - 1)(rng)];
        Mutate(input, seeds, rng);
        Run(input);
    }
    std::printf("%ld inputs, seed %u, no fault\n", done + static_cast<long>(seeds.size()), seed);
    return 0;
}
