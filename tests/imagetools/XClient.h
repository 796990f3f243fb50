// A second X client for the tests under a virtual display: its own connection makes windows of
// "another program", with the properties a test gives them, and a pointer and keys moved through
// xdotool as a user moves them.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QRect>
#include <QRgb>
#include <QStringList>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

class XClient {
public:
    XClient()
    {
        int screen = 0;
        c_ = xcb_connect(nullptr, &screen);
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
        for (; screen > 0 && it.rem; --screen)
            xcb_screen_next(&it);
        root_ = it.data->root;
    }
    ~XClient() { xcb_disconnect(c_); }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool Ok() const { return !xcb_connection_has_error(c_); }
    xcb_window_t Root() const { return root_; }

    // A window filled with one colour, at a position inside its parent (the root by default).
    xcb_window_t Create(const QRect& r, QRgb colour, xcb_window_t parent = 0)
    {
        const xcb_window_t w = xcb_generate_id(c_);
        const uint32_t values[] = {colour & 0xFFFFFFu};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, parent ? parent : root_, int16_t(r.x()), int16_t(r.y()),
                          uint16_t(r.width()), uint16_t(r.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, values);
        return w;
    }
    void SetProperty(xcb_window_t w, const char* name, const char* type, const QByteArray& value)
    {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, Atom(name), Atom(type), 8, uint32_t(value.size()), value.constData());
    }
    // Maps the window and waits until the display has it.
    void Map(xcb_window_t w)
    {
        xcb_map_window(c_, w);
        Sync();
    }
    void Destroy(xcb_window_t w)
    {
        xcb_destroy_window(c_, w);
        Sync();
    }
    void Sync() { free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
    xcb_atom_t Atom(const char* name)
    {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : 0;
        free(r);
        return a;
    }
    // An id that names a pixmap, not a window.
    uint32_t Pixmap()
    {
        const uint32_t p = xcb_generate_id(c_);
        xcb_create_pixmap(c_, 24, p, root_, 4, 4);
        Sync();
        return p;
    }

    // xdotool with these arguments; true when it ran and succeeded.
    static bool Xdotool(const QStringList& arguments)
    {
        return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
    }
    static bool MoveTo(const QPoint& p)
    {
        return Xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
    }

private:
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
};
