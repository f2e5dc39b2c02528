// The hex fields' filter as the user meets it, by random sequences: keys
// typed and deleted, pastes, drops, a selection replaced, an assistive
// tool's edit, cuts and undos, in the middle of the text as at its end. They
// run on the fields' editing rules alone (a line edit's and a text
// document's, the filter installed as a field without a window installs it)
// and on the two windows' own fields (the terminal's hex send field, the
// RBT-001 data field). After EVERY step the field must hold what the rule
// worked out the plain way allows (support/HexOracle.h: only refused
// characters go, what stood around the edit stays), with one beep for a
// refusal and none else, the caret at the number it had after the edit
// (an edit refused whole, nothing it put in kept: the selection it found),
// the undo history after a refusal as before it with what was kept as one
// step more, an undo or redo never back to a text the field did not hold,
// and the bytes the field sends (the terminal's Send, the RBT-001 request)
// those its digits stand for.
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
#include <algorithm>
#include <cctype>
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
    enum Kind { Type, Backspace, Delete, Paste, Drop, Replace, Cut, Undo, Redo } kind = Type;
    quint32 a = 0, b = 0; // a selection or a place (b == a: none)
    bool select = false;
    QString text;
};

QString describe(const Step &s, qsizetype a, qsizetype b)
{
    static const char *names[] = {"type", "Backspace", "Delete", "paste", "drop", "replace", "cut", "undo", "redo"};
    QString d = QString::fromLatin1(names[s.kind]);
    if (s.kind == Step::Drop)
        d += QStringLiteral(" at %1").arg(a);
    else if (s.kind == Step::Replace || s.select)
        d += QStringLiteral(" over %1..%2").arg(a).arg(b);
    if (!s.text.isEmpty())
        d += QStringLiteral(" \"%1\"").arg(s.text);
    return d;
}

