#pragma once
// How far after the frame being heard a change of the sound already on the
// server is written (the lead), and how much longer than a fade a cork or
// the end of a stream waits (the cork margin): a pure function of what the
// server reports at the moment of the change.
#include <cstdint>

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
    int64_t sinkLatencyUs = 0;
    // How long the server took to answer the last question.
    int64_t answerUs = 0;
    long rate = 44100;
};

struct Leads
{
    int64_t leadFrames = 0;
    int64_t corkMarginFrames = 0;
};

Leads leadsFor(const ServerReport &report);
