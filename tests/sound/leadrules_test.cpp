// The lead of a change and the cork's margin, from what the server reports;
// how late rewrites lengthen the lead; the quantum read from the read index.
#include "sound/leadrules.h"

#include <gtest/gtest.h>

namespace {

constexpr ServerKind PA = ServerKind::PulseAudio;
constexpr ServerKind PW = ServerKind::PipeWire;

TEST(LeadRules, FollowWhatTheServerReports)
{
    struct Case
    {
        const char *what;
        ServerReport report; // kind, sink latency, quantum, answer, rate, late extra
        double leadMs, corkMarginMs;
    };
    const Case cases[] = {
        // PulseAudio: the sink's latency plus twice the answer's time, at
        // least 10 ms and at most 100 ms of margin, at least 15 ms in all.
        {"PA sink 50 ms, quick answer", {PA, 50'000, 0, 1'000, 48000, 0}, 60, 15},
        {"PA sink 50 ms, answer 8 ms", {PA, 50'000, 0, 8'000, 48000, 0}, 66, 15},
        {"PA sink 50 ms, answer 80 ms", {PA, 50'000, 0, 80'000, 48000, 0}, 150, 15},
        {"PA sink 2 ms", {PA, 2'000, 0, 0, 48000, 0}, 15, 15},
        {"PA sink 10 ms", {PA, 10'000, 0, 0, 44100, 0}, 20, 15},
        {"PA sink 10 ms, after late rewrites", {PA, 10'000, 0, 0, 44100, 30'000}, 50, 15},
        {"PA, late extra held at 200 ms", {PA, 10'000, 0, 0, 44100, 900'000}, 220, 15},
        // PipeWire's pulse server: the sink latency of its timing, two
        // quanta and the margin, at least 40 ms.
        {"PW quantum 5 ms", {PW, 700, 5'000, 1'000, 48000, 0}, 40, 40},
        {"PW quantum 21 ms", {PW, 700, 21'333, 1'000, 48000, 0}, 53.366, 40},
        {"PW quantum 43 ms", {PW, 700, 42'667, 1'000, 48000, 0}, 96.034, 52.667},
        {"PW quantum not known yet: the longest default",
         {PW, 0, 0, 1'000, 48000, 0},
         95.333,
         52.666},
        {"PW, slow answer", {PW, 0, 5'000, 30'000, 44100, 0}, 70, 65},
        {"PW, after late rewrites", {PW, 700, 5'000, 1'000, 48000, 25'000}, 65, 40},
    };
    for (const Case &c : cases) {
        const Leads leads = leadsFor(c.report);
        const double perMs = double(c.report.rate) / 1000;
        EXPECT_NEAR(double(leads.leadFrames), c.leadMs * perMs, 1.0) << c.what;
        EXPECT_NEAR(double(leads.corkMarginFrames), c.corkMarginMs * perMs, 1.0) << c.what;
    }
}

TEST(LeadRules, ALateRewriteLengthensTheLeadAndItShrinksSlowly)
{
    struct Case
    {
        int64_t extraUs;
        std::optional<int64_t> lateByUs;
        int64_t after;
    };
    const Case cases[] = {
        {0, 3'000, 13'000},             // past what was missing, and a step
        {20'000, 3'000, 40'000},        // at least doubled
        {20'000, 50'000, 80'000},       // or past what was missing, if more
        {150'000, 90'000, 200'000},     // never past 200 ms
        {80'000, std::nullopt, 70'000}, // in time: an eighth less
        {4'000, std::nullopt, 3'000},   // at least 1 ms less
        {500, std::nullopt, 0},
        {0, std::nullopt, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lateExtraAfter(c.extraUs, c.lateByUs), c.after)
            << c.extraUs << " us, late by " << (c.lateByUs ? *c.lateByUs : -1);
}

TEST(LeadRules, TheQuantumIsTheSpreadOfTheReadIndexBehindTheClock)
{
    // A graph at 48 kHz taking 1024 frames (21.3 ms) a quantum; readings at
    // times that fall at different places of its cycle.
    const long rate = 48000;
    const int64_t quantumFrames = 1024;
    const auto readAt = [&](int64_t us) {
        return (us * rate / 1'000'000) / quantumFrames * quantumFrames;
    };
    QuantumEstimate q;
    const int64_t times[] = {1'000'000, 1'500'700, 2'021'000, 2'530'500,
                             3'010'100, 3'517'000, 4'004'000, 4'519'900};
    int readings = 0;
    for (const int64_t t : times) {
        q.add(t, readAt(t), rate);
        if (++readings < 4) {
            EXPECT_EQ(q.quantumUs(), 0) << "too few readings to tell";
        }
    }
    EXPECT_GT(q.quantumUs(), 15'000);
    EXPECT_LE(q.quantumUs(), 21'334);
    // A stop breaks the line; what was learnt stays until a new run tells.
    q.breakRun();
    EXPECT_GT(q.quantumUs(), 15'000);
    // A smaller quantum in the next run replaces it once it has readings.
    QuantumEstimate small;
    for (const int64_t t : times)
        small.add(t + 10'000'000, ((t + 10'000'000) * rate / 1'000'000) / 256 * 256, rate);
    EXPECT_LE(small.quantumUs(), 5'334);
    EXPECT_GT(small.quantumUs(), 2'000);
}

} // namespace
