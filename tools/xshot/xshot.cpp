// xshot: drives and photographs the program's window on an X server, for the
// screenshots a person looks at. The steps run in the order given:
//   --display :N          the X server (else $DISPLAY)
//   --window TITLE SECS   wait until a mapped top-level window of that title exists
//   --title TITLE         the window of that title, if one is shown (no waiting)
//   --resize WxH          move that window to (0, 0) and give it that size
//   --key NAME            press and release a key (an X keysym name: Escape, Return...)
//   --close               ask the window to close, as a window manager's close button does
//                         (WM_DELETE_WINDOW)
//   --click X,Y           click at that point of the window
//   --wheel X,Y,up|down  one wheel step at that point of the window
//   --drag X1,Y1,X2,Y2    press at the first point, move in steps, release at the second
//   --sleep MS            let the program draw
//   --state               print "mapped=0|1" for the window
//   --shot FILE.png       write the window (or, with none shown, the whole screen) as PNG
//   --click-colour FILE.png RRGGBB
//                         clicks the window where that picture (a shot of it) has a
//                         7x7 patch of that colour, the patch nearest the middle
//   --find-colour FILE.png RRGGBB
//                         prints "X,Y": the 3x3 patch of that colour nearest the middle
//   --count-colour FILE.png RRGGBB X1,Y1,X2,Y2
//                         prints the number of pixels near that colour in the
//                         rectangle (edges included), for a check that a mark is
//                         at its place or gone from it
//   --colours FILE.png RRGGBB,RRGGBB...
//                         prints the share of the picture's pixels near each colour
//                         (each channel within 24); fails when the picture is blank
//                         (one colour covers 99% of it) or a colour covers under 0.02%
//   --exact FILE.png RRGGBB MAX
//                         prints the share (%) of pixels of exactly that colour; fails
//                         above MAX
//   --contrast RRGGBB RRGGBB MIN
//                         prints the contrast ratio of two colours ((L1 + 0.05) / (L2 +
//                         0.05) of their relative luminances, the lighter on top); fails
//                         below MIN
//   --clusters FILE.png RRGGBB GAP PIXELS COUNT
//                         prints the groups of pixels near that colour (pixels closer
//                         than GAP join one group) with at least PIXELS pixels each;
//                         fails when there are fewer than COUNT
//   --differ FILE.png FILE.png MIN
//                         prints the share (%) of pixels that differ between two
//                         pictures of one size (some channel by more than 24); fails
//                         below MIN, or when the sizes differ
// Ends with 1 when a step fails (no display, no window, no picture written).
#include <QHash>
#include <QImage>
#include <QStringList>
#include <QString>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

Display* g_display = nullptr;
Window g_window = 0;
std::string g_title;

bool Named(Window w, const std::string& title)
{
    char* name = nullptr;
    bool same = false;
    if (XFetchName(g_display, w, &name) && name)
        same = title == name;
    if (name)
        XFree(name);
    return same;
}

// A window of that title among the root's children and grandchildren (a window
// manager puts frames between them).
Window FindWindow(const std::string& title, bool mappedOnly)
{
    Window root = DefaultRootWindow(g_display), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(g_display, root, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        Window candidates[2] = {children[i], 0};
        Window r2 = 0, p2 = 0, *grand = nullptr;
        unsigned n2 = 0;
        if (XQueryTree(g_display, children[i], &r2, &p2, &grand, &n2) && n2 > 0)
            candidates[1] = grand[0];
        for (Window w : candidates) {
            if (!w || !Named(w, title))
                continue;
            XWindowAttributes a;
            if (!mappedOnly || (XGetWindowAttributes(g_display, w, &a) && a.map_state == IsViewable)) {
                found = w;
                break;
            }
        }
        if (grand)
            XFree(grand);
    }
    if (children)
        XFree(children);
    return found;
}

