/*
 * Runs the serial-setting dialog. The constructor builds the controls, and the open handlers fill
 * each popup and the checkbox from Module1::gPref when the window opens. PortPM_Open keeps
 * mSerialPort in step with the port popup, so a row index picks the matching SerialPortInfo. OK
 * copies the choices back into the preferences and the link, while Cancel drops the saved port;
 * both then call followSavedPort on the link and close. Only the connection popup's Change handler
 * reacts while the dialog is open; the other popups are read at OK.
 */
#include "windows/shell/PortSettingWindow.h"

#include "controller/ControllerLink.h"
#include "app/Module1.h"
#include "serial/SerialPorts.h"
#include "prefs/TerminalPreferClass.h"

#include <QComboBox>
#include <QSlider>

PortSettingWindow *PortSettingWindow::instance()
{
    return kt::SingleInstance<PortSettingWindow>::get();
}

PortSettingWindow *PortSettingWindow::current()
{
    return kt::SingleInstance<PortSettingWindow>::current();
}

// Each text is looked up under its own key, with the English text as the fallback.
QString PortSettingWindow::k通信方式の設定()
{
    return kt::localized("PortSettingWindow.k通信方式の設定", "Serial Setting...");
}
QString PortSettingWindow::kMRC3024Port()
{
    return kt::localized("PortSettingWindow.kMRC3024Port", "Please select the port where MR-C3024 is connected...");
}
QString PortSettingWindow::kシリアルポートS()
{
    return kt::localized("PortSettingWindow.kシリアルポートS", "Serial Port: ");
}
QString PortSettingWindow::k通信速度S()
{
    return kt::localized("PortSettingWindow.k通信速度S", "Speed:");
}
QString PortSettingWindow::kキャンセル()
{
    return kt::localized("PortSettingWindow.kキャンセル", "Cancel");
}
QString PortSettingWindow::kDont_disconnect_automatically()
{
    return kt::localized("PortSettingWindow.kDont_disconnect_automatically", "Don't disconnect automatically.");
}
QString PortSettingWindow::k切断S()
{
    return kt::localized("PortSettingWindow.k切断S", "Disconnect:");
}
QString PortSettingWindow::k接続方法S()
{
    return kt::localized("PortSettingWindow.k接続方法S", "Connect:");
}
QString PortSettingWindow::k直結()
{
    return kt::localized("PortSettingWindow.k直結", "Directly");
}
QString PortSettingWindow::k無線モジュールを使用()
{
    return kt::localized("PortSettingWindow.k無線モジュールを使用", "via Wireless module");
}
QString PortSettingWindow::kBlueSMiRFを使用()
{
    return kt::localized("PortSettingWindow.kBlueSMiRFを使用", "via BlueSMiRF");
}

PortSettingWindow::PortSettingWindow()
{
    Layout();
    CreateControls();
    finishCreation();
}

void PortSettingWindow::Layout()
{
    // Not shown when made: the one opener shows it modally at once (Qt cannot
    // make an already visible window modal without hiding it first).
    applyLayout({.title = k通信方式の設定(),
                 .width = 360,
                 .height = 180,
                 .frame = kt::Frame::MovableModal,
                 .resizable = false,
                 .closeButton = false,
                 .minimizeButton = false,
                 .maximizeButton = false,
                 .backColor = QColor(0xE0, 0xE0, 0xE0),
                 .visible = false});
}

