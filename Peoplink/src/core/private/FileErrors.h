#pragma once

#include "PeoplinkGlobal.h"

#include <QString>

class QFileDevice;

// Whether the disk holding path has (next to) no space left.
PEOPLINK_EXPORT bool noSpaceLeftFor(const QString& path);

// Why a write to file (at path) failed, in words a user can act on. A short
// write sets no error of its own, and Qt then says only "Unknown error".
PEOPLINK_EXPORT QString writeFailureText(const QFileDevice& file, const QString& path);
