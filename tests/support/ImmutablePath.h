#pragma once

#include <QProcess>
#include <QString>

// The superuser writes into read-only files and folders; an immutable path
// stands in for one in tests that run as root. The flag comes off when the
// guard goes, so the temporary path can be removed.
class ImmutablePath
{
public:
    ImmutablePath() = default;
    ImmutablePath(const ImmutablePath&) = delete;
    ImmutablePath& operator=(const ImmutablePath&) = delete;
    ~ImmutablePath()
    {
        if (!m_path.isEmpty())
            QProcess::execute("chattr", {"-i", m_path});
    }

    // False when the file system keeps no immutable flag.
    bool set(const QString& path)
    {
        if (QProcess::execute("chattr", {"+i", path}) != 0)
            return false;
        m_path = path;
        return true;
    }

private:
    QString m_path;
};
