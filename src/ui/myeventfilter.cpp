#include "myeventfilter.h"

#include "mainwindow.h"

#include <QEvent>

MyEventFilter::MyEventFilter(MainWindow* mainWindow)
    : QObject(mainWindow)
    , mainWindow(mainWindow)
{
}

MyEventFilter::~MyEventFilter() = default;

bool MyEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    // TODO(help pane): show the watched widget's help text in the explanation
    // pane and refresh the title on focus-out.
    return QObject::eventFilter(watched, event);
}
