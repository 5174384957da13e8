/*
 * Polls every 10 ms for the application's active modal widget and runs the oldest queued action on
 * it. Before answering, it records what a message box or file dialog showed. The then methods only
 * append to the action queue; poll takes one action per widget. lastHandled keeps a widget that is
 * still visible after its answer from getting the next action. unanswered and unansweredFor time a
 * modal widget that has no action; once that passes 3000 ms, the widget is named in unexpected and
 * closed, so the loop running it returns.
 */
#include "modalanswerer.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>

ModalAnswerer::ModalAnswerer()
    : lastHandled(nullptr)
    , unanswered(nullptr)
{
    // The timer starts in the constructor, so polling goes on in any event loop that runs
    // afterwards, including the exec() loop of the dialog being answered.
    timer.setInterval(10);
    connect(&timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    timer.start();
}

ModalAnswerer::~ModalAnswerer() = default;

// Actions are taken in the order queued, one per modal widget that comes up.
void ModalAnswerer::then(const Action& action)
{
    actions.append(action);
}

void ModalAnswerer::thenClick(QMessageBox::StandardButton button)
{
    // A widget of the wrong kind is still rejected when it is a QDialog, and a box lacking the
    // button is rejected, so a mismatched queue ends the dialog instead of leaving it open.
    then([button](QWidget* widget) {
        QMessageBox* box = qobject_cast<QMessageBox*>(widget);
        if (!box) {
            qWarning("ModalAnswerer: expected a message box, got %s",
                     widget->metaObject()->className());
            if (QDialog* dialog = qobject_cast<QDialog*>(widget))
                dialog->reject();
            return;
        }
        if (QAbstractButton* b = box->button(button))
            b->click();
        else {
            qWarning("ModalAnswerer: the message box has no such button");
            box->reject();
        }
    });
}

void ModalAnswerer::thenReject()
{
    then([](QWidget* widget) {
        if (QDialog* dialog = qobject_cast<QDialog*>(widget))
            dialog->reject();
        else
            widget->close();
    });
}

void ModalAnswerer::thenChooseFile(const QString& path)
{
    then([path](QWidget* widget) {
        QFileDialog* dialog = qobject_cast<QFileDialog*>(widget);
        if (!dialog) {
            qWarning("ModalAnswerer: expected a file dialog, got %s",
                     widget->metaObject()->className());
            if (QDialog* other = qobject_cast<QDialog*>(widget))
                other->reject();
            return;
        }
        // selectFile drops what the dialog had selected in its list (a
        // selection wins over the typed name); the name is then typed in
        // full, as selectFile leaves a focused name field alone.
        dialog->selectFile(path);
        if (QLineEdit* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->setText(path);
        // Queued, accept runs only after poll has returned. The dialog is still visible then, so
        // lastHandled stays on it and no further action is given to it while that accept waits.
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
}

void ModalAnswerer::thenAcceptFileDialog()
{
    then([](QWidget* widget) {
        // No type check: accept is invoked by name on whatever widget is active.
        QMetaObject::invokeMethod(widget, "accept", Qt::QueuedConnection);
    });
}

int ModalAnswerer::pending() const
{
    // Counts actions not yet taken; a taken action whose queued accept has not run yet is no
    // longer counted.
    return actions.size();
}

bool ModalAnswerer::finished() const
{
    // True once every action has been taken, not once every answer has taken effect.
    return actions.isEmpty();
}

void ModalAnswerer::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    // A closed dialog may still be the active modal widget for a moment.
    if (!modal || !modal->isVisible())
        return;
    // Either nothing is left to answer or this widget already had its answer. A new such widget
    // starts the clock; the same one seen again after more than 3000 ms is reported and closed.
    // Example: a box comes up with an empty queue at t=0, the first poll starts the clock, and the
    // poll at about t=3010 closes it.
    if (actions.isEmpty() || modal == lastHandled) {
        if (modal != unanswered) {
            unanswered = modal;
            unansweredFor.start();
        } else if (unansweredFor.elapsed() > 3000) {
            QMessageBox* box = qobject_cast<QMessageBox*>(modal);
            unexpected.append(QStringLiteral("%1 \"%2\"")
                                  .arg(QString::fromLatin1(modal->metaObject()->className()),
                                       box ? box->text() : modal->windowTitle()));
            // Both are cleared so that a widget coming up afterwards, even the same one shown
            // again, is judged afresh.
            unanswered = nullptr;
            lastHandled = nullptr;
            if (QDialog* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        }
        return;
    }
    // This widget gets an answer, so any timing of an unanswered one is dropped.
    unanswered = nullptr;
    // The action may destroy the widget; the QPointer goes null then, which the check after the
    // action relies on.
    QPointer<QWidget> guard(modal);
    // Set before the action runs, so that if the action enters a nested loop and poll runs again,
    // this widget is not given the next action.
    lastHandled = modal;
    if (QMessageBox* box = qobject_cast<QMessageBox*>(modal)) {
        // One entry per box: the text, plus "\n--\n" and the informative text only when that is
        // non-empty.
        texts.append(box->text() + (box->informativeText().isEmpty()
                                        ? QString()
                                        : QStringLiteral("\n--\n") + box->informativeText()));
        titles.append(box->windowTitle());
        icons.append(box->icon());
        textFormats.append(box->textFormat());
        buttons.append(box->standardButtons());
        // NoButton is recorded when the box has no default button.
        defaultButtons.append(box->defaultButton() ? box->standardButton(box->defaultButton())
                                                   : QMessageBox::NoButton);
    } else if (QFileDialog* dialog = qobject_cast<QFileDialog*>(modal)) {
        // The name field is looked up by object name; when it is absent, the proposed name is
        // recorded as an empty string.
        const QLineEdit* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        fileDialogs.append(FileDialogSeen{ dialog->windowTitle(), dialog->nameFilters(),
                                           dialog->defaultSuffix(), dialog->acceptMode(),
                                           dialog->fileMode(),
                                           dialog->testOption(QFileDialog::ShowDirsOnly),
                                           dialog->directory().absolutePath(),
                                           name ? name->text() : QString() });
    }
    // The action is removed before it is called, so that a poll re-entered from inside it takes
    // the next action and not this one again.
    const Action action = actions.takeFirst();
    action(modal);
    // A widget that survives its answer (a dialog reused later) may be
    // answered again; forget it once it is gone or hidden.
    if (!guard || !guard->isVisible())
        lastHandled = nullptr;
}
