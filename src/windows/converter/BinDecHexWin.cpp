#include "windows/converter/BinDecHexWin.h"

#include "kit/SingleInstance.h"
#include "windows/converter/core/BaseConversion.h"

namespace {

const char *const kFieldName = "CnvEF";
const char *const kButtonName = "CnvPB";

struct RowDesign {
    const char *caption;
    int top;
};

// Row i: field i and button i, both with this top.
constexpr RowDesign kRows[BinDecHex::kRowCount] = {
    {"Bin", 14}, {"Bin rvrs", 48}, {"Dec", 82}, {"Dec rvrs", 114}, {"Hex", 148}, {"Hex rvrs", 182}, {"ASCII", 227},
};

constexpr int kFieldLeft = 20, kFieldWidth = 327, kFieldHeight = 22;
constexpr int kButtonLeft = 362, kButtonWidth = 80, kButtonHeight = 20;

// The order the controls are made in, which is also the tab order.
struct Step {
    bool field;
    int index;
};
constexpr Step kCreationOrder[] = {
    {true, 0}, {true, 1}, {true, 2},  {false, 0}, {false, 1}, {false, 2}, {true, 3},
    {true, 4}, {true, 5}, {false, 3}, {false, 4}, {false, 5}, {false, 6}, {true, 6},
};

} // namespace

BinDecHexWin *BinDecHexWin::instance()
{
    return kt::SingleInstance<BinDecHexWin>::get();
}

BinDecHexWin *BinDecHexWin::current()
{
    return kt::SingleInstance<BinDecHexWin>::current();
}

BinDecHexWin::BinDecHexWin()
{
    Layout();
    CreateControls();
    AddMenuHandlers();
    finishCreation();
}

void BinDecHexWin::Layout()
{
    // A fixed-size document window with close and minimize boxes, shown when made.
    applyLayout({.title = QStringLiteral("Bin Dec Hex Ascii Util"), .width = 462, .height = 276, .resizable = false});
}

void BinDecHexWin::CreateControls()
{
    _CreateControls0();
}

void BinDecHexWin::_CreateControls0()
{
    for (const Step &s : kCreationOrder) {
        const RowDesign &row = kRows[s.index];
        if (s.field) {
            auto *field = add<kt::TextField>(QLatin1String(kFieldName),
                                             {kFieldLeft, row.top, kFieldWidth, kFieldHeight}, kt::lock::None, 0,
                                             s.index);
            // Named as its row's button, which converts from it.
            kt::nameAfter(field, QString::fromLatin1(row.caption));
            // A contextual click pops up the Edit menu (the field's own
            // context-menu handling); an ordinary click goes on as usual.
        } else {
            auto *pb = add<kt::PushButton>(QLatin1String(kButtonName),
                                           {kButtonLeft, row.top, kButtonWidth, kButtonHeight}, kt::lock::None, 0,
                                           s.index);
            pb->setCaption(QString::fromLatin1(row.caption));
            const int index = s.index;
            connect(pb, &kt::PushButton::Action, this, [this, index] { CnvPB_Action(index); });
        }
    }
}

void BinDecHexWin::AddMenuHandlers()
{
    addMenuHandler(QStringLiteral("FileClose"), [this] { return _FileClose_Action(); });
}

bool BinDecHexWin::_FileClose_Action()
{
    Close();
    return true;
}

kt::TextField *BinDecHexWin::CnvEF(int index) const
{
    return controlAs<kt::TextField>(QLatin1String(kFieldName), index);
}

kt::PushButton *BinDecHexWin::CnvPB(int index) const
{
    return controlAs<kt::PushButton>(QLatin1String(kButtonName), index);
}

void BinDecHexWin::CnvPB_Action(int index)
{
    if (index < 0 || index >= BinDecHex::kRowCount)
        return;
    BinDecHex::Fields before;
    for (int i = 0; i < BinDecHex::kRowCount; ++i) {
        if (kt::TextField *f = CnvEF(i))
            before[i] = f->Text();
    }
    const BinDecHex::Fields after = BinDecHex::convert(index, before);

    // The other fields are emptied first, top to bottom, then filled; the
    // source field is never written.
    for (int i = 0; i < BinDecHex::kRowCount; ++i) {
        if (i != index)
            if (kt::TextField *f = CnvEF(i))
                f->setText(QString());
    }
    for (int i = 0; i < BinDecHex::kRowCount; ++i) {
        if (i != index && !after[i].isEmpty())
            if (kt::TextField *f = CnvEF(i))
                f->setText(after[i]);
    }
}
