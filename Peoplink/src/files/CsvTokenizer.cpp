#include "CsvTokenizer.h"

#include "ImportText.h"

#include <QIODevice>

// ---- CsvRow ----

void CsvRow::resize(int columns)
{
    m_fields.resize(size_t(qMax(0, columns)));
}

QStringView CsvRow::view(int i) const
{
    if (i < 0 || i >= size())
        return QStringView();
    const Field& f = m_fields[size_t(i)];
    if (f.own >= 0)
        return QStringView(m_owned.at(f.own)).trimmed();
    const QChar* p = m_text->constData() + f.start;
    int b = 0;
    int e = f.length;
    while (b < e && p[b].isSpace())
        ++b;
    while (e > b && p[e - 1].isSpace())
        --e;
    return QStringView(p + b, e - b);
}

bool CsvRow::blankFrom(int from) const
{
    for (int i = from; i < size(); ++i) {
        if (!view(i).isEmpty())
            return false;
    }
    return true;
}

// ---- the source: bytes in pieces, decoded and with LF line breaks ----

class CsvTokenizer::Source
{
public:
    Source(QIODevice* device, qint64 maxBytes, int pieceBytes)
        : m_device(device), m_maxBytes(maxBytes), m_pieceBytes(qMax(1, pieceBytes))
    {
    }

    // Appends the next piece of text to out; false when there is none left
    // (the end, or a failure).
    bool readPiece(QString& out)
    {
        if (!m_started) {
            m_started = true;
            // The encoding is told by the first 512 bytes.
            while (m_pending.size() < 512 && fill()) {
            }
            if (m_failed)
                return false;
            int mark = 0;
            m_encoding = importtext::detectEncoding(m_pending, &mark);
            m_pending.remove(0, mark);
            if (!utf16() && m_chooser && !importtext::isUtf8(m_pending))
                m_legacy = m_chooser(m_pending);
        }
        while (!m_failed) {
            int cut = nextCut();
            if (cut == 0 && m_ended)
                cut = m_pending.size();
            if (cut > 0) {
                decode(cut, out);
                return true;
            }
            if (m_ended)
                return false;
            fill();
        }
        return false;
    }

    bool failed() const { return m_failed; }
    QString errorString() const { return m_error; }

    CsvTokenizer::LegacyChooser m_chooser;

private:
    bool utf16() const { return m_encoding != importtext::TextEncoding::Utf8; }

    ushort unitAt(int i) const
    {
        const auto* p = reinterpret_cast<const unsigned char*>(m_pending.constData());
        if (m_encoding == importtext::TextEncoding::Utf16LittleEndian)
            return ushort(p[2 * i] | (p[2 * i + 1] << 8));
        if (m_encoding == importtext::TextEncoding::Utf16BigEndian)
            return ushort(p[2 * i + 1] | (p[2 * i] << 8));
        return p[i];
    }

    // A cut after unit i: after LF, or after a CR followed by neither CR nor
    // LF. Cutting there splits no character and no line, so each piece
    // decodes and normalises exactly as the whole text would.
    bool cutsAfter(int i, int units) const
    {
        const ushort u = unitAt(i);
        if (u == '\n')
            return true;
        if (u != '\r' || i + 1 >= units)
            return false;
        const ushort next = unitAt(i + 1);
        return next != '\r' && next != '\n';
    }

    // Bytes of the next piece: up to the last cut within the piece size, else
    // up to the first cut after it; 0 when the bytes read hold no cut yet.
    int nextCut()
    {
        const int width = utf16() ? 2 : 1;
        const int units = m_pending.size() / width;
        const int within = qMin(units, qMax(1, m_pieceBytes / width));
        for (int i = within - 1; i >= 0; --i) {
            if (cutsAfter(i, units))
                return (i + 1) * width;
        }
        for (int i = qMax(within, m_searched); i < units; ++i) {
            if (cutsAfter(i, units))
                return (i + 1) * width;
        }
        // A CR at the end may yet be followed by LF: look at it again.
        m_searched = qMax(within, units - 1);
        return 0;
    }

    void decode(int bytes, QString& out)
    {
        QString text;
        if (utf16())
            text = importtext::decodeUtf16(m_pending.constData(), bytes,
                                           m_encoding == importtext::TextEncoding::Utf16LittleEndian);
        else
            text = importtext::decodeLinesUtf8Or(m_pending.constData(), bytes, m_legacy);
        m_pending.remove(0, bytes); // at the end also a last odd byte of UTF-16
        m_searched = 0;
        importtext::normalizeLineBreaksInPlace(text);
        out += text;
    }

