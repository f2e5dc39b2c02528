// The hex fields' filter as the user meets it, by random sequences: keys
// typed and deleted, pastes, drops, a selection replaced, an assistive
// tool's edit, cuts and undos, in the middle of the text as at its end. They
// run on the fields' editing rules alone (a line edit's and a text
// document's, the filter installed as a field without a window installs it)
// and on the two windows' own fields (the terminal's hex send field, the
// RBT-001 data field). After EVERY step the field must hold what the rule
// worked out the plain way allows (support/HexOracle.h: only refused
// characters go, what stood around the edit stays), with one beep for a
// refusal and none else, the caret at the number it had after the edit,
// nothing to undo after a refusal, and the bytes the field sends (the
// terminal's Send, the RBT-001 request) those its digits stand for.
//
// On a failure the test prints the seed and the shortest sequence that
// still fails (steps dropped while it does).
//
// Environment:
//   KT_HEX_FIELD_SEQUENCES  sequences per field (default 1000)
//   KT_HEX_FIELD_STEPS      steps per sequence (default 20)
//   KT_HEX_FIELD_SEED       the first seed (default 1); "time" for a new one

#include "base/Resources.h"
#include "kit/Beep.h"
#include "kit/EditModel.h"
#include "kit/HexInput.h"
#include "kit/StreamView.h"
#include "rbt_tables/RbtModule.h"
#include "support/HexOracle.h"
#include "support/ui/WindowTests.h"
#include "windows/rbt/RbtTermWindow.h"
#include "windows/rbt/core/RbtRequest.h"
#include "windows/terminal/TerminalWindow.h"
#include "windows/terminal/core/TerminalText.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QtTest>
#include <functional>
#include <memory>
#include <vector>

namespace hex = kt::test::hex;
using kt::EditModel;

