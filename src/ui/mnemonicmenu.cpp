/*
 * Takes over a key press only when at least two visible, enabled items share its letter. QMenu
 * handles every other key, including the one that runs an item.
 */
#include "ui/mnemonicmenu.h"

#include <QKeyEvent>
#include <QKeySequence>

MnemonicMenu::MnemonicMenu(const QString &title, QWidget *parent) : QMenu(title, parent)
{
    // Each opening starts the rounds afresh.
    connect(this, &QMenu::aboutToShow, this, [this] { m_stepped = nullptr; });
}

void MnemonicMenu::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool plain =
        mods == Qt::NoModifier || mods == Qt::AltModifier || mods == Qt::ShiftModifier;
    if (plain && event->text().size() == 1) {
        // Upper case, because Qt's key codes for letters are those of the capitals.
        const int letter = event->text().at(0).toUpper().unicode();
        QList<QAction *> sharing;
        for (QAction *a : actions()) {
            if (a->isSeparator() || !a->isVisible() || !a->isEnabled())
                continue;
            const QKeySequence mnemonic = QKeySequence::mnemonic(a->text());
            if (!mnemonic.isEmpty() && int(mnemonic[0].key()) == letter)
                sharing.append(a);
        }
        if (sharing.size() > 1) {
            QAction *now = activeAction();
            const qsizetype at = sharing.indexOf(now);
            // The round goes on only while the highlight is where the last press left it;
            // otherwise it starts at the first sharer. With two sharers, (0 + 1) % 2 gives 1, then
            // (1 + 1) % 2 gives 0.
            QAction *next = now && now == m_stepped && at >= 0 ? sharing[(at + 1) % sharing.size()]
                                                               : sharing.first();
            setActiveAction(next);
            m_stepped = next;
            event->accept();
            return;
        }
    }
    QMenu::keyPressEvent(event);
}
