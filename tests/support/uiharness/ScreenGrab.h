#pragma once

#include <QImage>

#include <memory>

class QWindow;

// What the X server shows of a window now, read through memory shared with
// the server: a picture of a large window comes in a few milliseconds instead
// of being sent through the connection. Its own connection to the display;
// what the program asked the server for before is done before it reads.
class ScreenGrab
{
public:
    ScreenGrab();
    ~ScreenGrab();
    ScreenGrab(const ScreenGrab&) = delete;
    ScreenGrab& operator=(const ScreenGrab&) = delete;

    // The window's pixels (RGB32, in device pixels); a null image where the
    // display shares no memory or lays its pixels out otherwise.
    QImage grab(QWindow* window);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
