/*
 * Forwards open and seek to the inner decoder first, then records or reports them, so the
 * callbacks run after the decoder has acted.
 */
#include "decodertap.h"

int32_t DecoderTap::vbmp3_open(const char *fileName, Vbmp3TrackInfo *info)
{
    const int32_t opened = m_inner.vbmp3_open(fileName, info);
    // A failed open leaves the name, info and count of the previous track in place.
    if (vbFlag(opened) && info) {
        m_openedName = QByteArray(fileName ? fileName : "");
        m_openedInfo = *info;
        ++m_openCount;
        if (m_onOpen)
            m_onOpen();
    }
    return opened;
}

void DecoderTap::vbmp3_seek(int32_t seconds)
{
    m_inner.vbmp3_seek(seconds);
    if (m_onSeek)
        m_onSeek(seconds);
}
