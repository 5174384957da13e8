#include "pressguard.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleHints>

PressGuard::PressGuard(QObject* parent)
    : QObject(parent)
    , pressLetGo(false)
{
    // A kept-back Space or Select release waits this long for the press of a
    // repeat.
    holdBack.setSingleShot(true);
    holdBack.setInterval(50);
    connect(&holdBack, &QTimer::timeout, this, [this]() {
        if (releasedOn)
            QCoreApplication::sendEvent(releasedOn, heldKeyRelease.get());
    });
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
    // A press held through the change was meant for the old meaning. Let go,
    // the button clicks nothing on its release.
    for (const QPointer<QAbstractButton>& button : std::as_const(buttons)) {
        if (button)
            button->setDown(false);
    }
    pressLetGo = true;
}

bool PressGuard::eventFilter(QObject* watched, QEvent* event)
{
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (!button)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (dropsPress(static_cast<QInputEvent*>(event)))
            return true;
        // Only a press of its own button is the button's again; one of
        // another button leaves the let-go press let go.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            pressLetGo = false;
        break;
    case QEvent::MouseMove:
        return pressLetGo;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto* keyEvent = static_cast<QKeyEvent*>(event);
        if ((keyEvent->key() != Qt::Key_Space && keyEvent->key() != Qt::Key_Select)
            || event == heldKeyRelease.get())
            break;
        // Qt on X11 reports a held key's repeat as a plain release and press
        // of one time when the press is not queued yet, so a release is the
        // key's own only once no such press has followed it.
        if (event->type() == QEvent::KeyRelease) {
            heldKeyRelease.reset(keyEvent->clone());
            releasedOn = button;
            holdBack.start();
            return true;
        }
        if (heldKeyRelease && keyEvent->timestamp() == heldKeyRelease->timestamp()) {
            holdBack.stop();
            return true;
        }
        if (dropsPress(keyEvent))
            return true;
        break;
    }
    default:
        break;
    }
    return false;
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
    // So is one within a double click's time of a dropped press: the same
    // multi-click goes on. The window system's times are on a clock of their
    // own and are compared only with each other.
    const bool sameMultiClick = droppedPressTime && press->timestamp() - *droppedPressTime < ulong(interval);
    if (!justChanged && !sameMultiClick)
        return false;
    droppedPressTime = press->timestamp();
    return true;
}
