#pragma once

#include <QFile>
#include <QString>

// Files that hold contacts or tokens are for their owner only, whatever the
// umask. Group and other permissions are taken away; none is ever added, so
// a file the user made read-only stays read-only.

// Creates the folder (and missing parents), or tightens an existing one.
bool makePrivateFolder(const QString& path);
// Tightens an existing file; a missing file is fine.
bool makePrivateFile(const QString& path);
// Creates an empty file that only its owner can read and write (or tightens
// an existing one), so what is written into it next never lies open.
bool createPrivateFile(const QString& path);

// What a file the user asked for gets when it is made anew: read and write
// for all, less what the umask takes away (as a program that opens it with
// mode 0666 gives it).
QFile::Permissions newFilePermissions();
