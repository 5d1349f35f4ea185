#pragma once
// A decoder that records every call and answers from a script. By default it
// behaves like a small player: open succeeds, play starts when a track is
// open, pause/restart/stop move the state, and getState reports that state
// and the position the test has put in `position`.
#include "engine/vbmp3.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <system_error>

class ScriptedDecoder : public Vbmp3
{
public:
    QStringList calls;

    int32_t initResult = 1;
    int32_t optionResult = 1;
    int32_t volumeResult = 1;
    int32_t volumeFirst = 50;
    int32_t volumeSecond = 50;
    int32_t lengthSec = 125;
    QSet<QByteArray> refused; // names that open refuses
    int32_t playResult = 1;   // when a track is open; with none, play fails
    bool throwOnInit = false; // as the engine's thread that cannot be made did
    bool throwOnPlay = false;
    bool throwOnGetState = false;

    int32_t state = Vbmp3Stopped;
    int32_t position = 0;
    bool trackOpen = false;
    Vbmp3Option lastOption;
    QByteArray lastOpened;
    // The tags an open reports, UTF-8 as the engine gives them.
    QByteArray title;
    QByteArray artist;
    QByteArray album;
    int32_t trackNumber = 0;

    int32_t vbmp3_init() override
    {
        calls << QStringLiteral("init");
        if (throwOnInit)
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        return initResult;
    }
    int32_t vbmp3_setVbmp3Option(const Vbmp3Option *opt) override
    {
        lastOption = *opt;
        calls << QStringLiteral("option %1 %2 %3 %4")
                     .arg(opt->value[0])
                     .arg(opt->value[1])
                     .arg(opt->value[2])
                     .arg(opt->value[3]);
        return optionResult;
    }
    int32_t vbmp3_getVolume(int32_t *first, int32_t *second) override
    {
        calls << QStringLiteral("getVolume");
        if (vbFlag(volumeResult)) {
            *first = volumeFirst;
            *second = volumeSecond;
        }
        return volumeResult;
    }
    void vbmp3_setVolume(int32_t first, int32_t second) override
    {
        calls << QStringLiteral("setVolume %1 %2").arg(first).arg(second);
    }
    int32_t vbmp3_open(const char *fileName, Vbmp3TrackInfo *info) override
    {
        lastOpened = fileName;
        calls << QStringLiteral("open ") + QString::fromUtf8(fileName);
        if (refused.contains(lastOpened))
            return 0x10000; // low 16 bits 0: failure
        trackOpen = true;
        info->lengthSec = lengthSec;
        qstrncpy(info->text1, title.constData(), sizeof info->text1);
        qstrncpy(info->text2, artist.constData(), sizeof info->text2);
        return 1;
    }
    int32_t vbmp3_play() override
    {
        calls << QStringLiteral("play");
        if (throwOnPlay)
            throw std::runtime_error("scripted play error");
        if (!trackOpen || !vbFlag(playResult))
            return 0;
        state = Vbmp3Playing;
        return playResult;
    }
    void vbmp3_seek(int32_t seconds) override
    {
        calls << QStringLiteral("seek %1").arg(seconds);
        position = seconds;
    }
    int32_t vbmp3_getState(int32_t *pos) override
    {
        calls << QStringLiteral("getState");
        if (throwOnGetState)
            throw std::runtime_error("scripted state error");
        *pos = position;
        return state;
    }
    void vbmp3_pause() override
    {
        calls << QStringLiteral("pause");
        if (state == Vbmp3Playing)
            state = Vbmp3Paused;
    }
    void vbmp3_restart() override
    {
        calls << QStringLiteral("restart");
        if (state == Vbmp3Paused)
            state = Vbmp3Playing;
    }
    void vbmp3_stop() override
    {
        calls << QStringLiteral("stop");
        state = Vbmp3Stopped;
        position = 0;
    }
    void vbmp3_close() override
    {
        calls << QStringLiteral("close");
        trackOpen = false;
    }
    void vbmp3_free() override { calls << QStringLiteral("free"); }
    // The place heard in microseconds that positionUs gives; below 0: the
    // whole seconds of `position` (while not stopped).
    int64_t fineUs = -1;
    // Not recorded: not one of the library's calls.
    int64_t positionUs() override
    {
        if (state == Vbmp3Stopped)
            return 0;
        return fineUs >= 0 ? fineUs : int64_t(position) * 1'000'000;
    }
    // Not recorded: not one of the library's calls.
    void albumAndTrackNumber(Vbmp3MoreTags *tags) const override
    {
        *tags = Vbmp3MoreTags{};
        if (!trackOpen)
            return;
        qstrncpy(tags->album, album.constData(), sizeof tags->album);
        tags->trackNumber = trackNumber;
    }
};