namespace {

struct Settings {
    int sequences = 1000;
    int steps = 20;
    quint64 seed = 1;
};

Settings settings()
{
    Settings s;
    if (qEnvironmentVariableIsSet("KT_HEX_FIELD_SEQUENCES"))
        s.sequences = qEnvironmentVariableIntValue("KT_HEX_FIELD_SEQUENCES");
    if (qEnvironmentVariableIsSet("KT_HEX_FIELD_STEPS"))
        s.steps = qEnvironmentVariableIntValue("KT_HEX_FIELD_STEPS");
    const QByteArray seed = qgetenv("KT_HEX_FIELD_SEED");
    if (seed == "time")
        s.seed = quint64(QDateTime::currentMSecsSinceEpoch());
    else if (!seed.isEmpty())
        s.seed = seed.toULongLong();
    return s;
}

// A clipboard of the test's own: what a paste takes is the step's.
class Clipboard : public EditModel::Clipboard {
public:
    bool supportsSelection() const override { return false; }
    Content content(bool) const override { return {true, text, false, QString()}; }
    void setContent(bool, const QString &plain, const QString &) override { text = plain; }
    QString text;
};

// The first change a step makes to the text (the filter's putting back of
// the cleaned text comes as a text set, after it).
class EditHeard : public EditModel::Listener {
public:
    void replacing(qsizetype at, qsizetype removed, const QString &inserted) override
    {
        if (heard)
            return;
        heard = true;
        this->at = at;
        this->removed = removed;
        this->inserted = inserted;
    }
    void replaced(qsizetype, qsizetype, qsizetype) override {}
    void textSet(const QString &) override {}
    void selectionMoved(qsizetype, qsizetype) override {}
    bool heard = false;
    qsizetype at = 0;
    qsizetype removed = 0;
    QString inserted;
};

// One step, from drawn numbers that are fitted to the text when it is made,
// so that a sequence with steps dropped still runs.
struct Step {
    enum Kind { Type, Backspace, Delete, Paste, Drop, Replace, Cut, Undo } kind = Type;
    quint32 a = 0, b = 0; // a selection or a place (b == a: none)
    bool select = false;
    QString text;
};

QString describe(const Step &s, qsizetype a, qsizetype b)
{
    static const char *names[] = {"type", "Backspace", "Delete", "paste", "drop", "replace", "cut", "undo"};
    QString d = QString::fromLatin1(names[s.kind]);
    if (s.kind == Step::Drop)
        d += QStringLiteral(" at %1").arg(a);
    else if (s.kind == Step::Replace || s.select)
        d += QStringLiteral(" over %1..%2").arg(a).arg(b);
    if (!s.text.isEmpty())
        d += QStringLiteral(" \"%1\"").arg(s.text);
    return d;
}

// Applies a step to a field's editing rules; `a`, `b` get where it acted.
void apply(EditModel &m, Clipboard &clip, const Step &s, qsizetype *a, qsizetype *b)
{
    const qsizetype n = m.Text().size();
    *a = qsizetype(s.a % quint32(n + 1));
    *b = qsizetype(s.b % quint32(n + 1));
    if (s.select || s.kind == Step::Cut)
        m.setSelection(*a, *b);
    switch (s.kind) {
    case Step::Type:
        if (s.text.size() == 1)
            m.key(Qt::Key_unknown, Qt::NoModifier, s.text);
        else
            m.type(s.text); // an input method's text
        break;
    case Step::Backspace:
        m.key(Qt::Key_Backspace, Qt::NoModifier, QString());
        break;
    case Step::Delete:
        m.key(Qt::Key_Delete, Qt::NoModifier, QString());
        break;
    case Step::Paste:
        clip.text = s.text;
        m.paste();
        break;
    case Step::Drop:
        m.drop(*a, s.text, false);
        break;
    case Step::Replace:
        m.replaceRange(*a, *b, s.text);
        break;
    case Step::Cut:
        m.cut();
        break;
    case Step::Undo:
        m.undo();
        break;
    }
}

QString randomText(QRandomGenerator &rng)
{
    static const QString taken = QStringLiteral("0123456789abcdefABCDEF  xXhH&&");
    static const QStringList odd = {QStringLiteral("g"),      QStringLiteral("Z"),      QStringLiteral("\r"),
                                    QStringLiteral("\n"),     QStringLiteral("\t"),     QStringLiteral("\u00e9"),
                                    QStringLiteral("\u20ac"), QStringLiteral("\U0001F600"), QStringLiteral("&h"),
                                    QStringLiteral("0x"),     QStringLiteral("\u0301")};
    QString s;
    const int n = rng.bounded(3) ? 1 : 1 + int(rng.bounded(7));
    for (int i = 0; i < n; ++i)
        s += rng.bounded(5) ? QString(taken.at(int(rng.bounded(int(taken.size())))))
                            : odd.at(int(rng.bounded(int(odd.size()))));
    return s;
}

Step randomStep(QRandomGenerator &rng, bool undo)
{
    Step s;
    const int r = int(rng.bounded(100));
    s.kind = r < 45 ? Step::Type
        : r < 55    ? Step::Backspace
        : r < 60    ? Step::Delete
        : r < 75    ? Step::Paste
        : r < 83    ? Step::Drop
        : r < 90    ? Step::Replace
        : r < 95    ? Step::Cut
                    : (undo ? Step::Undo : Step::Type);
    s.a = rng.generate();
    s.b = rng.bounded(3) ? s.a : rng.generate();
    s.select = s.kind != Step::Drop && s.kind != Step::Replace && s.kind != Step::Undo && rng.bounded(4) == 0;
    if (s.kind == Step::Type || s.kind == Step::Paste || s.kind == Step::Drop || s.kind == Step::Replace)
        s.text = randomText(rng);
    if (s.kind == Step::Type && rng.bounded(4))
        s.text = s.text.left(s.text.at(0).isHighSurrogate() ? 2 : 1); // mostly one key
    return s;
}

// A field under test: its editing rules, what the field sends, and how it is
// made empty again.
struct Target {
    QString name;
    std::function<EditModel &()> model;
    std::function<void()> reset;
    // What the field's owner holds and sends for its text: empty when right.
    std::function<QString(const QString &)> sends;
    bool undo = true;      // undo steps drawn
    bool ownRules = false; // the rules alone: the edit is heard on them
};

struct Run {
    QString failure;
    QStringList trace;
};

Run runSteps(Target &target, const std::vector<Step> &steps)
{
    Run run;
    target.reset();
    EditModel &m = target.model();
    Clipboard clip;
    m.setClipboard(&clip);
    EditHeard heard;
    // The window's fields have their view as the listener: the edit is heard
    // on a copy of the rules, left without a filter, that takes the same step.
    EditModel shadow(m.rules());
    shadow.setTypedLineEnd(m.typedLineEnd());
    Clipboard shadowClip;
    shadow.setClipboard(&shadowClip);
    shadow.setListener(&heard);
    if (target.ownRules)
        m.setListener(&heard);
    for (const Step &s : steps) {
        const QString before = m.Text();
        heard = EditHeard();
        if (!target.ownRules) {
            shadow.setText(before);
            shadow.setSelection(m.anchor(), m.caret());
            heard = EditHeard();
        }
        const int beepsBefore = kt::beepCount();
        qsizetype a = 0, b = 0;
        if (!target.ownRules)
            apply(shadow, shadowClip, s, &a, &b);
        apply(m, clip, s, &a, &b);
        const QString after = m.Text();
        const int beeps = kt::beepCount() - beepsBefore;
        run.trace += QStringLiteral("\"%1\": %2 → \"%3\" caret %4").arg(before, describe(s, a, b), after).arg(m.caret());
        QString wrong;
        if (!heard.heard) {
            if (after != before || beeps != 0)
                wrong = QStringLiteral("the text changed with no edit");
        } else {
            wrong = hex::checkEdit(before, heard.at, heard.removed, heard.inserted, after, beeps);
            if (wrong.isEmpty() && s.kind != Step::Undo) {
                // The caret: where the edit left it, by its number (no
                // further than the end), whether the filter refused or not.
                const qsizetype caret = qMin(heard.at + heard.inserted.size(), after.size());
                if (m.caret() != caret || m.anchor() != caret)
                    wrong = QStringLiteral("caret %1 anchor %2, not %3").arg(m.caret()).arg(m.anchor()).arg(caret);
            }
            if (wrong.isEmpty() && beeps > 0 && m.isUndoAvailable())
                wrong = QStringLiteral("a refusal left something to undo");
        }
        if (wrong.isEmpty())
            wrong = target.sends(after);
        if (!wrong.isEmpty()) {
            run.failure = wrong;
            break;
        }
    }
    m.setClipboard(nullptr);
    if (target.ownRules)
        m.setListener(nullptr);
    return run;
}

void runTarget(Target &target)
{
    const Settings set = settings();
    for (int n = 0; n < set.sequences; ++n) {
        const quint64 seed = set.seed + quint64(n);
        const quint32 seedWords[2] = {quint32(seed), quint32(seed >> 32)};
        QRandomGenerator rng(seedWords, 2);
        std::vector<Step> steps;
        for (int i = 0; i < set.steps; ++i)
            steps.push_back(randomStep(rng, target.undo));
        Run run = runSteps(target, steps);
        if (run.failure.isEmpty())
            continue;
        for (bool shorter = true; shorter;) {
            shorter = false;
            for (size_t i = 0; i < steps.size() && !shorter; ++i) {
                std::vector<Step> fewer = steps;
                fewer.erase(fewer.begin() + qsizetype(i));
                Run r = runSteps(target, fewer);
                if (!r.failure.isEmpty()) {
                    steps = std::move(fewer);
                    run = std::move(r);
                    shorter = true;
                }
            }
        }
        QFAIL(qPrintable(QStringLiteral("%1, seed %2: %3\n  %4")
                             .arg(target.name)
                             .arg(seed)
                             .arg(run.failure, run.trace.join(QStringLiteral("\n  ")))));
    }
}

QString sendsAsDigits(const QString &text)
{
    const QByteArray sent = TerminalText::hexSendBytes(text);
    if (sent != hex::sendBytes(text))
        return QStringLiteral("sends %1, its digits stand for %2")
            .arg(QString::fromLatin1(sent.toHex()), QString::fromLatin1(hex::sendBytes(text).toHex()));
    return QString();
}

} // namespace

