// Test helper: loads a session file into a window's form and saves the form
// to another file, so that a test can save as another user, under a file
// size limit or on a disk whose syncs fail. Prints lastError and exits with
// 1 when the save fails.
// Usage: savesession SOURCE TARGET
#include "mainwindow.h"

#include <QApplication>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

// With KESTREL_TEST_FAILING_SYNC set, every sync fails as on a disk that
// cannot keep what was written.
namespace {
int syncOrFail(const char* name, int descriptor)
{
    if (std::getenv("KESTREL_TEST_FAILING_SYNC")) {
        errno = EIO;
        return -1;
    }
    auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, name));
    return real(descriptor);
}
}

extern "C" int fsync(int descriptor)
{
    return syncOrFail("fsync", descriptor);
}

extern "C" int fdatasync(int descriptor)
{
    return syncOrFail("fdatasync", descriptor);
}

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
    return 0;
}
