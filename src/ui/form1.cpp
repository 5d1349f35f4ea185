#include "form1.h"

#include "platform/twips.h"
#include "ui/buttonpictures.h"
#include "ui/form4.h"
#include "ui/form5.h"
#include "ui/helpcontents.h"
#include "ui/mnemonicmenu.h"
#include "ui/readerinterfaces.h"
#include "ui/timemenubar.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QPainter>
#include <QtDebug>

// The client area: it draws the rule under the menu bar and tells the window
// when its size has changed, after the window's layout has placed it.
class Form1::Client : public QWidget
{
public:
    explicit Client(Form1 *form) : QWidget(form), m_form(form) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // One twip-scaled line each: dark over light, across the whole width.
        p.fillRect(QRect(0, 0, width(), 1), QColor(0x80, 0x80, 0x80));
        p.fillRect(QRect(0, 1, width(), 1), m_form->m_ruleLight);
    }
    void resizeEvent(QResizeEvent *) override { m_form->Form_Resize(); }

private:
    Form1 *m_form;
};

Form1::Form1(TrackLists &lists, HelpViewer &help, QWidget *parent)
    : QMainWindow(parent), m_lists(lists), m_help(help)
{
    buildWindow();
}

Form1::~Form1() = default;

void Form1::setCommands(Commands &commands)
{
    m_commands = &commands;
    // From the first track on, the seek bar's range is the track's length.
    connect(&commands.player().model(), &PlayerModel::trackChanged, Slider1,
            [this] { Slider1->setHasLength(true); });
}

void Form1::buildWindow()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Vexa"));
    setWindowIcon(programIcon());
    // A sizable strip with a minimize box and no maximize box.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    m_client = new Client(this);
    m_client->setObjectName(QStringLiteral("client"));
    setCentralWidget(m_client);

    ReaderInterfaces::useSeekBarInterface();
    Slider1 = new SeekSlider(m_client);
    Slider1->setObjectName(QStringLiteral("Slider1"));
    Slider1->setTickPosition(QSlider::NoTicks);
    Slider1->setRange(0, 1);
    Slider1->setValue(0);
    Slider1->setPageStep(10);
    Slider1->setSingleStep(1);
    Slider1->setGeometry(twipsRect(0, 60, 5235, 255));

    static constexpr ButtonPicture pictures[5] = {ButtonPicture::Play, ButtonPicture::Pause,
                                                  ButtonPicture::Stop, ButtonPicture::Previous,
                                                  ButtonPicture::Next};
    for (int i = 0; i < 5; ++i) {
        auto *b = new QPushButton(m_client);
        b->setObjectName(QStringLiteral("Command1_%1").arg(i));
        b->setIcon(buttonPicture(pictures[i]));
        b->setIconSize(kButtonPictureSize);
        b->setGeometry(twipsRect(60 + 600 * i, 360, 555, 315));
        connect(b, &QPushButton::clicked, this, [this, i] { Command1_Click(i); });
        Command1[size_t(i)] = b;
    }
    Command2 = new QPushButton(m_client);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setIcon(buttonPicture(ButtonPicture::AddToPlaylist));
    Command2->setIconSize(kButtonPictureSize);
    Command2->setGeometry(twipsRect(3060, 360, 555, 315));
    connect(Command2, &QPushButton::clicked, this, &Form1::Command2_Click);

    Slider2 = new QSlider(Qt::Horizontal, m_client);
    Slider2->setObjectName(QStringLiteral("Slider2"));
    Slider2->setTickPosition(QSlider::NoTicks);
    Slider2->setRange(0, 100);
    Slider2->setValue(50);
    Slider2->setPageStep(5);
    Slider2->setSingleStep(1);
    Slider2->setGeometry(twipsRect(3600, 360, 1620, 255));

    setTabOrder(Slider1, Command1[0]);
    for (size_t i = 0; i + 1 < Command1.size(); ++i)
        setTabOrder(Command1[i], Command1[i + 1]);
    setTabOrder(Command1[4], Command2);
    setTabOrder(Command2, Slider2);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(100);

    connect(Slider1, &SeekSlider::mouseDown, this, &Form1::Slider1_MouseDown);
    connect(Slider1, &SeekSlider::mouseUp, this, &Form1::Slider1_MouseUp);
    // A user's move of the volume slider, by mouse, wheel or keyboard. The
    // action signal comes before the slider takes its new value; queued, the
    // handler reads the value the move has set. Moves made by the program
    // itself (start-up) trigger no action.
    connect(Slider2, &QSlider::actionTriggered, this, &Form1::Slider2_Scroll, Qt::QueuedConnection);
    connect(Timer1, &QTimer::timeout, this, &Form1::Timer1_Timer);

    buildMenus();

    // The client area at its designed size and place.
    const int menuHeight = menuBar()->sizeHint().height();
    setSizeHints(menuHeight);
    setGeometry(StripGeometry::designedGeometry(menuHeight));
    StripGeometry::keepOnScreen(this);
}

