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
class QWindow;

// Lets a press on the buttons it guards act once, on the button it was made
// for and on the meaning it was made for: presses that follow a change of the
// buttons' meaning too closely click nothing, nor do the repeats of a held
// key, nor a release whose press went elsewhere, nor a press held while a
// dialog came up over the buttons.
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
    void letGo();
    bool filterKey(QAbstractButton* button, QKeyEvent* key);
    bool dropsPress(const QInputEvent* press);
    bool isRepeatOfLastRelease(const QKeyEvent* key) const;
    void letHeldReleaseGo();
    void deliverHeldRelease();
    void watchWindow(QWindow* window);

    QList<QPointer<QAbstractButton>> buttons;
    // Since the meaning last changed; presses that follow that change too
    // closely were meant for the old one.
    QElapsedTimer meaningChangedAt;
    // The window system's time of the last left or Space/Select press on a
    // guarded button, dropped or not: a press within a double click's time of
    // it goes on with the same multi-click, however late it is handled.
    std::optional<ulong> lastPressTime;
    // Whether the meaning changed during that multi-click, or a press of it
    // was dropped: its later presses were meant for the old meaning.
    bool changedDuringMultiClick;
    // From a change of meaning until a left press reaches a guarded button:
    // the button still holds the mouse press that the change let go of, and
    // the moves of that press would take it down again.
    bool pressLetGo;
    // The button that had the last Space or Select press, until its release
    // or a change of meaning.
    QPointer<QAbstractButton> keyPressedOn;
    // The last Space or Select release on a guarded button, and the button
    // it goes to: held back while holdBack runs, for a press of its time is
    // a repeat's and the key still down.
    std::unique_ptr<QKeyEvent> lastRelease;
    QPointer<QAbstractButton> releasedOn;
    QTimer holdBack;
    // The copy of lastRelease on its way to the button.
    const QKeyEvent* delivering;
    // The window of the held release, watched for whatever comes before it.
    QPointer<QWindow> watchedWindow;
};

#endif // PRESSGUARD_H
