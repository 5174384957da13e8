#include "platformkey.h"
#include "pressguard.h"
#include "testmain.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStyleHints>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

// The press rules on a real button, fed the events a window system gives it:
// each with its time, the times running with the clock, each to the window
// that has the focus.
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
    void mouse(QEvent::Type type, Qt::MouseButton button, QWidget* at, ulong time);
    void key(QEvent::Type type, int key, ulong time);

    // A window with the guarded button, a field that takes the focus, a
    // label that does not, and a shortcut.
    std::unique_ptr<QWidget> window;
    QPushButton* button = nullptr;
    QLineEdit* field = nullptr;
    QLabel* label = nullptr;
    QShortcut* shortcut = nullptr;
    std::unique_ptr<PressGuard> guard;
    std::unique_ptr<QSignalSpy> clicks;
    std::unique_ptr<QSignalSpy> shortcuts;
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
    guard = std::make_unique<PressGuard>();
    guard->guard(button);
    // As the window's Start button does, each click changes what it does.
    connect(button, &QPushButton::clicked, guard.get(), &PressGuard::meaningChanged);
    clicks = std::make_unique<QSignalSpy>(button, &QPushButton::clicked);
    shortcuts = std::make_unique<QSignalSpy>(shortcut, &QShortcut::activated);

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
    guard.reset();
    window.reset();
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(usualInterval);
}

void TestPressGuard::mouse(QEvent::Type type, Qt::MouseButton which, QWidget* at, ulong time)
{
    QWindow* handle = window->windowHandle();
    const QPointF local = at->mapTo(window.get(), at->rect().center());
    if (type == QEvent::MouseButtonPress)
        held |= which;
    else if (type == QEvent::MouseButtonRelease)
        held &= ~which;
    qt_handleMouseEvent(handle, local, handle->mapToGlobal(local), held, which, type, Qt::NoModifier,
                        int(time));
}

// To the window that has the focus, as the platform delivers it.
void TestPressGuard::key(QEvent::Type type, int which, ulong time)
{
    PlatformKey::deliver(which, type, time);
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

    const QString what = words.takeFirst();
    const QString how = words.value(0);
    QWidget* target = words.value(1) == QLatin1String("field") ? static_cast<QWidget*>(field)
                      : words.value(1) == QLatin1String("label") ? static_cast<QWidget*>(label)
                                                                 : static_cast<QWidget*>(button);
    const QEvent::Type keyType = how == QLatin1String("down") ? QEvent::KeyPress : QEvent::KeyRelease;
    const QEvent::Type mouseType = how == QLatin1String("down") ? QEvent::MouseButtonPress
                                                                : QEvent::MouseButtonRelease;
    if (what == QLatin1String("space"))
        key(keyType, Qt::Key_Space, time);
    else if (what == QLatin1String("select"))
        key(keyType, Qt::Key_Select, time);
    else if (what == QLatin1String("tab"))
        key(keyType, Qt::Key_Tab, time);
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
