#pragma once
// What the fake sound output module (fakeoutputmodule.cpp) records of the
// output it made, read by the test through vexa_fake_module_record(): what
// the loader handed over before and after the module was loaded.
#include <functional>

struct FakeModuleRecord
{
    int made = 0;  // outputs the module made
    int opens = 0; // their open() calls
    std::function<void()> wake;
    double bufferHint = -1;
    double gain[2] = {-1, -1};
    long startedRate = 0;
    size_t playedBytes = 0;
};

using FakeModuleRecordFunction = FakeModuleRecord *(*)();
