#include "ExportFile.h"

#include "ExportQuery.h"
#include "FileErrors.h"
#include "TLogger.h"

#include <QSqlQuery>

namespace {
const int kFlushSize = 1 << 20;
}

void reserveFor(QByteArray& out, int size)
{
    if (out.capacity() < size)
        out.reserve(qMax(size, 2 * out.capacity()));
}

void appendUtf8(QByteArray& out, QStringView text)
{
    const int n = int(text.size());
    const QChar* s = text.data();
    int w = out.size();
    // At most three bytes per UTF-16 unit (a pair gives four for two). Room
    // is reserved, so that giving back what was not used frees nothing.
    reserveFor(out, w + 3 * n);
    out.resize(w + 3 * n);
    auto* d = reinterpret_cast<uchar*>(out.data());
    for (int i = 0; i < n; ++i)
        w += utf8Char(s, i, n, d + w);
    out.resize(w);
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
        m_problem = writeProblemOf(m_file, m_path);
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
    m_buffer.resize(0); // keeps the reserved room
    return true;
}

bool ExportFile::writeRows(QSqlQuery& query, const std::function<void()>& addRow)
{
    do {
        addRow();
        if (!flushIfFull())
            return false;
    } while (query.next());
    return rowsEndedCleanly(query) && commit();
}

bool ExportFile::commit()
{
    if (!flush())
        return false;
    m_open = false;
    if (!m_file.commit()) {
        const QString reason = writeFailureText(m_file, m_path);
        splog_d(QStringLiteral("Failed to write file:%1 error:%2").arg(m_path, reason));
        m_problem = writeProblemOf(m_file, m_path);
        return false;
    }
    return true;
}

bool ExportFile::fail(const QString& reason)
{
    splog_d(QStringLiteral("Failed to write file:%1 error:%2").arg(m_path, reason));
    // Read before the temporary file goes, which gives its space back.
    m_problem = writeProblemOf(m_file, m_path);
    m_file.cancelWriting();
    m_open = false;
    return false;
}