// Applies a step to a field's editing rules; `a`, `b` get where it acted,
// `began` the selection (anchor, caret) its edit found: what an edit refused
// whole leaves.
void apply(EditModel &m, Clipboard &clip, const Step &s, qsizetype *a, qsizetype *b,
           std::pair<qsizetype, qsizetype> *began)
{
    const qsizetype n = m.Text().size();
    *a = qsizetype(s.a % quint32(n + 1));
    *b = qsizetype(s.b % quint32(n + 1));
    if (s.select || s.kind == Step::Cut)
        m.setSelection(*a, *b);
    // (A drop puts the caret at its place first.)
    *began = s.kind == Step::Drop ? std::make_pair(m.caretPlace(*a), m.caretPlace(*a))
                                  : std::make_pair(m.anchor(), m.caret());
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
    case Step::Redo:
        m.redo();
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

Step randomStep(QRandomGenerator &rng)
{
    Step s;
    const int r = int(rng.bounded(100));
    s.kind = r < 45 ? Step::Type
        : r < 55    ? Step::Backspace
        : r < 60    ? Step::Delete
        : r < 75    ? Step::Paste
        : r < 83    ? Step::Drop
        : r < 90    ? Step::Replace
        : r < 90    ? Step::Cut
        : r < 97    ? Step::Undo
                    : Step::Redo;
    s.a = rng.generate();
    s.b = rng.bounded(3) ? s.a : rng.generate();
    s.select = s.kind != Step::Drop && s.kind != Step::Replace && s.kind != Step::Undo && s.kind != Step::Redo
        && rng.bounded(4) == 0;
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
    // Every text the field held: an undo or a redo goes back to one of
    // them, never to one with a refused character.
    QStringList held{m.Text()};
    for (const Step &s : steps) {
        const QString before = m.Text();
        const int stepsBefore = m.undoSteps();
        heard = EditHeard();
        if (!target.ownRules) {
            shadow.setText(before);
            shadow.setSelection(m.anchor(), m.caret());
            heard = EditHeard();
        }
        const int beepsBefore = kt::beepCount();
        qsizetype a = 0, b = 0;
        std::pair<qsizetype, qsizetype> began;
        if (!target.ownRules)
            apply(shadow, shadowClip, s, &a, &b, &began);
        apply(m, clip, s, &a, &b, &began);
        const QString after = m.Text();
        const int beeps = kt::beepCount() - beepsBefore;
        run.trace += QStringLiteral("\"%1\": %2 → \"%3\" caret %4").arg(before, describe(s, a, b), after).arg(m.caret());
        QString wrong;
        if (s.kind == Step::Undo || s.kind == Step::Redo) {
            if (beeps != 0)
                wrong = QStringLiteral("an undo or redo beeped");
            else if (!held.contains(after))
                wrong = QStringLiteral("an undo or redo brought back a text the field never held");
        } else if (!heard.heard) {
            if (after != before || beeps != 0)
                wrong = QStringLiteral("the text changed with no edit");
        } else {
            wrong = hex::checkEdit(before, heard.at, heard.removed, heard.inserted, after, beeps);
            // Refused whole (nothing it put in kept): the selection it found.
            // Where it put in characters the field can keep (digits, a
            // prefix's letters, spaces) and the text is as it was ("\t7Z" over
            // "7", "H&h" over the "&" of "2&h"), whether they count as kept
            // depends on where the field finds the edit: either outcome holds.
            auto keepable = [](const QString &t) {
                return std::any_of(t.cbegin(), t.cend(), [](QChar c) {
                    return c.unicode() < 128 && (std::isxdigit(c.unicode()) || QStringLiteral(" xX&hH").contains(c));
                });
            };
            const bool same = beeps > 0 && !heard.inserted.isEmpty() && after == before;
            const bool either = same && keepable(heard.inserted);
            const bool asFound = m.anchor() == began.first && m.caret() == began.second;
            // The caret where the edit left it, by its number (no further
            // than the end), whether the filter refused or not.
            const qsizetype caret = qMin(heard.at + heard.inserted.size(), after.size());
            const bool atEdit = m.caret() == caret && m.anchor() == caret;
            if (wrong.isEmpty() && same && !either && !asFound)
                wrong = QStringLiteral("refused whole, caret %1 anchor %2, not %3 %4")
                            .arg(m.caret())
                            .arg(m.anchor())
                            .arg(began.second)
                            .arg(began.first);
            else if (wrong.isEmpty() && !(same && !either) && !atEdit && !(either && asFound))
                wrong = QStringLiteral("caret %1 anchor %2, not %3").arg(m.caret()).arg(m.anchor()).arg(caret);
            // A refusal leaves the history as it was, with what it kept (when
            // anything) as one step more.
            if (wrong.isEmpty() && beeps > 0 && m.undoSteps() != stepsBefore + (after != before ? 1 : 0))
                wrong = QStringLiteral("a refusal left %1 steps to undo, not %2")
                            .arg(m.undoSteps())
                            .arg(stepsBefore + (after != before ? 1 : 0));
        }
        if (wrong.isEmpty())
            wrong = target.sends(after);
        held += after;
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
    // (Also when all pass: a fresh seed can be run again.)
    qInfo("seed %llu, %d sequences of %d steps (KT_HEX_FIELD_SEED, KT_HEX_FIELD_SEQUENCES, KT_HEX_FIELD_STEPS)",
          static_cast<unsigned long long>(set.seed), set.sequences, set.steps);
    for (int n = 0; n < set.sequences; ++n) {
        const quint64 seed = set.seed + quint64(n);
        const quint32 seedWords[2] = {quint32(seed), quint32(seed >> 32)};
        QRandomGenerator rng(seedWords, 2);
        std::vector<Step> steps;
        for (int i = 0; i < set.steps; ++i)
            steps.push_back(randomStep(rng));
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
    void refusalKeepsTheHistory_data();
    void refusalKeepsTheHistory();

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

void TestHexFieldRandom::refusalKeepsTheHistory_data()
{
    // Steps separated by "|": t:TEXT types it key by key, p:TEXT pastes it,
    // Left, Home, End, BS, Del, undo, redo; =TEXT is what the field must
    // hold then, and the bytes it stands for must be its digits'. The
    // counted beeps come last: one per refusal, none for an undo.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("beeps");
    const struct {
        const char *name;
        const char *steps;
        int beeps;
    } rows[] = {
        {"a refused character after typing moved", "t:41|Left|t:42|=4421|t:g|=4421|undo|=41|redo|=4421|undo|undo|=", 1},
        {"two undos after a refusal", "t:41|Left|t:42|t:g|undo|=41|undo|=|redo|=41|redo|=4421", 1},
        {"a stray x behind a prefix", "t:0x41|Home|Right|Right|Right|Right|t:x|=0x41|undo|=", 1},
        {"a stray x after a prefix and digits typed later", "p:0x41|t:x|=0x41|t:2|=0x412|undo|=0x41|undo|=", 1},
        {"a paste with refused characters", "t:5|p:12ZZ34|=51234|undo|=5|redo|=51234|undo|undo|=", 1},
        {"deleting the 0 of a prefix", "p:0x41|Home|Del|=41|undo|=0x41|redo|=41", 1},
        {"deleting the x of a prefix keeps its 0 a digit", "p:0x41|Home|Right|Del|=041|undo|=0x41", 0},
        {"a 5 between the halves of a prefix", "p:0x41|Home|Right|t:5|=0x41|undo|=", 1},
        {"a refusal with nothing to undo", "t:g|=|undo|=|t:1|undo|=", 1},
        {"an edit refused after an undo drops the redo", "t:1|undo|t:g|redo|=", 1},
        {"a prefix nested in another: the inner 0 deleted", "p:&0xh|Home|Right|Del|=&h|undo|=&0xh", 1},
        {"a prefix nested in another: a 1 over the inner 0", "p:&0xh|Home|Right|S+Right|t:1|=&0xh|undo|=", 1},
        {"a refused key over all of the text", "t:1234|C+a|t:g|=1234|t:5|=5|undo|=1234|undo|=", 1},
        {"a refused key over part of the text", "t:1234|Home|Right|S+Right|S+Right|t:g|=1234|t:5|=154|undo|=1234", 1},
        {"a refused x over a text of prefixes", "t:0x41 42|C+a|t:x|=0x41 42|undo|=", 1},
        {"a refused paste over all of the text", "t:1234|C+a|p:ZZ|=1234|undo|=", 1},
        {"a paste over all of the text, part of it taken", "t:56|C+a|p:12ZZ34|=1234|undo|=56|redo|=1234", 1},
        {"a refused key over half of a prefix", "p:0x41|Home|Right|S+Right|t:g|=0x41|Del|=041|undo|=0x41", 1},
        {"a nested prefix amid digits", "p:12 &0xh34|Home|Right|Right|Right|Right|Del|=12 &h34|undo|=12 &0xh34", 1},
    };
    for (const char field : {'H', 'P'})
        for (const auto &r : rows)
            QTest::addRow("%s (%c)", r.name, field) << QStringLiteral("%1|%2").arg(QChar(field)).arg(
                QString::fromUtf8(r.steps)) << r.beeps;
}

void TestHexFieldRandom::refusalKeepsTheHistory()
{
    QFETCH(QString, steps);
    QFETCH(int, beeps);
    QStringList list = steps.split(QLatin1Char('|'));
    const bool terminal = list.takeFirst() == QLatin1String("H");
    // The windows' own fields, the terminal's hex send field or the RBT-001
    // data field, with what each window takes from them.
    TerminalWindow *t = nullptr;
    RbtTermWindow *w = nullptr;
    if (terminal) {
        t = new TerminalWindow;
        t->show();
    } else {
        RbtModule::RbtCmdLoad2();
        w = RbtTermWindow::instance();
    }
    kt::StreamView *field = terminal ? static_cast<kt::StreamView *>(t->HexSndEF()) : w->PakectDataEF();
    field->setText(QString());
    EditModel &m = field->model();
    Clipboard clip;
    m.setClipboard(&clip);
    const int beepsBefore = kt::beepCount();
    for (const QString &s : std::as_const(list)) {
        if (s.startsWith(QLatin1String("t:"))) {
            for (const QChar c : s.mid(2))
                m.key(Qt::Key_unknown, Qt::NoModifier, QString(c));
        } else if (s.startsWith(QLatin1String("p:"))) {
            clip.text = s.mid(2);
            m.paste();
        } else if (s.startsWith(QLatin1Char('='))) {
            const QString held = s.mid(1);
            QVERIFY2(m.Text() == held, qPrintable(QStringLiteral("at %1: \"%2\"").arg(s, m.Text())));
            if (terminal) {
                QCOMPARE(t->mHexSndData, held);
                QCOMPARE(TerminalText::hexSendBytes(held), hex::sendBytes(held));
            } else {
                QCOMPARE(QString::fromLatin1(w->mReqPacketData), held);
                const QByteArray packet = RbtTerm::RequestTextToBytes(w->RequestEF()->Text().toLatin1()).bytes;
                QCOMPARE(packet.mid(6, packet.size() - 7), hex::requestData(held));
            }
        } else if (s == QLatin1String("undo")) {
            field->undo(); // as Edit > Undo and Ctrl+Z
        } else if (s == QLatin1String("redo")) {
            field->redo();
        } else {
            static const QHash<QString, std::pair<int, Qt::KeyboardModifiers>> keys = {
                {QStringLiteral("Left"), {Qt::Key_Left, Qt::NoModifier}},
                {QStringLiteral("Right"), {Qt::Key_Right, Qt::NoModifier}},
                {QStringLiteral("S+Right"), {Qt::Key_Right, Qt::ShiftModifier}},
                {QStringLiteral("C+a"), {Qt::Key_A, Qt::ControlModifier}},
                {QStringLiteral("Home"), {Qt::Key_Home, Qt::NoModifier}},
                {QStringLiteral("End"), {Qt::Key_End, Qt::NoModifier}},
                {QStringLiteral("BS"), {Qt::Key_Backspace, Qt::NoModifier}},
                {QStringLiteral("Del"), {Qt::Key_Delete, Qt::NoModifier}},
            };
            QVERIFY2(keys.contains(s), qPrintable(s));
            m.key(keys[s].first, keys[s].second, QString());
        }
    }
    QCOMPARE(kt::beepCount() - beepsBefore, beeps);
    m.setClipboard(nullptr);
    if (t)
        kt::test::closeWindow(t);
}

QTEST_MAIN(TestHexFieldRandom)
#include "tst_hex_field_random.moc"
