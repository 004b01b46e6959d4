/*
 * Reads root-window pixels and fakes pointer input over one shared X connection; without a
 * display, grabs come back empty and input does nothing.
 */
#include "TapeEditorScreen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace zeqtest::screen
{

namespace
{
// One connection for the process: the server keeps what it made while a client stays.
Display* display()
{
    // Opened on the first call; a failed open stays null, with no retry.
    static Display* d = XOpenDisplay(nullptr);
    return d;
}
} // namespace

bool available()
{
    int event = 0, error = 0, major = 0, minor = 0;
    return display() != nullptr && XTestQueryExtension(display(), &event, &error, &major, &minor);
}

std::vector<std::uint32_t> grab(int x, int y, int width, int height)
{
    std::vector<std::uint32_t> pixels;
    Display* d = display();
    if (d == nullptr)
        return pixels;
    // Waits until the server has handled this connection's earlier requests, such as a faked
    // click.
    XSync(d, False);
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return pixels;
    pixels.reserve(static_cast<std::size_t>(width * height));
    // Row-major, so pixel (column, row) lands at row * width + column; 0x369977 becomes
    // 0xff369977.
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            pixels.push_back(0xff000000u |
                             static_cast<std::uint32_t>(XGetPixel(image, column, row) & 0xffffffu));
    XDestroyImage(image);
    return pixels;
}

void tolerateErrors()
{
    // The handler is process-wide, so a library installing its own later replaces this one.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

void moveTo(int x, int y)
{
    if (Display* d = display())
    {
        // Screen -1 means the one the pointer is on.
        XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
        XFlush(d);
    }
}

void press(bool down)
{
    if (Display* d = display())
    {
        // Acts wherever the pointer is, so call moveTo first.
        XTestFakeButtonEvent(d, 1, down ? True : False, CurrentTime);
        XFlush(d);
    }
}

} // namespace zeqtest::screen
