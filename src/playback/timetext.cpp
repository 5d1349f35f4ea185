#include "timetext.h"

QString timeText(int32_t seconds)
{
    if (seconds < 0)
        seconds = 0;
    const int32_t minutes = seconds / 60;
    const int32_t rest = seconds % 60;
    // Built by hand rather than with QString::arg: the progress tick asks for
    // it ten times a second.
    QString text;
    text.reserve(8);
    if (minutes < 10)
        text += QLatin1Char('0');
    text += QString::number(minutes);
    text += QLatin1Char(':');
    text += QLatin1Char(char('0' + rest / 10));
    text += QLatin1Char(char('0' + rest % 10));
    return text;
}
