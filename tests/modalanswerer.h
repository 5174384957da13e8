#ifndef MODALANSWERER_H
#define MODALANSWERER_H

#include <QDialogButtonBox>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

// Answers the modal dialogs that the code under test opens, so that no test
// hangs on one: each time a modal widget is active, the next queued action
// runs on it. What the boxes said is kept for the test to check.
class ModalAnswerer : public QObject
{
    Q_OBJECT

public:
    typedef std::function<void(QWidget*)> Action;

    ModalAnswerer();
    ~ModalAnswerer() override;

    // Queue an action for the next modal widget.
    void then(const Action& action);
    // Queue a click on the message box's standard button.
    void thenClick(QMessageBox::StandardButton button);
    // Queue closing the dialog with reject().
    void thenReject();

    int pending() const;
    bool finished() const;

    // For each message box answered: its text, then its informative text
    // after a line "--", its window title before a line "||".
    QStringList texts;
    QStringList titles;
    QList<QMessageBox::Icon> icons;

private:
    void poll();

    QList<Action> actions;
    QWidget* lastHandled;
    QTimer timer;
};

#endif // MODALANSWERER_H
