// libFuzzer target: arbitrary bytes through the decoder engine's open, scan,
// decode and seek.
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