PlayerControls Form1::playerControls() const
{
    PlayerControls c;
    c.Form1 = const_cast<Form1 *>(this);
    c.Slider1 = Slider1;
    c.Slider2 = Slider2;
    for (size_t i = 0; i < Command1.size(); ++i)
        c.Command1[i] = Command1[i];
    c.Command2 = Command2;
    c.Timer1 = Timer1;
    c.menu_nowtime = menu_nowtime;
    return c;
}

void Form1::buildMenus()
{
    auto *bar = new TimeMenuBar(this);
    setMenuBar(bar);
    // Six items and the time display share a strip about 400 px wide: with
    // the style's usual padding the last ones would be pushed out of sight.
    bar->setStyleSheet(QStringLiteral("QMenuBar::item { padding: 2px 3px; }"));
    auto item = [this](QWidget *owner, const char *name, const QString &caption,
                       const QKeySequence &shortcut, void (Form1::*slot)()) {
        auto *a = new QAction(caption, this);
        a->setObjectName(QLatin1String(name));
        a->setShortcut(shortcut);
        owner->addAction(a);
        if (slot)
            connect(a, &QAction::triggered, this, slot);
        return a;
    };
    auto separator = [this](QMenu *menu, const char *name) {
        QAction *a = menu->addSeparator();
        a->setObjectName(QLatin1String(name));
        a->setParent(this);
        return a;
    };

    menu_file = new MnemonicMenu(QStringLiteral("ファイル(&F)"), this);
    menu_file->setObjectName(QStringLiteral("menu_file"));
    bar->addMenu(menu_file);
    menu_open = item(menu_file, "menu_open", QStringLiteral("開く(&O)"),
                     QKeySequence(Qt::CTRL | Qt::Key_O), &Form1::menu_open_Click);
    menu_openfolder = item(menu_file, "menu_openfolder", QStringLiteral("フォルダから開く(&D)"),
                           QKeySequence(Qt::CTRL | Qt::Key_F), &Form1::menu_openfolder_Click);
    k3 = separator(menu_file, "k3");
    menu_playlistnew = item(menu_file, "menu_playlistnew", QStringLiteral("新規作成(&N)"),
                            QKeySequence(), &Form1::menu_playlistnew_Click);
    menu_playlistopen =
        item(menu_file, "menu_playlistopen", QStringLiteral("プレイリストを開く(&P)"),
             QKeySequence(Qt::CTRL | Qt::Key_P), &Form1::menu_playlistopen_Click);
    menu_overwrite = item(menu_file, "menu_overwrite", QStringLiteral("上書き保存(&O)"),
                          QKeySequence(Qt::CTRL | Qt::Key_S), &Form1::menu_overwrite_Click);
    menu_playlistsave = item(menu_file, "menu_playlistsave", QStringLiteral("名前を付けて保存(&S)"),
                             QKeySequence(), &Form1::menu_playlistsave_Click);
    k1 = separator(menu_file, "k1");
    menu_end = item(menu_file, "menu_end", QStringLiteral("終了(&X)"), QKeySequence(),
                    &Form1::menu_end_Click);

    k2 = item(bar, "k2", QStringLiteral("        "), QKeySequence(), nullptr);
    k2->setEnabled(false);
    ReaderInterfaces::markSpacer(k2);
    menu_nowtime = item(bar, "menu_nowtime", QStringLiteral("##:##/##:##"), QKeySequence(),
                        &Form1::menu_nowtime_Click);
    bar->setTimeDisplay(menu_nowtime);
    ReaderInterfaces::markTimeDisplay(menu_nowtime);
    menu_playlist = item(bar, "menu_playlist", QStringLiteral("再生リスト(&L)"), QKeySequence(),
                         &Form1::menu_playlist_Click);
    menu_editingplaylist = item(bar, "menu_editingplaylist", QStringLiteral("プレイリスト(&P)"),
                                QKeySequence(), &Form1::menu_editingplaylist_Click);

    menu_help = new MnemonicMenu(QStringLiteral("ヘルプ(&H)"), this);
    menu_help->setObjectName(QStringLiteral("menu_help"));
    bar->addMenu(menu_help);
    menu_showhelp = item(menu_help, "menu_showhelp", QStringLiteral("目次(&T)"),
                         QKeySequence(Qt::Key_F1), &Form1::menu_showhelp_Click);
    k4 = separator(menu_help, "k4");
    menu_version = item(menu_help, "menu_version", QStringLiteral("バージョン情報(&A)"),
                        QKeySequence(), &Form1::menu_version_Click);

    StripGeometry::fitMenuBar(bar, menu_nowtime);
}

