#pragma once

#include "PeoplinkGlobal.h"

#include <QString>

// Why a file the user asked for could not be written, as the user is told.
enum class WriteProblem
{
    None,
    NoSpace,
    FolderNotWritable,
    Other,
};

// The sentence shown to the user; empty for None and Other.
PEOPLINK_EXPORT QString writeProblemText(WriteProblem problem);
