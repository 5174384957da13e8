#ifndef PLATFORMKEY_H
#define PLATFORMKEY_H

#include <QElapsedTimer>
#include <QEvent>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <functional>

class QWidget;
class QWindow;

// A key held down as the window system reports it: each event carries its
// time, the times running with the clock, and goes the way the platform's
// own do, to the window that has the focus when it is sent (and nowhere
// where a dialog blocks that window). Held, the key repeats as Qt on X11
// reports it: as a plain release and a plain press of one time, the press
// perhaps a little later, or, where it finds the press queued behind the
// release, as both flagged as a repeat.
class PlatformKey : public QObject
{
public:
    enum Repeats { ReleaseAndPress, Flagged };

    // pressAfter: how long after a repeat's release its press comes.
    // repeatDelay: how long the key is held before it first repeats.
    PlatformKey(int key, Repeats repeats, int pressAfter = 0, int repeatDelay = 0, int repeatEvery = 40);

    // The key goes down, and repeats until release(). The press may run a
    // dialog, in whose loop the repeats go on: this returns when it ends.
    void press();
    void release();
    // A press and its release, made afresh.
    void tap();
    bool isHeld() const { return repeating.isActive() || delay.isActive(); }
    // As a window manager does for a window that comes up: the keys go to it
    // from now on. False where it never gets them.
    static bool giveFocusTo(QWidget* window);
    // One event of a key, as the platform reports it, to the focus window.
    static void deliver(int key, QEvent::Type type, ulong time, bool repeat = false);
    // Runs once, after the next repeat's release and before its press.
    void onceBetweenReleaseAndPress(const std::function<void()>& action) { betweenReleaseAndPress = action; }

    // The window system's time now; past every time QTest has given.
    ulong now() const { return start + ulong(clock.elapsed()); }
    // How many presses of the key, this one's or another's, reached the
    // window since this one was made, before anything in the application
    // could keep them from it.
    int pressesThatReached(const QWindow* window) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void send(bool down, ulong time, bool repeat = false);
    void repeat();

    const int key;
    const Repeats repeats;
    const int pressAfter;
    std::function<void()> betweenReleaseAndPress;
    ulong start;
    QElapsedTimer clock;
    QTimer delay;
    QTimer repeating;
    QHash<const QObject*, int> reached;
};

#endif // PLATFORMKEY_H
