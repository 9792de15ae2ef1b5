#include "ImportText.h"

#include <QFile>
#include <QTextCodec>

namespace importtext {

namespace {

enum class Utf16 { None, LittleEndian, BigEndian };

// Without a mark, UTF-16 shows as zero bytes in every other position of the
// first characters (text files of contacts start with ASCII headers or
// BEGIN:VCARD).
Utf16 sniffUtf16(const QByteArray& bytes)
{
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
    if (zeroOdd * 10 >= pairs * 7 && zeroEven * 10 < pairs)
        return Utf16::LittleEndian;
    if (zeroEven * 10 >= pairs * 7 && zeroOdd * 10 < pairs)
        return Utf16::BigEndian;
    return Utf16::None;
}

QString fromUtf16(const QByteArray& bytes, int offset, Utf16 order)
{
    const int units = (bytes.size() - offset) / 2;
    QString out(units, Qt::Uninitialized);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + offset);
    QChar* d = out.data();
    for (int i = 0; i < units; ++i) {
        const ushort lo = p[2 * i];
        const ushort hi = p[2 * i + 1];
        d[i] = QChar(order == Utf16::LittleEndian ? ushort(lo | (hi << 8)) : ushort(hi | (lo << 8)));
    }
    return out;
}

bool decodeStrictUtf8(const char* data, int size, QString& out)
{
    static QTextCodec* const codec = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    out = codec->toUnicode(data, size, &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

QString fromWindows1252(const char* data, int size)
{
    static QTextCodec* const codec = QTextCodec::codecForName("windows-1252");
    if (!codec)
        return QString::fromLatin1(data, size);
    return codec->toUnicode(data, size);
}

} // namespace

bool readImportFile(const QString& filePath, QByteArray& bytes, QString* error)
{
    QFile file(filePath);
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
    // Read at most one byte past the limit, in case the file grows meanwhile.
    bytes = file.read(kMaxImportFileBytes + 1);
    if (bytes.size() > kMaxImportFileBytes) {
        bytes.clear();
        if (error)
            *error = QStringLiteral("file is larger than 100 MiB");
        return false;
    }
    if (file.error() != QFileDevice::NoError) {
        bytes.clear();
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

QString decodeText(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return decodeLinesUtf8Or1252(bytes.constData() + 3, bytes.size() - 3);
    if (bytes.startsWith("\xFF\xFE"))
        return fromUtf16(bytes, 2, Utf16::LittleEndian);
    if (bytes.startsWith("\xFE\xFF"))
        return fromUtf16(bytes, 2, Utf16::BigEndian);
    const Utf16 order = sniffUtf16(bytes);
    if (order != Utf16::None)
        return fromUtf16(bytes, 0, order);
    return decodeLinesUtf8Or1252(bytes.constData(), bytes.size());
}

QByteArray toUtf8Bytes(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return bytes.mid(3);
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF") || sniffUtf16(bytes) != Utf16::None)
        return decodeText(bytes).toUtf8();
    return bytes;
}

QString decodeUtf8Or1252(const QByteArray& bytes)
{
    QString out;
    if (decodeStrictUtf8(bytes.constData(), bytes.size(), out))
        return out;
    return fromWindows1252(bytes.constData(), bytes.size());
}

QString decodeLinesUtf8Or1252(const char* data, int size)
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
        if (end < size)
            ++end;
        if (decodeStrictUtf8(data + start, end - start, line))
            out += line;
        else
            out += fromWindows1252(data + start, end - start);
        start = end;
    }
    return out;
}

QString normalizeLineBreaks(const QString& text)
{
    if (!text.contains(QLatin1Char('\r')))
        return text;
    const int n = text.size();
    QString out(n, Qt::Uninitialized);
    const QChar* s = text.constData();
    QChar* d = out.data();
    int w = 0;
    for (int i = 0; i < n; ++i) {
        if (s[i].unicode() != '\r') {
            d[w++] = s[i];
            continue;
        }
        // CR LF, CR CR LF, lone CR: one break each.
        int j = i + 1;
        if (j + 1 < n && s[j].unicode() == '\r' && s[j + 1].unicode() == '\n')
            ++j;
        if (j < n && s[j].unicode() == '\n')
            i = j;
        d[w++] = QLatin1Char('\n');
    }
    out.truncate(w);
    return out;
}

} // namespace importtext
