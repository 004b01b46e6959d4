#pragma once

#include <dlfcn.h>

namespace zeqtest
{

// JUCE looks the window-manager atoms up "if they exist" when it opens the display, and then
// sets window properties with those it did not find (atom 0): on a bare virtual X server, with no
// window manager to have made them, putting a component on the desktop fails with BadAtom.
// This makes them once (and puts in the error handler an application has), on a connection kept open for the process (so the server, which resets
// when its last client leaves, keeps them). Call it before JUCE opens the display.
inline void makeWindowManagerAtoms()
{
    static const bool done = []
    {
        void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (x11 == nullptr)
            return false;
        using Open = void* (*)(const char*);
        using Intern = unsigned long (*)(void*, const char*, int);
        using Flush = int (*)(void*);
        auto open = reinterpret_cast<Open>(dlsym(x11, "XOpenDisplay"));
        auto intern = reinterpret_cast<Intern>(dlsym(x11, "XInternAtom"));
        auto sync = reinterpret_cast<Flush>(dlsym(x11, "XFlush"));
        if (open == nullptr || intern == nullptr || sync == nullptr)
            return false;
        // A JUCE application ignores X errors (a request on a window that went meanwhile, as
        // happens when windows come and go on a shared server); a test process is no application,
        // and Xlib's default handler would end it there. Do as the application does.
        using ErrorHandler = int (*)(void*, void*);
        using SetErrorHandler = ErrorHandler (*)(ErrorHandler);
        if (auto setHandler = reinterpret_cast<SetErrorHandler>(dlsym(x11, "XSetErrorHandler")))
            setHandler([](void*, void*) { return 0; });
        static void* display = open(nullptr);
        if (display == nullptr)
            return false;
        for (const char* name : {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                 "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                                 "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_PID"})
            intern(display, name, 0);
        sync(display);
        return true;
    }();
    (void)done;
}

} // namespace zeqtest
