/*
 * Tests ProcessManager's memory check at three levels: turning `free -mt` output into megabytes of
 * available memory, the rule that sets two and a half times the package size per drive against
 * that figure, and hasMemoryForParallelRuns, which takes the package and the ticked drive rows
 * from a MainWindow and runs `free` through `script`. A fake `script` in a scratch folder answers
 * with canned output and records its arguments, and a debug-message capture checks whether the
 * fallback warning appeared. initTestCase puts a sparse 300 MB package, an 800 MB package and a
 * folder named like a package into one temporary directory that every row shares. The last test
 * runs the machine's real `script` and `free` under several environments.
 */
#include "jobtesting.h"
#include "kestreltypes.h"
#include "mainwindow.h"
#include "processmanager.h"
#include "testmain.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Whether the ticked drives may run together: the free memory as `free`
// reports it against two and a half times the package per drive.
class TestMemoryCheck : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls initTestCase once before any test, then runs each slot below once per row that
    // its _data partner adds.
    void initTestCase();
    void availableMemoryFromFree_data();
    void availableMemoryFromFree();
    void memoryAllowsParallelRuns_data();
    void memoryAllowsParallelRuns();
    void hasMemoryForParallelRuns_data();
    void hasMemoryForParallelRuns();
    void realFreeOnThisMachine_data();
    void realFreeOnThisMachine();

private:
    // Holds the package files for the whole run; every data row refers to it through the {dir}
    // token.
    QTemporaryDir dir;
};

namespace {
// Bytes per megabyte; packages are sized in these units so that the integer megabyte count is
// exact.
const qint64 MB = 1048576;
// The only debug line hasMemoryForParallelRuns may print: it appears when the parser yields 0, and
// 1024 MB is then used in place of a measurement.
const char* const FallbackWarning = "WARNING: Cannot determine available memory. Assuming 1GB.";

// Output of `free -mt` as `script` passes it on, with the terminal's line ends.
const QByteArray OldFree = "             total       used       free     shared    buffers     cached\r\n"
                           "Mem:          7976       7230        745          0        163       4587\r\n"
                           "-/+ buffers/cache:       2479       5496\r\n"
                           "Swap:         2047          0       2047\r\n"
                           "Total:       10023       7230       2793\r\n";
// The newer layout, with an available column on the Mem line and no buffers/cache line.
const QByteArray CurrentFree = "               total        used        free      shared  buff/cache   available\r\n"
                               "Mem:           24103         942       22702          12         717       23161\r\n"
                               "Swap:              0           0           0\r\n"
                               "Total:         24103         942       22702\r\n";

// Builds the old layout with plain line ends and the two figures the parser adds substituted: the
// free column of the buffers/cache line and of the Total line.
QByteArray oldFreeWith(qint64 buffersCacheFree, qint64 totalFree)
{
    return QStringLiteral("             total       used       free     shared    buffers     cached\n"
                          "Mem:          7976       7230        745          0        163       4587\n"
                          "-/+ buffers/cache:       2479       %1\n"
                          "Swap:         2047          0       2047\n"
                          "Total:       10023       7230       %2\n")
        .arg(buffersCacheFree)
        .arg(totalFree)
        .toLatin1();
}

// Builds the current layout with the Mem line's available column and the Total line's free column
// substituted.
QByteArray currentFreeWith(qint64 memAvailable, qint64 totalFree)
{
    return QStringLiteral("               total        used        free      shared  buff/cache   available\n"
                          "Mem:           24103         942       22702          12         717       %1\n"
                          "Swap:              0           0           0\n"
                          "Total:         24103         942       %2\n")
        .arg(memAvailable)
        .arg(totalFree)
        .toLatin1();
}

// Global because a QtMessageHandler is a plain function pointer and cannot carry its own state.
QStringList capturedDebug;

void captureMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Messages of every other type are dropped, not passed on, while a capture is installed.
    if (type == QtDebugMsg)
        capturedDebug.append(message);
}

