#include "heldkeyguard.h"
#include "platformkey.h"
#include "pressguard.h"
#include "testmain.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStyleHints>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

// The press rules on a real button and on a dialog the window opens, fed the
// events a window system gives them: each with its time, the times running
// with the clock, each to the window that has the focus.
class TestPressGuard : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void gestures_data();
    void gestures();
    void spaceClickComesSoon();

private:
    void run(const QString& step);
    void openDialog(bool focused);
    void mouse(QEvent::Type type, Qt::MouseButton button, QWidget* at, ulong time);
    void key(QEvent::Type type, int key, ulong time, bool repeat = false);

    // A window with the guarded button, a field that takes the focus, a
    // label that does not, and a shortcut; and a dialog it opens, whose
    // default button has the focus and which takes Enter as a shortcut.
    std::unique_ptr<QWidget> window;
    QPushButton* button = nullptr;
    QLineEdit* field = nullptr;
    QLabel* label = nullptr;
    QShortcut* shortcut = nullptr;
    QDialog* dialog = nullptr;
    std::unique_ptr<PressGuard> guard;
    std::unique_ptr<HeldKeyGuard> heldKeyGuard;
    std::unique_ptr<QSignalSpy> clicks;
    std::unique_ptr<QSignalSpy> shortcuts;
    std::unique_ptr<QSignalSpy> answers;
    int usualInterval = 0;

    QElapsedTimer clock;
    ulong start = 0;
    Qt::MouseButtons held;
};

namespace {
// Rows wait on the clock between their steps; the interval leaves a loaded
// machine room on both sides of the gaps the rows choose.
const int Interval = 500;
}

void TestPressGuard::init()
{
    usualInterval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(Interval);

    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    button = new QPushButton(QStringLiteral("Start"));
    field = new QLineEdit;
    label = new QLabel(QStringLiteral("Elapsed:"));
    layout->addWidget(button);
    layout->addWidget(field);
    layout->addWidget(label);
    shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), window.get());
    dialog = new QDialog(window.get());
    auto* ok = new QPushButton(QStringLiteral("OK"), dialog);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    // A key a shortcut takes before any widget sees it.
    connect(new QShortcut(QKeySequence(Qt::Key_Enter), dialog), &QShortcut::activated, dialog, &QDialog::accept);
    (new QVBoxLayout(dialog))->addWidget(ok);
    guard = std::make_unique<PressGuard>();
    guard->guard(button);
    heldKeyGuard = std::make_unique<HeldKeyGuard>(window.get());
    // As the window's Start button does, each click changes what it does.
    connect(button, &QPushButton::clicked, guard.get(), &PressGuard::meaningChanged);
    clicks = std::make_unique<QSignalSpy>(button, &QPushButton::clicked);
    shortcuts = std::make_unique<QSignalSpy>(shortcut, &QShortcut::activated);
    answers = std::make_unique<QSignalSpy>(dialog, &QDialog::finished);

    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    button->setFocus();
    QVERIFY(button->hasFocus());
    held = Qt::NoButton;
    // Past every time an earlier row gave an event, so that no double click
    // spans two rows.
    start = ulong(QTest::lastMouseTimestamp) + 100000;
    QTest::lastMouseTimestamp = int(start + 100000);
    clock.start();
}

void TestPressGuard::cleanup()
{
    clicks.reset();
    shortcuts.reset();
    answers.reset();
    heldKeyGuard.reset();
    guard.reset();
    window.reset();
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(usualInterval);
}

// At the widget's centre, or at the corner of a window.
void TestPressGuard::mouse(QEvent::Type type, Qt::MouseButton which, QWidget* at, ulong time)
{
    QWindow* handle = at->window()->windowHandle();
    const QPointF local = at->isWindow() ? QPointF(1, 1) : at->mapTo(at->window(), at->rect().center());
    if (type == QEvent::MouseButtonPress)
        held |= which;
    else if (type == QEvent::MouseButtonRelease)
        held &= ~which;
    qt_handleMouseEvent(handle, local, handle->mapToGlobal(local), held, which, type, Qt::NoModifier,
                        int(time));
}

// To the window that has the focus, as the platform delivers it: nowhere
// while that window is blocked by a dialog.
void TestPressGuard::key(QEvent::Type type, int which, ulong time, bool repeat)
{
    PlatformKey::deliver(which, type, time, repeat);
}

// Blocks the window, as a dialog run by exec() does; unfocused, the focus
// stays with the window below until a step activates the dialog.
void TestPressGuard::openDialog(bool focused)
{
    dialog->setModal(true);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    if (focused) {
        QVERIFY(PlatformKey::giveFocusTo(dialog));
        return;
    }
    window->activateWindow();
    QCoreApplication::processEvents();
    QCOMPARE(QGuiApplication::focusWindow(), window->windowHandle());
}

