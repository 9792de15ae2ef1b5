#pragma once

#include "PeoplinkGlobal.h"
#include "WriteProblem.h"

#include <QByteArray>
#include <QSaveFile>
#include <QString>
#include <QStringView>

#include <functional>

class QSqlQuery;

// The UTF-8 bytes of the character at s[i] as QString::toUtf8 writes them
// (an unpaired surrogate becomes "?"), put at out; returns how many. A
// surrogate pair moves i onto its second half.
inline int utf8Char(const QChar* s, int& i, int n, uchar* out)
{
    const ushort c = s[i].unicode();
    if (c < 0x80) {
        out[0] = uchar(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = uchar(0xC0 | (c >> 6));
        out[1] = uchar(0x80 | (c & 0x3F));
        return 2;
    }
    if (QChar::isHighSurrogate(c) && i + 1 < n && s[i + 1].isLowSurrogate()) {
        const uint u = QChar::surrogateToUcs4(c, s[++i].unicode());
        out[0] = uchar(0xF0 | (u >> 18));
        out[1] = uchar(0x80 | ((u >> 12) & 0x3F));
        out[2] = uchar(0x80 | ((u >> 6) & 0x3F));
        out[3] = uchar(0x80 | (u & 0x3F));
        return 4;
    }
    if (QChar::isSurrogate(c)) {
        out[0] = '?';
        return 1;
    }
    out[0] = uchar(0xE0 | (c >> 12));
    out[1] = uchar(0x80 | ((c >> 6) & 0x3F));
    out[2] = uchar(0x80 | (c & 0x3F));
    return 3;
}

// Appends text as UTF-8, byte for byte as QString::toUtf8 writes it, without
// a string of its own.
PEOPLINK_EXPORT void appendUtf8(QByteArray& out, QStringView text);
// Makes room for size bytes, growing at least twofold, and marks it reserved
// (so that shrinking or emptying the array keeps it).
PEOPLINK_EXPORT void reserveFor(QByteArray& out, int size);

// Output of one export. Bytes go to a temporary file beside the target, which
// replaces the target only when everything was written; on any failure the
// target stays as it was and no partial file is left.
class ExportFile
{
public:
    explicit ExportFile(const QString& path);
    ~ExportFile();
    ExportFile(const ExportFile&) = delete;
    ExportFile& operator=(const ExportFile&) = delete;

    // Logs "Failed to open file for writing:<path>" on failure.
    bool open();
    // Bytes to be written; call flushIfFull() now and then.
    QByteArray& buffer() { return m_buffer; }
    bool flushIfFull();
    // Writes the rest and puts the file in place; logs a failure.
    bool commit();
    // The rows of query from its current one on, each put into the buffer by
    // addRow, then commit(); false at the first failure.
    bool writeRows(QSqlQuery& query, const std::function<void()>& addRow);
    // After a failure: why, as the user is told.
    WriteProblem problem() const { return m_problem; }
    // False, with *problem (when asked for) set to why.
    bool failed(WriteProblem* problem) const
    {
        if (problem)
            *problem = m_problem;
        return false;
    }

private:
    bool flush();
    bool fail(const QString& reason);

    QString m_path;
    QSaveFile m_file;
    QByteArray m_buffer;
    bool m_open = false;
    WriteProblem m_problem = WriteProblem::None;
};
