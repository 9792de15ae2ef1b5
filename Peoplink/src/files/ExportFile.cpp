#include "ExportFile.h"

#include "FileErrors.h"
#include "TLogger.h"

namespace {
const int kFlushSize = 1 << 20;
}

ExportFile::ExportFile(const QString& path) : m_path(path), m_file(path)
{
    m_buffer.reserve(kFlushSize + (kFlushSize >> 2));
}

ExportFile::~ExportFile()
{
    if (m_open)
        m_file.cancelWriting();
}

bool ExportFile::open()
{
    // Binary mode: line ends are written explicitly and must stay as written.
    if (!m_file.open(QIODevice::WriteOnly)) {
        splog_d(QStringLiteral("Failed to open file for writing:") + m_path);
        return false;
    }
    m_open = true;
    return true;
}

bool ExportFile::flushIfFull()
{
    return m_buffer.size() < kFlushSize || flush();
}

bool ExportFile::flush()
{
    if (m_buffer.isEmpty())
        return true;
    const qint64 written = m_file.write(m_buffer);
    if (written != m_buffer.size())
        return fail(writeFailureText(m_file, m_path));
    m_buffer.clear();
    return true;
}

bool ExportFile::commit()
{
    if (!flush())
        return false;
    m_open = false;
    if (!m_file.commit()) {
        const QString reason = writeFailureText(m_file, m_path);
        splog_d(QStringLiteral("Failed to write file:%1 error:%2").arg(m_path, reason));
        return false;
    }
    return true;
}

bool ExportFile::fail(const QString& reason)
{
    splog_d(QStringLiteral("Failed to write file:%1 error:%2").arg(m_path, reason));
    m_file.cancelWriting();
    m_open = false;
    return false;
}
