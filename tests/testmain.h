#ifndef TESTMAIN_H
#define TESTMAIN_H

#include "standinguard.h"

#include <QApplication>
#include <QtTest>

// QTEST_MAIN and QTEST_GUILESS_MAIN that run no test, and so start no tool,
// unless the tool beside the program is this build's stand-in: a test program
// run by itself has no CTest fixture in front of it.
#define KESTREL_TEST_MAIN_WITH(Application, TestObject) \
    int main(int argc, char* argv[]) \
    { \
        Application app(argc, argv); \
        app.setAttribute(Qt::AA_Use96Dpi, true); \
        if (!toolIsTheStandIn()) \
            return 1; \
        TestObject test; \
        QTEST_SET_MAIN_SOURCE_PATH \
        return QTest::qExec(&test, argc, argv); \
    }

#define KESTREL_TEST_MAIN(TestObject) KESTREL_TEST_MAIN_WITH(QApplication, TestObject)
#define KESTREL_TEST_GUILESS_MAIN(TestObject) KESTREL_TEST_MAIN_WITH(QCoreApplication, TestObject)

#endif // TESTMAIN_H
