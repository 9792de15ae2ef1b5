#pragma once

#include <QString>

// Reads back a workbook file just written and checks that every part of it
// is whole: each zip entry inflates to its recorded size and checksum, and
// each XML part ends with the close of its root element. The workbook
// library does not report a failed write of its scratch files (a full disk),
// and would otherwise package a cut-off sheet as if nothing had happened.
bool workbookIsComplete(const QString& path, QString* problem);