void PortSettingWindow::CreateControls()
{
    using namespace kt::lock;
    auto label = [this](const char *name, QRect r, int size, const QString &text, int align) {
        auto *l = add<kt::Label>(QString::fromLatin1(name), r, None, size);
        l->setText(text);
        l->setTextAlign(align);
        return l;
    };
    // #  kind / name                                       left  top  width height      size
    mPortPM = add<kt::PopupMenu>(QStringLiteral("PortPM"), {104, 40, 236, 20}, None, 12);
    // The list is filled when the window opens, not here, so it holds the ports present at that
    // moment.
    onOpen([this] { PortPM_Open(); });

    mOkPB = add<kt::PushButton>(QStringLiteral("OkPB"), {271, 144, 69, 20}, None, 12);
    mOkPB->setCaption(QStringLiteral("OK"));
    connect(mOkPB, &kt::PushButton::Action, this, &PortSettingWindow::OkPB_Action);

    mCancelPB = add<kt::PushButton>(QStringLiteral("CancelPB"), {159, 144, 100, 20}, None, 12);
    mCancelPB->setCaption(kキャンセル());
    connect(mCancelPB, &kt::PushButton::Action, this, &PortSettingWindow::CancelPB_Action);

    mStaticText1 = label("StaticText1", {7, 43, 90, 20}, 11, kシリアルポートS(), 2);
    mStaticText2 = label("StaticText2", {14, 11, 340, 20}, 12, kMRC3024Port(), 0);

    // The combo box, the speed label and the slider sit below the window's 180-pixel height (tops
    // 209, 213 and 237) and are hidden as well.
    mComboBox1 = add<QComboBox>(QStringLiteral("ComboBox1"), {148, 209, 95, 22}, None, 12);
    mComboBox1->setEditable(true);
    mComboBox1->setCompleter(nullptr);
    mComboBox1->setVisible(false);
    kt::hideFromAssistiveTechnology(mComboBox1);

    mStaticText3 = label("StaticText3", {7, 213, 90, 20}, 11, k通信速度S(), 0);
    mStaticText3->setVisible(false);
    kt::nameAfter(mPortPM, mStaticText1); // an empty port list shows no text

    mSlider1 = add<QSlider>(QStringLiteral("Slider1"), {10, 237, 233, 16});
    mSlider1->setOrientation(Qt::Horizontal);
    mSlider1->setRange(0, 100);
    mSlider1->setSingleStep(1);
    mSlider1->setPageStep(20);
    mSlider1->setTracking(false);
    mSlider1->setVisible(false);
    kt::nameAfter(mSlider1, mStaticText3);

    mNotAutoDisconnectCB = add<kt::CheckBox>(QStringLiteral("NotAutoDisconnectCB"), {108, 104, 188, 20}, None, 11);
    mNotAutoDisconnectCB->setCaption(kDont_disconnect_automatically());
    onOpen([this] { NotAutoDisconnectCB_Open(); });

    mConnectTypePM = add<kt::PopupMenu>(QStringLiteral("ConnectTypePM"), {104, 72, 160, 20}, None, 11);
    mConnectTypePM->AddRows(
        {QStringLiteral("直結"), QStringLiteral("無線モジュールを使用"), QStringLiteral("BlueSMiRFを使用")});
    // Row 0 is the design choice; ConnectTypePM_Open replaces these rows with localized ones when
    // the window opens.
    mConnectTypePM->setDesignListIndex(0);
    onOpen([this] { ConnectTypePM_Open(); });
    connect(mConnectTypePM, &kt::PopupMenu::Change, this, &PortSettingWindow::ConnectTypePM_Change);

    mConnectTypeST = label("ConnectTypeST", {7, 75, 90, 20}, 11, k接続方法S(), 2);
    mDisconnectST = label("DisconnectST", {7, 107, 90, 20}, 11, k切断S(), 2);

    mWirelessDataSizePM = add<kt::PopupMenu>(QStringLiteral("WirelessDataSizePM"), {277, 72, 60, 20}, None, 11);
    // The rows read "1" to "16", so row i stands for a size of i + 1, as WirelessDataSizePM_Open
    // and OkPB_Action convert it.
    for (int i = 1; i <= 16; ++i)
        mWirelessDataSizePM->AddRow(QString::number(i));
    mWirelessDataSizePM->setDesignListIndex(0);
    mWirelessDataSizePM->setEnabled(false);
    mWirelessDataSizePM->setVisible(false);
    onOpen([this] { WirelessDataSizePM_Open(); });

    // The tab chain runs port popup, OK, Cancel, checkbox, connection popup; the hidden controls
    // are not placed in it.
    setTabOrder(mPortPM, mOkPB);
    setTabOrder(mOkPB, mCancelPB);
    setTabOrder(mCancelPB, mNotAutoDisconnectCB);
    setTabOrder(mNotAutoDisconnectCB, mConnectTypePM);
}

// Each listed port is appended to mSerialPort alongside its row, so the row's text is that
// element's name. The saved port is then matched by name. When it is absent or no port is saved,
// row 0 is chosen; with no ports at all, no row is set.
void PortSettingWindow::PortPM_Open()
{
    const QList<SerialPortInfo> ports = SerialPorts::available();
    for (const SerialPortInfo &p : ports) {
        mSerialPort.append(p);
        mPortPM->AddRow(QString::fromLatin1(mSerialPort.last().mName));
    }
    if (Module1::gPref && Module1::gPref->mPortInfo) {
        const QString saved = QString::fromLatin1(Module1::gPref->mPortInfo->mName);
        for (int i = 0; i < mPortPM->ListCount(); ++i) {
            if (mPortPM->List(i) == saved) {
                mPortPM->setListIndex(i);
                return;
            }
        }
    }
    if (mPortPM->ListCount() > 0)
        mPortPM->setListIndex(0);
}

