#pragma once

#include <QProcess>
#include <QString>

#include <unistd.h>

// A small tmpfs disk mounted over a folder while it lives, for tests of full
// disks. Only the superuser can mount one.
class SmallDisk
{
public:
    SmallDisk() = default;
    ~SmallDisk() { unmount(); }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // size as mount takes it ("256k", "1m"); false when no disk can be mounted here.
    bool mount(const QString& folder, const QString& size)
    {
        if (::geteuid() != 0
            || QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=" + size, "tmpfs", folder}) != 0)
            return false;
        m_at = folder;
        return true;
    }

    // Lazily: a failed check may leave the engine's or a library's files open on it.
    bool unmount()
    {
        if (m_at.isEmpty())
            return true;
        const bool ok = QProcess::execute("umount", {"-l", m_at}) == 0;
        m_at.clear();
        return ok;
    }

private:
    QString m_at;
};
