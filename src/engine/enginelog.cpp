#include "engine/enginelog.h"

// Failures a user can cause (a broken file, no sound server) are reported at
// info and debug level, which this default hides.
Q_LOGGING_CATEGORY(lcEngine, "vexa.engine", QtWarningMsg)
Q_LOGGING_CATEGORY(lcFailure, "vexa", QtWarningMsg)