void Sleep(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The window's part of the screen when it is shown, else the whole screen.
bool Shot(const char* file)
{
    const Window root = DefaultRootWindow(g_display);
    XWindowAttributes a;
    XGetWindowAttributes(g_display, root, &a);
    int x0 = 0, y0 = 0, width = a.width, height = a.height;
    XWindowAttributes w;
    Window child = 0;
    if (g_window && FindWindow(g_title, true) == g_window && XGetWindowAttributes(g_display, g_window, &w)
        && XTranslateCoordinates(g_display, g_window, root, 0, 0, &x0, &y0, &child)) {
        width = std::min(w.width, a.width - x0);
        height = std::min(w.height, a.height - y0);
    }
    if (width <= 0 || height <= 0)
        return false;
    XImage* image = XGetImage(g_display, root, x0, y0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image)
        return false;
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, QRgb(XGetPixel(image, x, y) & 0xFFFFFF));
    XDestroyImage(image);
    return picture.save(QString::fromLocal8Bit(file), "PNG");
}

bool Near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 24 && std::abs(qGreen(a) - qGreen(b)) <= 24
        && std::abs(qBlue(a) - qBlue(b)) <= 24;
}

bool CheckColours(const char* file, const char* list)
{
    const QImage picture(QString::fromLocal8Bit(file));
    if (picture.isNull()) {
        std::fprintf(stderr, "xshot: cannot read %s\n", file);
        return false;
    }
    const double total = double(picture.width()) * picture.height();
    QHash<QRgb, int> counts;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            ++counts[picture.pixel(x, y) | 0xFF000000u];
    int most = 0;
    for (int n : counts)
        most = std::max(most, n);
    bool ok = most < 0.99 * total;
    std::printf("%s: %d colours, the commonest covers %.1f%%%s\n", file, int(counts.size()), 100.0 * most / total,
                ok ? "" : " (blank)");
    for (const QString& hex : QString::fromLatin1(list).split(',', Qt::SkipEmptyParts)) {
        bool parsed = false;
        const QRgb wanted = 0xFF000000u | hex.toUInt(&parsed, 16);
        long near = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (Near(it.key(), wanted))
                near += it.value();
        const bool enough = parsed && near >= 0.0002 * total;
        std::printf("  #%s: %.2f%%%s\n", qPrintable(hex), 100.0 * near / total, enough ? "" : " (missing)");
        ok = ok && enough;
    }
    std::fflush(stdout);
    return ok;
}

bool ExactShare(const char* file, const char* hex, double most)
{
    const QImage picture(QString::fromLocal8Bit(file));
    bool parsed = false;
    const QRgb wanted = 0xFF000000u | QString::fromLatin1(hex).toUInt(&parsed, 16);
    if (picture.isNull() || !parsed) {
        std::fprintf(stderr, "xshot: cannot read %s or #%s\n", file, hex);
        return false;
    }
    long n = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            n += (picture.pixel(x, y) | 0xFF000000u) == wanted;
    const double share = 100.0 * n / (double(picture.width()) * picture.height());
    const bool ok = share <= most;
    std::printf("%s: exactly #%s covers %.2f%%%s\n", file, hex, share, ok ? "" : " (too much)");
    std::fflush(stdout);
    return ok;
}