// A step is "<ms> <what>": it runs that long after the row's start, and an
// event it makes carries that time, or the one after "@".
void TestPressGuard::run(const QString& step)
{
    QStringList words = step.split(QLatin1Char(' '));
    const qint64 at = words.takeFirst().toLongLong();
    ulong time = start + ulong(at);
    if (words.last().startsWith(QLatin1Char('@')))
        time = start + words.takeLast().mid(1).toULong();
    const qint64 wait = at - clock.elapsed();
    if (wait > 0)
        QTest::qWait(int(wait));

    const bool flagged = words.removeAll(QStringLiteral("flagged")) > 0;
    const QString what = words.takeFirst();
    const QString how = words.value(0);
    const QHash<QString, QWidget*> targets{ { "field", field },
                                            { "label", label },
                                            { "ok", dialog->findChild<QPushButton*>() },
                                            { "corner", dialog } };
    QWidget* target = targets.value(words.value(1), button);
    const QEvent::Type keyType = how == QLatin1String("down") ? QEvent::KeyPress : QEvent::KeyRelease;
    const QEvent::Type mouseType = how == QLatin1String("down") ? QEvent::MouseButtonPress
                                                                : QEvent::MouseButtonRelease;
    static const QHash<QString, int> keys{ { "space", Qt::Key_Space },   { "select", Qt::Key_Select },
                                           { "tab", Qt::Key_Tab },       { "return", Qt::Key_Return },
                                           { "enter", Qt::Key_Enter },   { "escape", Qt::Key_Escape } };
    if (keys.contains(what))
        key(keyType, keys.value(what), time, flagged);
    else if (what == QLatin1String("ctrl+s"))
        // Through the window system's way in, where shortcuts are matched.
        QTest::simulateEvent(window->windowHandle(), how == QLatin1String("down"), Qt::Key_S,
                             Qt::ControlModifier, QString(), false);
    else if (what == QLatin1String("left"))
        mouse(mouseType, Qt::LeftButton, target, time);
    else if (what == QLatin1String("right"))
        mouse(mouseType, Qt::RightButton, target, time);
    else if (what == QLatin1String("middle"))
        mouse(mouseType, Qt::MiddleButton, target, time);
    else if (what == QLatin1String("move"))
        mouse(QEvent::MouseMove, Qt::NoButton, button, time);
    else if (what == QLatin1String("change"))
        guard->meaningChanged();
    else if (what == QLatin1String("focus"))
        field->setFocus();
    else if (what == QLatin1String("dialog"))
        openDialog(how != QLatin1String("unfocused"));
    else if (what == QLatin1String("activate"))
        QVERIFY(PlatformKey::giveFocusTo(dialog));
    else if (what == QLatin1String("answers"))
        QCOMPARE(answers->count(), how.toInt());
    else if (what == QLatin1String("clicks"))
        QCOMPARE(clicks->count(), how.toInt());
    else if (what == QLatin1String("shortcuts"))
        QCOMPARE(shortcuts->count(), how.toInt());
    else
        QFAIL(qPrintable(QStringLiteral("no such step: ") + step));
}