class TestHexFieldRandom : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void rulesAlone_data();
    void rulesAlone();
    void terminalHexField();
    void rbtDataField();

private:
    std::unique_ptr<kt::test::ProgramGlobals> mGlobals;
};

void TestHexFieldRandom::initTestCase()
{
    mGlobals = std::make_unique<kt::test::ProgramGlobals>(kt::test::ProgramGlobals::WithApp);
    kt::setResourcesFolderForTesting(kt::test::sourceResources());
    RbtModule::resetTablesForTesting();
}

void TestHexFieldRandom::cleanupTestCase()
{
    kt::test::closeWindow(RbtTermWindow::current());
    kt::test::closeTerminals();
    kt::setResourcesFolderForTesting(QString());
    RbtModule::resetTablesForTesting();
    mGlobals.reset();
}

void TestHexFieldRandom::rulesAlone_data()
{
    QTest::addColumn<bool>("document");
    QTest::newRow("a line edit's rules") << false;
    QTest::newRow("a text document's rules") << true;
}

void TestHexFieldRandom::rulesAlone()
{
    QFETCH(bool, document);
    std::unique_ptr<EditModel> model;
    std::unique_ptr<kt::HexInput> filter;
    Target target;
    target.name = document ? QStringLiteral("document rules") : QStringLiteral("line rules");
    target.ownRules = true;
    target.model = [&]() -> EditModel & { return *model; };
    target.reset = [&] {
        model = std::make_unique<EditModel>(document ? EditModel::Rules::Document : EditModel::Rules::Line);
        filter = std::make_unique<kt::HexInput>();
        EditModel *m = model.get();
        kt::HexInput *f = filter.get();
        m->TextChange = [m, f] { f->take(m); };
    };
    target.sends = [&](const QString &text) {
        if (filter->taken() != text)
            return QStringLiteral("the filter took \"%1\"").arg(filter->taken());
        return sendsAsDigits(text);
    };
    runTarget(target);
}

