/*
 * Keeps the binding between a utility window and one terminal on both sides: the window's mTw and
 * the terminal's member for that kind. Sends and echoes go through the bound terminal only while
 * it is open. A file-level table of three providers, indexed by Kind, yields the shared window of
 * each kind.
 */
#include "windows/terminal/TerminalUtility.h"

#include "windows/terminal/TerminalWindow.h"

#include <QWidget>

namespace {
TerminalUtility::Provider gProviders[3];
}

// The terminal's member is a QPointer: it empties itself when the window
// object goes, so there is nothing to undo here.
TerminalUtility::~TerminalUtility() = default;

void TerminalUtility::SetReceiveData(const QByteArray &)
{}

void TerminalUtility::closeUtility()
{
    if (QWidget *w = utilityWindow())
        w->close();
}

TerminalWindow *TerminalUtility::liveTerminal() const
{
    TerminalWindow *tw = mTw.data();
    // Returns null when the terminal object is gone or that window has closed.
    return (tw && !tw->isClosed()) ? tw : nullptr;
}

void TerminalUtility::bindTo(TerminalWindow *tw)
{
    // The old terminal's member is cleared only when it still points at this window, so a
    // different window bound there since is kept.
    if (mTw && mTw != tw) {
        QPointer<QWidget> &old = mTw->utilityMember(mKind);
        if (old.data() == utilityWindow())
            old.clear();
    }
    mTw = tw;
    if (tw)
        tw->utilityMember(mKind) = utilityWindow();
}

void TerminalUtility::unbind()
{
    if (!mTw)
        return;
    QPointer<QWidget> &member = mTw->utilityMember(mKind);
    if (member && member.data() == utilityWindow())
        member.clear();
}

void TerminalUtility::sendToTerminal(const QByteArray &data)
{
    if (TerminalWindow *tw = liveTerminal())
        tw->SendData(data);
}

void TerminalUtility::echoToTerminal(const QByteArray &line)
{
    if (TerminalWindow *tw = liveTerminal())
        tw->ResEF()->AppendText(QString::fromLatin1(line));
}

void TerminalUtility::setSharedWindow(Kind kind, Provider provider)
{
    gProviders[kind] = std::move(provider);
}

TerminalUtility *TerminalUtility::sharedWindow(Kind kind)
{
    // Returns null when no provider is registered for the kind.
    return gProviders[kind] ? gProviders[kind]() : nullptr;
}