void TestPressGuard::gestures_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("clicks");

    // Space and Select: a release acts a moment after it comes, unless a
    // press of its time follows it, which is the held key's repeat.
    QTest::newRow("Space click acts a moment after the release")
        << QStringList{ "0 space down", "50 space up", "50 clicks 0" } << 1;
    QTest::newRow("held Space repeating as release and press of one time")
        << QStringList{ "0 space down", "40 space up", "40 space down", "80 space up", "80 space down",
                        "120 space up", "120 space down", "200 clicks 0", "200 space up" }
        << 1;
    QTest::newRow("held Space, each repeat's press 30 ms after its release")
        << QStringList{ "0 space down", "40 space up", "70 space down @40", "110 space up",
                        "140 space down @110", "200 clicks 0", "200 space up" }
        << 1;
    QTest::newRow("held Select repeating")
        << QStringList{ "0 select down", "40 select up", "40 select down", "80 select up",
                        "80 select down", "150 clicks 0", "150 select up" }
        << 1;
    QTest::newRow("Space pressed again in a hurry acts once")
        << QStringList{ "0 space down", "50 space up", "250 space down", "300 space up" } << 1;

    // Whatever comes before the held release is over finds the click made.
    QTest::newRow("Space click, then Tab at once")
        << QStringList{ "0 space down", "50 space up", "60 tab down", "60 clicks 1", "70 tab up" } << 1;
    QTest::newRow("Space click, then the focus moves")
        << QStringList{ "0 space down", "50 space up", "60 focus", "60 clicks 1" } << 1;
    QTest::newRow("Space click, then a click into a field")
        << QStringList{ "0 space down", "50 space up", "60 left down field", "60 clicks 1", "100 left up field" }
        << 1;
    QTest::newRow("Space click, then a press where nothing takes the focus")
        << QStringList{ "0 space down", "50 space up", "60 left down label", "60 clicks 1", "100 left up label" }
        << 1;
    QTest::newRow("Space click, then the right button on it")
        << QStringList{ "0 space down", "50 space up", "60 right down", "60 clicks 1", "100 right up" } << 1;
    QTest::newRow("Space click, then a shortcut")
        << QStringList{ "0 space down", "50 space up", "60 ctrl+s down", "60 shortcuts 1", "60 clicks 1",
                        "70 ctrl+s up" }
        << 1;

    // A key pressed while another widget had the focus, or held through a
    // change of meaning: its repeats and its release click nothing.
    QTest::newRow("release of a press the button never had") << QStringList{ "0 space up" } << 0;
    QTest::newRow("Space released while the mouse holds the button")
        << QStringList{ "0 left down", "50 space up", "150 clicks 0", "200 left up" } << 1;
    QTest::newRow("repeats of a key pressed elsewhere")
        << QStringList{ "0 space up", "0 space down", "40 space up", "40 space down", "80 space up",
                        "80 space down", "120 space up" }
        << 0;
    QTest::newRow("a new Space press after the repeats of one pressed elsewhere")
        << QStringList{ "0 space up", "0 space down", "40 space up", "300 space down", "350 space up" } << 1;
    QTest::newRow("Space held through a change") << QStringList{ "0 space down", "100 change", "200 space up" }
                                                 << 0;
    QTest::newRow("Space held through a change, repeating")
        << QStringList{ "0 space down", "40 space up", "40 space down", "60 change", "80 space up", "80 space down",
                        "120 space up" }
        << 0;

    // After a click has gone through, nothing of it comes again.
    QTest::newRow("Space pressed again after a double click's time and held")
        << QStringList{ "0 space down", "50 space up", "700 space down", "1000 clicks 1", "1050 space up" } << 2;
    QTest::newRow("mouse pressed after a Space click's double click time and held")
        << QStringList{ "0 space down", "50 space up", "700 left down", "1000 clicks 1", "1050 left up" } << 2;

    // The mouse: within a double click's time of a change, and of a press
    // dropped for that, the button's own presses are dropped.
    QTest::newRow("double click acts once")
        << QStringList{ "0 left down", "50 left up", "150 left down", "200 left up" } << 1;
    QTest::newRow("click soon after a change") << QStringList{ "0 change", "200 left down", "250 left up" } << 0;
    QTest::newRow("click a double click's time after a change")
        << QStringList{ "0 change", "700 left down", "750 left up" } << 1;
    QTest::newRow("quadruple click, every gap under a double click's time")
        << QStringList{ "0 left down",   "50 left up",    "350 left down", "400 left up",
                        "700 left down", "750 left up",   "1050 left down", "1100 left up" }
        << 1;
    QTest::newRow("left click soon after a right click, past the change's time")
        << QStringList{ "0 left down", "50 left up", "300 right down", "350 right up", "650 left down",
                        "700 left up" }
        << 2;
    QTest::newRow("left click soon after a middle click, past the change's time")
        << QStringList{ "0 left down", "50 left up", "300 middle down", "350 middle up", "650 left down",
                        "700 left up" }
        << 2;
    QTest::newRow("mouse held through a change and moved")
        << QStringList{ "0 left down", "100 change", "150 move", "200 move", "250 left up" } << 0;

    // The window handles a multi-click's later presses well after the change
    // that its first click made, as a window busy with the pass does: they
    // still belong to it by the times the hand made them.
    QTest::newRow("multi-click handled late, by the times it was made")
        << QStringList{ "0 left down",         "50 left up",          "1200 left down @299", "1200 left up @340",
                        "1200 left down @376", "1200 left up @420",   "1200 left down @696", "1200 left up @740" }
        << 1;
    QTest::newRow("Space presses of a multi-click handled late")
        << QStringList{ "0 space down", "50 space up", "1200 space down @250", "1200 space up @300" } << 1;
    QTest::newRow("a press made past a double click's time of the last, handled late")
        << QStringList{ "0 left down", "50 left up", "1200 left down @299", "1200 left up @340",
                        "1200 left down @900", "1200 left up @950" }
        << 2;

    // A key that went down before a dialog came up answers nothing in it,
    // neither by its repeats nor by its release; a fresh press does.
    QTest::newRow("Return held into a dialog, repeating as release and press")
        << QStringList{ "0 return down",  "100 dialog",        "300 return up",   "300 return down", "340 return up",
                        "360 return down @340", "400 answers 0", "450 return up", "550 answers 0",
                        "600 return down", "650 return up",     "650 answers 1" }
        << 0;
    QTest::newRow("Return held into a dialog, repeats flagged")
        << QStringList{ "0 return down",   "100 dialog",      "300 return up flagged", "300 return down flagged",
                        "340 return up flagged", "340 return down flagged", "450 return up", "550 answers 0",
                        "600 return down", "650 return up",   "650 answers 1" }
        << 0;
    QTest::newRow("Enter held into a dialog that takes it as a shortcut")
        << QStringList{ "0 enter down",  "100 dialog",       "300 enter up",  "300 enter down", "340 enter up",
                        "340 enter down", "450 enter up",     "550 answers 0", "600 enter down", "650 enter up",
                        "650 answers 1" }
        << 0;
    QTest::newRow("Enter pressed before a dialog, released in it")
        << QStringList{ "0 enter down", "100 dialog", "200 enter up", "300 answers 0", "400 enter down",
                        "450 enter up", "450 answers 1" }
        << 0;
    QTest::newRow("Escape held into a dialog")
        << QStringList{ "0 escape down", "100 dialog", "300 escape up", "300 escape down", "400 escape up",
                        "500 answers 0", "600 escape down", "650 answers 1", "700 escape up" }
        << 0;
    // The button's own key: the dialog's focused button meets it.
    QTest::newRow("Space held on the button into a dialog")
        << QStringList{ "0 space down", "100 dialog", "300 space up", "300 space down", "400 space up",
                        "500 answers 0", "600 space down", "650 space up", "650 answers 1" }
        << 0;
    QTest::newRow("Select held on the button into a dialog, repeats flagged")
        << QStringList{ "0 select down", "100 dialog", "300 select up flagged", "300 select down flagged",
                        "400 select up", "500 answers 0", "600 select down", "650 select up", "650 answers 1" }
        << 0;
    // Were the release to reach the dialog, it would click its button.
    QTest::newRow("Space released in a dialog whose button the mouse holds down")
        << QStringList{ "0 space down",    "100 dialog",    "200 left down ok", "250 space up",
                        "300 left up corner", "400 answers 0", "500 return down",  "550 return up",
                        "550 answers 1" }
        << 0;
    // The release of a repeat reaches the button just before the dialog
    // comes up; its press goes to the dialog.
    QTest::newRow("a repeat's release on the button, its press in the dialog")
        << QStringList{ "0 space down", "40 space up", "45 dialog", "60 space down @40", "200 clicks 0",
                        "300 space up", "400 answers 0" }
        << 0;
    // Until the dialog has the focus, the window below has it, and the
    // platform drops what goes there: a release lost so, then a press of
    // its time once the dialog has the focus.
    QTest::newRow("a repeat's release lost to the blocked window")
        << QStringList{ "0 return down",  "100 dialog unfocused", "300 return up", "310 activate",
                        "320 return down @300", "400 answers 0", "450 return up", "550 answers 0",
                        "600 return down", "650 answers 1", "700 return up" }
        << 0;
}

