#ifndef HELDKEYGUARD_H
#define HELDKEYGUARD_H

#include <QHash>
#include <QObject>
#include <QPointer>

#include <optional>

class QKeyEvent;
class QWidget;
class QWindow;

// Keeps a key that went down before a dialog came up from answering it: the
// key was meant for what was under the hand then, a menu item or a button
// where it did nothing. Neither its repeats nor its release act in the
// dialog, whether the platform flags the repeats or reports each as a
// release and a press of one time; a fresh press of the key acts as usual.
// This holds for every dialog and message box that the window opens, and
// for those that they open in turn, for Return, Enter, Space, Select and
// Escape alike.
class HeldKeyGuard : public QObject
{
    Q_OBJECT

public:
    // Watches the keys of the whole application from now on, for the
    // dialogs that window opens.
    explicit HeldKeyGuard(QWidget* window, QObject* parent = nullptr);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What the window system last said of one key.
    struct KeyState
    {
        bool down = false;
        std::optional<ulong> releasedAt;
        // The window in which the key's last fresh press went down.
        QPointer<QWidget> pressedIn;
    };

    bool isDialogOfTheWindow(const QWidget* widget) const;
    static bool isRepeat(const QKeyEvent* press, const KeyState& state);
    static QWidget* widgetOf(const QWindow* handle);

    QPointer<QWidget> window;
    QHash<int, KeyState> keys;
};

#endif // HELDKEYGUARD_H
