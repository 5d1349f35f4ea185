#pragma once
// The engine's log: why a file, a device or a stream failed, with the
// libraries' own words. Quiet unless asked for, e.g.
// QT_LOGGING_RULES="vexa.engine.debug=true".
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcEngine)

// What the user is told on standard error, one line a failure, as
// "vexa: ...": a file that cannot be opened, sound that cannot be played.
// Only warnings go there (QT_LOGGING_RULES="vexa.warning=false" silences it).
Q_DECLARE_LOGGING_CATEGORY(lcFailure)
