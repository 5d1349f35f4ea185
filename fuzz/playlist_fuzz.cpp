// libFuzzer target: arbitrary bytes through the playlist file reader, and
// what it read through the writer and back; the same bytes as text through
// the writer and back.
#include "playlistinput.h"

#include <cstdio>
#include <cstdlib>

// Every entry of a playlist is an allocation, and ASan records a stack for
// each; a short one halves that cost. A fault found is replayed with the
// saved input and ASAN_OPTIONS=malloc_context_size=30 for the full stacks.
extern "C" const char *__asan_default_options()
{
    return "malloc_context_size=4";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string fault = fuzzinput::checkPlaylistInput(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "playlist fault: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
