// libFuzzer target: arbitrary bytes through the track decoder's open (scan and
// exact length), decode, gain and seeks, without the engine's thread.
#include "decoderinput.h"

#include <cstdio>
#include <cstdlib>

// ASan keeps freed memory out of use for a while (its quarantine) to catch a
// use after the free. Its default of 256 MiB holds thousands of this
// target's inputs, and the allocator then cycles every input's handle and
// buffers through all of it: a tenth or more of each run, and four times the
// memory. 32 MiB still holds many inputs' worth, so a use after a free within
// one input, or by one of the next many, is caught. ASAN_OPTIONS can set
// another size.
extern "C" const char *__asan_default_options()
{
    return "quarantine_size_mb=32";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string fault = fuzzinput::decodeMp3Bytes(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "decoder fault: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
