// libFuzzer target: arbitrary bytes through the track decoder's open (scan and
// exact length), decode, gain and seeks, without the engine's thread.
#include "decoderinput.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string fault = fuzzinput::decodeMp3Bytes(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "decoder fault: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
