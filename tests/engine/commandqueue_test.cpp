// The engine's command queue between several calling threads and a worker,
// without the engine: each caller must get the reply to its own command,
// whatever the others post and call meanwhile (a single reply slot shared by
// all callers once gave one caller another's reply). Under ThreadSanitizer
// this also checks the queue's locking.
#include "engine/commandqueue.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

TEST(CommandQueue, EachCallerGetsTheReplyToItsOwnCommand)
{
    CommandQueue queue;
    std::atomic<bool> quit{false};
    // The worker answers a seek with its target; the callers also wake it now
    // and then, as the output does.
    std::thread worker([&] {
        while (!quit) {
            auto next = queue.take(CommandQueue::Clock::now() + std::chrono::milliseconds(1));
            if (!next)
                continue;
            EngineReply reply;
            if (const auto *seek = std::get_if<EngineCommands::Seek>(&next->command)) {
                reply.ok = true;
                reply.info.lengthSec = seek->toSec;
            }
            queue.finish(*next, reply);
        }
    });
    constexpr int kCallers = 4;
    constexpr int kCalls = 300;
    std::atomic<int> wrong{0};
    const auto calls = [&](int caller) {
        for (int i = 0; i < kCalls; ++i) {
            const int32_t id = caller * kCalls + i;
            queue.post(EngineCommands::Volume{id, id});
            const EngineReply reply = queue.call(EngineCommands::Seek{id});
            if (!reply.ok || reply.info.lengthSec != id)
                ++wrong;
            if (i % 16 == 0)
                queue.wake();
        }
    };
    std::vector<std::thread> callers;
    for (int caller = 1; caller < kCallers; ++caller)
        callers.emplace_back(calls, caller);
    calls(0);
    for (std::thread &t : callers)
        t.join();
    quit = true;
    queue.wake();
    worker.join();
    EXPECT_EQ(wrong.load(), 0) << "replies went to the wrong callers";
}

} // namespace