double Luminance(QRgb c)
{
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

bool Contrast(const char* a, const char* b, double least)
{
    bool pa = false, pb = false;
    const double la = Luminance(QString::fromLatin1(a).toUInt(&pa, 16)), lb = Luminance(QString::fromLatin1(b).toUInt(&pb, 16));
    const double ratio = (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    const bool ok = pa && pb && ratio >= least;
    std::printf("contrast of #%s and #%s: %.2f%s\n", a, b, ratio, ok ? "" : " (too low)");
    std::fflush(stdout);
    return ok;
}

bool Clusters(const char* file, const char* hex, int gap, int pixels, int count)
{
    const QImage picture(QString::fromLocal8Bit(file));
    bool parsed = false;
    const QRgb wanted = 0xFF000000u | QString::fromLatin1(hex).toUInt(&parsed, 16);
    if (picture.isNull() || !parsed || gap < 1) {
        std::fprintf(stderr, "xshot: cannot read %s or #%s\n", file, hex);
        return false;
    }
    // Cells of gap x gap pixels; neighbouring cells with the colour join.
    const int w = (picture.width() + gap - 1) / gap, h = (picture.height() + gap - 1) / gap;
    std::vector<int> cell(size_t(w) * h, 0);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (Near(picture.pixel(x, y), wanted))
                ++cell[size_t(y / gap) * w + x / gap];
    std::vector<char> seen(cell.size(), 0);
    int groups = 0;
    std::vector<int> stack;
    for (size_t start = 0; start < cell.size(); ++start) {
        if (!cell[start] || seen[start])
            continue;
        long size = 0;
        stack.assign(1, int(start));
        seen[start] = 1;
        while (!stack.empty()) {
            const int c = stack.back();
            stack.pop_back();
            size += cell[size_t(c)];
            const int cx = c % w, cy = c / w;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = cx + dx, ny = cy + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                        continue;
                    const size_t n = size_t(ny) * w + nx;
                    if (cell[n] && !seen[n]) {
                        seen[n] = 1;
                        stack.push_back(int(n));
                    }
                }
        }
        groups += size >= pixels;
    }
    const bool ok = groups >= count;
    std::printf("%s: %d groups of #%s%s\n", file, groups, hex, ok ? "" : " (too few)");
    std::fflush(stdout);
    return ok;
}

bool Differ(const char* first, const char* second, double least)
{
    const QImage a(QString::fromLocal8Bit(first)), b(QString::fromLocal8Bit(second));
    if (a.isNull() || b.isNull() || a.size() != b.size()) {
        std::fprintf(stderr, "xshot: cannot read %s and %s as pictures of one size\n", first, second);
        return false;
    }
    long n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += !Near(a.pixel(x, y), b.pixel(x, y));
    const double share = 100.0 * n / (double(a.width()) * a.height());
    const bool ok = share >= least;
    std::printf("%s and %s: %.2f%% of the pixels differ%s\n", first, second, share, ok ? "" : " (too alike)");
    std::fflush(stdout);
    return ok;
}

// The middle of a square patch of the colour (radius 3: 7x7) nearest the
// picture's middle.
bool FindPatch(const char* file, const char* hex, int& outX, int& outY, int radius = 3)
{
    const QImage picture(QString::fromLocal8Bit(file));
    bool parsed = false;
    const QRgb wanted = 0xFF000000u | QString::fromLatin1(hex).toUInt(&parsed, 16);
    if (picture.isNull() || !parsed)
        return false;
    const int w = picture.width(), h = picture.height();
    long best = -1;
    for (int y = radius; y + radius < h; ++y)
        for (int x = radius; x + radius < w; ++x) {
            const long d = long(x - w / 2) * (x - w / 2) + long(y - h / 2) * (y - h / 2);
            if (best >= 0 && d >= best)
                continue;
            bool all = true;
            for (int dy = -radius; dy <= radius && all; ++dy)
                for (int dx = -radius; dx <= radius && all; ++dx)
                    all = Near(picture.pixel(x + dx, y + dy), wanted);
            if (all) {
                best = d;
                outX = x;
                outY = y;
            }
        }
    return best >= 0;
}

// Pixels near the colour inside the rectangle; -1 when the picture or the
// arguments cannot be read.
long CountColour(const char* file, const char* hex, const char* rect)
{
    const QImage picture(QString::fromLocal8Bit(file));
    bool parsed = false;
    const QRgb wanted = 0xFF000000u | QString::fromLatin1(hex).toUInt(&parsed, 16);
    const QStringList c = QString::fromLatin1(rect).split(',');
    if (picture.isNull() || !parsed || c.size() != 4)
        return -1;
    const int x1 = std::max(0, c[0].toInt()), y1 = std::max(0, c[1].toInt());
    const int x2 = std::min(picture.width() - 1, c[2].toInt()), y2 = std::min(picture.height() - 1, c[3].toInt());
    long n = 0;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x)
            if (Near(picture.pixel(x, y), wanted))
                ++n;
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    const char* display = std::getenv("DISPLAY");
    for (int i = 1; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--display"))
            display = argv[i + 1];
    // Windows come and go while they are looked at (the splash): an error on
    // one that is gone is no failure.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    g_display = XOpenDisplay(display);
    if (!g_display) {
        std::fprintf(stderr, "xshot: cannot open display %s\n", display ? display : "(none)");
        return 1;
    }
    int result = 0;
    for (int i = 1; i < argc && result == 0; ++i) {
        const std::string step = argv[i];
        auto next = [&](int k) -> const char* { return i + k < argc ? argv[i + k] : ""; };
        if (step == "--display") {
            ++i;
        } else if (step == "--window") {
            g_title = next(1);
            const int seconds = std::atoi(next(2));
            i += 2;
            for (int t = 0; t < seconds * 10 && !(g_window = FindWindow(g_title, true)); ++t)
                Sleep(100);
            if (!g_window) {
                std::fprintf(stderr, "xshot: no window titled %s\n", g_title.c_str());
                result = 1;
            }
        } else if (step == "--title") {
            g_title = next(1);
            g_window = FindWindow(g_title, true);
            ++i;
        } else if (step == "--resize") {
            int w = 0, h = 0;
            if (std::sscanf(next(1), "%dx%d", &w, &h) != 2 || !g_window || w <= 0 || h <= 0) {
                result = 1;
            } else {
                XMoveResizeWindow(g_display, g_window, 0, 0, unsigned(w), unsigned(h));
                XSync(g_display, False);
            }
            ++i;
        } else if (step == "--key") {
            const KeySym sym = XStringToKeysym(next(1));
            const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(g_display, sym);
            if (!code || !g_window) {
                result = 1;
            } else {
                XSetInputFocus(g_display, g_window, RevertToParent, CurrentTime);
                XTestFakeKeyEvent(g_display, code, True, 0);
                XTestFakeKeyEvent(g_display, code, False, 0);
                XSync(g_display, False);
            }
            ++i;
        } else if (step == "--close") {
            if (!g_window) {
                result = 1;
            } else {
                XEvent e{};
                e.xclient.type = ClientMessage;
                e.xclient.window = g_window;
                e.xclient.message_type = XInternAtom(g_display, "WM_PROTOCOLS", False);
                e.xclient.format = 32;
                e.xclient.data.l[0] = long(XInternAtom(g_display, "WM_DELETE_WINDOW", False));
                e.xclient.data.l[1] = CurrentTime;
                XSendEvent(g_display, g_window, False, NoEventMask, &e);
                XSync(g_display, False);
            }
        } else if (step == "--click") {
            int x = 0, y = 0;
            Window child = 0;
            if (!g_window || std::sscanf(next(1), "%d,%d", &x, &y) != 2
                || !XTranslateCoordinates(g_display, g_window, DefaultRootWindow(g_display), x, y, &x, &y, &child)) {
                result = 1;
            } else {
                XTestFakeMotionEvent(g_display, -1, x, y, 0);
                XTestFakeButtonEvent(g_display, 1, True, 0);
                XTestFakeButtonEvent(g_display, 1, False, 50);
                XSync(g_display, False);
            }
            ++i;
        } else if (step == "--wheel") {
            // One wheel step at a point: up (button 4) or down (button 5).
            int x = 0, y = 0;
            char dir[8] = {};
            Window child = 0;
            if (!g_window || std::sscanf(next(1), "%d,%d,%7s", &x, &y, dir) != 3
                || !XTranslateCoordinates(g_display, g_window, DefaultRootWindow(g_display), x, y, &x, &y, &child)) {
                result = 1;
            } else {
                const unsigned button = std::strcmp(dir, "down") ? 4 : 5;
                XTestFakeMotionEvent(g_display, -1, x, y, 0);
                XTestFakeButtonEvent(g_display, button, True, 0);
                XTestFakeButtonEvent(g_display, button, False, 0);
                XSync(g_display, False);
            }
            ++i;
        } else if (step == "--drag") {
            int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
            Window child = 0;
            if (!g_window || std::sscanf(next(1), "%d,%d,%d,%d", &x1, &y1, &x2, &y2) != 4
                || !XTranslateCoordinates(g_display, g_window, DefaultRootWindow(g_display), x1, y1, &x1, &y1, &child)
                || !XTranslateCoordinates(g_display, g_window, DefaultRootWindow(g_display), x2, y2, &x2, &y2, &child)) {
                result = 1;
            } else {
                XTestFakeMotionEvent(g_display, -1, x1, y1, 0);
                XTestFakeButtonEvent(g_display, 1, True, 0);
                XSync(g_display, False);
                const int steps = 12;
                for (int k = 1; k <= steps; ++k) {
                    Sleep(20);
                    XTestFakeMotionEvent(g_display, -1, x1 + (x2 - x1) * k / steps, y1 + (y2 - y1) * k / steps, 0);
                    XSync(g_display, False);
                }
                Sleep(100);
                XTestFakeButtonEvent(g_display, 1, False, 0);
                XSync(g_display, False);
            }
            ++i;
        } else if (step == "--click-colour") {
            int x = 0, y = 0;
            Window child = 0;
            if (!g_window || !FindPatch(next(1), next(2), x, y)) {
                std::fprintf(stderr, "xshot: no patch of #%s in %s\n", next(2), next(1));
                result = 1;
            } else {
                std::printf("click-colour #%s at %d,%d\n", next(2), x, y);
                std::fflush(stdout);
                XTranslateCoordinates(g_display, g_window, DefaultRootWindow(g_display), x, y, &x, &y, &child);
                XTestFakeMotionEvent(g_display, -1, x, y, 0);
                XTestFakeButtonEvent(g_display, 1, True, 0);
                XTestFakeButtonEvent(g_display, 1, False, 50);
                XSync(g_display, False);
            }
            i += 2;
        } else if (step == "--find-colour") {
            int x = 0, y = 0;
            if (FindPatch(next(1), next(2), x, y, 1)) {
                std::printf("%d,%d\n", x, y);
                std::fflush(stdout);
            } else {
                std::fprintf(stderr, "xshot: no patch of #%s in %s\n", next(2), next(1));
                result = 1;
            }
            i += 2;
        } else if (step == "--count-colour") {
            const long n = CountColour(next(1), next(2), next(3));
            if (n < 0) {
                std::fprintf(stderr, "xshot: cannot count #%s in %s\n", next(2), next(1));
                result = 1;
            } else {
                std::printf("%ld\n", n);
                std::fflush(stdout);
            }
            i += 3;
        } else if (step == "--colours") {
            if (!CheckColours(next(1), next(2)))
                result = 1;
            i += 2;
        } else if (step == "--exact") {
            if (!ExactShare(next(1), next(2), std::atof(next(3))))
                result = 1;
            i += 3;
        } else if (step == "--contrast") {
            if (!Contrast(next(1), next(2), std::atof(next(3))))
                result = 1;
            i += 3;
        } else if (step == "--clusters") {
            if (!Clusters(next(1), next(2), std::atoi(next(3)), std::atoi(next(4)), std::atoi(next(5))))
                result = 1;
            i += 5;
        } else if (step == "--differ") {
            if (!Differ(next(1), next(2), std::atof(next(3))))
                result = 1;
            i += 3;
        } else if (step == "--sleep") {
            XSync(g_display, False);
            Sleep(std::atoi(next(1)));
            ++i;
        } else if (step == "--state") {
            std::printf("mapped=%d\n", FindWindow(g_title, true) ? 1 : 0);
            std::fflush(stdout);
        } else if (step == "--shot") {
            XSync(g_display, False);
            if (!Shot(next(1))) {
                std::fprintf(stderr, "xshot: cannot write %s\n", next(1));
                result = 1;
            }
            ++i;
        } else {
            std::fprintf(stderr, "xshot: unknown step %s\n", step.c_str());
            result = 1;
        }
    }
    XCloseDisplay(g_display);
    return result;
}