void TestPressGuard::gestures()
{
    QFETCH(QStringList, steps);
    QFETCH(int, clicks);

    for (const QString& step : steps) {
        run(step);
        if (QTest::currentTestFailed()) {
            qInfo("at the step \"%s\"", qPrintable(step));
            return;
        }
    }
    QTRY_COMPARE(this->clicks->count(), clicks);
    // Nor does anything click later.
    QTest::qWait(200);
    QCOMPARE(this->clicks->count(), clicks);
}

// A Space click is held back for a repeat's press, and must still come with
// the key: within a tenth of a second of the release, measured against a
// timer of that length, so that a slow machine delays both alike.
void TestPressGuard::spaceClickComesSoon()
{
    key(QEvent::KeyPress, Qt::Key_Space, start);
    QTimer bound;
    bound.setSingleShot(true);
    bound.start(100);
    key(QEvent::KeyRelease, Qt::Key_Space, start + 50);
    QCOMPARE(clicks->count(), 0);
    QVERIFY(QTest::qWaitFor([&]() { return clicks->count() > 0 || !bound.isActive(); }, 10000));
    QVERIFY2(clicks->count() == 1, "no click within 100 ms of the release");
}

KESTREL_TEST_MAIN(TestPressGuard)
#include "tst_pressguard.moc"
