#include "ScreenGrab.h"

#include <QGuiApplication>
#include <QVector>
#include <QWindow>

// Xlib's macros (None, KeyPress, ...) clash with Qt's names: kept to this file.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace {

bool g_refused = false;

int recordRefusal(Display*, XErrorEvent*)
{
    g_refused = true;
    return 0;
}

// Runs a request to its end, with the server's refusal (a segment it cannot
// reach, a window gone) returned as false instead of ending the program. A
// request that has no reply needs a round trip of its own to be answered.
template <typename Request>
bool refusedNot(Display* display, bool hasReply, Request request)
{
    g_refused = false;
    const XErrorHandler previous = XSetErrorHandler(recordRefusal);
    const bool done = request();
    if (!hasReply)
        XSync(display, False);
    XSetErrorHandler(previous);
    return done && !g_refused;
}

char* const kNotAttached = reinterpret_cast<char*>(-1);

// Pictures held at once by the paint check, and some.
constexpr int kKept = 6;

} // namespace

struct ScreenGrab::Private
{
    Display* display = nullptr;
    bool shared = false;
    XShmSegmentInfo segment{};
    XImage* image = nullptr;
    // Pictures handed out before: one no caller holds any more is written
    // again, as a new one would have every page of its memory faulted in.
    QVector<QImage> pictures;

    // A picture of that size that no caller holds, or null when all are held.
    QImage* freePicture(const QSize& size)
    {
        QImage* spare = nullptr;
        for (QImage& picture : pictures) {
            if (!picture.isDetached())
                continue;
            if (picture.size() == size)
                return &picture;
            spare = &picture;
        }
        if (pictures.size() < kKept) {
            pictures << QImage(size, QImage::Format_RGB32);
            return &pictures.last();
        }
        if (spare)
            *spare = QImage(size, QImage::Format_RGB32);
        return spare;
    }

    void release()
    {
        if (!image)
            return;
        XShmDetach(display, &segment);
        XSync(display, False);
        image->data = nullptr; // the segment's, not the image's to free
        XDestroyImage(image);
        image = nullptr;
        shmdt(segment.shmaddr);
    }

    // An image in a new segment the server writes into.
    bool make(Visual* visual, int depth, int width, int height)
    {
        release();
        XImage* made = XShmCreateImage(display, visual, unsigned(depth), ZPixmap, nullptr, &segment, unsigned(width),
                                       unsigned(height));
        if (!made)
            return false;
        // Read as RGB32 below.
        if (made->bits_per_pixel != 32 || made->byte_order != LSBFirst || made->red_mask != 0xff0000
            || made->green_mask != 0xff00 || made->blue_mask != 0xff) {
            XDestroyImage(made);
            return false;
        }
        segment.shmid = shmget(IPC_PRIVATE, size_t(made->bytes_per_line) * size_t(height), IPC_CREAT | 0600);
        segment.shmaddr = segment.shmid < 0 ? kNotAttached : static_cast<char*>(shmat(segment.shmid, nullptr, 0));
        segment.readOnly = False;
        const bool attached
            = segment.shmaddr != kNotAttached && refusedNot(display, false, [&] { return XShmAttach(display, &segment) != 0; });
        // Freed once the last one detaches.
        if (segment.shmid >= 0)
            shmctl(segment.shmid, IPC_RMID, nullptr);
        if (!attached) {
            if (segment.shmaddr != kNotAttached)
                shmdt(segment.shmaddr);
            XDestroyImage(made);
            return false;
        }
        made->data = segment.shmaddr;
        image = made;
        return true;
    }
};

ScreenGrab::ScreenGrab()
    : d(std::make_unique<Private>())
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    d->display = XOpenDisplay(nullptr);
    d->shared = d->display && XShmQueryExtension(d->display);
}

ScreenGrab::~ScreenGrab()
{
    if (!d->display)
        return;
    d->release();
    XCloseDisplay(d->display);
}

QImage ScreenGrab::grab(QWindow* window)
{
    if (!d->shared || !window)
        return {};
    // A round trip on the program's own connection: the frames it sent are on screen.
    QGuiApplication::sync();
    const Window id = Window(window->winId());
    // Its size now; its visual once (a window keeps the one it was made with).
    Window root;
    int x, y;
    unsigned width, height, border, depth;
    if (!refusedNot(d->display, true,
                    [&] { return XGetGeometry(d->display, id, &root, &x, &y, &width, &height, &border, &depth) != 0; }))
        return {};
    if (!d->image || d->image->width != int(width) || d->image->height != int(height)) {
        XWindowAttributes attributes;
        if (!refusedNot(d->display, true, [&] { return XGetWindowAttributes(d->display, id, &attributes) != 0; })
            || !d->make(attributes.visual, attributes.depth, attributes.width, attributes.height)) {
            d->shared = false;
            return {};
        }
    }
    if (!refusedNot(d->display, true, [&] { return XShmGetImage(d->display, id, d->image, 0, 0, AllPlanes) != 0; }))
        return {};
    const QSize size(d->image->width, d->image->height);
    QImage made;
    QImage* shown = d->freePicture(size);
    if (!shown) {
        made = QImage(size, QImage::Format_RGB32);
        shown = &made;
    }
    for (int y = 0; y < size.height(); ++y) {
        const auto* from = reinterpret_cast<const quint32*>(d->image->data + qsizetype(y) * d->image->bytes_per_line);
        auto* to = reinterpret_cast<QRgb*>(shown->scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            to[x] = from[x] | 0xff000000u;
    }
    return *shown;
}
