#pragma once
// A drop-down menu in which a letter shared by several items (the file
// menu's 開く(&O) and 上書き保存(&O)) highlights them in turn: the first press
// of the letter highlights the first item that has it, each further press the
// next one, round again after the last; Enter runs the highlighted item. A
// letter only one item has runs that item at once, as in any menu.
//
// QMenu alone starts the round after the highlighted item, and a menu opened
// from the keyboard (Alt+F) already highlights its first item: so Alt+F, O
// skipped 開く, and Enter ran 上書き保存, which without a playlist file asks
// for a name as 名前を付けて保存 does. UI thread only.
#include <QMenu>

class MnemonicMenu : public QMenu
{
    Q_OBJECT
public:
    explicit MnemonicMenu(const QString &title, QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QAction *m_stepped = nullptr; // what the last press of a shared letter highlighted
};
