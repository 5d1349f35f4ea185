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
// The rig that floor was measured on ran the graph at a few ms; a desktop
// runs it at whatever the client asking for the lowest latency wants, up to
// PipeWire's longest default quantum (2048 frames at 48 kHz): the graph has
// then taken up to a quantum ahead, and its pulse server's frame heard is up
// to a quantum early. So the lead is past two quanta and a margin, the
// quantum as the stream's read index has shown it, the longest default
// while it has not yet.
constexpr int64_t kPipeWireLongestQuantumUs = 2048 * 1'000'000LL / 48000;
// What late rewrites add to the lead, at most.
constexpr int64_t kLongestLateExtraUs = 200'000;
constexpr int64_t kLateStepUs = 10'000;
// The readings a quantum estimate needs, and the ones it looks at.
constexpr size_t kQuantumReadingsNeeded = 4;
constexpr size_t kQuantumReadingsKept = 12;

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
    const int64_t extra = std::clamp<int64_t>(report.lateExtraUs, 0, kLongestLateExtraUs);
    if (report.kind == ServerKind::PipeWire) {
        const int64_t quantum = report.quantumUs > 0 ? report.quantumUs : kPipeWireLongestQuantumUs;
        const int64_t reach = std::max<int64_t>(0, report.sinkLatencyUs) + 2 * quantum + margin;
        leads.leadFrames = framesOf(std::max(kPipeWireRewriteLeadUs, reach) + extra, report.rate);
        // Its pulse server's frame heard is off by up to a quantum now and
        // then: a cork waits that much longer than the fade (and then until
        // the server counts the fade heard).
        leads.corkMarginFrames =
            framesOf(std::max(kPipeWireRewriteLeadUs, quantum + margin), report.rate);
        return leads;
    }
    const int64_t leadUs = std::max(kPulseAudioRewriteLeadUs, report.sinkLatencyUs + margin);
    leads.leadFrames = framesOf(leadUs + extra, report.rate);
    // PulseAudio's estimate of the frame heard is good to a millisecond or
    // two, and a cork takes back only what the sink holds after the frame
    // it plays when the cork comes.
    leads.corkMarginFrames = framesOf(kPulseAudioRewriteLeadUs, report.rate);
    return leads;
}

int64_t lateExtraAfter(int64_t extraUs, std::optional<int64_t> lateByUs)
{
    extraUs = std::clamp<int64_t>(extraUs, 0, kLongestLateExtraUs);
    if (lateByUs) {
        // Past what was missing, and at least twice what was added before:
        // a server late once is late again soon (another client, a busy
        // machine).
        const int64_t grown =
            std::max(2 * extraUs, extraUs + std::max<int64_t>(0, *lateByUs) + kLateStepUs);
        return std::min(grown, kLongestLateExtraUs);
    }
    return std::max<int64_t>(0, extraUs - std::max<int64_t>(extraUs / 8, 1'000));
}

void QuantumEstimate::add(int64_t atUs, int64_t readFrames, long rate)
{
    if (rate <= 0)
        return;
    if (m_lagsUs.empty() || rate != m_rate) {
        m_lagsUs.clear();
        m_firstUs = atUs;
        m_firstFrames = readFrames;
        m_rate = rate;
    }
    // How far the read index stands behind the clock's line through the
    // run's first reading.
    const int64_t readUs = (readFrames - m_firstFrames) * 1'000'000 / rate;
    m_lagsUs.push_back((atUs - m_firstUs) - readUs);
    if (m_lagsUs.size() > kQuantumReadingsKept)
        m_lagsUs.erase(m_lagsUs.begin());
    if (m_lagsUs.size() < kQuantumReadingsNeeded)
        return;
    const auto [low, high] = std::minmax_element(m_lagsUs.begin(), m_lagsUs.end());
    m_quantumUs = *high - *low;
}

void QuantumEstimate::breakRun()
{
    m_lagsUs.clear();
}
