#pragma once

#include "PeoplinkGlobal.h"
#include "WriteProblem.h"

#include <QString>

class QFileDevice;

// Whether the disk holding path has (next to) no space left.
PEOPLINK_EXPORT bool noSpaceLeftFor(const QString& path);

// Why a write to file (at path) failed, in words a user can act on. A short
// write sets no error of its own, and Qt then says only "Unknown error".
PEOPLINK_EXPORT QString writeFailureText(const QFileDevice& file, const QString& path);

// Tries to make a file in folder: FolderNotWritable or NoSpace when that
// fails for either reason, None when a file can be made there.
PEOPLINK_EXPORT WriteProblem folderWriteProblem(const QString& folder);
// Why writing file (at path) failed: a write that ran out of space, a disk
// (next to) full, or a folder no file can be made in; Other for the rest.
PEOPLINK_EXPORT WriteProblem writeProblemOf(const QFileDevice& file, const QString& path);
