// The decoder fuzz target's checks on the inputs that once made it fail (kept
// under tests/data/fuzz-regressions/decoder), on every MP3 fixture, and on a
// few damaged files made from the fixtures: the track decoder alone (open,
// decode to the end, seek, decode again), then the whole engine through an
// output that never waits (open, play to the end, seek, play again, always
// one of the three states).
#include "common/savedinputs.h"
#include "fuzz/decoderinput.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> bytesOf(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<uint8_t> fixture(const char *name)
{
    return bytesOf(fs::path(VEXA_FIXTURES_DIR) / name);
}

// The fuzz target's checks on the track decoder, then the same bytes through
// the whole engine.
std::string run(const std::vector<uint8_t> &bytes)
{
    std::string fault = fuzzinput::decodeMp3Bytes(bytes.data(), bytes.size());
    if (fault.empty())
        fault = fuzzinput::playMp3Bytes(bytes.data(), bytes.size());
    return fault;
}

TEST(DecoderFuzzReplay, SavedInputsPass)
{
    for (const auto &f : savedFuzzInputs("decoder"))
        EXPECT_EQ(run(bytesOf(f)), "") << f.filename();
}

TEST(DecoderFuzzReplay, FixturesPass)
{
    // The checks must hold on good files too, or the fuzzer reports noise.
    const auto files = filesIn(VEXA_FIXTURES_DIR);
    ASSERT_FALSE(files.empty());
    for (const auto &f : files) {
        if (f.extension() != ".mp3")
            continue;
        EXPECT_EQ(run(bytesOf(f)), "") << f.filename();
    }
}

TEST(DecoderFuzzReplay, DamagedFilesPass)
{
    const std::vector<uint8_t> cbr = fixture("cbr.mp3");
    const std::vector<uint8_t> mono = fixture("mono.mp3");
    const std::vector<uint8_t> r22 = fixture("r22050.mp3");
    ASSERT_GT(cbr.size(), 20000u);

    auto head = [](const std::vector<uint8_t> &v, size_t n) {
        return std::vector<uint8_t>(v.begin(), v.begin() + long(std::min(n, v.size())));
    };
    auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (const auto &p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    std::vector<uint8_t> holes = cbr;
    for (size_t at = 3000; at + 4 < holes.size(); at += 2500)
        for (size_t k = 0; k < 4; ++k)
            holes[at + k] = uint8_t(0x5A + k);
    std::vector<uint8_t> bigTag = {'I', 'D', '3', 4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
    bigTag.insert(bigTag.end(), cbr.begin(), cbr.begin() + 8000);

    const struct
    {
        const char *label;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"nothing", {}},
        {"zeros", std::vector<uint8_t>(4096, 0)},
        {"first bytes of a frame header", head(cbr, 3)},
        {"cut inside the first frames", head(cbr, 1500)},
        {"frames overwritten here and there", holes},
        {"tag that claims more than the file holds", bigTag},
        {"junk before the audio", join({std::vector<uint8_t>(3000, 'j'), head(cbr, 12000)})},
        // Mono 44.1 kHz, then stereo 22.05 kHz, then stereo 44.1 kHz: the
        // sound stays mono 44.1 kHz and ends at the first change.
        {"format changes inside the file", join({mono, r22, head(cbr, 12000)})},
    };
    for (const auto &c : cases)
        EXPECT_EQ(run(c.bytes), "") << c.label;
}

} // namespace
