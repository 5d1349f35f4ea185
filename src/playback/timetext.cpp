#include "timetext.h"

QString timeText(int32_t seconds)
{
    if (seconds < 0)
        seconds = 0;
    const int32_t minutes = seconds / 60;
    const int32_t rest = seconds % 60;
    return QStringLiteral("%1:%2")
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(rest, 2, 10, QLatin1Char('0'));
}
