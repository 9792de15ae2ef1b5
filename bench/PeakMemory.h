#pragma once

#include <QByteArray>
#include <QFile>

#ifdef __GLIBC__
#include <malloc.h>
#endif

// A value of /proc/self/status in KB ("VmHWM:", "VmRSS:"), or -1.
inline long statusKiB(const char* key)
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// This process's peak resident memory (VmHWM) in KB, or -1.
inline long peakRssKb()
{
    return statusKiB("VmHWM:");
}

// Starts a peak measurement: freed heap goes back to the system and the
// peak resident set is reset to the current one. Returns the current one.
inline long startPeak()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
    QFile reset("/proc/self/clear_refs");
    if (reset.open(QIODevice::WriteOnly))
        reset.write("5");
    return statusKiB("VmRSS:");
}