    // Reads one piece of bytes; false at the end or on failure.
    bool fill()
    {
        if (m_ended || m_failed)
            return false;
        const int old = m_pending.size();
        m_pending.resize(old + m_pieceBytes);
        const qint64 got = m_device->read(m_pending.data() + old, m_pieceBytes);
        if (got < 0) {
            m_pending.clear();
            m_failed = true;
            m_error = m_device->errorString();
            return false;
        }
        m_pending.resize(old + int(got));
        m_total += got;
        if (m_total > m_maxBytes) {
            m_pending.clear();
            m_failed = true;
            m_error = importtext::tooLargeText();
            return false;
        }
        if (got == 0) {
            m_ended = true;
            return false;
        }
        return true;
    }

    QIODevice* m_device;
    qint64 m_maxBytes;
    int m_pieceBytes;
    qint64 m_total = 0;
    QByteArray m_pending;
    int m_searched = 0; // units from the piece size to this hold no cut
    importtext::TextEncoding m_encoding = importtext::TextEncoding::Utf8;
    QTextCodec* m_legacy = nullptr;
    bool m_started = false;
    bool m_ended = false;
    bool m_failed = false;
    QString m_error;
};

// ---- CsvTokenizer ----

CsvTokenizer::CsvTokenizer(QIODevice* source, qint64 maxBytes, int pieceBytes)
    : m_source(std::make_unique<Source>(source, maxBytes, pieceBytes))
{
}

CsvTokenizer::~CsvTokenizer() = default;

void CsvTokenizer::setLegacyChooser(LegacyChooser chooser)
{
    m_source->m_chooser = std::move(chooser);
}

bool CsvTokenizer::failed() const
{
    return m_source->failed();
}

QString CsvTokenizer::errorString() const
{
    return m_source->errorString();
}

// Appends at least atLeastChars more characters (when there are) after
// dropping the text before the current position.
bool CsvTokenizer::more(int atLeastChars)
{
    if (m_eof)
        return false;
    if (m_pos > 0) {
        m_text.remove(0, m_pos);
        m_lastStart -= m_pos;
        m_pos = 0;
    }
    const int before = m_text.size();
    while (m_text.size() - before < atLeastChars) {
        if (!m_source->readPiece(m_text)) {
            m_eof = true;
            break;
        }
    }
    return m_text.size() > before;
}

bool CsvTokenizer::start()
{
    // "sep=X" on the first line names the separator.
    while (m_text.size() < 5 && more(5 - m_text.size())) {
    }
    if (m_text.isEmpty())
        return false;
    if (m_text.startsWith(QLatin1String("sep="), Qt::CaseInsensitive) && m_text.size() > 4 &&
        m_text.at(4) != QLatin1Char('\n')) {
        m_sep = m_text.at(4);
        skipLine();
    } else {
        m_sep = sniffSeparator();
    }
    return true;
}

QChar CsvTokenizer::sniffSeparator()
{
    const QChar candidates[3] = {QLatin1Char(','), QLatin1Char(';'), QLatin1Char('\t')};
    int counts[3] = {0, 0, 0};
    int i = 0;
    bool quoted = false;
    while (true) {
        const int n = m_text.size();
        const QChar* s = m_text.constData();
        bool ended = false;
        for (; i < n; ++i) {
            const QChar ch = s[i];
            if (ch == QLatin1Char('"')) {
                quoted = !quoted;
            } else if (!quoted && ch == QLatin1Char('\n')) {
                ended = true;
                break;
            } else if (!quoted) {
                for (int k = 0; k < 3; ++k) {
                    if (ch == candidates[k])
                        ++counts[k];
                }
            }
        }
        // The header is read from position 0, so nothing is dropped here.
        if (ended || !more(qMax(n, kDefaultPieceBytes)))
            break;
    }
    int best = 0;
    for (int k = 1; k < 3; ++k) {
        if (counts[k] > counts[best])
            best = k;
    }
    return candidates[best];
}

bool CsvTokenizer::atEnd()
{
    while (m_pos >= m_text.size()) {
        if (!more(1))
            return true;
    }
    return false;
}

// The first LF at or after from (which is not before the current position),
// reading on as needed; -1 when the text ends without one.
int CsvTokenizer::newlineFrom(int from)
{
    while (true) {
        const int nl = m_text.indexOf(QLatin1Char('\n'), from);
        if (nl >= 0 || m_eof)
            return nl;
        // more() drops the text before the current position.
        const int offset = from - m_pos;
        more(qMax(m_text.size() - m_pos, kDefaultPieceBytes));
        from = m_pos + offset;
    }
}

