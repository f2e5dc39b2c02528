#pragma once
// The utility windows a terminal binds to itself and sends through: the
// RBT-001 packet terminal, the BlueSMiRF panel and the FB155BC panel. Each
// such window class derives from TerminalUtility beside its window base:
//
//   class BlueSMiRFWindow : public kt::Window, public TerminalUtility {
//   public:
//       BlueSMiRFWindow() : TerminalUtility(TerminalUtility::BlueSMiRF) { ... }
//       QWidget *utilityWindow() override { return this; }
//       // the bind method:  void ShowBlueSMiRFWindow(TerminalWindow *tw) { bindTo(tw); }
//       void bindFromTerminal(TerminalWindow *tw) override { ShowBlueSMiRFWindow(tw); }
//       // Close event:      unbind();
//       // sending a line:   echoToTerminal(line); sendToTerminal(line);
//   };
//   // once at start-up (App), so the terminal's button finds the window:
//   TerminalUtility::registerShared<BlueSMiRFWindow>(TerminalUtility::BlueSMiRF);
//
// One binding at a time: bindTo() empties the member of the terminal that
// held the window before. Both sides hold QPointers: a terminal that has
// gone is seen as gone by its window, and a closed window by its terminal.

#include <QByteArray>
#include <QPointer>
#include <functional>

class QWidget;
class TerminalWindow;

class TerminalUtility {
public:
    enum Kind { Rbt, BlueSMiRF, Fb155 };

    explicit TerminalUtility(Kind kind)
        : mKind(kind)
    {}
    virtual ~TerminalUtility();

    Kind utilityKind() const { return mKind; }
    // The window object itself.
    virtual QWidget *utilityWindow() = 0;
    // The window's bind method as the terminal calls it (ShowRbtTermWindow,
    // ShowBlueSMiRFWindow, ShowFb155Window); binds with bindTo().
    virtual void bindFromTerminal(TerminalWindow *tw) { bindTo(tw); }
    // Each chunk the bound terminal receives, as read, before the terminal
    // cuts its own buffer (the RBT-001 window frames packets from it).
    virtual void SetReceiveData(const QByteArray &chunk);
    // Closes the window (the terminal closes its bound RBT-001 window when
    // it closes itself).
    virtual void closeUtility();

    // The terminal this window serves: the last that bound it; empty once
    // that terminal has been destroyed.
    QPointer<TerminalWindow> mTw;

    // The bound terminal while it is open, else nullptr.
    TerminalWindow *liveTerminal() const;

    // Binds this window to `tw`: the previous terminal's member is emptied,
    // then the window's mTw and tw's member for this kind are set.
    void bindTo(TerminalWindow *tw);
    // For the window's Close event: empties the member of mTw when it still
    // holds this window. mTw keeps its value.
    void unbind();

    // Sends through the bound terminal (TerminalWindow::SendData); nothing
    // once that terminal has closed.
    void sendToTerminal(const QByteArray &data);
    // Appends a line to the bound terminal's text view (not to its buffer);
    // nothing once that terminal has closed.
    void echoToTerminal(const QByteArray &line);

    // The shared window of a kind (the open one, else a new one), as the
    // window's class accessor gives it; registered by whoever wires the
    // windows up. Without a registration the terminal's button does nothing.
    using Provider = std::function<TerminalUtility *()>;
    static void setSharedWindow(Kind kind, Provider provider);
    // Registers the class accessor W::instance() as the provider of a kind.
    template<class W>
    static void registerShared(Kind kind)
    {
        setSharedWindow(kind, [] { return static_cast<TerminalUtility *>(W::instance()); });
    }
    static TerminalUtility *sharedWindow(Kind kind);

private:
    Kind mKind;
};
