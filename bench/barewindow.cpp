// The floor for the start-up and memory benchmarks: a bare Qt 6 window with
// the player's menu bar (the same items, captions and shortcuts) and Qt's
// Japanese texts loaded as the player loads them, but no player, decoder or
// sound server. Ctrl+O opens the same file dialog as the player's 開く(&O)
// (Qt's own dialog, one existing MP3 file, starting in the music folder); the
// chosen path becomes the window's caption and nothing is played.
//   barewindow
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStandardPaths>
#include <QTranslator>

namespace {

QAction *item(QWidget *owner, const QString &text, const QKeySequence &key = {})
{
    auto *a = new QAction(text, owner);
    a->setShortcut(key);
    owner->addAction(a);
    return a;
}

void openDialog(QMainWindow &window)
{
    QFileDialog dialog(&window);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("mp3"));
    dialog.setNameFilters({QStringLiteral("MP3ファイル(*.mp3) (*.mp3)")});
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    dialog.setDirectory(QDir(music).exists() ? music : QDir::homePath());
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        window.setWindowTitle(QDir::cleanPath(dialog.selectedFiles().constFirst()));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vexa"));
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::Japanese), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Vexa"));
    QMenuBar *bar = window.menuBar();
    QMenu *file = bar->addMenu(QStringLiteral("ファイル(&F)"));
    QObject::connect(item(file, QStringLiteral("開く(&O)"), QKeySequence(Qt::CTRL | Qt::Key_O)),
                     &QAction::triggered, &window, [&window] { openDialog(window); });
    item(file, QStringLiteral("フォルダから開く(&D)"), QKeySequence(Qt::CTRL | Qt::Key_F));
    file->addSeparator();
    item(file, QStringLiteral("新規作成(&N)"));
    item(file, QStringLiteral("プレイリストを開く(&P)"), QKeySequence(Qt::CTRL | Qt::Key_P));
    item(file, QStringLiteral("上書き保存(&O)"), QKeySequence(Qt::CTRL | Qt::Key_S));
    item(file, QStringLiteral("名前を付けて保存(&S)"));
    file->addSeparator();
    QObject::connect(item(file, QStringLiteral("終了(&X)")), &QAction::triggered, &app,
                     &QApplication::quit);
    item(bar, QStringLiteral("        "))->setEnabled(false);
    item(bar, QStringLiteral("00:00/00:00"));
    item(bar, QStringLiteral("再生リスト(&L)"));
    item(bar, QStringLiteral("プレイリスト(&P)"));
    QMenu *help = bar->addMenu(QStringLiteral("ヘルプ(&H)"));
    item(help, QStringLiteral("目次(&T)"), QKeySequence(Qt::Key_F1));
    help->addSeparator();
    item(help, QStringLiteral("バージョン情報(&A)"));
    window.resize(300, 80);
    window.show();
    return QApplication::exec();
}
