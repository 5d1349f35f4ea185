// Writes the program's icon into a hicolor icon theme tree:
//   vexaicons DIR   ->  DIR/<N>x<N>/apps/vexa.png for each menu size.
// The icon is drawn as 16 x 16 pixel art, so it is enlarged by whole
// multiples only (nearest neighbour keeps every pixel square and sharp) and
// centred on a transparent square where the size is not a multiple of 16.
#include "ui/abouticons.h"

#include <cstdio>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vexaicons DIR\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    const QImage icon = programIconImage().convertToFormat(QImage::Format_ARGB32);
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const int scale = size / icon.width();
        const QImage big = icon.scaled(icon.width() * scale, icon.height() * scale,
                                       Qt::IgnoreAspectRatio, Qt::FastTransformation);
        QImage out(size, size, QImage::Format_ARGB32);
        out.fill(Qt::transparent);
        {
            QPainter p(&out);
            p.drawImage((size - big.width()) / 2, (size - big.height()) / 2, big);
        }
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(root).arg(size);
        const QString file = dir + QStringLiteral("/vexa.png");
        if (!QDir().mkpath(dir) || !out.save(file, "PNG")) {
            std::fprintf(stderr, "vexaicons: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
