/*
 * Sends key events through the window system interface with synchronous delivery to the focus
 * window. Each event is timestamped by a clock that starts 100000 past QTest's last mouse
 * timestamp. press starts a one-shot delay whose timeout starts the repeat timer. Each repeat
 * sends a release and a press of one time: both flagged, or the press sent later. An
 * application-wide event filter counts presses of the key per window.
 */
#include "platformkey.h"

#include <QKeyEvent>
#include <QWidget>
#include <QWindow>
#include <QtTest>
#include <qpa/qwindowsysteminterface.h>

namespace {
QString textOf(int key)
{
    // Only space, Return/Enter and Escape carry text; every other key is sent with none.
    switch (key) {
    case Qt::Key_Space:
        return QStringLiteral(" ");
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QStringLiteral("\r");
    case Qt::Key_Escape:
        return QStringLiteral("\x1b");
    default:
        return QString();
    }
}
}

PlatformKey::PlatformKey(int key, Repeats repeats, int pressAfter, int repeatDelay, int repeatEvery)
    : key(key)
    , repeats(repeats)
    , pressAfter(pressAfter)
    , start(ulong(QTest::lastMouseTimestamp) + 100000)
{
    clock.start();
    delay.setSingleShot(true);
    delay.setInterval(repeatDelay);
    // qOverload picks the argument-free start(), so the first repeat waits repeatDelay and later
    // ones come every repeatEvery.
    connect(&delay, &QTimer::timeout, &repeating, qOverload<>(&QTimer::start));
    repeating.setInterval(repeatEvery);
    connect(&repeating, &QTimer::timeout, this, &PlatformKey::repeat);
    // Made after the code under test has put its own filters in, so asked
    // before them.
    qApp->installEventFilter(this);
}

int PlatformKey::pressesThatReached(const QWindow* window) const
{
    return reached.value(window);
}

bool PlatformKey::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && qobject_cast<QWindow*>(watched)
        && static_cast<QKeyEvent*>(event)->key() == key)
        ++reached[watched];
    // Only counts; returning false lets every event go on to its target.
    return false;
}

void PlatformKey::press()
{
    // Before the press, which may not return until the dialog it opens ends.
    delay.start();
    send(true, now());
}

void PlatformKey::release()
{
    delay.stop();
    repeating.stop();
    send(false, now());
}

void PlatformKey::tap()
{
    send(true, now());
    QTest::qWait(30);
    send(false, now());
}

bool PlatformKey::giveFocusTo(QWidget* window)
{
    window->activateWindow();
    return QTest::qWaitFor([window]() { return QGuiApplication::focusWindow() == window->windowHandle(); });
}

void PlatformKey::deliver(int key, QEvent::Type type, ulong time, bool repeat)
{
    // No window: the platform's way of saying "the focus window".
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::SynchronousDelivery>(
        nullptr, time, type, key, Qt::NoModifier, textOf(key), repeat);
}

void PlatformKey::send(bool down, ulong time, bool repeat)
{
    deliver(key, down ? QEvent::KeyPress : QEvent::KeyRelease, time, repeat);
}

void PlatformKey::repeat()
{
    const ulong time = now();
    const bool flagged = repeats == Flagged;
    send(false, time, flagged);
    if (betweenReleaseAndPress)
        std::exchange(betweenReleaseAndPress, nullptr)();
    if (pressAfter == 0 || flagged) {
        send(true, time, flagged);
        return;
    }
    // The delayed press carries the release's time and is skipped if release() stopped the repeats
    // meanwhile.
    QTimer::singleShot(pressAfter, this, [this, time]() {
        if (repeating.isActive())
            send(true, time);
    });
}
