// Kept apart from Qt: the X headers define macros that clash with it.
#include "tests/shell/ks_x11_grab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dlfcn.h>

namespace {

// X library functions resolved by name at run time, so calls must go through these pointers and
// not through the declared functions. XGetPixel and XDestroyImage need no entry: Xutil.h defines
// them as macros that call through pointers stored in the XImage.
struct XLib {
    void *handle = nullptr;
    Display *(*openDisplay)(const char *) = nullptr;
    int (*closeDisplay)(Display *) = nullptr;
    int (*defaultScreen)(Display *) = nullptr;
    Window (*rootWindow)(Display *, int) = nullptr;
    int (*displayWidth)(Display *, int) = nullptr;
    int (*displayHeight)(Display *, int) = nullptr;
    XImage *(*getImage)(Display *, Drawable, int, int, unsigned, unsigned, unsigned long, int) = nullptr;

    // Stops at the first name that is missing, leaving the later pointers null, so none may be
    // called unless this returned true.
    bool load() {
        handle = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return false;
        return sym(openDisplay, "XOpenDisplay") && sym(closeDisplay, "XCloseDisplay") &&
               sym(defaultScreen, "XDefaultScreen") && sym(rootWindow, "XRootWindow") &&
               sym(displayWidth, "XDisplayWidth") && sym(displayHeight, "XDisplayHeight") && sym(getImage, "XGetImage");
    }
    template <typename F>
    bool sym(F &fn, const char *name) {
        fn = reinterpret_cast<F>(dlsym(handle, name));
        return fn != nullptr;
    }
};

}  // namespace

std::optional<KsX11Image> ksGrabX11Root(const std::string &display) {
    static XLib x;
    // Runs once per process. A failed load is remembered too, and later calls return nothing
    // without trying again.
    static const bool loaded = x.load();
    if (!loaded)
        return std::nullopt;
    Display *dpy = x.openDisplay(display.c_str());
    if (!dpy)
        return std::nullopt;
    const int screen = x.defaultScreen(dpy);
    KsX11Image out;
    out.width = x.displayWidth(dpy, screen);
    out.height = x.displayHeight(dpy, screen);
    XImage *image =
        x.getImage(dpy, x.rootWindow(dpy, screen), 0, 0, unsigned(out.width), unsigned(out.height), AllPlanes, ZPixmap);
    if (image) {
        out.rgb.reserve(std::size_t(out.width) * std::size_t(out.height));
        // The mask clears whatever lies above the low 24 bits: 0xff102030 is stored as 0x102030.
        for (int y = 0; y < out.height; ++y)
            for (int xx = 0; xx < out.width; ++xx)
                out.rgb.push_back(std::uint32_t(XGetPixel(image, xx, y)) & 0xffffffu);
        XDestroyImage(image);
    }
    // Closed before the image is checked, so a failed grab does not leave the connection open.
    x.closeDisplay(dpy);
    if (!image)
        return std::nullopt;
    return out;
}
