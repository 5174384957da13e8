#ifndef MODALANSWERER_H
#define MODALANSWERER_H

#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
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
    // Queue typing path into a file dialog's name field and accepting it.
    // The accept is queued, so that boxes the dialog itself raises (replace
    // the file? no such folder?) can be answered by later actions.
    void thenChooseFile(const QString& path);
    // Queue accepting a file dialog with whatever it proposes.
    void thenAcceptFileDialog();

    int pending() const;
    bool finished() const;

    // For each message box answered: its text, then its informative text
    // after a line "--", its window title before a line "||".
    QStringList texts;
    QStringList titles;
    QList<QMessageBox::Icon> icons;
    QList<Qt::TextFormat> textFormats;
    QList<QMessageBox::StandardButtons> buttons;
    QList<QMessageBox::StandardButton> defaultButtons;

    // What each file dialog answered looked like when it came up.
    struct FileDialogSeen
    {
        QString caption;
        QStringList nameFilters;
        QString defaultSuffix;
        QFileDialog::AcceptMode acceptMode;
        QFileDialog::FileMode fileMode;
        bool showDirsOnly;
        QString directory;
        QString proposedName;
    };
    QList<FileDialogSeen> fileDialogs;

    // Modal widgets that came up with no action queued for them: each is
    // closed after a few seconds and named here, so the test fails instead
    // of hanging.
    QStringList unexpected;

private:
    void poll();

    QList<Action> actions;
    // Guarded: a later dialog may be built where a finished one stood.
    QPointer<QWidget> lastHandled;
    QPointer<QWidget> unanswered;
    QElapsedTimer unansweredFor;
    QTimer timer;
};

#endif // MODALANSWERER_H
