#pragma once

// The test's own desktop on its virtual X server: a window manager (openbox)
// and the real pointer (xdotool), for tests of what only a window manager does
// with a frameless window. Every wait runs the event loop, so a program in the
// test's process keeps answering while the pointer moves.
#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <functional>

namespace xsession {

// Runs a tool to its end with the event loop running; false when it failed.
// out receives its standard output.
inline bool run(const QString& program, const QStringList& args, QString* out = nullptr, int timeoutMs = 10000)
{
    qRegisterMetaType<QProcess::ExitStatus>();
    QProcess process;
    QSignalSpy done(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    process.start(program, args);
    if (!process.waitForStarted(timeoutMs))
        return false;
    if (done.isEmpty() && !done.wait(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (out)
        *out = QString::fromLocal8Bit(process.readAllStandardOutput());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

inline QString output(const QString& program, const QStringList& args)
{
    QString out;
    run(program, args, &out);
    return out;
}

inline bool xdo(const QStringList& args)
{
    return run(QStringLiteral("xdotool"), args);
}

// Waits until condition holds, running the event loop.
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(20);
    }
    return true;
}

// The window's place and size on the screen in device pixels, as the X server has them.
inline QRect nativeGeometry(quintptr window)
{
    const QString info = output(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    auto value = [&](const char* key) {
        const QRegularExpression re(QString::fromLatin1(key) + QStringLiteral(":\\s+(-?\\d+)"));
        const QRegularExpressionMatch m = re.match(info);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    return QRect(value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height"));
}

// The whole screen in device pixels.
inline QRect screenGeometry()
{
    const QString info = output(QStringLiteral("xwininfo"), {QStringLiteral("-root")});
    const QRegularExpressionMatch w = QRegularExpression(QStringLiteral("Width:\\s+(\\d+)")).match(info);
    const QRegularExpressionMatch h = QRegularExpression(QStringLiteral("Height:\\s+(\\d+)")).match(info);
    return QRect(0, 0, w.captured(1).toInt(), h.captured(1).toInt());
}

// A window property as xprop prints it ("" when the window has none).
inline QString property(quintptr window, const QString& name)
{
    return output(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), name});
}

inline quintptr activeWindow()
{
    return output(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).trimmed().toULongLong();
}

// openbox on the test's display, for as long as the object lives.
class WindowManager
{
public:
    ~WindowManager()
    {
        if (m_wm.state() != QProcess::NotRunning) {
            m_wm.terminate();
            if (!m_wm.waitForFinished(5000))
                m_wm.kill();
            m_wm.waitForFinished();
        }
    }

    // True once the window manager has taken the screen.
    bool start()
    {
        m_wm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_wm.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!m_wm.waitForStarted())
            return false;
        return waitFor([] {
            return output(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                .contains(QLatin1String("window id"));
        });
    }

private:
    QProcess m_wm;
};

// Describes the outermost pixels of rect in screen that are not painted: an
// unpainted pixel (black, or grey where it was painted in part) is darker than
// the window's pixel just inside it. frame, when valid, is the frame line's
// colour, the one darker colour the edge may have. Empty when every one is painted.
inline QString unpaintedEdges(const QImage& screen, const QRect& rect, const QColor& frame = QColor())
{
    struct Edge
    {
        const char* name;
        QPoint first, step, inward;
        int length;
    };
    const Edge edges[] = {
        {"top", rect.topLeft(), {1, 0}, {0, 1}, rect.width()},
        {"bottom", rect.bottomLeft(), {1, 0}, {0, -1}, rect.width()},
        {"left", rect.topLeft(), {0, 1}, {1, 0}, rect.height()},
        {"right", rect.topRight(), {0, 1}, {-1, 0}, rect.height()},
    };
    QStringList faults;
    for (const Edge& edge : edges) {
        int bad = 0;
        QString example;
        for (int i = 0; i < edge.length; ++i) {
            const QPoint p = edge.first + edge.step * i;
            const QRgb outer = screen.pixel(p);
            const QRgb inner = screen.pixel(p + edge.inward);
            if (frame.isValid() && QColor(outer) == frame)
                continue;
            if (qGray(outer) + 40 < qGray(inner) || (outer & 0xffffff) == 0) {
                if (bad++ == 0)
                    example = QStringLiteral("(%1,%2) %3 beside %4")
                                  .arg(p.x())
                                  .arg(p.y())
                                  .arg(QColor(outer).name(), QColor(inner).name());
            }
        }
        if (bad)
            faults << QStringLiteral("%1 edge: %2 pixels, first %3").arg(QLatin1String(edge.name)).arg(bad).arg(example);
    }
    return faults.join(QStringLiteral("; "));
}

} // namespace xsession
