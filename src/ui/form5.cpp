#include "ui/form5.h"

#include "platform/twips.h"
#include "platform/windowplacement.h"
#include "ui/abouticons.h"

#include <QLabel>
#include <QPainter>

const QString Form5::kFixedLine = QStringLiteral("小さな MP3 プレーヤー");

QString versionText(const AppInfo &info)
{
    return QStringLiteral("%1  %2.%3.%4")
        .arg(info.exeName)
        .arg(info.major)
        .arg(info.minor)
        .arg(info.revision);
}

// An image box: its picture stretched to fill the box. The icons are 16 x 16
// pixel art, so every picture pixel becomes a block of whole screen pixels
// (nearest neighbour) at any scale, never a smoothed blur.
class Form5::Picture : public QLabel
{
public:
    Picture(QWidget *parent, const QPixmap &picture, const QRect &place) : QLabel(parent)
    {
        setGeometry(place);
        setPixmap(picture);
        setScaledContents(true);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawPixmap(rect(), pixmap());
    }
};

namespace {

QLabel *textLabel(QWidget *parent, const QString &text, const QRect &place)
{
    auto *label = new QLabel(text, parent);
    label->setGeometry(place);
    // The label is 13 pixels high; a 12-pixel font fits it at any scale.
    QFont font = label->font();
    font.setPixelSize(12);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

Form5::Form5(const AppInfo &info, QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint)
{
    setWindowTitle(QStringLiteral("バージョン情報"));
    setWindowIcon(programWindowIcon(owner));

    // The program's icon: the main window's when there is one.
    QPixmap program = QPixmap::fromImage(programIconImage());
    if (owner && !owner->windowIcon().isNull())
        program = owner->windowIcon().pixmap(QSize(16, 16), 1.0);

    m_image1 = new Picture(this, program, twipsRect(240, 180, 480, 480));
    m_label1 = textLabel(this, QStringLiteral("Version"), twipsRect(900, 240, 1935, 195));
    m_label0 = textLabel(this, kFixedLine, twipsRect(900, 480, 1935, 195));
    m_image2 = new Picture(this, QPixmap::fromImage(aboutSecondIconImage()),
                           twipsRect(2880, 180, 480, 480));

    // Client area 3615 x 855 twips at (3120, 1530) on the screen, not centred.
    const QRect client = twipsRect(3120, 1530, 3615, 855);
    setGeometry(client);
    setFixedSize(client.size());
    // Moved in where the screen's usable area ends sooner.
    WindowPlacement::keepOnScreenWhenShown(this, WindowPlacement::Fit::Move);

    m_label1->setText(versionText(info));
}

void showAboutBox(QWidget *owner)
{
    Form5 form(AppInfo::current(), owner);
    form.exec();
}
