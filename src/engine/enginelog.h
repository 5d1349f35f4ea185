#pragma once
// The engine's log: why a file, a device or a stream failed, with the
// libraries' own words. Quiet unless asked for, e.g.
// QT_LOGGING_RULES="vexa.engine.debug=true".
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcEngine)
