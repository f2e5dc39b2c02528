#pragma once
// The base of every window of the program.
//
// A window is built in its constructor in a fixed order, so that its code
// reads like its layout table:
//
//   PortSettingWindow::PortSettingWindow()
//   {
//       Layout();          // applyLayout({title, size, frame, ...})
//       CreateControls();  // one add<> per row of the table, design-time
//                          // values, then the row's handlers
//       finishCreation();  // controls' Open handlers, Event_Open, show
//   }
//
//   void PortSettingWindow::CreateControls()
//   {
//       using namespace kt::lock;
//       //                            name      left top  w    h   locks  size
//       PortPM = add<kt::PopupMenu>("PortPM",  {104, 40, 236, 20}, None, 12);
//       onOpen([this] { PortPM_Open(); });
//       OkPB   = add<kt::PushButton>("OkPB",   {271, 144, 69, 20}, None, 12);
//       OkPB->setCaption("OK");
//       connect(OkPB, &kt::PushButton::Action, this, &PortSettingWindow::OkPB_Action);
//       ...
//   }
//
// Rules the base keeps:
//  - Controls sit on content() at the table's pixel positions (content()
//    is the area below the menu bar). Each control follows its locked edges
//    when the window is resized: it keeps its distance to every locked edge
//    and stretches when two opposite edges are locked; a control with no lock
//    (or only left/top) keeps its place and size.
//  - Handlers are attached (connect) after the control's design-time values,
//    so those values call no handler.
//  - Open handlers registered with onOpen() run once every control exists,
//    in registration order, then Event_Open(); then the window is shown when
//    its layout says visible.
//  - Controls are found by name and array index (control(), controlArray());
//    a control added with index -1 is a single control.
//  - Menu commands: addMenuHandler(name, ...) binds a menu item's name; the
//    menu bar routes a command to the front window when it binds that name.
//    A document window gets the shared menu bar (see MenuHost.h).
//  - The window deletes itself when closed (WA_DeleteOnClose); isClosed()
//    is true from the close on; hold windows in QPointer. Event_Close() runs
//    as it closes. showModal() shows it application-modal and returns when
//    it has closed (the event loop goes on meanwhile); a movable modal
//    dialog is centred on the screen the first time.
//  - A mouse press on the window's background (or one that a control let
//    through) calls Event_MouseDown(x, y).
//  - Timers: a member QTimer (single shot) per timer, owned by the window,
//    never a free QTimer::singleShot that could outlive it.

#include "kit/ControlArray.h"

#include <QColor>
#include <QHash>
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QRect>
#include <functional>
#include <optional>

namespace kt {

// Locked edges of a control.
namespace lock {
constexpr unsigned None = 0;
constexpr unsigned L = 1;
constexpr unsigned T = 2;
constexpr unsigned R = 4;
constexpr unsigned B = 8;
} // namespace lock

enum class Frame {
    Document,     // ordinary document window, with the shared menu bar
    MovableModal, // movable modal dialog, no menu bar
};

struct WindowProps {
    QString title;
    int width = 300;
    int height = 300;
    int minWidth = 64;
    int minHeight = 64;
    int maxWidth = 32000;
    int maxHeight = 32000;
    Frame frame = Frame::Document;
    bool resizable = true;
    bool closeButton = true;
    bool minimizeButton = true;
    bool maximizeButton = false;
    std::optional<QColor> backColor = std::nullopt; // none: the platform's window background
    bool visible = true;                            // shown when made
};

class Window : public QMainWindow {
    Q_OBJECT
public:
    explicit Window(QWidget *parent = nullptr);
    ~Window() override;

    // --- building ---
    void applyLayout(const WindowProps &props);
    const WindowProps &props() const { return mProps; }

    // Makes a control of type T on content() at rect (left, top, width,
    // height) with its locked edges and text size, registered under name
    // (and index for a member of a control array).
    template<class T>
    T *add(const QString &name, const QRect &rect, unsigned locks = lock::None, int textSize = 0, int index = -1)
    {
        T *c = new T(mContent);
        placeControl(c, name, rect, locks, textSize, index);
        return c;
    }
    // Places an existing widget the same way (its parent becomes content()).
    void placeControl(QWidget *c, const QString &name, const QRect &rect, unsigned locks = lock::None, int textSize = 0,
                      int index = -1);
    // Changes the design rectangle of a placed control (later resizes follow
    // its locked edges from there).
    void setControlRect(QWidget *c, const QRect &rect);

    void onOpen(std::function<void()> handler);
    void finishCreation();

    QWidget *content() const { return mContent; }

    // --- controls by name ---
    QWidget *control(const QString &name, int index = -1) const;
    template<class T>
    T *controlAs(const QString &name, int index = -1) const
    {
        return qobject_cast<T *>(control(name, index));
    }
    template<class T>
    ControlArray<T> controlArray(const QString &name) const
    {
        ControlArray<T> a;
        const auto members = mControls.value(name);
        for (auto it = members.cbegin(); it != members.cend(); ++it) {
            if (it.key() >= 0)
                if (T *c = qobject_cast<T *>(it.value().data()))
                    a.set(it.key(), c);
        }
        return a;
    }

    // --- menus ---
    void addMenuHandler(const QString &itemName, std::function<bool()> handler);
    // For an indexed item group (all items share the name): gets the index.
    void addIndexedMenuHandler(const QString &itemName, std::function<bool(int)> handler);
    bool handlesMenu(const QString &itemName) const;
    // Runs the handler bound to itemName; false when none is bound.
    bool runMenuHandler(const QString &itemName, int index = -1);

    // --- lifecycle ---
    void showModal();
    bool isClosed() const { return mClosed; }
    void Close() { close(); }

signals:
    void closed();

protected:
    virtual void Event_Open() {}
    virtual void Event_Close() {}
    virtual bool Event_MouseDown(int x, int y)
    {
        Q_UNUSED(x)
        Q_UNUSED(y)
        return false;
    }

    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    struct Placement {
        QPointer<QWidget> widget;
        QRect rect;
        unsigned locks;
    };
    void followLockedEdges();
    void resizeToContent();

    WindowProps mProps;
    QWidget *mContent = nullptr;
    QList<Placement> mPlacements;
    QHash<QString, QMap<int, QPointer<QWidget>>> mControls;
    QList<std::function<void()>> mOpenHandlers;
    QHash<QString, std::function<bool(int)>> mMenuHandlers;
    bool mClosed = false;
    bool mPlaced = false;
};

} // namespace kt
