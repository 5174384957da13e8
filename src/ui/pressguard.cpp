#include "pressguard.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWindow>

PressGuard::PressGuard(QObject* parent)
    : QObject(parent)
    , changedDuringMultiClick(false)
    , pressLetGo(false)
    , delivering(nullptr)
{
    // Long enough for a repeat's press that comes a little after its
    // release, short enough that the click still comes with the key.
    holdBack.setSingleShot(true);
    holdBack.setInterval(50);
    connect(&holdBack, &QTimer::timeout, this, &PressGuard::deliverHeldRelease);
}

PressGuard::~PressGuard() = default;

void PressGuard::guard(QAbstractButton* button)
{
    buttons.removeAll(nullptr);
    buttons.append(button);
    button->installEventFilter(this);
}

void PressGuard::meaningChanged()
{
    meaningChangedAt.start();
    changedDuringMultiClick = true;
    // A press held through the change was meant for the old meaning.
    letGo();
}

void PressGuard::letGo()
{
    // Let go, the button clicks nothing on the press's release, nor on a
    // release held back now.
    for (const QPointer<QAbstractButton>& button : std::as_const(buttons)) {
        if (button)
            button->setDown(false);
    }
    keyPressedOn = nullptr;
    pressLetGo = true;
}

bool PressGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == watchedWindow) {
        // Whatever the hand does next in the window comes after the held
        // release, and must find the click made.
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyRelease:
            letHeldReleaseGo();
            break;
        case QEvent::KeyPress:
            if (!isRepeatOfLastRelease(static_cast<QKeyEvent*>(event)))
                letHeldReleaseGo();
            break;
        default:
            break;
        }
        return false;
    }

    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (!button)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // Only a press of the button's own makes a click or a multi-click;
        // the button ignores those of the other mouse buttons.
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
            return false;
        if (dropsPress(static_cast<QInputEvent*>(event)))
            return true;
        pressLetGo = false;
        return false;
    case QEvent::MouseMove:
        return pressLetGo;
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return filterKey(button, static_cast<QKeyEvent*>(event));
    case QEvent::FocusOut:
        // The button lets its key press go when it loses the focus.
        letHeldReleaseGo();
        return false;
    case QEvent::WindowBlocked:
        // A dialog came up over the button: a press in hand was made before
        // it. So may a release held back be a repeat's, whose press has gone
        // to the dialog or been lost to the blocked window.
        letGo();
        return false;
    default:
        return false;
    }
}

bool PressGuard::filterKey(QAbstractButton* button, QKeyEvent* key)
{
    if (key == delivering) {
        keyPressedOn = nullptr;
        return false;
    }
    if (isRepeatOfLastRelease(key)) {
        // The key is still down; the release held back was a repeat's.
        holdBack.stop();
        watchWindow(nullptr);
        return key->type() == QEvent::KeyPress;
    }
    // Another key, a shortcut's among them, comes after the held release.
    letHeldReleaseGo();
    const bool ownKey = (key->key() == Qt::Key_Space || key->key() == Qt::Key_Select) && !key->isAutoRepeat();
    if (!ownKey || key->type() == QEvent::ShortcutOverride)
        return false;

    if (key->type() == QEvent::KeyPress) {
        if (dropsPress(key))
            return true;
        keyPressedOn = button;
        return false;
    }
    lastRelease.reset(key->clone());
    // A key held from before the button had the focus, or through a change
    // of meaning: its release clicks nothing here.
    if (keyPressedOn != button)
        return true;
    releasedOn = button;
    holdBack.start();
    watchWindow(button->window()->windowHandle());
    return true;
}

bool PressGuard::isRepeatOfLastRelease(const QKeyEvent* key) const
{
    // Qt on X11 reports a held key's repeat as a plain release and press of
    // one time when the press is not queued yet, so a release is the key's
    // own only once no press of its time has followed it.
    return key->type() != QEvent::KeyRelease && lastRelease && key->key() == lastRelease->key()
           && key->timestamp() == lastRelease->timestamp();
}

bool PressGuard::dropsPress(const QInputEvent* press)
{
    // A press that comes within a double click's time of the change of
    // meaning was aimed at the old one: the second and third press of a
    // hurried hand would start every drive again right after Terminate, or
    // terminate what Start has just started. The press is dropped; the
    // release after it then finds the button up and clicks nothing.
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    const bool justChanged = meaningChangedAt.isValid() && meaningChangedAt.elapsed() < interval;
    // So is every later press of a multi-click during which the meaning
    // changed or a press was dropped, judged by when the hand made it: a
    // window busy with the pass and the tools' output may handle it long
    // after. The window system's times are on a clock of their own and are
    // compared only with each other.
    const bool sameMultiClick = lastPressTime && press->timestamp() - *lastPressTime < ulong(interval);
    lastPressTime = press->timestamp();
    changedDuringMultiClick = justChanged || (sameMultiClick && changedDuringMultiClick);
    return changedDuringMultiClick;
}

void PressGuard::letHeldReleaseGo()
{
    if (!holdBack.isActive())
        return;
    holdBack.stop();
    deliverHeldRelease();
}

void PressGuard::deliverHeldRelease()
{
    watchWindow(nullptr);
    if (!releasedOn)
        return;
    // A copy: the click may run a dialog, in whose loop the next release
    // takes the place of this one.
    const std::unique_ptr<QKeyEvent> release(lastRelease->clone());
    delivering = release.get();
    QCoreApplication::sendEvent(releasedOn, release.get());
    delivering = nullptr;
}

void PressGuard::watchWindow(QWindow* window)
{
    if (watchedWindow == window)
        return;
    if (watchedWindow)
        watchedWindow->removeEventFilter(this);
    watchedWindow = window;
    if (window)
        window->installEventFilter(this);
}
