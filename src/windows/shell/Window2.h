#pragma once
// The splash and About window: the program icon, the logo, the maker's
// notice, a web link, a mail link and the version.
//
//  - Splash (Welcome): shown modally at start-up; its own timer closes it
//    1500 ms later; clicks on it do not close it.
//  - About (showModal without Welcome): a click on the window closes it; a
//    click on a link opens the address (QDesktopServices::openUrl) and does
//    not close it.
// One window at a time (instance()); a closed window is gone and the next one
// is made fresh, pictures tried again when they were missing.

#include "kit/Kit.h"

#include <QPixmap>
#include <QTimer>

class Window2 : public kt::Window {
    Q_OBJECT
public:
    // The open Window2, else a new (invisible) one.
    static Window2 *instance();
    static Window2 *current();

    Window2();

    // Splash mode: starts the 1500 ms timer and shows the window modally;
    // returns when it has closed.
    void Welcome();
    bool isWelcome() const { return mWelcome; }

    // The addresses the link labels open.
    static QString webAddress();
    static QString mailAddress();
    static constexpr int kSplashMs = 1500;

    // Pictures from the resources folder, cached once loaded (null when
    // missing: tried again next time).
    static QPixmap Logo();
    static QPixmap icn_KestroTerm_064();
    // Empties both caches (tests: the next window looks for the files again).
    static void forgetPicturesForTesting();

    kt::Canvas *Canvas1() const { return mCanvas1; }
    kt::Canvas *Canvas2() const { return mCanvas2; }
    kt::Label *StaticText1() const { return mStaticText1; }
    kt::Label *StaticText2() const { return mStaticText2; }
    kt::Label *StaticText3() const { return mStaticText3; }
    QTimer *Timer1() const { return mTimer1; }
    kt::Label *StaticText4() const { return mStaticText4; }

protected:
    void Event_Close() override;
    bool Event_MouseDown(int x, int y) override;

private:
    void Layout();
    void CreateControls();
    void StaticText2_MouseEnter();
    void StaticText2_MouseExit();
    bool StaticText2_MouseDown(int x, int y);
    void StaticText3_MouseEnter();
    void StaticText3_MouseExit();
    bool StaticText3_MouseDown(int x, int y);
    void StaticText4_Open();
    void Timer1_Action();

    bool mWelcome = false;
    kt::Canvas *mCanvas1 = nullptr;
    kt::Canvas *mCanvas2 = nullptr;
    kt::Label *mStaticText1 = nullptr;
    kt::Label *mStaticText2 = nullptr;
    kt::Label *mStaticText3 = nullptr;
    QTimer *mTimer1 = nullptr;
    kt::Label *mStaticText4 = nullptr;
};