void TestHexFieldRandom::terminalHexField()
{
    auto *t = new TerminalWindow;
    t->show();
    Target target;
    target.name = QStringLiteral("terminal's hex send field");
    target.undo = false; // the copy of the rules the edit is heard on has no history
    target.model = [t]() -> EditModel & { return t->HexSndEF()->model(); };
    target.reset = [t] { t->HexSndEF()->setText(QString()); };
    target.sends = [t](const QString &text) {
        if (t->mHexSndData != text)
            return QStringLiteral("the terminal took \"%1\"").arg(t->mHexSndData);
        if (t->HexSndBB()->isEnabled() == text.isEmpty())
            return QStringLiteral("Send enabled: %1").arg(t->HexSndBB()->isEnabled());
        return sendsAsDigits(text);
    };
    runTarget(target);
    kt::test::closeWindow(t);
}

void TestHexFieldRandom::rbtDataField()
{
    RbtModule::RbtCmdLoad2();
    RbtTermWindow *w = RbtTermWindow::instance();
    QVERIFY(w->OpcodePM()->ListIndex() >= 0);
    Target target;
    target.name = QStringLiteral("RBT-001 data field");
    target.undo = false;
    target.model = [w]() -> EditModel & { return w->PakectDataEF()->model(); };
    target.reset = [w] { w->PakectDataEF()->setText(QString()); };
    target.sends = [w](const QString &text) {
        if (w->mReqPacketData != text.toLatin1())
            return QStringLiteral("the window took \"%1\"").arg(QString::fromLatin1(w->mReqPacketData));
        const QByteArray packet = RbtTerm::RequestTextToBytes(w->RequestEF()->Text().toLatin1()).bytes;
        const QByteArray data = packet.mid(6, packet.size() - 7);
        if (data != hex::requestData(text))
            return QStringLiteral("the request carries %1, the digits stand for %2")
                .arg(QString::fromLatin1(data.toHex()), QString::fromLatin1(hex::requestData(text).toHex()));
        return QString();
    };
    runTarget(target);
}

QTEST_MAIN(TestHexFieldRandom)
#include "tst_hex_field_random.moc"
