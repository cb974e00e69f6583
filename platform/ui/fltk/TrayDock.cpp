// XEmbed docking. The icon window is created unmapped by us with "_XEMBED_INFO" saying it
// wants to be mapped, handed to FLTK (which then draws it and delivers its mouse events),
// and offered to the tray manager with a SYSTEM_TRAY_REQUEST_DOCK message. Raw X events
// tell when a manager appears (a MANAGER message on the root window), goes away (its window
// is destroyed) and when our window has been embedded (reparented into the tray).
#include "platform/ui/fltk/TrayDock.h"

// Fl_X::set_xid hands FLTK a window we create ourselves (unmapped, for the tray to map).
#define FL_INTERNALS
#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>

#include "platform/ui/fltk/TrayIndicator.h"

namespace ui::fltk {
namespace {

constexpr int kIconSize = 22;
constexpr long kRequestDock = 0;  // SYSTEM_TRAY_REQUEST_DOCK
constexpr long kXEmbedVersion = 0;
constexpr long kXEmbedMapped = 1;

Atom atom(const char* name) { return XInternAtom(fl_display, name, False); }

Atom selectionAtom() {
    char name[48];
    std::snprintf(name, sizeof name, "_NET_SYSTEM_TRAY_S%d", fl_screen);
    return atom(name);
}

Window root() { return RootWindow(fl_display, fl_screen); }

// Adds to the events this client selects on a window (XSelectInput replaces the set).
void addEventMask(Window w, long mask) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(fl_display, w, &a)) return;
    XSelectInput(fl_display, w, a.your_event_mask | mask);
}

}  // namespace

// The docked icon: an FLTK window on an X window of our own making.
class TrayDock::IconWindow : public Fl_Window {
public:
    IconWindow(ViewHost& host) : Fl_Window(kIconSize, kIconSize), host_(host) {
        end();
        clear_border();
    }

    // Creates the X window and gives it to FLTK; false when that fails.
    bool create() {
        XSetWindowAttributes a{};
        a.colormap = fl_colormap;
        a.border_pixel = 0;
        a.background_pixmap = ParentRelative;
        a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | EnterWindowMask | LeaveWindowMask |
                       PointerMotionMask | StructureNotifyMask | FocusChangeMask;
        Window xid = XCreateWindow(fl_display, root(), 0, 0, kIconSize, kIconSize, 0, fl_visual->depth, InputOutput,
                                   fl_visual->visual, CWColormap | CWBorderPixel | CWEventMask | CWBackPixmap, &a);
        if (!xid) return false;
        long info[2] = {kXEmbedVersion, kXEmbedMapped};
        Atom xembed = atom("_XEMBED_INFO");
        XChangeProperty(fl_display, xid, xembed, xembed, 32, PropModeReplace, reinterpret_cast<unsigned char*>(info), 2);
        XStoreName(fl_display, xid, "Qorv_Hub");
        Fl_X::set_xid(this, xid);
        set_visible();
        return true;
    }

    void face(int icon, const std::string& tooltip) {
        if (icon != icon_) {
            icon_ = icon;
            redraw();
        }
        if (tooltip != tooltip_) {
            tooltip_ = tooltip;
            copy_tooltip(tooltip_.c_str());
        }
    }

    void draw() override { DrawTrayFace(icon_, 0, 0, w(), h()); }

    int handle(int event) override {
        switch (event) {
            case FL_ENTER:
            case FL_LEAVE: return 1;
            case FL_PUSH:
            case FL_RELEASE: ForwardTrayMouse(event, host_); return 1;
            default: return Fl_Window::handle(event);
        }
    }

private:
    ViewHost& host_;
    int icon_ = 0;
    std::string tooltip_;
};

TrayDock::TrayDock(ViewHost& host) : host_(host) {
    addEventMask(root(), StructureNotifyMask);  // MANAGER messages of trays that start later
    Fl::add_system_handler(onXEvent, this);
    watchManager();
}

TrayDock::~TrayDock() {
    Fl::remove_system_handler(onXEvent);
    destroyIcon();
}

void TrayDock::watchManager() {
    XGrabServer(fl_display);  // the owner must not vanish between the query and the select
    manager_ = XGetSelectionOwner(fl_display, selectionAtom());
    if (manager_) addEventMask(manager_, StructureNotifyMask);
    XUngrabServer(fl_display);
    XFlush(fl_display);
}

bool TrayDock::TrayPresent() const { return manager_ != 0; }

bool TrayDock::Embedded() const { return icon_ && embedded_; }

unsigned long TrayDock::WindowId() const { return icon_ && icon_->shown() ? fl_xid(icon_.get()) : 0; }

bool TrayDock::Show(int icon, const std::string& tooltip) {
    if (!manager_) return false;
    if (!icon_) {
        icon_ = std::make_unique<IconWindow>(host_);
        if (!icon_->create() || !requestDock()) {
            destroyIcon();
            return false;
        }
    }
    icon_->face(icon, tooltip);
    return true;
}

bool TrayDock::requestDock() {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = manager_;
    ev.xclient.message_type = atom("_NET_SYSTEM_TRAY_OPCODE");
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = CurrentTime;
    ev.xclient.data.l[1] = kRequestDock;
    ev.xclient.data.l[2] = static_cast<long>(fl_xid(icon_.get()));
    bool sent = XSendEvent(fl_display, manager_, False, NoEventMask, &ev) != 0;
    XFlush(fl_display);
    return sent;
}

void TrayDock::Remove() { destroyIcon(); }

void TrayDock::destroyIcon() {
    embedded_ = false;
    if (!icon_) return;
    // Destroying the window is how an icon leaves the tray; the manager sees it go.
    icon_->hide();
    icon_.reset();
}

int TrayDock::onXEvent(void* event, void* self) {
    static_cast<TrayDock*>(self)->handleXEvent(event);
    return 0;  // FLTK still handles the event itself
}

bool TrayDock::handleXEvent(void* event) {
    const XEvent& ev = *static_cast<XEvent*>(event);
    const Window iconWindow = icon_ && icon_->shown() ? fl_xid(icon_.get()) : 0;
    bool changed = false;
    if (ev.type == ClientMessage && ev.xclient.window == root() && ev.xclient.message_type == atom("MANAGER") &&
        static_cast<Atom>(ev.xclient.data.l[1]) == selectionAtom()) {
        // A tray has started: an icon offered to an earlier tray is offered again.
        destroyIcon();
        watchManager();
        changed = true;
    } else if (ev.type == DestroyNotify && manager_ && ev.xdestroywindow.window == manager_) {
        manager_ = 0;
        destroyIcon();
        changed = true;
    } else if (ev.type == ReparentNotify && iconWindow && ev.xreparent.window == iconWindow) {
        bool nowEmbedded = ev.xreparent.parent != root();
        changed = nowEmbedded != embedded_;
        embedded_ = nowEmbedded;
    }
    if (changed && onChange_) onChange_();
    return changed;
}

}  // namespace ui::fltk