// Collects the debug output while it lives.
struct DebugCapture {
    // Clearing here means each capture starts empty, so rows cannot see output from earlier rows.
    DebugCapture() : previous(qInstallMessageHandler(captureMessages)) { capturedDebug.clear(); }
    // Restores whatever handler was in place, so output after the scope is printed normally again.
    ~DebugCapture() { qInstallMessageHandler(previous); }
    QtMessageHandler previous;
};

void makeFile(const QString& path, qint64 size)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    // Sparse: the size is all that is read.
    QVERIFY(file.resize(size));
}
}

void TestMemoryCheck::initTestCase()
{
    // Every file path below depends on the temporary directory having been created.
    QVERIFY(dir.isValid());
    makeFile(dir.filePath("300MB.mfp"), 300 * MB);
    makeFile(dir.filePath("800MB.mfp"), 800 * MB);
    // A directory with a package's suffix, so the size check has to reject something that is not a
    // file.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("folder.mfp")));
}

void TestMemoryCheck::availableMemoryFromFree_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<qint64>("available");

    // 2793 free on the Total line plus 5496 free on the buffers/cache line.
    QTest::newRow("old five-line layout") << OldFree << qint64(2793 + 5496);
    QTest::newRow("old five-line layout, plain line ends") << QByteArray(OldFree).replace("\r", "")
                                                           << qint64(2793 + 5496);
    // 23161 available on the Mem line plus 22702 free on the Total line.
    QTest::newRow("current four-line layout") << CurrentFree << qint64(23161 + 22702);
    QTest::newRow("current four-line layout, plain line ends") << QByteArray(CurrentFree).replace("\r", "")
                                                               << qint64(23161 + 22702);
    // The explicit length of 12 keeps the leading NUL, which a char-pointer constructor would stop
    // at.
    QTest::newRow("text after a NUL byte is ignored") << CurrentFree + QByteArray("\0more\nlines\n", 12)
                                                      << qint64(23161 + 22702);
    // Only the Total line contains 2793, so just the buffers/cache figure remains.
    QTest::newRow("a piece that is no number counts 0")
        << QByteArray(OldFree).replace("2793", "lots") << qint64(5496);
    // Each figure fits in 32 bits but their sum of 4000000000 does not, so the sum must be done in
    // 64 bits.
    QTest::newRow("old layout, figures that sum past the 32-bit range")
        << oldFreeWith(2000000000, 2000000000) << qint64(4000000000);
    QTest::newRow("current layout, a figure past the 32-bit range")
        << currentFreeWith(3000000000, 5) << qint64(3000000005);
    // A single extra piece rejects the whole layout rather than one figure.
    QTest::newRow("third line of five pieces")
        << QByteArray(OldFree).replace("2479       5496", "2479       5496   7") << qint64(0);
    QTest::newRow("total line of three pieces")
        << QByteArray(OldFree).replace("10023       7230       2793", "10023       2793") << qint64(0);
    // Only the header loses its word; the Mem line keeps all its figures, yet the result is still
    // 0.
    QTest::newRow("four lines without the available column")
        << QByteArray(CurrentFree).replace("   available", "") << qint64(0);
    QTest::newRow("four lines without a total line")
        << QByteArray(CurrentFree).replace("Total:", "Low:  ") << qint64(0);
    QTest::newRow("four lines with a short Mem line")
        << QByteArray(CurrentFree).replace("         717       23161", "") << qint64(0);
    QTest::newRow("six lines") << CurrentFree + QByteArray("Low:   1   2   3\r\n") + QByteArray("High:   1   2   3\r\n")
                               << qint64(0);
    // A true 0 cannot be told apart from a failed parse, which is why callers treat 0 as
    // "unknown".
    QTest::newRow("both numbers 0") << oldFreeWith(0, 0) << qint64(0);
    QTest::newRow("error text") << QByteArray("script: failed to create pseudo-terminal: Permission denied\r\n")
                                << qint64(0);
    QTest::newRow("empty") << QByteArray() << qint64(0);
}

void TestMemoryCheck::availableMemoryFromFree()
{
    QFETCH(QByteArray, output);
    QFETCH(qint64, available);
    QCOMPARE(ProcessManager::availableMemoryFromFree(output), available);
}

