#include "sound/leadrules.h"

#include <algorithm>

namespace {

// PulseAudio's sink renders ahead of what is heard by its configured latency,
// and has taken the stream's sound that far: a rewrite of sound it has taken
// is not heard from where it was written but only from where the sink had
// taken the stream to when it came, the old sound up to there and the new
// one after it, part way into its fade: a step. So the rewrite goes a margin
// after the sink's latency, asked for anew at every change, for another
// client may have moved it. The margin is the rewrite's way from the client
// through the server's main thread to its sink's thread, which on two busy
// cores needs 10 ms (shorter margins stepped now and then: docs/benchmarks.md,
// "The rewrite's lead"). The question for the latency goes the same way and
// back, so the margin is twice as long as its answer took, and at least
// 10 ms: a server slow to answer is one slow to take the rewrite. A lead of
// at least 15 ms keeps the margin even beside a client that asks for a
// latency of a few ms.
constexpr int64_t kPulseAudioRewriteMarginUs = 10'000;
constexpr int64_t kLongestMarginUs = 100'000;
constexpr int64_t kPulseAudioRewriteLeadUs = 15'000;
// PipeWire's pulse server cannot take back what its graph has taken, a
// quantum or so ahead (and the rewrite's way there is as long): sound
// rewritten there is lost, and the sound shifts, so the change is written
// after it; 25 ms was short of that now and then on two busy cores.
constexpr int64_t kPipeWireRewriteLeadUs = 40'000;

int64_t framesOf(int64_t us, long rate)
{
    return us * rate / 1'000'000;
}

} // namespace

Leads leadsFor(const ServerReport &report)
{
    Leads leads;
    const int64_t margin =
        std::clamp(2 * report.answerUs, kPulseAudioRewriteMarginUs, kLongestMarginUs);
    const int64_t leadUs = report.kind == ServerKind::PipeWire
                               ? kPipeWireRewriteLeadUs
                               : std::max(kPulseAudioRewriteLeadUs, report.sinkLatencyUs + margin);
    leads.leadFrames = framesOf(leadUs, report.rate);
    // PulseAudio's estimate of the frame heard is good to a millisecond or
    // two, and a cork takes back only what the sink holds after the frame
    // it plays when the cork comes; PipeWire's pulse server's estimate is off
    // by up to a quantum now and then.
    leads.corkMarginFrames = framesOf(
        report.kind == ServerKind::PipeWire ? kPipeWireRewriteLeadUs : kPulseAudioRewriteLeadUs,
        report.rate);
    return leads;
}
