#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

// The readers report problems through qDebug; thousands of runs a second
// would drown the fuzzer's own output.
inline void dropQtMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

inline void startFuzzApplication()
{
    static int argc = 1;
    static char name[] = "rostella-fuzz";
    static char* argv[] = {name, nullptr};
    qInstallMessageHandler(dropQtMessages);
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

// Deep copy: the fuzzer's buffer is gone once the run returns.
inline QByteArray fuzzBytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size));
}
