// The splash window: a plain X11 window on its own display connection,
// covering the screen, with the product picture centred on a background of
// the picture's corner colour. Repainted and refitted every 100 ms until the
// ready event is set.
#include "launcher/launcher.h"

#include "platform/instance_window.h"
#include "platform/named_event.h"

#include <poll.h>

#include <cstring>

#ifdef KELO_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace Launcher {
namespace {

// Waits up to timeoutMs for a raise request on the server, answering it.
void ServeFor(platform::InstanceWindowServer& server, int displayFd, int timeoutMs, bool (*raise)(void*),
              void* context)
{
    struct pollfd fds[2];
    int count = 0;
    if (server.Fd() >= 0)
        fds[count++] = {server.Fd(), POLLIN, 0};
    if (displayFd >= 0)
        fds[count++] = {displayFd, POLLIN, 0};
    poll(fds, nfds_t(count), timeoutMs);
    if (server.Fd() >= 0 && (fds[0].revents & POLLIN))
        server.ServePending([raise, context](const std::string&) { return raise ? raise(context) : true; });
}

#ifdef KELO_HAVE_X11

struct Splash {
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    Rect monitor;
    int bitmap = 130;
    unsigned long background = 0;
    unsigned long accent = 0;
    unsigned long text = 0;
};

bool RaiseSplash(void* context)
{
    Splash* s = static_cast<Splash*>(context);
    XRaiseWindow(s->display, s->window);
    XFlush(s->display);
    return true;
}

// The pixel of a colour. On a true-colour visual it is made from the
// visual's channel masks without asking the server; otherwise the server
// allocates it.
unsigned long Colour(Display* d, unsigned short r, unsigned short g, unsigned short b)
{
    const Visual* visual = DefaultVisual(d, DefaultScreen(d));
    if (visual->c_class == TrueColor && visual->red_mask && visual->green_mask && visual->blue_mask) {
        const auto channel = [](unsigned short value, unsigned long mask) {
            int shift = 0;
            while (!((mask >> shift) & 1ul))
                ++shift;
            int bits = 0;
            while (bits < 16 && ((mask >> (shift + bits)) & 1ul))
                ++bits;
            // The channel's high bits of the 16-bit value.
            return (static_cast<unsigned long>(value) >> (16 - bits)) << shift;
        };
        return channel(r, visual->red_mask) | channel(g, visual->green_mask) | channel(b, visual->blue_mask);
    }
    XColor c;
    std::memset(&c, 0, sizeof c);
    c.red = r;
    c.green = g;
    c.blue = b;
    c.flags = DoRed | DoGreen | DoBlue;
    XAllocColor(d, DefaultColormap(d, DefaultScreen(d)), &c);
    return c.pixel;
}

void ReadMonitor(Splash& s)
{
    const int screen = DefaultScreen(s.display);
    s.monitor = {0, 0, DisplayWidth(s.display, screen), DisplayHeight(s.display, screen)};
    s.bitmap = SplashBitmapFor(s.monitor.right - s.monitor.left, s.monitor.bottom - s.monitor.top);
}

void Paint(Splash& s)
{
    const int size = SplashBitmapSize(s.bitmap);
    const SplashLayout layout = LayoutSplash(s.monitor, size, size);
    XSetForeground(s.display, s.gc, s.background);
    for (const Rect& band : layout.bands)
        if (!band.IsEmpty())
            XFillRectangle(s.display, s.window, s.gc, band.left, band.top, unsigned(band.right - band.left),
                           unsigned(band.bottom - band.top));
    // The picture: the corner colour, an accent bar and the product name.
    XFillRectangle(s.display, s.window, s.gc, layout.x, layout.y, unsigned(size), unsigned(size));
    XSetForeground(s.display, s.gc, s.accent);
    XFillRectangle(s.display, s.window, s.gc, layout.x + size / 8, layout.y + size * 5 / 8, unsigned(size * 3 / 4),
                   unsigned(size / 40 + 1));
    XSetForeground(s.display, s.gc, s.text);
    static const char kTitle[] = "KeloMobile";
    XDrawString(s.display, s.window, s.gc, layout.x + size / 2 - 30, layout.y + size / 2, kTitle,
                int(sizeof kTitle - 1));
    XFlush(s.display);
}

#endif

} // namespace

bool ShowSplash(platform::NamedEvent& ready, platform::InstanceWindowServer& server, void (*shown)(void*),
                void* context)
{
#ifdef KELO_HAVE_X11
    Splash s;
    s.display = XOpenDisplay(nullptr);
    if (s.display) {
        const int screen = DefaultScreen(s.display);
        ReadMonitor(s);
        s.background = Colour(s.display, 0x1800, 0x3000, 0x5800);
        s.accent = Colour(s.display, 0xF000, 0xA000, 0x2000);
        s.text = WhitePixel(s.display, screen);
        XSetWindowAttributes attributes;
        std::memset(&attributes, 0, sizeof attributes);
        attributes.background_pixel = s.background;
        attributes.event_mask = ExposureMask | StructureNotifyMask;
        s.window = XCreateWindow(s.display, RootWindow(s.display, screen), 0, 0,
                                 unsigned(s.monitor.right - s.monitor.left), unsigned(s.monitor.bottom - s.monitor.top),
                                 0, CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
        XStoreName(s.display, s.window, "KeloMobile");
        XClassHint hint;
        hint.res_name = const_cast<char*>("KeloMobile");
        hint.res_class = const_cast<char*>("BOOTLOADER");
        XSetClassHint(s.display, s.window, &hint);
        s.gc = XCreateGC(s.display, s.window, 0, nullptr);
        XMapRaised(s.display, s.window);
        // Shown and painted at once; the first paint lets the library load.
        // Should the window not be on the screen yet, its first exposure
        // paints it again.
        Paint(s);
        shown(context);
        const int fd = ConnectionNumber(s.display);
        while (!ready.IsSet()) {
            while (XPending(s.display)) {
                XEvent event;
                XNextEvent(s.display, &event);
                if (event.type == Expose && event.xexpose.count == 0)
                    Paint(s);
            }
            ServeFor(server, fd, 100, &RaiseSplash, &s);
            // Every 100 ms: follow the screen's size and repaint.
            ReadMonitor(s);
            XMoveResizeWindow(s.display, s.window, 0, 0, unsigned(s.monitor.right - s.monitor.left),
                              unsigned(s.monitor.bottom - s.monitor.top));
            Paint(s);
        }
        XFreeGC(s.display, s.gc);
        XDestroyWindow(s.display, s.window);
        XCloseDisplay(s.display);
        return true;
    }
#endif
    // No display: no splash; the application starts all the same, and later
    // launchers still find this one until the application is up.
    shown(context);
    while (!ready.IsSet())
        ServeFor(server, -1, 100, nullptr, nullptr);
    return false;
}

} // namespace Launcher
