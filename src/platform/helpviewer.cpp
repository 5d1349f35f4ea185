/*
 * Shows help pages in a separate window and keeps a trail for going back. A request loads the file
 * and displays either its contents page or an error text. Link clicks, the contents button and the
 * back steps all end in one page-display routine, which looks the page up in the loaded file and
 * sets text, title and buttons together. The viewer object keeps a single window across requests
 * and moves it to a new owner when that changes.
 */
#include "platform/helpviewer.h"

#include "platform/windowplacement.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace {
const QString kTitle = QStringLiteral("Vexa ヘルプ");
}

HelpWindow::HelpWindow(QWidget *owner) : QWidget(owner, Qt::Window)
{
    setWindowTitle(kTitle);
    resize(560, 480);
    // Smaller where the screen's usable area is (a small screen at a large
    // scale), and inside it wherever the window system puts it.
    WindowPlacement::keepOnScreenWhenShown(this, WindowPlacement::Fit::MoveAndShrink);

    m_contents = new QPushButton(QStringLiteral("目次(&C)"), this);
    m_back = new QPushButton(QStringLiteral("戻る(&B)"), this);
    m_browser = new QTextBrowser(this);
    // With link opening off, the browser loads nothing itself but still emits anchorClicked, so
    // onAnchor decides what a click does.
    m_browser->setOpenLinks(false);
    m_browser->setOpenExternalLinks(false);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_contents);
    buttons->addWidget(m_back);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(m_browser);

    connect(m_contents, &QPushButton::clicked, this, [this] {
        // Pushed before showPage, which sets the back button from the history: leaving page "a"
        // makes it ["a"] and enables the button.
        if (!m_pageId.isEmpty() && m_pageId != QLatin1String("contents"))
            m_history.append(m_pageId);
        showPage(QStringLiteral("contents"));
    });
    connect(m_back, &QPushButton::clicked, this, &HelpWindow::back);
    connect(m_browser, &QTextBrowser::anchorClicked, this, &HelpWindow::onAnchor);
    m_contents->setEnabled(false);
    m_back->setEnabled(false);

    // Escape closes the viewer as it closes a dialog; Alt+Left goes back as
    // in a browser.
    auto *close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    auto *back = new QShortcut(QKeySequence(QKeySequence::Back), this);
    connect(back, &QShortcut::activated, this, &HelpWindow::back);
}

void HelpWindow::openContents(const QString &helpFile)
{
    m_path = helpFile;
    m_file = HelpFile::load(helpFile);
    m_history.clear();
    switch (m_file.status) {
    case HelpFile::Status::Ok:
        showPage(QStringLiteral("contents"));
        return;
    case HelpFile::Status::NotFound:
        showError(QStringLiteral("ヘルプ ファイル \"%1\" が見つかりません。").arg(helpFile));
        return;
    case HelpFile::Status::Unreadable:
        showError(QStringLiteral("ヘルプ ファイル \"%1\" を読み込めません。").arg(helpFile));
        return;
    case HelpFile::Status::BadFormat:
        showError(QStringLiteral("\"%1\" はヘルプ ファイルとして読み込めません (%2)。")
                      .arg(helpFile, m_file.error));
        return;
    }
}

// An unknown id returns before anything changes, so the current page stays up. The history is only
// read here; callers maintain it.
bool HelpWindow::showPage(const QString &id)
{
    const HelpPage *page = m_file.page(id);
    if (!page)
        return false;
    m_pageId = id;
    // Both values go in with one arg() call, so a "%2" inside a title is not replaced. The title
    // is escaped as plain text, while the page body is inserted as HTML.
    m_browser->setHtml(
        QStringLiteral("<h2>%1</h2>\n%2").arg(page->title.toHtmlEscaped(), page->html));
    setWindowTitle(QStringLiteral("%1 - %2").arg(kTitle, page->title));
    m_contents->setEnabled(true);
    m_back->setEnabled(!m_history.isEmpty());
    return true;
}

void HelpWindow::back()
{
    // Entries whose page cannot be shown are dropped and the next older one is tried.
    while (!m_history.isEmpty()) {
        if (showPage(m_history.takeLast()))
            break;
    }
    // Needed when no entry could be shown, as showPage then left the button alone.
    m_back->setEnabled(!m_history.isEmpty());
}

QString HelpWindow::text() const
{
    return m_browser->toPlainText();
}

void HelpWindow::showError(const QString &message)
{
    m_pageId.clear();
    // Plain text, so markup characters in a file name appear literally.
    m_browser->setPlainText(message);
    setWindowTitle(kTitle);
    m_contents->setEnabled(false);
    m_back->setEnabled(false);
}

void HelpWindow::onAnchor(const QUrl &url)
{
    if (url.scheme() != QLatin1String("page"))
        return;
    // Saved first because showPage overwrites m_pageId; it joins the history only if the target
    // exists.
    const QString previous = m_pageId;
    if (showPage(url.path()) && !previous.isEmpty()) {
        m_history.append(previous);
        m_back->setEnabled(true);
    }
}

HelpWindowViewer::~HelpWindowViewer()
{
    // Null if the owner has already destroyed the window, and deleting null does nothing.
    delete m_window.data();
}

void HelpWindowViewer::showContents(QWidget *owner, const QString &helpFile)
{
    if (m_window && m_window->parentWidget() != owner) {
        // setParent hides the window, so its visibility is noted first and restored afterwards.
        const bool visible = m_window->isVisible();
        m_window->setParent(owner, Qt::Window);
        if (visible)
            m_window->show();
    }
    if (!m_window)
        m_window = new HelpWindow(owner);
    m_window->openContents(helpFile);
    // show() alone would leave a minimized window minimized.
    if (m_window->isMinimized())
        m_window->showNormal();
    else
        m_window->show();
    m_window->raise();
    m_window->activateWindow();
}
