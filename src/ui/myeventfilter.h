#ifndef MYEVENTFILTER_H
#define MYEVENTFILTER_H

#include <QObject>

class MainWindow;

// Turns help events of the watched widgets into text of the explanation
// pane and refreshes the window title when a watched widget loses focus.
class MyEventFilter : public QObject
{
    Q_OBJECT

public:
    explicit MyEventFilter(MainWindow* mainWindow);
    ~MyEventFilter() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    MainWindow* mainWindow;
};

#endif // MYEVENTFILTER_H
