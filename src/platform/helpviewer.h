#pragma once
// The help viewer: shows the program's help file (see helpfile.h) at its
// contents page in a window of its own. UI thread only.
#include "platform/helpfile.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

class QPushButton;
class QTextBrowser;

class HelpViewer
{
public:
    virtual ~HelpViewer() = default;

    // Opens helpFile at its contents page, owned by owner (may be null), and
    // returns at once; the viewer stays open on its own. A file that is
    // missing, unreadable or not a help file is reported in the viewer's own
    // window, never to the caller.
    virtual void showContents(QWidget *owner, const QString &helpFile) = 0;
};

// The viewer's window: non-modal, with the page text, a contents button and a
// back button. Links between pages are followed inside the window.
class HelpWindow : public QWidget
{
    Q_OBJECT

public:
    explicit HelpWindow(QWidget *owner = nullptr);

    // Reads helpFile afresh and shows its contents page, or the reason it
    // cannot be shown. Does not show or raise the window.
    void openContents(const QString &helpFile);

    // Shows page id of the file last opened; false if there is no such page.
    bool showPage(const QString &id);
    void back();

    QString helpFile() const { return m_path; }
    HelpFile::Status status() const { return m_file.status; }
    QString pageId() const { return m_pageId; } // empty while an error shows
    QString text() const;                       // the shown text, as plain text

private:
    void showError(const QString &message);
    void onAnchor(const QUrl &url);

    QTextBrowser *m_browser = nullptr;
    QPushButton *m_contents = nullptr;
    QPushButton *m_back = nullptr;
    QString m_path;
    HelpFile m_file;
    QString m_pageId;
    QStringList m_history; // pages left by following links, newest last
};

// The real viewer: one HelpWindow, created on first use and reused, so F1
// pressed again brings the open viewer forward on the contents page.
class HelpWindowViewer final : public HelpViewer
{
public:
    HelpWindowViewer() = default;
    ~HelpWindowViewer() override;
    HelpWindowViewer(const HelpWindowViewer &) = delete;
    HelpWindowViewer &operator=(const HelpWindowViewer &) = delete;

    void showContents(QWidget *owner, const QString &helpFile) override;

    // The window, while it exists (it goes with its owner).
    HelpWindow *window() const { return m_window; }

private:
    QPointer<HelpWindow> m_window;
};
