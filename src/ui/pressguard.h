#ifndef PRESSGUARD_H
#define PRESSGUARD_H

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>

class QAbstractButton;
class QInputEvent;
class QKeyEvent;

// Lets a press on the buttons it guards act once, on the meaning it was made
// for: presses that follow a change of the buttons' meaning too closely click
// nothing, nor do the repeats of a held key.
class PressGuard : public QObject
{
    Q_OBJECT

public:
    explicit PressGuard(QObject* parent = nullptr);
    ~PressGuard() override;

    // Installs the guard on the button.
    void guard(QAbstractButton* button);
    // The guarded buttons do something else from now on.
    void meaningChanged();

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool dropsPress(const QInputEvent* press);

    QList<QPointer<QAbstractButton>> buttons;
    // Since the meaning last changed; presses that follow that change too
    // closely were meant for the old one.
    QElapsedTimer meaningChangedAt;
    // The window system's time of the last press dropped for that; a press
    // soon after it goes on with the same multi-click.
    std::optional<ulong> droppedPressTime;
    // From a change of meaning until a left press reaches a guarded button:
    // the button still holds the mouse press that the change let go of, and
    // the moves of that press would take it down again.
    bool pressLetGo;
    // The last Space or Select release on a guarded button, kept back while
    // the timer runs: a press of its time is a repeat's, and the key still
    // down.
    std::unique_ptr<QKeyEvent> heldKeyRelease;
    QPointer<QAbstractButton> releasedOn;
    QTimer holdBack;
};

#endif // PRESSGUARD_H
