#pragma once

#include "PeoplinkGlobal.h"

#include <QByteArray>
#include <QString>

class QFile;
class QTextCodec;

// Shared ground of the CSV and vCard readers: bounded file reading and the
// guessing of a file's character encoding.
namespace importtext {

// Files above this size are refused before anything is read.
constexpr qint64 kMaxImportFileBytes = 100LL * 1024 * 1024;

// Opens an import file for reading. On failure returns false with a message
// fit for the log in *error (the file's error text, or the size refusal).
PEOPLINK_EXPORT bool openImportFile(QFile& file, QString* error);
// The refusal of a file found to be larger than the limit while reading.
PEOPLINK_EXPORT QString tooLargeText();

// Reads a whole import file. On failure returns false with a message fit for
// the log in *error (the file's error text, or the size refusal).
PEOPLINK_EXPORT bool readImportFile(const QString& filePath, QByteArray& bytes, QString* error);

enum class TextEncoding { Utf8, Utf16LittleEndian, Utf16BigEndian };
// The encoding of a text from its first bytes (all of them, or at least
// 512): a byte order mark, whose length goes to *markBytes, or UTF-16 by its
// zero bytes; else UTF-8 (read line by line with the Windows-1252 fallback).
PEOPLINK_EXPORT TextEncoding detectEncoding(const QByteArray& head, int* markBytes);
// UTF-16 code units; a last odd byte is ignored.
PEOPLINK_EXPORT QString decodeUtf16(const char* data, int size, bool littleEndian);

// The file's text: a byte order mark (UTF-8, UTF-16 LE/BE) is honoured and
// dropped; without one, UTF-16 is recognised by its zero bytes. Other text
// is read as UTF-8, and a line that is not valid UTF-8 as Windows-1252.
PEOPLINK_EXPORT QString decodeText(const QByteArray& bytes);

// For byte-level readers: UTF-16 input (with or without mark) becomes UTF-8;
// a UTF-8 mark is dropped; anything else is returned as it is.
PEOPLINK_EXPORT QByteArray toUtf8Bytes(const QByteArray& bytes);

// Strict UTF-8 decoding of a value; Windows-1252 when the bytes are not UTF-8.
PEOPLINK_EXPORT QString decodeUtf8Or1252(const QByteArray& bytes);
// Strict UTF-8 decoding of a text, line by line: only the lines that are not
// UTF-8 are read in the legacy code page (Windows-1252 when null).
PEOPLINK_EXPORT QString decodeLinesUtf8Or(const char* data, int size, QTextCodec* legacy);
// Whether the bytes are strict UTF-8 (an incomplete last character counts as not).
PEOPLINK_EXPORT bool isUtf8(const QByteArray& bytes);

// Line breaks CR LF, CR CR LF and a lone CR become LF.
PEOPLINK_EXPORT QString normalizeLineBreaks(const QString& text);
PEOPLINK_EXPORT void normalizeLineBreaksInPlace(QString& text);

} // namespace importtext