void TestMemoryCheck::memoryAllowsParallelRuns_data()
{
    QTest::addColumn<qint64>("packageBytes");
    QTest::addColumn<int>("drives");
    QTest::addColumn<qint64>("available");
    QTest::addColumn<bool>("allowed");

    // 300 MB × 8 × 2.5 = 6000 needed, below 7407; with 10 drives 7500 is needed, above it.
    QTest::newRow("300 MB, 8 drives, 7407 free") << 300 * MB << 8 << qint64(7407) << true;
    QTest::newRow("300 MB, 10 drives, 7407 free") << 300 * MB << 10 << qint64(7407) << false;
    // Equal is refused: needed must be strictly below available.
    QTest::newRow("needed equals available") << 300 * MB << 8 << qint64(6000) << false;
    QTest::newRow("1048575 bytes count 0 MB") << MB - 1 << 32 << qint64(1) << true;
    // 1 MB × 1 × 2.5 = 2.5, counted as 2, which does not beat 2 available but does beat 3.
    QTest::newRow("1048576 bytes count 1 MB") << MB << 1 << qint64(2) << false;
    QTest::newRow("the half megabyte is dropped") << MB << 1 << qint64(3) << true;
    QTest::newRow("no drive") << 300 * MB << 0 << qint64(1) << true;
    // The fallback's 1024 MB covers 300 × 1 × 2.5 = 750 but not 300 × 2 × 2.5 = 1500.
    QTest::newRow("fallback, 300 MB, 2 drives") << 300 * MB << 2 << qint64(1024) << false;
    QTest::newRow("fallback, 300 MB, 1 drive") << 300 * MB << 1 << qint64(1024) << true;
    // 20480 × 32 × 2.5 = 1638400 needed, which overflows 32-bit arithmetic if done there.
    QTest::newRow("32 drives of a 20 GB package") << 20480 * MB << 32 << qint64(2000000) << true;
    // Cut to 32 bits, 2^32 + 100 would be 100.
    QTest::newRow("available past the 32-bit range") << 300 * MB << 1 << (qint64(1) << 32) + 100 << true;
}

void TestMemoryCheck::memoryAllowsParallelRuns()
{
    QFETCH(qint64, packageBytes);
    QFETCH(int, drives);
    QFETCH(qint64, available);
    QFETCH(bool, allowed);
    QCOMPARE(ProcessManager::memoryAllowsParallelRuns(packageBytes, drives, available), allowed);
}

