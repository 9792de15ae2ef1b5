/*
 * Reads import files up to a size limit and turns their bytes into text, choosing between UTF-16,
 * UTF-8 and an 8-bit code page. A byte order mark decides first, then the pattern of zero bytes;
 * what is not UTF-16 is tried as strict UTF-8 as a whole and, if that fails, again line by line
 * with the code page for the bad lines. One strict decoder serves as the test for all the UTF-8
 * decisions. Normalising line breaks is a separate step on text that is already decoded.
 */
#include "ImportText.h"

#include <QFile>
#include <QTextCodec>

#include <cstring>

namespace importtext {

namespace {

enum class Utf16 { None, LittleEndian, BigEndian };

// Without a mark, UTF-16 shows as zero bytes in every other position of the
// first characters (text files of contacts start with ASCII headers or
// BEGIN:VCARD).
Utf16 sniffUtf16(const QByteArray& bytes)
{
    // An even number of bytes, so that the loop always has a full pair to look at.
    const int n = qMin(bytes.size() & ~1, 512);
    if (n < 4)
        return Utf16::None;
    int zeroEven = 0;
    int zeroOdd = 0;
    for (int i = 0; i < n; i += 2) {
        if (bytes.at(i) == 0)
            ++zeroEven;
        if (bytes.at(i + 1) == 0)
            ++zeroOdd;
    }
    const int pairs = n / 2;
    // At least 70 % zeros on one side and under 10 % on the other. With 256 pairs that is 180 or
    // more odd zeros and at most 25 even ones for little endian; the gap lets some non-Latin
    // characters through without a wrong guess on mixed data.
    if (zeroOdd * 10 >= pairs * 7 && zeroEven * 10 < pairs)
        return Utf16::LittleEndian;
    if (zeroEven * 10 >= pairs * 7 && zeroOdd * 10 < pairs)
        return Utf16::BigEndian;
    return Utf16::None;
}

bool decodeStrictUtf8(const char* data, int size, QString& out)
{
    static QTextCodec* const codec = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    out = codec->toUnicode(data, size, &state);
    // remainingChars counts a sequence cut off at the end, so that fails too. out is filled either
    // way, and a caller must not use it after false.
    return state.invalidChars == 0 && state.remainingChars == 0;
}

QString fromLegacy(const char* data, int size, QTextCodec* legacy)
{
    static QTextCodec* const windows1252 = QTextCodec::codecForName("windows-1252");
    // Without a given codec Windows-1252 is used, and Latin-1 if Qt does not offer that one.
    QTextCodec* const codec = legacy ? legacy : windows1252;
    if (!codec)
        return QString::fromLatin1(data, size);
    return codec->toUnicode(data, size);
}

} // namespace

bool openImportFile(QFile& file, QString* error)
{
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const qint64 size = file.size();
    if (size > kMaxImportFileBytes) {
        if (error)
            *error = QStringLiteral("file is larger than 100 MiB (%1 bytes)").arg(size);
        return false;
    }
    return true;
}

QString tooLargeText()
{
    return QStringLiteral("file is larger than 100 MiB");
}

bool readImportFile(const QString& filePath, QByteArray& bytes, QString* error)
{
    QFile file(filePath);
    if (!openImportFile(file, error))
        return false;
    // Read at most one byte past the limit, in case the file grows meanwhile;
    // the buffer grows with what is read, not to the limit at once.
    bytes.clear();
    bytes.reserve(int(file.size()) + 1);
    char piece[64 * 1024];
    // At exactly the limit the loop runs once more and asks for one byte: nothing comes for a file
    // of just that size, while a byte that does come proves the file too large.
    while (bytes.size() <= kMaxImportFileBytes) {
        const qint64 got = file.read(piece, qMin<qint64>(sizeof piece, kMaxImportFileBytes + 1 - bytes.size()));
        if (got < 0) {
            bytes.clear();
            if (error)
                *error = file.errorString();
            return false;
        }
        if (got == 0)
            break;
        bytes.append(piece, int(got));
    }
    if (bytes.size() > kMaxImportFileBytes) {
        bytes.clear();
        if (error)
            *error = tooLargeText();
        return false;
    }
    return true;
}

TextEncoding detectEncoding(const QByteArray& head, int* markBytes)
{
    *markBytes = 0;
    if (head.startsWith("\xEF\xBB\xBF")) {
        *markBytes = 3;
        return TextEncoding::Utf8;
    }
    if (head.startsWith("\xFF\xFE")) {
        *markBytes = 2;
        return TextEncoding::Utf16LittleEndian;
    }
    if (head.startsWith("\xFE\xFF")) {
        *markBytes = 2;
        return TextEncoding::Utf16BigEndian;
    }
    // With no mark found, *markBytes stays 0 and the caller skips nothing.
    switch (sniffUtf16(head)) {
    case Utf16::LittleEndian:
        return TextEncoding::Utf16LittleEndian;
    case Utf16::BigEndian:
        return TextEncoding::Utf16BigEndian;
    case Utf16::None:
        break;
    }
    return TextEncoding::Utf8;
}

QString decodeUtf16(const char* data, int size, bool littleEndian)
{
    const int units = size / 2;
    QString out(units, Qt::Uninitialized);
    // Unsigned bytes, since a negative char would fill the upper bits when widened.
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    QChar* d = out.data();
    for (int i = 0; i < units; ++i) {
        const ushort lo = p[2 * i];
        const ushort hi = p[2 * i + 1];
        // The names lo and hi fit little endian; for big endian the first byte is the upper one.
        // 41 00 in the first order and 00 41 in the second both give U+0041.
        d[i] = QChar(littleEndian ? ushort(lo | (hi << 8)) : ushort(hi | (lo << 8)));
    }
    return out;
}

QString decodeText(const QByteArray& bytes)
{
    int mark = 0;
    switch (detectEncoding(bytes, &mark)) {
    case TextEncoding::Utf16LittleEndian:
        return decodeUtf16(bytes.constData() + mark, bytes.size() - mark, true);
    case TextEncoding::Utf16BigEndian:
        return decodeUtf16(bytes.constData() + mark, bytes.size() - mark, false);
    case TextEncoding::Utf8:
        break;
    }
    return decodeLinesUtf8Or(bytes.constData() + mark, bytes.size() - mark, nullptr);
}

QByteArray toUtf8Bytes(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return bytes.mid(3);
    // decodeText detects the encoding again and drops the mark, so these tests have to agree with
    // detectEncoding.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF") || sniffUtf16(bytes) != Utf16::None)
        return decodeText(bytes).toUtf8();
    return bytes;
}

QString decodeUtf8Or1252(const QByteArray& bytes)
{
    QString out;
    if (decodeStrictUtf8(bytes.constData(), bytes.size(), out))
        return out;
    // Unlike decodeLinesUtf8Or, one bad byte sends the whole value to Windows-1252.
    return fromLegacy(bytes.constData(), bytes.size(), nullptr);
}

bool isUtf8(const QByteArray& bytes)
{
    QString out;
    return decodeStrictUtf8(bytes.constData(), bytes.size(), out);
}

QString decodeLinesUtf8Or(const char* data, int size, QTextCodec* legacy)
{
    QString out;
    if (decodeStrictUtf8(data, size, out))
        return out;
    // One stray byte must not turn the rest of a UTF-8 file into mojibake:
    // each line falls back on its own. CR and LF bytes are never part of a
    // UTF-8 sequence, so cutting after them splits no character.
    out.clear();
    out.reserve(size);
    QString line;
    int start = 0;
    while (start < size) {
        int end = start;
        while (end < size && data[end] != '\n' && data[end] != '\r')
            ++end;
        // The break stays with its line, so nothing is lost in joining. CR LF is cut after the CR,
        // and the LF becomes a piece of its own.
        if (end < size)
            ++end;
        if (decodeStrictUtf8(data + start, end - start, line))
            out += line;
        else
            out += fromLegacy(data + start, end - start, legacy);
        start = end;
    }
    return out;
}

void normalizeLineBreaksInPlace(QString& text)
{
    int cr = text.indexOf(QLatin1Char('\r'));
    // Leaving before data() is called spares a shared string from being copied when there is
    // nothing to change.
    if (cr < 0)
        return;
    const int n = text.size();
    QChar* s = text.data();
    // w is where the next character goes and from is where the unmoved text starts. w never passes
    // from, so the search for the next CR reads only untouched text. For a CR LF b CR c, w ends at
    // 5 and the text is a LF b LF c.
    int w = cr;
    int from = cr;
    while (cr >= 0) {
        // The text up to the CR moves down as one block.
        if (w != from)
            memmove(s + w, s + from, size_t(cr - from) * sizeof(QChar));
        w += cr - from;
        // CR LF, CR CR LF, lone CR: one break each.
        int j = cr + 1;
        // Two CRs are taken together only when an LF follows; otherwise each is a break of its
        // own.
        if (j + 1 < n && s[j].unicode() == '\r' && s[j + 1].unicode() == '\n')
            ++j;
        if (j < n && s[j].unicode() == '\n')
            cr = j;
        s[w++] = QLatin1Char('\n');
        from = cr + 1;
        cr = from < n ? text.indexOf(QLatin1Char('\r'), from) : -1;
    }
    // The rest after the last CR still has to move down before the cut.
    if (w != from)
        memmove(s + w, s + from, size_t(n - from) * sizeof(QChar));
    w += n - from;
    text.truncate(w);
}

QString normalizeLineBreaks(const QString& text)
{
    QString out = text;
    normalizeLineBreaksInPlace(out);
    return out;
}

} // namespace importtext