void CsvTokenizer::skipLine()
{
    const int nl = newlineFrom(m_pos);
    m_pos = nl < 0 ? m_text.size() : nl + 1;
    ++m_line;
}

void CsvTokenizer::resumeAfter(int start, int startLine)
{
    m_pos = start;
    const int nl = newlineFrom(m_pos);
    m_pos = nl < 0 ? m_text.size() : nl + 1;
    m_line = startLine + 1;
}

bool CsvTokenizer::next(CsvRow& row)
{
    row.m_text = &m_text;
    while (true) {
        const int start = m_pos;
        const Scan result = scan(row);
        if (result != Scan::NeedMore)
            return result == Scan::Record;
        // Read on and scan the record again with at least twice its text.
        more(qMax(m_text.size() - start, kDefaultPieceBytes));
    }
}

// The quoted value from valueStart (just after its opening quote), added to the
// row; returns the position after it (its separator or line break), or -1 when
// the text held, or the record size limit, ends before its closing quote.
int CsvTokenizer::quotedValue(CsvRow& row, int recordStart, int valueStart)
{
    const int n = m_text.size();
    const QChar* s = m_text.constData();
    const ushort sep = m_sep.unicode();
    bool plain = true; // no doubled quote: the value is a span
    QString owned;
    // Never look further than the record size limit.
    const int limit = qMin(n, recordStart + kMaxRecordChars);
    int p = valueStart;
    while (p < n) {
        int stop = p;
        while (stop < limit && s[stop].unicode() != '"') {
            if (s[stop].unicode() == '\n') {
                ++m_line;
                m_lastMultiLine = true;
            }
            ++stop;
        }
        if (!plain)
            owned.append(s + p, stop - p);
        if (stop >= limit)
            return -1;
        if (stop + 1 < n && s[stop + 1].unicode() == '"') {
            if (plain) {
                owned = QString(s + valueStart, stop - valueStart);
                plain = false;
            }
            owned += QLatin1Char('"');
            p = stop + 2;
            continue;
        }
        p = stop + 1;
        // Text after the closing quote, up to the separator, is kept.
        int e = p;
        while (e < n && s[e].unicode() != sep && s[e].unicode() != '\n')
            ++e;
        if (plain) {
            if (e == p)
                row.addSpan(valueStart, stop - valueStart);
            else
                row.addOwned(QString(s + valueStart, stop - valueStart) + QString(s + p, e - p));
        } else {
            owned.append(s + p, e - p);
            row.addOwned(owned);
        }
        return e;
    }
    return -1;
}

// A single pass over one record. The text held always ends with a line break
// unless no more text follows (pieces are cut after line breaks), so a
// record can run past it only inside quotes: it is then scanned again from
// its start with more text.
CsvTokenizer::Scan CsvTokenizer::scan(CsvRow& row)
{
    row.clear();
    const int start = m_pos;
    const int startLine = m_line;
    m_lastStart = start;
    m_lastStartLine = startLine;
    m_lastMultiLine = false;
    const int n = m_text.size();
    const QChar* s = m_text.constData();
    const ushort sep = m_sep.unicode();
    while (true) {
        int p = m_pos;
        // Blanks before an opening quote do not count.
        int q = p;
        while (q < n && (s[q].unicode() == ' ' || (s[q].unicode() == '\t' && sep != '\t')))
            ++q;
        if (q < n && s[q].unicode() == '"') {
            p = quotedValue(row, start, q + 1);
            if (p < 0) {
                if (!m_eof && n < start + kMaxRecordChars) {
                    m_pos = start;
                    m_line = startLine;
                    return Scan::NeedMore;
                }
                resumeAfter(start, startLine);
                return Scan::OpenQuote;
            }
        } else {
            int e = p;
            while (e < n && s[e].unicode() != sep && s[e].unicode() != '\n')
                ++e;
            row.addSpan(p, e - p);
            p = e;
        }
        if (p >= n) {
            m_pos = n;
            return Scan::Record;
        }
        if (s[p].unicode() == '\n') {
            m_pos = p + 1;
            ++m_line;
            return Scan::Record;
        }
        m_pos = p + 1; // separator
        if (m_pos >= n) {
            row.addSpan(n, 0);
            return Scan::Record;
        }
    }
}