void TestMemoryCheck::hasMemoryForParallelRuns_data()
{
    QTest::addColumn<int>("function");
    QTest::addColumn<QString>("packageField");
    QTest::addColumn<QString>("package");
    QTest::addColumn<int>("drives");
    QTest::addColumn<QByteArray>("freeOutput");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<bool>("freeRuns");

    // Parses to 0, so rows using it reach the fallback if `free` is consulted at all.
    const QByteArray garbage = "free: not found\n";
    const struct {
        const char* name;
        int function;
    } withoutPackage[] = {
        { "LOGS", FunctionLogs },
        { "FW_UPDATE", FunctionFWUpdate },
        { "MST", FunctionMST },
        { "SECURE_ERASE", FunctionSecureErase },
        { "CLEAR_SMART", FunctionClearSmart },
        { "DISPLAY_CDU", FunctionDisplayCdu },
        { "READ_FLASH_ID", FunctionReadFlashID },
        { "TCG_OPAL", FunctionTCGProvision },
        { "PSID PIN/Random Data", FunctionSetPSIDPin },
    };
    for (const auto& entry : withoutPackage) {
        // The PROCESS_SSD page holds a package that would not fit; it is not read.
        QTest::newRow(entry.name) << entry.function << "ProcessSSD_lineEditMFPPackage" << "{dir}/800MB.mfp" << 32
                                  << garbage << true << false;
    }

    // 5000 + 2407 = 7407 available against 6000 needed; the next row's 10 drives need 7500.
    QTest::newRow("PROCESS_SSD, 8 drives, old free")
        << int(FunctionProcessSSD) << "ProcessSSD_lineEditMFPPackage" << "{dir}/300MB.mfp" << 8
        << oldFreeWith(5000, 2407) << true << true;
    QTest::newRow("PROCESS_SSD, 10 drives, old free")
        << int(FunctionProcessSSD) << "ProcessSSD_lineEditMFPPackage" << "{dir}/300MB.mfp" << 10
        << oldFreeWith(5000, 2407) << false << true;
    QTest::newRow("PRODUCTIZE_SSD, 8 drives, current free")
        << int(FunctionProductizeSSD) << "ProductizeSSD_lineEditMFPPackage" << "{dir}/300MB.mfp" << 8
        << currentFreeWith(5000, 2407) << true << true;
    QTest::newRow("DOWNLOAD_MFB, 10 drives, current free")
        << int(FunctionDownloadMFB) << "DownloadMFB_lineEditMFPPackage" << "{dir}/300MB.mfp" << 10
        << currentFreeWith(5000, 2407) << false << true;
    // Cut to 32 bits, the sum would be negative.
    QTest::newRow("PROCESS_SSD, 32 drives, figures that sum past the 32-bit range")
        << int(FunctionProcessSSD) << "ProcessSSD_lineEditMFPPackage" << "{dir}/300MB.mfp" << 32
        << oldFreeWith(2000000000, 2000000000) << true << true;
    // 750 MB needed fits the assumed 1024 MB, while two drives' 1500 MB does not.
    QTest::newRow("FLASH_TEST, 1 drive, fallback")
        << int(FunctionFlashTest) << "FlashTest_lineEditMFPPackage" << "{dir}/300MB.mfp" << 1 << garbage << true
        << true;
    QTest::newRow("FLASH_TEST, 2 drives, fallback")
        << int(FunctionFlashTest) << "FlashTest_lineEditMFPPackage" << "{dir}/300MB.mfp" << 2 << garbage << false
        << true;
    // A package that cannot be measured gives no figure to check, so the run is allowed and `free`
    // is never started.
    QTest::newRow("missing package")
        << int(FunctionProcessSSD) << "ProcessSSD_lineEditMFPPackage" << "{dir}/gone.mfp" << 32 << garbage << true
        << false;
    QTest::newRow("folder as package")
        << int(FunctionDownloadMFB) << "DownloadMFB_lineEditMFPPackage" << "{dir}/folder.mfp" << 32 << garbage
        << true << false;
    QTest::newRow("empty package field")
        << int(FunctionFlashTest) << "FlashTest_lineEditMFPPackage" << "" << 32 << garbage << true << false;
}