void PortSettingWindow::ConnectTypePM_Open()
{
    // The design rows are dropped and rebuilt from the localized texts in the same order, so the
    // row index still equals the saved connection type: 0 direct, 1 wireless module, 2 BlueSMiRF.
    mConnectTypePM->DeleteAllRows();
    mConnectTypePM->AddRow(k直結());
    mConnectTypePM->AddRow(k無線モジュールを使用());
    mConnectTypePM->AddRow(kBlueSMiRFを使用());
    const qint32 type = Module1::gPref ? Module1::gPref->mConnectType : 0;
    // A type with no row (the file can hold any number) leaves no row selected.
    if (!mConnectTypePM->setListIndex(type))
        mConnectTypePM->setListIndex(-1);
}

void PortSettingWindow::ConnectTypePM_Change()
{
    // The size popup is enabled only while row 1, the wireless module, is chosen; rows 0 and 2 and
    // no row (-1) disable it.
    mWirelessDataSizePM->setEnabled(mConnectTypePM->ListIndex() == 1);
}

void PortSettingWindow::WirelessDataSizePM_Open()
{
    const qint32 size = Module1::gPref ? Module1::gPref->mWirelessWriteSize : 1;
    // A size with no row is refused: the design-time row 0 stays. (The file
    // may hold any 32-bit number, so the row is worked out without overflow.)
    const qint64 row = qint64(size) - 1;
    // Example: size 16 gives row 15, within the 16 rows, and is chosen. Size 17 gives row 16 and
    // is refused. Size 0 gives row -1, which passes the test and is handed to setListIndex.
    if (row >= -1 && row < mWirelessDataSizePM->ListCount())
        mWirelessDataSizePM->setListIndex(int(row));
}

void PortSettingWindow::NotAutoDisconnectCB_Open()
{
    // The box is checked only when preferences exist and their flag is set.
    mNotAutoDisconnectCB->setValue(Module1::gPref && Module1::gPref->mNotAutoDisconnect);
}

// Only the port (when a listed row is chosen) and the connection type (when a row is selected) can
// be left as they were; the size and the checkbox are written whenever preferences exist. The
// link's followSavedPort runs after this update, and also when there are no preferences.
void PortSettingWindow::OkPB_Action()
{
    TerminalPreferClass *pref = Module1::gPref;
    if (pref) {
        if (mConnectTypePM->ListIndex() >= 0)
            pref->mConnectType = mConnectTypePM->ListIndex();
        // Row r stores a size of r + 1; for example, row 7 stores 8, and no row (-1) stores 0.
        pref->mWirelessWriteSize = mWirelessDataSizePM->ListIndex() + 1;
        pref->mNotAutoDisconnect = mNotAutoDisconnectCB->Value();
        const int row = mPortPM->ListIndex();
        // A row at or past mSerialPort's end is treated like no row, so the saved port is kept.
        if (row >= 0 && row < mSerialPort.size()) {
            ControllerLink *link = Module1::gTw;
            if (link) {
                // With a link, the port is first handed to the link, and the preferences take it
                // from the link's copy; without a link it goes to the preferences directly.
                link->mSerialPort = mSerialPort.at(row);
                pref->SetPortInfo(*link->mSerialPort);
            } else {
                pref->SetPortInfo(mSerialPort.at(row));
            }
        } else {
            // No port listed: the saved port stays; the other settings are stored.
            pref->WriteData();
        }
    }
    // Another port chosen: the link leaves the old one now, so that nothing
    // more goes to the controller there (the same port: it stays open).
    if (ControllerLink *link = Module1::gTw)
        link->followSavedPort();
    Close();
}

void PortSettingWindow::CancelPB_Action()
{
    // Only the saved port held in memory is cleared; the other settings stay as they were.
    if (Module1::gPref)
        Module1::gPref->mPortInfo.reset();
    // The port is no longer the controller's: the link lets it go now, so
    // that a terminal can open it as a port of its own.
    if (ControllerLink *link = Module1::gTw)
        link->followSavedPort();
    Close();
}

void PortSettingWindow::ShowPortSettingOnly()
{
    // Hides the connection and disconnect controls; the port popup, its label, the heading and
    // both buttons remain.
    mConnectTypeST->setVisible(false);
    mConnectTypePM->setVisible(false);
    mWirelessDataSizePM->setVisible(false);
    mDisconnectST->setVisible(false);
    mNotAutoDisconnectCB->setVisible(false);
    showModal();
}
