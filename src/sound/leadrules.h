#pragma once
// How far after the frame being heard a change of the sound already on the
// server is written (the lead), and how much longer than a fade a cork or
// the end of a stream waits (the cork margin): a pure function of what the
// server reports at the moment of the change.
#include <cstdint>
#include <optional>
#include <vector>

enum class ServerKind
{
    PulseAudio,
    PipeWire
};

struct ServerReport
{
    ServerKind kind = ServerKind::PulseAudio;
    // PulseAudio: the configured latency of the stream's sink, how far ahead
    // of the frame being played it renders.
    // PipeWire's pulse server: the sink latency of the stream's timing (what
    // it adds after its graph has taken the sound).
    int64_t sinkLatencyUs = 0;
    // PipeWire: the graph's quantum, as the stream's read index shows it
    // (QuantumEstimate); 0 while not known.
    int64_t quantumUs = 0;
    // How long the server took to answer the last question.
    int64_t answerUs = 0;
    long rate = 44100;
    // What late rewrites have added to the lead (lateExtraAfter).
    int64_t lateExtraUs = 0;
};

struct Leads
{
    int64_t leadFrames = 0;
    int64_t corkMarginFrames = 0;
};

Leads leadsFor(const ServerReport &report);

// After a rewrite: what the lead gets on top of the rules' for the next
// changes. A late one (the server had read lateByUs past where it began)
// lengthens it at once by more than it was short; one in time lets it shrink
// by an eighth.
int64_t lateExtraAfter(int64_t extraUs, std::optional<int64_t> lateByUs);

// The quantum of PipeWire's graph, from readings of the stream's timing: the
// graph takes the stream's sound a quantum at a time, so the read index,
// against the clock, stands up to a quantum behind a steady line. The spread
// of that lag over the readings of one run of playing is the estimate (the
// readings fall at random places in the graph's cycle).
class QuantumEstimate
{
public:
    // A reading: the local time it was current, in us, and the read index
    // in frames.
    void add(int64_t atUs, int64_t readFrames, long rate);
    // The stream stopped or was flushed: the read index no longer follows
    // the clock; what was learnt stays until a new run knows better.
    void breakRun();
    // 0 while not known.
    int64_t quantumUs() const { return m_quantumUs; }

private:
    std::vector<int64_t> m_lagsUs; // of this run, the newest last
    int64_t m_firstUs = 0;
    int64_t m_firstFrames = 0;
    long m_rate = 0;
    int64_t m_quantumUs = 0;
};
