// Test helper: loads a session file into a window's form and saves the form
// to another file, so that a test can save as another user, under a file
// size limit or on a disk whose syncs fail (filefaults.cpp). Prints
// lastError and exits with 1 when the save fails; prints what a save that
// succeeded warns of.
// Usage: savesession SOURCE TARGET
#include "mainwindow.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: savesession SOURCE TARGET\n");
        return 2;
    }
    MainWindow window;
    SessionManager& manager = window.sessionManager;
    if (manager.loadSessionFile(QString::fromLocal8Bit(argv[1]), false) != 0) {
        std::fprintf(stderr, "savesession: %s\n", qPrintable(manager.lastError));
        return 2;
    }
    if (manager.writeSessionFile(QString::fromLocal8Bit(argv[2])) != 0) {
        std::fputs(manager.lastError.toLocal8Bit().constData(), stdout);
        return 1;
    }
    std::fputs(manager.saveWarning.toLocal8Bit().constData(), stdout);
    return 0;
}