void Form1::handle(const char *event, const std::function<void()> &operation)
{
    if (m_commands)
        m_commands->run(event, operation);
}

int Form1::Width() const
{
    return StripGeometry::outerTwips(m_client->size()).width();
}

int Form1::Height() const
{
    return StripGeometry::outerTwips(m_client->size()).height();
}

int Form1::ScaleWidth() const
{
    return pixelsToTwips(m_client->width());
}

void Form1::setOuterSize(QSize twips)
{
    resize(size() + (StripGeometry::clientPixels(twips) - m_client->size()));
}

void Form1::setSizeHints(int menuHeight)
{
    // The window system gets the size rules as limits of the whole window:
    // the client area's band plus whatever the menu bar takes here.
    m_hintedMenuHeight = menuHeight;
    const StripGeometry::Limits limits = StripGeometry::limits(menuHeight);
    setMinimumSize(limits.minimum);
    setMaximumHeight(limits.maximumHeight);
}

void Form1::Form_Load()
{
    handle("Form_Load", [this] {
        show();
        // Now with the frame the window system gave it, when it is known.
        StripGeometry::keepOnScreen(this);
        m_ruleLight = QColor(0xE0, 0xE0, 0xE0);
        m_client->update();
        m_commands->player().startUp();
    });
    // Apart from the rest, so the controls are named even when start-up failed.
    handle("Form_Load", [this] { nameControlsForScreenReaders(); });
}

void Form1::nameControlsForScreenReaders()
{
    // The picture buttons carry no text: their tooltips say what they do.
    for (QPushButton *b : Command1)
        b->setAccessibleName(b->toolTip());
    Command2->setAccessibleName(Command2->toolTip());
    Slider2->setAccessibleName(Slider2->toolTip());
    // The seek bar's tooltip is a time, which says nothing about the control;
    // its description is the place and the length (readerinterfaces.h).
    Slider1->setAccessibleName(QStringLiteral("再生位置"));
}

