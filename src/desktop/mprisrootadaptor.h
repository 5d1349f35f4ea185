#pragma once
// org.mpris.MediaPlayer2 on the player's object: who the player is, Raise
// and Quit. UI thread only (QtDBus delivers calls there).
#include <QDBusAbstractAdaptor>
#include <QStringList>

class Commands;

class MprisRootAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)

public:
    MprisRootAdaptor(QObject *object, Commands &commands);

    bool canQuit() const { return true; }
    bool canRaise() const { return true; }
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("Vexa"); }
    // The installed menu entry's name, vexa.desktop.
    QString desktopEntry() const { return QStringLiteral("vexa"); }
    QStringList supportedUriSchemes() const { return {QStringLiteral("file")}; }
    // What the menu entry declares.
    QStringList supportedMimeTypes() const
    {
        return {QStringLiteral("audio/mpeg"), QStringLiteral("audio/x-mpegurl")};
    }

public slots:
    // Both answer at once; the work runs from the event loop afterwards.
    void Raise();
    void Quit();

private:
    Commands &m_commands;
};
