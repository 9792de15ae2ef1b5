#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QString>

// Where the files shipped with the program (the template database, Rostella.ini)
// are found. In a build tree they sit beside the program; under an install prefix
// the program is in bin/ and they are in share/rostella/. The path between the two
// is relative, so an installed tree works wherever its prefix is (/usr, ~/.local,
// a DESTDIR staging folder).
namespace InstallLayout {

// Set by common/InstallLayout.cmake from the install folders.
#ifndef ROSTELLA_SHIPPED_FROM_PROGRAM
#error "link rostella_install_layout: it names the path from the program to its shipped files"
#endif

// The name of the template database; a folder that holds it is where the shipped
// files are.
inline constexpr const char* kTemplateName = "Rostella.db";

// The running program's folder, also before the application object exists.
inline QString programFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    return QFileInfo(exe.canonicalFilePath()).absolutePath();
}

// The program's own folder when the template is beside it, else the install
// prefix's data folder (named even when nothing is there, so a log can say where
// the program looked).
inline QString shippedFilesFolder(const QString& program = programFolder())
{
    if (QFileInfo::exists(program + QLatin1Char('/') + QLatin1String(kTemplateName)))
        return program;
    return QDir::cleanPath(program + QLatin1Char('/') + QLatin1String(ROSTELLA_SHIPPED_FROM_PROGRAM));
}

// The service configuration: the file ROSTELLA_CONFIG names, else Rostella.ini
// among the shipped files.
inline QString configFile()
{
    const QString fromEnv = qEnvironmentVariable("ROSTELLA_CONFIG");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return shippedFilesFolder() + QStringLiteral("/Rostella.ini");
}

} // namespace InstallLayout
