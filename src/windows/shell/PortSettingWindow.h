#pragma once
// The modal "Serial Setting..." dialog: the port the MR-C3024 controller is
// attached to, how it is reached (directly, through a wireless module, through
// a BlueSMiRF modem) and "Don't disconnect automatically.".
//
// OK stores the choices in Module1::gPref, hands the chosen port to the
// controller link (Module1::gTw->mSerialPort) and rewrites the preferences
// file. Cancel forgets the saved port in memory only (the file keeps it until
// its next rewrite). Return and Escape press neither button; there is no
// close box. The port list comes from SerialPorts::available().
//
// Two cases the dialog settles itself:
//  - No port listed: OK stores the other three settings, keeps the saved port
//    as it was, rewrites the file and closes.
//  - A saved connection type outside 0 to 2: the connection popup opens with
//    no row selected (the size popup disabled); OK with no row selected keeps
//    the saved type as it is.

#include "kit/Kit.h"
#include "prefs/SerialPortInfo.h"

#include <QList>

class QComboBox;
class QSlider;

class PortSettingWindow : public kt::Window {
    Q_OBJECT
public:
    // The open dialog, else a new one (built, not yet shown).
    static PortSettingWindow *instance();
    static PortSettingWindow *current();

    PortSettingWindow();

    // The ports listed in PortPM: element i is the port of row i.
    QList<SerialPortInfo> mSerialPort;

    // Shows the dialog modally with the port choice alone.
    void ShowPortSettingOnly();

    kt::PopupMenu *PortPM() const { return mPortPM; }
    kt::PushButton *OkPB() const { return mOkPB; }
    kt::PushButton *CancelPB() const { return mCancelPB; }
    kt::Label *StaticText1() const { return mStaticText1; }
    kt::Label *StaticText2() const { return mStaticText2; }
    QComboBox *ComboBox1() const { return mComboBox1; }
    kt::Label *StaticText3() const { return mStaticText3; }
    QSlider *Slider1() const { return mSlider1; }
    kt::CheckBox *NotAutoDisconnectCB() const { return mNotAutoDisconnectCB; }
    kt::PopupMenu *ConnectTypePM() const { return mConnectTypePM; }
    kt::Label *ConnectTypeST() const { return mConnectTypeST; }
    kt::Label *DisconnectST() const { return mDisconnectST; }
    kt::PopupMenu *WirelessDataSizePM() const { return mWirelessDataSizePM; }

    static QString k通信方式の設定();
    static QString kMRC3024Port();
    static QString kシリアルポートS();
    static QString k通信速度S();
    static QString kキャンセル();
    static QString kDont_disconnect_automatically();

protected:
    static QString k切断S();
    static QString k接続方法S();
    static QString k直結();
    static QString k無線モジュールを使用();
    static QString kBlueSMiRFを使用();

private:
    void Layout();
    void CreateControls();
    void PortPM_Open();
    void OkPB_Action();
    void CancelPB_Action();
    void NotAutoDisconnectCB_Open();
    void ConnectTypePM_Open();
    void ConnectTypePM_Change();
    void WirelessDataSizePM_Open();

    kt::PopupMenu *mPortPM = nullptr;
    kt::PushButton *mOkPB = nullptr;
    kt::PushButton *mCancelPB = nullptr;
    kt::Label *mStaticText1 = nullptr;
    kt::Label *mStaticText2 = nullptr;
    QComboBox *mComboBox1 = nullptr;
    kt::Label *mStaticText3 = nullptr;
    QSlider *mSlider1 = nullptr;
    kt::CheckBox *mNotAutoDisconnectCB = nullptr;
    kt::PopupMenu *mConnectTypePM = nullptr;
    kt::Label *mConnectTypeST = nullptr;
    kt::Label *mDisconnectST = nullptr;
    kt::PopupMenu *mWirelessDataSizePM = nullptr;
};
