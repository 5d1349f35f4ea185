#pragma once
// The strip's menu bar, whose time display item changes its text every
// second while a track plays. QMenuBar answers any change of any item by
// measuring and laying out every item again, grabbing their mnemonics anew
// and repainting the whole bar: most of the UI thread's CPU while playing.
// This bar lets a new time text through that path only when it would change
// the layout; a text as wide as the last one (the digits of most fonts are
// all as wide) only repaints the item itself. UI thread only.
#include <QFont>
#include <QMenuBar>
#include <QString>

class TimeMenuBar : public QMenuBar
{
    Q_OBJECT
public:
    explicit TimeMenuBar(QWidget *parent = nullptr);

    // The item whose text changes while playing; an item of this bar.
    void setTimeDisplay(QAction *timeDisplay);

protected:
    void actionEvent(QActionEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // What of the time display the last layout was made from.
    struct Look
    {
        QString text;
        QFont font;
        qint64 icon = 0;
        bool visible = false;
        bool enabled = false;
        bool checkable = false;
        bool checked = false;
        bool operator==(const Look &) const = default;
    };
    static Look lookOf(const QAction *action);
    // The item's size with text in place of its own: the measure the layout
    // takes of it.
    QSize itemSize(const QString &text);
    bool onlyTextChanged(const Look &now) const;

    QAction *m_timeDisplay = nullptr;
    Look m_laidOut;
    // itemSize(m_laidOut.text) once measured (the text shown, measured as the
    // last change let it through); invalid until then, and after anything
    // that may change the measure.
    QSize m_laidOutSize;
};
