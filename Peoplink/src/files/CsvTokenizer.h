#pragma once

#include "PeoplinkGlobal.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

class QIODevice;
class QTextCodec;

// One record as read: each field is a span of the tokenizer's text, or (for a
// quoted field with doubled quotes or text after its closing quote) a string
// of its own. Valid until the tokenizer reads on.
class PEOPLINK_EXPORT CsvRow
{
public:
    int size() const { return int(m_fields.size()); }
    // Missing fields at the end become empty; fields past columns are dropped.
    void resize(int columns);

    // Field i without surrounding white space; empty past the end of the row.
    QStringView view(int i) const;
    QString value(int i) const
    {
        const QStringView v = view(i);
        return v.isEmpty() ? QString() : v.toString();
    }
    // Whether every field from index from on is blank.
    bool blankFrom(int from) const;

private:
    friend class CsvTokenizer;
    struct Field
    {
        int start = 0;
        int length = 0;
        int own = -1;
    };

    void clear()
    {
        m_fields.clear();
        if (!m_owned.isEmpty())
            m_owned.clear();
    }
    void addSpan(int start, int length) { m_fields.push_back({start, length, -1}); }
    void addOwned(const QString& value)
    {
        m_fields.push_back({0, 0, int(m_owned.size())});
        m_owned.append(value);
    }

    const QString* m_text = nullptr;
    std::vector<Field> m_fields;
    QVector<QString> m_owned;
};

// Splits a CSV file into records, reading its source in pieces so that only
// the record being read and one piece are held as text.
//
// Encoding: a byte order mark (UTF-8, UTF-16 LE/BE) is honoured and dropped;
// without one, UTF-16 is recognised by its zero bytes; other text is UTF-8,
// and a line that is not valid UTF-8 is read in a legacy code page: the one
// the chooser picks from the first bytes, else Windows-1252. Line breaks
// CR LF, CR CR LF and a lone CR become LF.
//
// Separator: named by a "sep=X" first line, else the one of ",", ";" and TAB
// that occurs most often outside quotes in the header line.
//
// Quoting: a field whose first non-blank character is a double quote runs to
// the closing quote, across separators and line breaks; a doubled quote
// inside stands for one. A record whose quote stays open to the end of the
// text, or past kMaxRecordChars, is not read: reading resumes at the line
// after the record's first line.
class PEOPLINK_EXPORT CsvTokenizer
{
public:
    // One record may span lines (quoted notes); past this size a quote is
    // taken to have been left open by mistake.
    static constexpr int kMaxRecordChars = 1024 * 1024;
    static constexpr int kDefaultPieceBytes = 64 * 1024;

    // source must be open for reading and outlive the tokenizer. Reading
    // fails once more than maxBytes have come from it.
    explicit CsvTokenizer(QIODevice* source, qint64 maxBytes, int pieceBytes = kDefaultPieceBytes);
    ~CsvTokenizer();

    // Picks the code page of a text that is not UTF-8 from its first bytes
    // (at least its first piece); null keeps Windows-1252. Set before start().
    using LegacyChooser = std::function<QTextCodec*(const QByteArray& head)>;
    void setLegacyChooser(LegacyChooser chooser);
    CsvTokenizer(const CsvTokenizer&) = delete;
    CsvTokenizer& operator=(const CsvTokenizer&) = delete;

    // Decides the encoding and the separator and skips a "sep=" line. False
    // when the text is empty (or could not be read: see failed()).
    bool start();
    QChar separator() const { return m_sep; }

    // True when no text is left (or reading failed).
    bool atEnd();
    // Reads one record. False when its quote stays open (see above).
    bool next(CsvRow& row);
    // The line the next record starts on, counted from 1.
    int line() const { return m_line; }
    // Whether the last record ran over more than one line.
    bool lastSpannedLines() const { return m_lastMultiLine; }
    // Reads the last record's lines again from the line after its first: for
    // a quote opened there that swallowed rows that do not belong to it.
    void resumeAfterLastStart() { resumeAfter(m_lastStart, m_lastStartLine); }

    // Reading the source failed; the text read so far is incomplete.
    bool failed() const;
    QString errorString() const;

private:
    enum class Scan { Record, OpenQuote, NeedMore };
    class Source;

    Scan scan(CsvRow& row);
    int quotedValue(CsvRow& row, int recordStart, int valueStart);
    bool more(int atLeastChars);
    int newlineFrom(int from);
    void resumeAfter(int start, int startLine);
    void skipLine();
    QChar sniffSeparator();

    std::unique_ptr<Source> m_source;
    QString m_text; // from the start of the record being read
    bool m_eof = false;
    QChar m_sep = QLatin1Char(',');
    int m_pos = 0;
    int m_line = 1;
    int m_lastStart = 0;
    int m_lastStartLine = 1;
    bool m_lastMultiLine = false;
};
