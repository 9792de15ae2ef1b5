#pragma once

#include "TLogger.h"

// Operations whose work is not built yet log this line and fail.
#define PEOPLINK_NOT_AVAILABLE() splog_d(QStringLiteral("%1: not available").arg(QLatin1String(__func__)))