void Form1::Form_Resize()
{
    handle("Form_Resize", [this] {
        if (windowState() & Qt::WindowMinimized)
            return;
        if (menuBar()->height() != m_hintedMenuHeight && menuBar()->isVisible())
            setSizeHints(menuBar()->height());
        if (const std::optional<QSize> wanted = m_geometry.correction(QSize(Width(), Height()))) {
            // After the layout that is placing the client area has finished:
            // a window resized from inside its own layout pass would have the
            // rest of that pass lay it out at the old size again.
            QMetaObject::invokeMethod(
                this, [this, to = *wanted] { handle("Form_Resize", [&] { setOuterSize(to); }); },
                Qt::QueuedConnection);
        }
        m_ruleLight = Qt::white;
        m_client->update();
        Slider1->resize(twipsToPixels(ScaleWidth()), Slider1->height());
    });
}

bool Form1::event(QEvent *event)
{
    // The desktop's font changed: fit the menu bar to it again.
    if (event->type() == QEvent::ApplicationFontChange)
        handle("Form_FontChange", [this] { StripGeometry::fitMenuBar(menuBar(), menu_nowtime); });
    return QMainWindow::event(event);
}

void Form1::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // There is no maximize box, but window managers offer maximizing anyway:
    // the strip keeps its size. Undone once the change has been handled.
    constexpr Qt::WindowStates stretched = Qt::WindowMaximized | Qt::WindowFullScreen;
    if (event->type() == QEvent::WindowStateChange && (windowState() & stretched)) {
        QMetaObject::invokeMethod(
            this, [this, stretched] { setWindowState(windowState() & ~stretched); },
            Qt::QueuedConnection);
        return;
    }
    // Restoring a minimized window runs the size rules again.
    if (event->type() == QEvent::WindowStateChange && !(windowState() & Qt::WindowMinimized) &&
        (static_cast<QWindowStateChangeEvent *>(event)->oldState() & Qt::WindowMinimized))
        Form_Resize();
}

void Form1::closeEvent(QCloseEvent *event)
{
    event->accept();
    Form_Unload();
}

void Form1::Form_Unload()
{
    if (m_commands)
        m_commands->quit();
}

void Form1::menu_end_Click()
{
    if (m_commands)
        m_commands->quit();
}

void Form1::Command1_Click(int Index)
{
    if (m_commands)
        m_commands->transport(Index);
}

void Form1::Command2_Click()
{
    if (m_commands)
        m_commands->addAndNext();
}

void Form1::Slider1_MouseDown()
{
    if (m_commands)
        m_commands->seekPressed();
}

void Form1::Slider1_MouseUp()
{
    if (m_commands)
        m_commands->seekReleased();
}

void Form1::Slider2_Scroll()
{
    if (m_commands)
        m_commands->volumeMoved();
}

void Form1::Timer1_Timer()
{
    if (m_commands)
        m_commands->tick();
}

void Form1::menu_open_Click()
{
    if (m_commands)
        m_commands->openFileMenu();
}

void Form1::menu_openfolder_Click()
{
    if (m_commands)
        m_commands->openFolderMenu();
}

void Form1::menu_playlistnew_Click()
{
    if (m_commands)
        m_commands->newPlaylist();
}

void Form1::menu_playlistopen_Click()
{
    if (m_commands)
        m_commands->openPlaylistMenu();
}

void Form1::menu_overwrite_Click()
{
    if (m_commands)
        m_commands->overwritePlaylist();
}

void Form1::menu_playlistsave_Click()
{
    if (m_commands)
        m_commands->savePlaylistAs();
}

void Form1::menu_nowtime_Click()
{
    // The time display is only a display.
}

void Form1::menu_playlist_Click()
{
    handle("menu_playlist_Click",
           [this] { runQueueWindowCommand(this, m_lists, m_commands->player(), m_form3State); });
}

void Form1::menu_editingplaylist_Click()
{
    handle("menu_editingplaylist_Click", [this] { showPlaylistWindow(this, m_lists); });
}

void Form1::menu_showhelp_Click()
{
    handle("menu_showhelp_Click", [this] { showHelpContents(this, m_help); });
}

void Form1::menu_version_Click()
{
    handle("menu_version_Click", [this] { showAboutBox(this); });
}
