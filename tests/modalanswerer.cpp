#include "modalanswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QPointer>

ModalAnswerer::ModalAnswerer()
    : lastHandled(nullptr)
{
    timer.setInterval(10);
    connect(&timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    timer.start();
}

ModalAnswerer::~ModalAnswerer() = default;

void ModalAnswerer::then(const Action& action)
{
    actions.append(action);
}

void ModalAnswerer::thenClick(QMessageBox::StandardButton button)
{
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

int ModalAnswerer::pending() const
{
    return actions.size();
}

bool ModalAnswerer::finished() const
{
    return actions.isEmpty();
}

void ModalAnswerer::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == lastHandled || actions.isEmpty())
        return;
    // A closed dialog may still be the active modal widget for a moment.
    if (!modal->isVisible())
        return;
    QPointer<QWidget> guard(modal);
    lastHandled = modal;
    if (QMessageBox* box = qobject_cast<QMessageBox*>(modal)) {
        texts.append(box->text() + (box->informativeText().isEmpty()
                                        ? QString()
                                        : QStringLiteral("\n--\n") + box->informativeText()));
        titles.append(box->windowTitle());
        icons.append(box->icon());
    }
    const Action action = actions.takeFirst();
    action(modal);
    // A widget that survives its answer (a dialog reused later) may be
    // answered again; forget it once it is gone or hidden.
    if (!guard || !guard->isVisible())
        lastHandled = nullptr;
}
