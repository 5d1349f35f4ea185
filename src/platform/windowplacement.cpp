/*
 * Works out where a window's frame should go with plain rectangle arithmetic, then applies the
 * result to the widget. keepOnScreen adds the frame margins to the geometry, fits the sum into the
 * screen's available area and takes the margins off again, because Qt's geometry leaves the frame
 * out. keepOnScreenWhenShown does this at once and leaves an event filter on the window that
 * repeats it after each show.
 */
#include "platform/windowplacement.h"

#include <algorithm>
#include <QEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

QPoint WindowPlacement::placeInside(const QRect &frame, const QRect &available)
{
    // QRect::right() is left + width - 1, hence the + 1: with available 0 to 1919, a frame 400
    // wide at 1700 moves to 1920 - 400 = 1520.
    const int x = std::min(frame.left(), available.right() + 1 - frame.width());
    const int y = std::min(frame.top(), available.bottom() + 1 - frame.height());
    // The left and top bounds are applied last so that they win for an oversized frame: 2000 wide
    // in 1920 gives -80 above, then 0 here.
    return QPoint(std::max(x, available.left()), std::max(y, available.top()));
}

QRect WindowPlacement::fitInside(const QRect &frame, const QRect &available, QSize minimum)
{
    // The minimum is applied last, so the result can still be larger than available.
    const QSize size = frame.size().boundedTo(available.size()).expandedTo(minimum);
    const QRect shrunk(frame.topLeft(), size);
    return QRect(placeInside(shrunk, available), size);
}

namespace {

const QScreen *screenOf(const QWidget *window)
{
    if (const QScreen *s = window->screen())
        return s;
    return QGuiApplication::primaryScreen();
}

// How much the window's frame adds to its geometry (the part inside the
// frame) at each side.
QMargins frameOf(const QWidget *window)
{
    QMargins m = window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
    if (m.isNull())
        m = WindowPlacement::kGuessedFrame;
    return m;
}

class KeepOnScreenWhenShown : public QObject
{
public:
    KeepOnScreenWhenShown(QWidget *window, WindowPlacement::Fit fit)
        : QObject(window), m_window(window), m_fit(fit)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Show) {
            // After the show has gone to the window system, which frames it.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // This runs from the event loop, by when the window may have been hidden
                    // again.
                    if (m_window && m_window->isVisible())
                        WindowPlacement::keepOnScreen(m_window, m_fit);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
    WindowPlacement::Fit m_fit;
};

} // namespace

void WindowPlacement::keepOnScreen(QWidget *window, Fit fit)
{
    const QScreen *where = screenOf(window);
    if (!where)
        return;
    const QMargins frameMargins = frameOf(window);
    const QRect frame = window->geometry().marginsAdded(frameMargins);
    const QRect available = where->availableGeometry();
    const QSize frameExtra(frameMargins.left() + frameMargins.right(),
                           frameMargins.top() + frameMargins.bottom());
    // minimumSize() excludes the frame, so the margins are added before it is compared with frame
    // sizes.
    const QRect to = fit == Fit::Move
                         ? QRect(placeInside(frame, available), frame.size())
                         : fitInside(frame, available, window->minimumSize() + frameExtra);
    if (to == frame)
        return;
    if (!window->isVisible() && !window->testAttribute(Qt::WA_Moved)) {
        // A window the window system (or a dialog's own centring) will
        // place: only small enough for now; where it went is looked at once
        // it shows.
        if (to.size() != frame.size())
            window->resize(to.marginsRemoved(frameMargins).size());
        return;
    }
    window->setGeometry(to.marginsRemoved(frameMargins));
}

void WindowPlacement::keepOnScreenWhenShown(QWidget *window, Fit fit)
{
    keepOnScreen(window, fit);
    // The window owns the filter as its QObject parent; a second call would add another filter.
    new KeepOnScreenWhenShown(window, fit);
}
