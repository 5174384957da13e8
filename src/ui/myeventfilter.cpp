#include "myeventfilter.h"

#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QEvent>
#include <QTextEdit>
#include <QWidget>

MyEventFilter::MyEventFilter(MainWindow* mainWindow)
    : QObject(mainWindow)
    , mainWindow(mainWindow)
{
}

MyEventFilter::~MyEventFilter() = default;

bool MyEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ToolTip: {
        // A widget without help text leaves the event to its parent, so the
        // nearest watched ancestor that has one answers instead.
        QWidget* widget = qobject_cast<QWidget*>(watched);
        const QString help = widget ? widget->toolTip() : QString();
        if (help.isEmpty())
            return false;
        mainWindow->ui->textExplanation->setText(help);
        return true;
    }
    case QEvent::FocusOut:
        mainWindow->updateWindowTitle(mainWindow->sessionFileName);
        return false;
    default:
        return false;
    }
}
