// The lead of a change and the cork's margin, from what the server reports.
#include "sound/leadrules.h"

#include <gtest/gtest.h>

namespace {

struct Case
{
    const char *what;
    ServerReport report;
    double leadMs, corkMarginMs;
};

constexpr ServerKind PA = ServerKind::PulseAudio;
constexpr ServerKind PW = ServerKind::PipeWire;

TEST(LeadRules, FollowWhatTheServerReports)
{
    const Case cases[] = {
        // PulseAudio: the sink's latency plus twice the answer's time, at
        // least 10 ms and at most 100 ms of margin, at least 15 ms in all.
        {"PA sink 50 ms, quick answer", {PA, 50'000, 1'000, 48000}, 60, 15},
        {"PA sink 50 ms, answer 8 ms", {PA, 50'000, 8'000, 48000}, 66, 15},
        {"PA sink 50 ms, answer 80 ms", {PA, 50'000, 80'000, 48000}, 150, 15},
        {"PA sink 2 ms", {PA, 2'000, 0, 48000}, 15, 15},
        {"PA sink 10 ms", {PA, 10'000, 0, 44100}, 20, 15},
        // PipeWire's pulse server: its graph's reach.
        {"PW", {PW, 0, 1'000, 48000}, 40, 40},
        {"PW, slow answer", {PW, 0, 80'000, 44100}, 40, 40},
    };
    for (const Case &c : cases) {
        const Leads leads = leadsFor(c.report);
        const double perMs = double(c.report.rate) / 1000;
        EXPECT_EQ(leads.leadFrames, int64_t(c.leadMs * perMs)) << c.what;
        EXPECT_EQ(leads.corkMarginFrames, int64_t(c.corkMarginMs * perMs)) << c.what;
    }
}

} // namespace
