#pragma once
// The decoder as the desktop part sees it: every call goes on to the real
// decoder unchanged; on the way the tap keeps what the player does not keep
// (the tags of the track last opened) and reports every seek, whoever made
// it. main() puts it between the window and the decoder when the desktop
// part runs. UI thread only, like the decoder's calls.
#include "engine/vbmp3.h"

#include <functional>
#include <QByteArray>

class DecoderTap : public Vbmp3
{
public:
    explicit DecoderTap(Vbmp3 &inner) : m_inner(inner) {}

    // Called after every vbmp3_seek, with the second asked for.
    void setOnSeek(std::function<void(int32_t seconds)> onSeek) { m_onSeek = std::move(onSeek); }
    // Called after every vbmp3_open that succeeded.
    void setOnOpen(std::function<void()> onOpen) { m_onOpen = std::move(onOpen); }

    // The file name (file-system bytes) and the track info of the last
    // vbmp3_open that succeeded; empty and zero before any.
    const QByteArray &openedName() const { return m_openedName; }
    const Vbmp3TrackInfo &openedInfo() const { return m_openedInfo; }
    // Counts the successful opens: a new track, even of the same file.
    quint64 openCount() const { return m_openCount; }

    int32_t vbmp3_init() override { return m_inner.vbmp3_init(); }
    int32_t vbmp3_setVbmp3Option(const Vbmp3Option *opt) override
    {
        return m_inner.vbmp3_setVbmp3Option(opt);
    }
    int32_t vbmp3_getVolume(int32_t *first, int32_t *second) override
    {
        return m_inner.vbmp3_getVolume(first, second);
    }
    void vbmp3_setVolume(int32_t first, int32_t second) override
    {
        m_inner.vbmp3_setVolume(first, second);
    }
    int32_t vbmp3_open(const char *fileName, Vbmp3TrackInfo *info) override;
    int32_t vbmp3_play() override { return m_inner.vbmp3_play(); }
    void vbmp3_seek(int32_t seconds) override;
    int32_t vbmp3_getState(int32_t *position) override { return m_inner.vbmp3_getState(position); }
    void vbmp3_pause() override { m_inner.vbmp3_pause(); }
    void vbmp3_restart() override { m_inner.vbmp3_restart(); }
    void vbmp3_stop() override { m_inner.vbmp3_stop(); }
    void vbmp3_close() override { m_inner.vbmp3_close(); }
    void vbmp3_free() override { m_inner.vbmp3_free(); }

private:
    Vbmp3 &m_inner;
    std::function<void(int32_t)> m_onSeek;
    std::function<void()> m_onOpen;
    QByteArray m_openedName;
    Vbmp3TrackInfo m_openedInfo;
    quint64 m_openCount = 0;
};
