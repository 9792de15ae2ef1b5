/*
 * Walks a zip file through a memory mapping: the end record gives the central directory, each
 * directory entry leads to a local header, and the data behind that is unpacked once as a stream.
 * Unpacking fills a Part with the checksum, the size and some bytes from both ends, so a large
 * deflated sheet is judged without being held whole. The first failed test ends the walk and
 * leaves its reason in problem, which must not be null.
 */
#include "WorkbookCheck.h"

#include <QByteArray>
#include <QFile>
#include <QSet>

#include <zlib.h>

#include <cstring>

namespace {

quint32 read32(const uchar* p)
{
    // Zip numbers are little-endian: the bytes 50 4b 05 06 give 0x06054b50. The casts come before
    // the shifts because a top byte of 0x80 or more would overflow a signed int.
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

quint16 read16(const uchar* p)
{
    return quint16(p[0] | (p[1] << 8));
}

const int kEdge = 1024; // bytes kept from each end of a part for the XML check

struct Part
{
    QByteArray head;
    QByteArray tail;
    quint32 crc = 0;
    quint64 size = 0;
};

// The name of the root element in the head of an XML text and where its
// tag starts, or "".
QByteArray rootName(const QByteArray& head, int* at)
{
    int i = 0;
    while (true) {
        i = head.indexOf('<', i);
        if (i < 0 || i + 1 >= head.size())
            return QByteArray();
        const char next = head.at(i + 1);
        if (next != '?' && next != '!')
            break;
        // Steps past the '<' of a declaration or comment; otherwise indexOf would find the same
        // one again for ever.
        ++i;
    }
    int end = i + 1;
    while (end < head.size() && !strchr(" \t\r\n/>", head.at(end)))
        ++end;
    *at = i;
    return head.mid(i + 1, end - i - 1);
}

bool xmlIsWhole(const Part& part)
{
    int at = 0;
    const QByteArray name = rootName(part.head, &at);
    if (name.isEmpty())
        return false;
    // White space after the closing tag must not hide it.
    const QByteArray end = part.tail.trimmed();
    if (end.endsWith("</" + name + ">"))
        return true;
    // A root closed in its own tag: then the whole text is in head.
    return part.size <= quint64(kEdge) && end.endsWith("/>") && part.head.indexOf('<', at + 1) < 0;
}

bool inflatePart(const uchar* data, quint32 compressedSize, int method, Part* part)
{
    auto take = [part](const uchar* bytes, uInt n) {
        part->crc = quint32(crc32(part->crc, bytes, n));
        part->size += n;
        if (part->head.size() < kEdge)
            part->head.append(reinterpret_cast<const char*>(bytes), int(qMin<uInt>(n, uInt(kEdge - part->head.size()))));
        part->tail.append(reinterpret_cast<const char*>(bytes), int(n));
        // Cutting only above 2048 bytes avoids a copy for each small chunk, and the last 1024
        // bytes are still there: a tail of 2049 becomes 1024, one of 2048 stays.
        if (part->tail.size() > 2 * kEdge)
            part->tail = part->tail.right(kEdge);
    };
    part->crc = quint32(crc32(0, nullptr, 0));
    if (method == 0) {
        take(data, compressedSize);
        return true;
    }
    if (method != 8)
        return false;
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    // A negative window size means raw deflate: zip entries carry no zlib header or trailer.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return false;
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = compressedSize;
    uchar buffer[64 * 1024];
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = buffer;
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END)
            break;
        take(buffer, uInt(sizeof buffer - stream.avail_out));
        // All input used and room left in the buffer means nothing more can come. With a full
        // buffer, output may still be pending, so the loop goes round again.
        if (result == Z_OK && stream.avail_in == 0 && stream.avail_out != 0)
            result = Z_DATA_ERROR; // input ended inside the stream
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END;
}

} // namespace

bool workbookIsComplete(const QString& path, QString* problem)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = file.errorString();
        return false;
    }
    const qint64 size = file.size();
    const uchar* data = size > 0 ? file.map(0, size) : nullptr;
    if (!data || size < 22) {
        *problem = QStringLiteral("not a zip file");
        return false;
    }

    // End of central directory: at the end, possibly followed by a comment.
    qint64 eocd = -1;
    // The record is 22 bytes plus a comment of at most 65535, which bounds the search. Going
    // backwards finds the record nearest the end first.
    for (qint64 i = size - 22; i >= 0 && i >= size - 22 - 0xFFFF; --i) {
        if (read32(data + i) == 0x06054b50) {
            eocd = i;
            break;
        }
    }
    if (eocd < 0) {
        *problem = QStringLiteral("no zip directory");
        return false;
    }
    const int entries = read16(data + eocd + 10);
    qint64 at = read32(data + eocd + 16);

    QSet<QByteArray> names;
    for (int n = 0; n < entries; ++n) {
        // The fixed 46 bytes of an entry must lie before the end record, and this is tested before
        // they are read. The 64-bit offset keeps the sums from wrapping.
        if (at + 46 > eocd || read32(data + at) != 0x02014b50) {
            *problem = QStringLiteral("broken zip directory");
            return false;
        }
        const int method = read16(data + at + 10);
        const quint32 crc = read32(data + at + 16);
        const quint32 compressed = read32(data + at + 20);
        const quint32 uncompressed = read32(data + at + 24);
        const int nameLength = read16(data + at + 28);
        const int extraLength = read16(data + at + 30);
        const int commentLength = read16(data + at + 32);
        const qint64 local = read32(data + at + 42);
        if (at + 46 + nameLength > eocd) {
            *problem = QStringLiteral("broken zip directory");
            return false;
        }
        const QByteArray name(reinterpret_cast<const char*>(data + at + 46), nameLength);
        at += 46 + nameLength + extraLength + commentLength;

        if (local + 30 > size || read32(data + local) != 0x04034b50) {
            *problem = QStringLiteral("broken zip entry ") + QString::fromUtf8(name);
            return false;
        }
        // The name and extra lengths are read again from the local header, as its extra field may
        // differ from the directory's. With local 0, a 19-byte name and no extra field, the data
        // starts at 49.
        const qint64 start = local + 30 + read16(data + local + 26) + read16(data + local + 28);
        Part part;
        // The bounds test comes first, so inflatePart is not handed data running past the mapping.
        if (start + compressed > size || !inflatePart(data + start, compressed, method, &part) ||
            part.size != uncompressed || part.crc != crc) {
            *problem = QStringLiteral("damaged zip entry ") + QString::fromUtf8(name);
            return false;
        }
        if ((name.endsWith(".xml") || name.endsWith(".rels")) && !xmlIsWhole(part)) {
            *problem = QStringLiteral("incomplete part ") + QString::fromUtf8(name);
            return false;
        }
        names.insert(name);
    }
    for (const char* required : {"[Content_Types].xml", "xl/workbook.xml", "xl/worksheets/sheet1.xml"}) {
        if (!names.contains(required)) {
            *problem = QStringLiteral("missing part ") + QLatin1String(required);
            return false;
        }
    }
    return true;
}
