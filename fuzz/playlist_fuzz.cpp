// libFuzzer target: arbitrary bytes through the playlist file reader, and
// what it read through the writer and back; the same bytes as text through
// the writer and back.
#include "playlistinput.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string fault = fuzzinput::checkPlaylistInput(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "playlist fault: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
