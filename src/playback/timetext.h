#pragma once
// Minutes and seconds of a whole number of seconds: "mm:ss", each field at
// least two digits and never cut (6000 s is "100:00"). A negative number reads
// as 0. Thread-safe.
#include <cstdint>
#include <QString>

QString timeText(int32_t seconds);