void TestMemoryCheck::hasMemoryForParallelRuns()
{
    QFETCH(int, function);
    QFETCH(QString, packageField);
    QFETCH(QString, package);
    QFETCH(int, drives);
    QFETCH(QByteArray, freeOutput);
    QFETCH(bool, allowed);
    QFETCH(bool, freeRuns);

    // A `script` of our own that notes how it was called and answers as free would.
    FakeDriveTools fakes;
    QVERIFY(fakes.isValid());
    // Each argument goes on its own line of script.calls, so an argument that contains spaces
    // stays recognisable.
    fakes.addScript(QStringLiteral("script"),
                    "#!/bin/sh\n"
                    "d=$(dirname \"$0\")\n"
                    "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$d/script.calls\"; done\n"
                    "cat \"$d/free.out\"\n");
    // The fake cats free.out from its own folder, so the canned answer has to be there before the
    // window asks.
    QFile out(fakes.filePath(QStringLiteral("free.out")));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(freeOutput);
    out.close();

    MainWindow window;
    chooseFunction(window, function);
    // The field is looked up by object name so one test body serves every function's page; {dir}
    // becomes the temporary directory.
    window.findChild<QLineEdit*>(packageField)->setText(expandTokens(package, { { "dir", dir.path() } }));
    // Ticks the first `drives` rows; that count is what the check multiplies the package size by.
    for (int row = 0; row < drives; ++row)
        window.rowCheckBox(row)->setChecked(true);

    bool result;
    {
        // Scoped so the handler is restored before any QCOMPARE message could be swallowed.
        DebugCapture capture;
        result = ProcessManager::hasMemoryForParallelRuns(&window);
    }
    QCOMPARE(result, allowed);

    // The fake creates this file only when it runs, so its absence proves `free` was never
    // consulted.
    QFile calls(fakes.filePath(QStringLiteral("script.calls")));
    if (!freeRuns) {
        QVERIFY(!calls.exists());
        QVERIFY(capturedDebug.isEmpty());
        return;
    }
    QVERIFY(calls.open(QIODevice::ReadOnly));
    // SkipEmptyParts drops the empty piece after the last newline; "free -mt" must arrive as one
    // argument.
    QCOMPARE(QString::fromLocal8Bit(calls.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             (QStringList{ "-q", "-c", "free -mt", "/dev/null" }));
    // The parser's own result decides whether the fallback warning is expected, keeping this check
    // in step with the parsing rows.
    const bool fellBack = ProcessManager::availableMemoryFromFree(freeOutput) == 0;
    QCOMPARE(capturedDebug, fellBack ? QStringList{ FallbackWarning } : QStringList());
}

void TestMemoryCheck::realFreeOnThisMachine_data()
{
    QTest::addColumn<QStringList>("environment");

    QTest::newRow("as the tests run") << QStringList();
    // The machine's `free` has to yield a figure under a German locale as well.
    QTest::newRow("German") << QStringList{ "LANGUAGE=de", "LANG=de_DE.UTF-8" };
    // `script` still has to run the command when SHELL names an account that cannot log in.
    QTest::newRow("nologin as login shell") << QStringList{ "SHELL=/usr/sbin/nologin" };
    QTest::newRow("a locale the machine lacks, bash as shell")
        << QStringList{ "LC_ALL=ar_EG.UTF-8", "SHELL=/bin/bash" };
}

// The real `script` and `free` of this workstation give a value, so a
// package that the fallback would refuse may run; in the operator's
// language and without a login shell too.
void TestMemoryCheck::realFreeOnThisMachine()
{
    QFETCH(QStringList, environment);

    QFile meminfo(QStringLiteral("/proc/meminfo"));
    QVERIFY(meminfo.open(QIODevice::ReadOnly));
    qint64 availableKb = 0;
    // MemAvailable is in kB; 13 is the length of "MemAvailable:", and the first piece after
    // trimming is the number.
    for (const QByteArray& line : meminfo.readAll().split('\n')) {
        if (line.startsWith("MemAvailable:"))
            availableKb = line.mid(13).trimmed().split(' ').value(0).toLongLong();
    }
    // Below 2200 MB the 800 MB package could not be allowed even with a correct reading.
    if (availableKb / 1024 < 2200)
        QSKIP("less than 2.2 GB of memory available");

    QProcess command;
    // The same arguments that hasMemoryForParallelRuns is checked to pass at its own call.
    command.start(QStringLiteral("script"), { "-q", "-c", "free -mt", "/dev/null" });
    QVERIFY(command.waitForFinished(30000));
    const QByteArray output = command.readAllStandardOutput();
    const qint64 available = ProcessManager::availableMemoryFromFree(output);
    // A loose lower bound of half the kernel's figure; on failure the raw output is printed for
    // inspection.
    QVERIFY2(available >= availableKb / 1024 / 2, output.constData());

    // 800 MB for one drive needs 2000 MB: more than the fallback's 1 GB.
    MainWindow window;
    chooseFunction(window, FunctionProcessSSD);
    // 800 MB × 1 × 2.5 = 2000 MB, which the 1024 MB fallback would refuse.
    window.ui->ProcessSSD_lineEditMFPPackage->setText(dir.filePath(QStringLiteral("800MB.mfp")));
    window.rowCheckBox(0)->setChecked(true);
    bool result;
    {
        // The environment change and the capture are both limited to this block, around the one
        // call under test.
        ScopedEnvironment operatorAccount(environment);
        DebugCapture capture;
        result = ProcessManager::hasMemoryForParallelRuns(&window);
    }
    // Any debug line here would be the fallback warning, meaning the real output was not parsed.
    QVERIFY(capturedDebug.isEmpty());
    QVERIFY(result);
}

KESTREL_TEST_MAIN(TestMemoryCheck)
#include "tst_memorycheck.moc"
