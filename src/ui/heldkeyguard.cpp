#include "heldkeyguard.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

namespace {
// The keys with which a dialog is answered or a focused button clicked.
bool answersDialogs(int key)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_Select:
    case Qt::Key_Escape:
        return true;
    default:
        return false;
    }
}
}

HeldKeyGuard::HeldKeyGuard(QWidget* window, QObject* parent)
    : QObject(parent)
    , window(window)
{
    // Every key the window system reports reaches one of the application's
    // windows first, also the keys that go down while a menu or another
    // dialog has the focus.
    qApp->installEventFilter(this);
}

bool HeldKeyGuard::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    const auto* handle = qobject_cast<QWindow*>(watched);
    auto* key = static_cast<QKeyEvent*>(event);
    if (!handle || !answersDialogs(key->key()))
        return false;

    QWidget* receiver = widgetOf(handle);
    KeyState& state = keys[key->key()];
    const bool repeat = type != QEvent::KeyRelease && isRepeat(key, state);
    // A repeat or a release goes on with a press that went down in the
    // dialog, or with none there.
    bool acts = true;
    if ((repeat || type == QEvent::KeyRelease) && isDialogOfTheWindow(receiver))
        acts = state.pressedIn == receiver;
    if (type == QEvent::ShortcutOverride) {
        // Taken as the dialog's own key, so that no shortcut has it either;
        // the press that follows is kept from the dialog below.
        if (!acts)
            key->accept();
        return !acts;
    }

    // Noted before the key reaches the dialog, which may open another one
    // that the key's next repeat then goes to.
    if (type == QEvent::KeyPress) {
        if (!repeat)
            state.pressedIn = receiver;
        state.down = true;
    } else {
        state.down = false;
        state.releasedAt = key->timestamp();
    }
    return !acts;
}

bool HeldKeyGuard::isDialogOfTheWindow(const QWidget* widget) const
{
    if (!qobject_cast<const QDialog*>(widget))
        return false;
    for (const QWidget* opener = widget->parentWidget(); opener; opener = opener->parentWidget()) {
        if (opener == window)
            return true;
    }
    return false;
}

bool HeldKeyGuard::isRepeat(const QKeyEvent* press, const KeyState& state)
{
    // Qt on X11 flags a repeat only when it finds its press queued behind its
    // release; otherwise the two come plain, with one time. A key that went
    // down where no window of the application saw it go up again is held,
    // too: its release may have gone to a window that a dialog had blocked.
    return press->isAutoRepeat() || state.down || (state.releasedAt && *state.releasedAt == press->timestamp());
}

QWidget* HeldKeyGuard::widgetOf(const QWindow* handle)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* widget : windows) {
        if (widget->windowHandle() == handle)
            return widget;
    }
    return nullptr;
}
