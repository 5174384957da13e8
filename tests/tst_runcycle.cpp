#include "mainwindow.h"
#include "testmain.h"
#include "ui_mainwindow.h"

#include "jobtesting.h"
#include "kestreltypes.h"
#include "modalanswerer.h"
#include "processmanager.h"
#include "progresslabel.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <thread>

#include <signal.h>

// The Start/Terminate cycle with the real window, real jobs and the stand-in
// tool: selection checks, both run modes, termination and the row results.
class TestRunCycle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void driveSelection_data();
    void driveSelection();
    void oneDriveByAnyName_data();
    void oneDriveByAnyName();
    void reuseQuestion_data();
    void reuseQuestion();
    void terminatedJobsAreNotReused();
    void argumentErrorChangesNothing();
    void selectionIsCheckedBeforeArguments();
    void jobsThatAllEndInsideTheStartPass();
    void buttonByHand_data();
    void buttonByHand();
    void pressesDuringSlowStart();
    void pressHeldAcrossTheRunsEnd_data();
    void pressHeldAcrossTheRunsEnd();
    void pressesRightAfterTheRunsOwnEnd();
    void slowMultiClick_data();
    void slowMultiClick();
    void keyRepeatsAsReleaseAndPress_data();
    void keyRepeatsAsReleaseAndPress();
    void allAtOnce();
    void oneAfterAnother();
    void oneAfterAnotherCrashStartsTheNextRowOnce();
    void waitingRowIsCheckedAtItsTurn_data();
    void waitingRowIsCheckedAtItsTurn();
    void terminateOneAfterAnother();
    void terminateAllAtOnce();
    void terminateBetweenLogsPhases();
    void allAtOnceCrashesStartNothing();
    void processErrors_data();
    void processErrors();
    void elapsedLabel();
    void statusMessages_data();
    void statusMessages();
    void formatElapsed_data();
    void formatElapsed();
    void logsEndToEnd_data();
    void logsEndToEnd();
    void standInRefusesWithoutItsVariable_data();
    void standInRefusesWithoutItsVariable();

private:
    void setRow(MainWindow& window, int row, const QString& portId, bool ticked,
                const QString& serialNo = QString(), const QString& wwn = QString());
    void fillClearSmart(MainWindow& window);
    void fillProcessSsd(MainWindow& window);
    bool waitIdle(MainWindow& window);
    bool showTwoDrivesToTheHand(MainWindow& window, const char* runMilliseconds);
    bool runPastTheChange(MainWindow& window);
    void reapJobs(MainWindow& window);
    static QString rowText(MainWindow& window, int row);
    static int rowState(MainWindow& window, int row);

    FakeDriveTools driveTools;
    QTemporaryDir* dir = nullptr;
};

namespace {
// TL_STANDIN_START_MS is not among them: the suite may be run with a slow tool.
const char* const StandInVariables[] = {
    "TL_STANDIN_EXIT_CODE", "TL_STANDIN_CRASH", "TL_STANDIN_NO_LOG", "TL_STANDIN_STEP_MS",
    "TL_STANDIN_RUN_MS", "TL_STANDIN_LINES", "TL_STANDIN_ONLY_PORTS", "TL_STANDIN_ARGS_FILE",
};

QString portFor(int row)
{
    return QStringLiteral("%1:0:0:0").arg(row);
}

// The double-click interval for as long as the returned guard lives.
auto doubleClickIntervalOf(int interval)
{
    QStyleHints* hints = QGuiApplication::styleHints();
    const int usualInterval = hints->mouseDoubleClickInterval();
    hints->setMouseDoubleClickInterval(interval);
    return qScopeGuard([hints, usualInterval]() { hints->setMouseDoubleClickInterval(usualInterval); });
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A hand on the Start button as the window system reports it: every event
// carries its time, and the times run with the clock as an X server's do.
class Hand
{
public:
    explicit Hand(MainWindow& window)
        : handle(window.windowHandle())
        , centre(window.ui->pushButtonStart->mapTo(&window, window.ui->pushButtonStart->rect().center()))
        // Past every time QTest has given an event, so that none of them
        // makes a double click with the hand's.
        , start(QTest::lastMouseTimestamp + 100000)
    {
        clock.start();
    }

    ulong now() const { return start + ulong(clock.elapsed()); }

    // Goes to the window's focus widget.
    void key(QEvent::Type type, ulong time, int key = Qt::Key_Space) const
    {
        QKeyEvent event(type, key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : QString());
        event.setTimestamp(time);
        QCoreApplication::sendEvent(handle, &event);
    }

    // A press and its release 50 ms later, of the left button at the Start
    // button's centre or of Space.
    void click(bool withKey) const
    {
        const ulong pressTime = now();
        withKey ? key(QEvent::KeyPress, pressTime) : mouse(QEvent::MouseButtonPress, pressTime);
        QTest::qWait(50);
        withKey ? key(QEvent::KeyRelease, now()) : mouse(QEvent::MouseButtonRelease, now());
    }

    // The left button at the Start button's centre.
    void mouse(QEvent::Type type, ulong time) const
    {
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        qt_handleMouseEvent(handle, centre, handle->mapToGlobal(centre), held, Qt::LeftButton, type,
                            Qt::NoModifier, int(time));
    }

private:
    QWindow* handle;
    QPointF centre;
    ulong start;
    QElapsedTimer clock;
};
}

void TestRunCycle::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("Kestrel Dashboard"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.7.0"));
    // No drives here: a silent lsscsi keeps every serial lookup short and
    // independent of the machine's own SCSI devices.
    QVERIFY(driveTools.isValid());
}

void TestRunCycle::init()
{
    for (const char* name : StandInVariables)
        qunsetenv(name);
    qputenv("TL_STANDIN_STEP_MS", "5");
    dir = new QTemporaryDir;
    QVERIFY(dir->isValid());
    QTest::failOnWarning(QRegularExpression(QStringLiteral("QProcess: Destroyed while process")));
}

void TestRunCycle::cleanup()
{
    delete dir;
    dir = nullptr;
}

void TestRunCycle::setRow(MainWindow& window, int row, const QString& portId, bool ticked,
                          const QString& serialNo, const QString& wwn)
{
    window.ui->tableWidget->item(row, ColumnPortId)->setText(portId);
    window.ui->tableWidget->item(row, ColumnSerialNo)->setText(serialNo);
    window.ui->tableWidget->item(row, ColumnWwn)->setText(wwn);
    window.rowCheckBox(row)->setChecked(ticked);
}

void TestRunCycle::fillClearSmart(MainWindow& window)
{
    chooseFunction(window, FunctionClearSmart);
    window.ui->ClearSmart_lineEditLogFolder->setText(dir->path());
}

void TestRunCycle::fillProcessSsd(MainWindow& window)
{
    chooseFunction(window, FunctionProcessSSD);
    const QString package = dir->filePath(QStringLiteral("small.mfp"));
    const QString config = dir->filePath(QStringLiteral("drive.driveconfig"));
    QVERIFY(writeFile(package, "package"));
    QVERIFY(writeFile(config, "config"));
    window.ui->ProcessSSD_lineEditMFPPackage->setText(package);
    window.ui->ProcessSSD_lineEditDriveConfig->setText(config);
    window.ui->ProcessSSD_lineEditLogFolder->setText(dir->path());
}

bool TestRunCycle::waitIdle(MainWindow& window)
{
    QDeadlineTimer deadline(60000);
    while (window.ui->pushButtonStart->text() != QLatin1String("Start") && !deadline.hasExpired())
        QTest::qWait(10);
    return window.ui->pushButtonStart->text() == QLatin1String("Start");
}

// Two ticked CLEAR_SMART drives whose tools run for the given time, in a
// window that takes the mouse and the keys.
bool TestRunCycle::showTwoDrivesToTheHand(MainWindow& window, const char* runMilliseconds)
{
    fillClearSmart(window);
    for (int row : { 0, 1 })
        setRow(window, row, portFor(row), true);
    qputenv("TL_STANDIN_RUN_MS", runMilliseconds);
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

// Starts the shown drives and waits until their tools run and a double
// click's time has passed, when a press on Terminate is an ordinary one.
bool TestRunCycle::runPastTheChange(MainWindow& window)
{
    window.ui->pushButtonStart->click();
    const bool running = QTest::qWaitFor(
        [&window]() {
            for (const ProcessManager* job : qAsConst(window.jobs)) {
                if (job->jobState != ProcessManager::JobRunning)
                    return false;
            }
            return true;
        },
        30000);
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
    return running;
}

void TestRunCycle::reapJobs(MainWindow& window)
{
    for (ProcessManager* job : qAsConst(window.jobs))
        QCOMPARE(job->state(), QProcess::NotRunning);
    qDeleteAll(window.jobs);
    window.jobs.clear();
}

QString TestRunCycle::rowText(MainWindow& window, int row)
{
    return qobject_cast<ProgressLabel*>(window.ui->tableWidget->cellWidget(row, ColumnCurrentTask))
        ->textLabel.text();
}

int TestRunCycle::rowState(MainWindow& window, int row)
{
    return qobject_cast<ProgressLabel*>(window.ui->tableWidget->cellWidget(row, ColumnCurrentTask))
        ->state;
}

// Each row: "row;Port ID;Serial No.;WWN;x" where a last field "x" ticks it.
typedef QStringList RowList;

void TestRunCycle::driveSelection_data()
{
    QTest::addColumn<int>("function");
    QTest::addColumn<RowList>("rows");
    QTest::addColumn<QString>("message");

    const QString twenty(20, QLatin1Char('S'));
    const QString sixteen(16, QLatin1Char('W'));

    QTest::newRow("nothing ticked") << int(FunctionClearSmart) << RowList{ "0;1:0:0:0;;;" }
                                    << "Please select at least one drive to process.";
    QTest::newRow("empty Port ID before a Serial No. problem")
        << int(FunctionProcessSSD) << RowList{ "0;1:0:0:0;;W1;x", "2;;S3;W3;x" }
        << "Please specify a Port ID for selected row 3";
    QTest::newRow("duplicate names the later row")
        << int(FunctionClearSmart) << RowList{ "1;1:0:0:0;;;x", "3;2:0:0:0;;;x", "4;1:0:0:0;;;x" }
        << "Duplicate Port ID 1:0:0:0 specified in row 5";
    QTest::newRow("unticked duplicate ignored")
        << int(FunctionClearSmart) << RowList{ "1;1:0:0:0;;;x", "4;1:0:0:0;;;" } << QString();
    QTest::newRow("letter case makes Port IDs differ")
        << int(FunctionClearSmart) << RowList{ "0;/dev/sda;;;x", "1;/dev/SDA;;;x" } << QString();
    QTest::newRow("blanks and tabs at the ends are no part of a Port ID")
        << int(FunctionClearSmart) << RowList{ "0;1:0:0:0;;;x", "2; 1:0:0:0\t;;;x" }
        << "Duplicate Port ID 1:0:0:0 specified in row 3";
    // Start refuses what the tool could not get as one argument, unchanged:
    // "1:0:0:0 2:0:0:0" would reach it as a port and an extra argument.
    QTest::newRow("two Port IDs in one cell")
        << int(FunctionClearSmart) << RowList{ "0;1:0:0:0;;;x", "2;1:0:0:0 2:0:0:0;;;x" }
        << "Please specify a Port ID without spaces or double quotes for selected row 3";
    QTest::newRow("tab inside a Port ID")
        << int(FunctionClearSmart) << RowList{ "4;1:0\t:0:0;;;x" }
        << "Please specify a Port ID without spaces or double quotes for selected row 5";
    QTest::newRow("double quote in a Port ID")
        << int(FunctionClearSmart) << RowList{ "0;/dev/sd\"b;;;x" }
        << "Please specify a Port ID without spaces or double quotes for selected row 1";
    QTest::newRow("Port ID problems before a Serial No. problem")
        << int(FunctionProcessSSD) << RowList{ "0;1:0:0:0;;W1;x", "5;1 :0:0:0;S;W;x" }
        << "Please specify a Port ID without spaces or double quotes for selected row 6";
    QTest::newRow("an address and a device node differ")
        << int(FunctionClearSmart) << RowList{ "0;2:0:0:0;;;x", "1;/dev/sdb;;;x" } << QString();
    QTest::newRow("doubled slashes name one drive")
        << int(FunctionClearSmart) << RowList{ "0;/dev/sdkestrel;;;x", "3;/dev//sdkestrel/;;;x" }
        << "Duplicate Port ID /dev//sdkestrel/ specified in row 4";
    QTest::newRow("dot and dot-dot name one drive")
        << int(FunctionClearSmart) << RowList{ "0; /dev/./sdkestrel;;;x", "1;/dev/x/../sdkestrel;;;x" }
        << "Duplicate Port ID /dev/x/../sdkestrel specified in row 2";
    QTest::newRow("Serial No. with a blank")
        << int(FunctionProcessSSD) << RowList{ "0;1:0:0:0;SN 01;W1;x" }
        << "Please specify a Serial No. without spaces or double quotes for row 1";
    QTest::newRow("Serial No. with a blank at its end")
        << int(FunctionProcessSSD) << RowList{ "0;1:0:0:0;SN01 ;W1;x" }
        << "Please specify a Serial No. without spaces or double quotes for row 1";
    QTest::newRow("Serial No. with a double quote")
        << int(FunctionProductizeSSD) << RowList{ "2;1:0:0:0;S\"N;W1;x" }
        << "Please specify a Serial No. without spaces or double quotes for row 3";
    QTest::newRow("WWN with a blank")
        << int(FunctionProcessSSD) << RowList{ "0;1:0:0:0;S1;5000 AB03;x" }
        << "Please specify a WWN without spaces or double quotes for row 1";
    QTest::newRow("WWN with a double quote")
        << int(FunctionProductizeSSD) << RowList{ "0;1:0:0:0;S1;50\"00;x" }
        << "Please specify a WWN without spaces or double quotes for row 1";
    QTest::newRow("Serial No. length before its blanks")
        << int(FunctionProcessSSD) << RowList{ "0;1:0:0:0;" + twenty + " ;W1;x" }
        << "Please specify a Serial No. i.e. at most 20 characters for row 1";
    QTest::newRow("Serial No. blanks before the WWN")
        << int(FunctionProcessSSD) << RowList{ "0;1:0:0:0;S 1;;x" }
        << "Please specify a Serial No. without spaces or double quotes for row 1";
    QTest::newRow("blanks in other functions' Serial No. pass")
        << int(FunctionClearSmart) << RowList{ "0;1:0:0:0;S 1;W 1;x" } << QString();
    QTest::newRow("blank Port ID is none")
        << int(FunctionClearSmart) << RowList{ "0;1:0:0:0;;;x", "1; ;;;x" }
        << "Please specify a Port ID for selected row 2";
    QTest::newRow("blanks and a tab are none")
        << int(FunctionClearSmart) << RowList{ "3; \t  ;;;x" } << "Please specify a Port ID for selected row 4";
    QTest::newRow("markup in a Port ID stays as typed")
        << int(FunctionClearSmart) << RowList{ "0;<b>P</b>;;;x", "1;<b>P</b>;;;x" }
        << "Duplicate Port ID <b>P</b> specified in row 2";
    QTest::newRow("placeholder in a Port ID stays literal")
        << int(FunctionClearSmart) << RowList{ "1;a%1b;;;x", "4;a%1b;;;x" }
        << "Duplicate Port ID a%1b specified in row 5";
    QTest::newRow("other functions ignore Serial No. and WWN")
        << int(FunctionLogs) << RowList{ "0;1:0:0:0;;;x" } << QString();
    QTest::newRow("20 and 16 characters pass")
        << int(FunctionProcessSSD) << RowList{ "0;1:0:0:0;" + twenty + ";" + sixteen + ";x" } << QString();
    QTest::newRow("21 characters")
        << int(FunctionProductizeSSD) << RowList{ "0;1:0:0:0;" + twenty + "S;" + sixteen + ";x" }
        << "Please specify a Serial No. i.e. at most 20 characters for row 1";
    QTest::newRow("empty Serial No.")
        << int(FunctionProcessSSD) << RowList{ "6;1:0:0:0;;W;x" }
        << "Please specify a Serial No. i.e. at most 20 characters for row 7";
    QTest::newRow("17 characters")
        << int(FunctionProcessSSD) << RowList{ "0;1:0:0:0;S;" + sixteen + "W;x" }
        << "Please specify a WWN i.e. at most 16 characters for row 1";
    QTest::newRow("empty WWN")
        << int(FunctionProcessSSD) << RowList{ "0;1:0:0:0;S;;x" }
        << "Please specify a WWN i.e. at most 16 characters for row 1";
    QTest::newRow("both bad: Serial No. first")
        << int(FunctionProcessSSD) << RowList{ "0;1:0:0:0;;;x" }
        << "Please specify a Serial No. i.e. at most 20 characters for row 1";
    QTest::newRow("rows checked in order")
        << int(FunctionProcessSSD) << RowList{ "0;1:0:0:0;S;;x", "1;2:0:0:0;;W;x" }
        << "Please specify a WWN i.e. at most 16 characters for row 1";
}

void TestRunCycle::driveSelection()
{
    QFETCH(int, function);
    QFETCH(RowList, rows);
    QFETCH(QString, message);

    MainWindow window;
    chooseFunction(window, function);
    for (const QString& entry : rows) {
        const QStringList f = entry.split(QLatin1Char(';'));
        setRow(window, f.at(0).toInt(), f.at(1), f.at(4) == QLatin1String("x"), f.at(2), f.at(3));
    }
    ModalAnswerer answerer;
    if (!message.isEmpty())
        answerer.thenClick(QMessageBox::Ok);
    QCOMPARE(window.validateDriveSelection(), message.isEmpty() ? 0 : -1);
    QCOMPARE(answerer.texts, message.isEmpty() ? QStringList() : QStringList{ message });
    if (!message.isEmpty()) {
        QCOMPARE(answerer.titles, QStringList{ "Error" });
        QCOMPARE(answerer.icons, QList<QMessageBox::Icon>{ QMessageBox::Critical });
        QCOMPARE(answerer.textFormats, QList<Qt::TextFormat>{ Qt::PlainText });
    }
}

void TestRunCycle::oneDriveByAnyName_data()
{
    QTest::addColumn<QString>("earlier");
    QTest::addColumn<QString>("later");
    QTest::addColumn<bool>("sameDrive");

    QTest::newRow("link by id") << "{dir}/sdb" << "{dir}/disk/by-id/ata-KESTREL_S100" << true;
    QTest::newRow("link before the node") << "{dir}/disk/by-id/ata-KESTREL_S100" << "{dir}/sdb" << true;
    QTest::newRow("two links") << "{dir}/disk/by-path/pci-0:2:0:0" << "{dir}/disk/by-id/ata-KESTREL_S100"
                               << true;
    QTest::newRow("doubled slash and dot") << "{dir}//./sdb" << "{dir}/sdb" << true;
    QTest::newRow("another node") << "{dir}/sdb" << "{dir}/sdc" << false;
    QTest::newRow("link to another node") << "{dir}/disk/by-id/ata-KESTREL_S100" << "{dir}/sdc" << false;
}

// Stations name drives by stable links; the duplicate check follows them to
// the device they lead to, so that no drive gets two tools.
void TestRunCycle::oneDriveByAnyName()
{
    QFETCH(QString, earlier);
    QFETCH(QString, later);
    QFETCH(bool, sameDrive);

    // Port IDs hold no blanks, and the test's own temporary folder does.
    QTemporaryDir nodes(QDir::tempPath() + QStringLiteral("/kestrel-nodes-XXXXXX"));
    QVERIFY(nodes.isValid());
    const QString devices = nodes.filePath(QStringLiteral("dev"));
    QVERIFY(QDir().mkpath(devices + QStringLiteral("/disk/by-id")));
    QVERIFY(QDir().mkpath(devices + QStringLiteral("/disk/by-path")));
    QVERIFY(writeFile(devices + QStringLiteral("/sdb"), ""));
    QVERIFY(writeFile(devices + QStringLiteral("/sdc"), ""));
    QVERIFY(QFile::link(QStringLiteral("../../sdb"), devices + QStringLiteral("/disk/by-id/ata-KESTREL_S100")));
    QVERIFY(QFile::link(QStringLiteral("../by-id/ata-KESTREL_S100"),
                        devices + QStringLiteral("/disk/by-path/pci-0:2:0:0")));
    const QMap<QString, QString> tokens{ { QStringLiteral("dir"), devices } };

    MainWindow window;
    fillClearSmart(window);
    setRow(window, 1, expandTokens(earlier, tokens), true);
    setRow(window, 6, QStringLiteral(" ") + expandTokens(later, tokens) + QStringLiteral("\t"), true);
    ModalAnswerer answerer;
    if (sameDrive)
        answerer.thenClick(QMessageBox::Ok);
    QCOMPARE(window.validateDriveSelection(), sameDrive ? -1 : 0);
    // The message names the later row's Port ID as typed.
    QCOMPARE(answerer.texts, sameDrive ? QStringList{ QStringLiteral("Duplicate Port ID %1 specified in row 7")
                                                          .arg(expandTokens(later, tokens)) }
                                       : QStringList());
}

void TestRunCycle::reuseQuestion_data()
{
    QTest::addColumn<QString>("firstSerial");
    QTest::addColumn<QString>("secondWwn");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("byEnter");
    QTest::addColumn<QString>("question");
    const QString both = QStringLiteral(
        "The following values were already used in the previous run:\n\n"
        "Serial No. 'SN1' for row 1\nWWN 'WWN1' for row 1\n"
        "Serial No. 'SN4' for row 4\nWWN 'WWN4' for row 4\n"
        "\n--\nDo you wish to continue anyway?");
    QTest::newRow("no") << "SN1" << "WWN4" << false << false << both;
    QTest::newRow("yes") << "SN1" << "WWN4" << true << false << both;
    QTest::newRow("Enter answers no") << "SN1" << "WWN4" << false << true << both;
    QTest::newRow("changed WWN adds only the Serial No.")
        << "SN1" << "WWN9" << false << false
        << QStringLiteral("The following values were already used in the previous run:\n\n"
                          "Serial No. 'SN1' for row 1\nWWN 'WWN1' for row 1\n"
                          "Serial No. 'SN4' for row 4\n"
                          "\n--\nDo you wish to continue anyway?");
    QTest::newRow("placeholder in a Serial No. stays literal")
        << "SN%1" << "WWN4" << false << false
        << QStringLiteral("The following values were already used in the previous run:\n\n"
                          "Serial No. 'SN%1' for row 1\nWWN 'WWN1' for row 1\n"
                          "Serial No. 'SN4' for row 4\nWWN 'WWN4' for row 4\n"
                          "\n--\nDo you wish to continue anyway?");
}

void TestRunCycle::reuseQuestion()
{
    QFETCH(QString, firstSerial);
    QFETCH(QString, secondWwn);
    QFETCH(bool, yes);
    QFETCH(bool, byEnter);
    QFETCH(QString, question);

    MainWindow window;
    const auto endJobs = jobsEndedAtTheEnd(window);
    fillProcessSsd(window);
    setRow(window, 0, portFor(0), true, firstSerial, QStringLiteral("WWN1"));
    setRow(window, 3, portFor(3), true, QStringLiteral("SN4"), QStringLiteral("WWN4"));
    // The second drive fails: a finished job is reused whatever its result.
    qputenv("TL_STANDIN_ONLY_PORTS", portFor(3).toLatin1());
    qputenv("TL_STANDIN_EXIT_CODE", "3");
    window.ui->pushButtonStart->click();
    QVERIFY(waitIdle(window));
    QCOMPARE(rowText(window, 0), QStringLiteral("PASSED"));
    QCOMPARE(rowText(window, 3), QStringLiteral("FAILED"));
    ProcessManager* first = window.jobs.value(0);

    window.ui->tableWidget->item(3, ColumnWwn)->setText(secondWwn);
    ModalAnswerer answerer;
    if (byEnter) {
        // As the operator's key reaches the box: through its window.
        answerer.then([](QWidget* box) { QTest::keyClick(box->windowHandle(), Qt::Key_Return); });
    } else {
        answerer.thenClick(yes ? QMessageBox::Yes : QMessageBox::No);
    }
    window.ui->pushButtonStart->click();
    QCOMPARE(answerer.texts, QStringList{ question });
    QCOMPARE(answerer.icons, QList<QMessageBox::Icon>{ QMessageBox::NoIcon });
    QVERIFY(answerer.titles.at(0).isEmpty() || answerer.titles.at(0) == QCoreApplication::applicationName());
    if (yes) {
        QVERIFY(window.jobs.value(0) != first);
        QVERIFY(waitIdle(window));
    } else {
        // Compared as addresses: a replaced job is gone.
        QVERIFY2(window.jobs.value(0) == first, "the drives were started again");
        QCOMPARE(window.ui->pushButtonStart->text(), QStringLiteral("Start"));
        QCOMPARE(rowText(window, 0), QStringLiteral("PASSED"));
        QCOMPARE(rowText(window, 3), QStringLiteral("FAILED"));
    }
    QCOMPARE(answerer.defaultButtons, QList<QMessageBox::StandardButton>{ QMessageBox::No });
    reapJobs(window);
}

void TestRunCycle::terminatedJobsAreNotReused()
{
    MainWindow window;
    const auto endJobs = jobsEndedAtTheEnd(window);
    fillProcessSsd(window);
    setRow(window, 0, portFor(0), true, QStringLiteral("SN1"), QStringLiteral("WWN1"));
    qputenv("TL_STANDIN_RUN_MS", "60000");
    window.ui->pushButtonStart->click();
    QTRY_COMPARE_WITH_TIMEOUT(window.jobs.value(0)->jobState, int(ProcessManager::JobRunning), 30000);
    window.ui->pushButtonStart->click();
    QCOMPARE(rowText(window, 0), QStringLiteral("TERMINATED"));

    qunsetenv("TL_STANDIN_RUN_MS");
    ModalAnswerer answerer;
    window.ui->pushButtonStart->click();
    QVERIFY(answerer.texts.isEmpty());
    QVERIFY(waitIdle(window));
    QCOMPARE(rowText(window, 0), QStringLiteral("PASSED"));
    reapJobs(window);
}

void TestRunCycle::argumentErrorChangesNothing()
{
    MainWindow window;
    chooseFunction(window, FunctionClearSmart);
    // Named like markup, which the box shows as typed.
    const QString missing = dir->filePath(QStringLiteral("<i>missing</i>"));
    window.ui->ClearSmart_lineEditLogFolder->setText(missing);
    setRow(window, 0, portFor(0), true);
    window.setRowStatus(0, QStringLiteral("PASSED"), ProgressLabel::StatePassed, 0);

    ModalAnswerer answerer;
    answerer.thenClick(QMessageBox::Ok);
    window.ui->pushButtonStart->click();
    QCOMPARE(answerer.texts,
             QStringList{ QStringLiteral("The specified folder '%1' for argument 'Log Folder' cannot be found.")
                              .arg(missing) });
    QCOMPARE(answerer.titles, QStringList{ "Error" });
    QCOMPARE(answerer.textFormats, QList<Qt::TextFormat>{ Qt::PlainText });
    QVERIFY(window.jobs.isEmpty());
    QCOMPARE(rowText(window, 0), QStringLiteral("PASSED"));
    QCOMPARE(window.ui->pushButtonStart->text(), QStringLiteral("Start"));
}

// DISPLAY_CDU's own check would complain about its mode and its drive count;
// with no drive ticked the operator hears about the selection first.
void TestRunCycle::selectionIsCheckedBeforeArguments()
{
    MainWindow window;
    chooseFunction(window, FunctionDisplayCdu);
    window.ui->DisplayCdu_lineEditLogFolder->setText(dir->path());
    ModalAnswerer answerer;
    answerer.thenClick(QMessageBox::Ok);
    window.ui->pushButtonStart->click();
    QCOMPARE(answerer.texts, QStringList{ QStringLiteral("Please select at least one drive to process.") });
    QVERIFY(window.jobs.isEmpty());
}

// The memory check runs `free` between the window's argument check and the
// jobs' own. A log folder that goes away meanwhile (a share that drops) ends
// every job inside the Start pass; the window must not stay running then.
void TestRunCycle::jobsThatAllEndInsideTheStartPass()
{
    const QString realFree = QStandardPaths::findExecutable(QStringLiteral("free"));
    QVERIFY(!realFree.isEmpty());
    MainWindow window;
    const auto endJobs = jobsEndedAtTheEnd(window);
    chooseFunction(window, FunctionDownloadMFB);
    const QString package = dir->filePath(QStringLiteral("small.mfp"));
    const QString config = dir->filePath(QStringLiteral("drive.driveconfig"));
    const QString logs = dir->filePath(QStringLiteral("logs"));
    QVERIFY(writeFile(package, "package"));
    QVERIFY(writeFile(config, "config"));
    QVERIFY(QDir().mkpath(logs));
    window.ui->DownloadMFB_lineEditMFPPackage->setText(package);
    window.ui->DownloadMFB_lineEditDriveConfig->setText(config);
    window.ui->DownloadMFB_lineEditLogFolder->setText(logs);
    for (int row : { 0, 1 })
        setRow(window, row, portFor(row), true);

    driveTools.addScript(QStringLiteral("free"), "#!/bin/sh\nrm -rf '" + QFile::encodeName(logs) + "'\nexec '"
                                                     + QFile::encodeName(realFree) + "' \"$@\"\n");
    const auto realFreeAgain = qScopeGuard([this]() { QFile::remove(driveTools.filePath(QStringLiteral("free"))); });
    ModalAnswerer answerer;
    window.ui->pushButtonStart->click();

    QVERIFY(window.runAllAtOnce);
    QVERIFY(!QFile::exists(logs));
    QCOMPARE(window.ui->pushButtonStart->text(), QStringLiteral("Start"));
    QVERIFY(window.ui->comboBoxFunction->isEnabled());
    const QString message =
        QStringLiteral("The specified folder '%1' for argument 'Log Folder' cannot be found.").arg(logs);
    for (int row : { 0, 1 }) {
        QCOMPARE(window.jobs.value(row)->resultCode, int(ProcessManager::ResultArgumentError));
        QCOMPARE(rowText(window, row), message);
        QCOMPARE(rowState(window, row), int(ProgressLabel::StateFailed));
    }
    QVERIFY(answerer.texts.isEmpty());
    reapJobs(window);
}

void TestRunCycle::buttonByHand_data()
{
    QTest::addColumn<QStringList>("gestures");
    QTest::addColumn<bool>("runningAfter");

    // "quick" presses 80 ms after the gesture before it, in event time and by
    // the clock; "wait" lets both tools run and a double click's time pass.
    QTest::newRow("double click on Start starts once") << QStringList{ "click", "quick" } << true;
    QTest::newRow("three presses on Start start once") << QStringList{ "click", "quick", "quick" } << true;
    QTest::newRow("double click on Terminate terminates once")
        << QStringList{ "click", "wait", "click", "quick" } << false;
    QTest::newRow("three presses on Terminate terminate once")
        << QStringList{ "click", "wait", "click", "quick", "quick" } << false;
    QTest::newRow("two clicks apart start and terminate") << QStringList{ "click", "wait", "click" } << false;
    QTest::newRow("clicks apart act each time")
        << QStringList{ "click", "wait", "click", "wait", "click", "quick", "quick" } << true;
    QTest::newRow("a click after a double click's time acts")
        << QStringList{ "click", "quick", "wait", "click", "quick", "quick" } << false;
    QTest::newRow("three Space presses on Start start once") << QStringList{ "key", "quickkey", "quickkey" } << true;
    // The hand goes on at once after a Space click, before it has acted.
    QTest::newRow("Space on Terminate, then Tab") << QStringList{ "click", "wait", "key then tab" } << false;
    QTest::newRow("Space on Terminate, then a click into the table")
        << QStringList{ "click", "wait", "key then table" } << false;
    // A press after a double click's time is the button's own again, to slide
    // off and back onto it.
    QTest::newRow("a press slid off and back after a double click's time acts")
        << QStringList{ "click", "wait", "slide" } << false;
}

// The one Start/Terminate button under a person's hand, through the window
// system: presses that follow the button's change of meaning within a double
// click's time must not act on the new meaning, while separate clicks act
// each.
void TestRunCycle::buttonByHand()
{
    QFETCH(QStringList, gestures);
    QFETCH(bool, runningAfter);

    MainWindow window;
    const auto endJobs = jobsEndedAtTheEnd(window);
    QVERIFY(showTwoDrivesToTheHand(window, "60000"));
    QPushButton* button = window.ui->pushButtonStart;
    const QPoint centre = button->mapTo(&window, button->rect().center());
    QTableWidget* table = window.ui->tableWidget;
    const QPoint inTheTable =
        table->viewport()->mapTo(&window, table->visualItemRect(table->item(5, ColumnPortId)).center());
    const int doubleClickTime = QGuiApplication::styleHints()->mouseDoubleClickInterval();

    QList<ProcessManager*> afterClick;
    for (const QString& gesture : gestures) {
        if (gesture == QLatin1String("wait")) {
            for (int row : { 0, 1 }) {
                if (button->text() == QLatin1String("Terminate"))
                    QTRY_COMPARE_WITH_TIMEOUT(window.jobs.value(row)->jobState, int(ProcessManager::JobRunning),
                                              30000);
            }
            QTest::qWait(doubleClickTime + 100);
        } else if (gesture.startsWith(QLatin1String("key then"))) {
            button->setFocus();
            QTest::keyClick(window.windowHandle(), Qt::Key_Space);
            if (gesture == QLatin1String("key then tab"))
                QTest::keyClick(window.windowHandle(), Qt::Key_Tab);
            else
                QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, inTheTable);
            QVERIFY(!button->hasFocus());
            afterClick = window.jobs.values();
        } else if (gesture.endsWith(QLatin1String("key"))) {
            if (gesture == QLatin1String("quickkey"))
                QTest::qWait(80);
            button->setFocus();
            const QString before = button->text();
            QTest::keyClick(window.windowHandle(), Qt::Key_Space);
            if (gesture == QLatin1String("key")) {
                // A Space release acts a moment after it comes (see
                // keyRepeatsAsReleaseAndPress).
                QTRY_VERIFY(button->text() != before);
                afterClick = window.jobs.values();
            }
        } else if (gesture == QLatin1String("slide")) {
            const QPoint beside = button->mapTo(&window, QPoint(-20, button->height() / 2));
            QTest::mousePress(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, centre);
            QTest::mouseMove(window.windowHandle(), beside);
            QVERIFY(!button->isDown());
            QTest::mouseMove(window.windowHandle(), centre);
            QVERIFY(button->isDown());
            QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, centre);
        } else if (gesture == QLatin1String("quick")) {
            // QTest puts half a second of event time after every release.
            QTest::lastMouseTimestamp -= QTest::mouseDoubleClickInterval;
            QTest::qWait(80);
            QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, centre, 80);
        } else {
            QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, centre);
            afterClick = window.jobs.values();
        }
    }

    QCOMPARE(button->text(), runningAfter ? QStringLiteral("Terminate") : QStringLiteral("Start"));
    // Pointers only: a replaced job is gone and cannot be printed.
    QVERIFY(window.jobs.values() == afterClick);
    QCOMPARE(afterClick.size(), 2);
    for (int row : { 0, 1 }) {
        ProcessManager* job = window.jobs.value(row);
        if (runningAfter) {
            QTRY_COMPARE_WITH_TIMEOUT(job->jobState, int(ProcessManager::JobRunning), 30000);
        } else {
            QCOMPARE(job->jobState, int(ProcessManager::JobTerminated));
            QCOMPARE(rowText(window, row), QStringLiteral("TERMINATED"));
        }
    }
    // Nor does anything start later.
    QTest::qWait(200);
    QVERIFY(window.jobs.values() == afterClick);
    for (ProcessManager* job : qAsConst(window.jobs))
        QCOMPARE(job->state(), runningAfter ? QProcess::Running : QProcess::NotRunning);
    if (runningAfter)
        button->click();
    reapJobs(window);
}

// The Start pass holds the window while it looks every drive up; a hand that
// goes on pressing meanwhile has its presses delivered after the pass, all
// within a double click's time of the change, and none of them may act.
void TestRunCycle::pressesDuringSlowStart()
{
    MainWindow window;
    fillClearSmart(window);
    for (int row : { 0, 1, 2 })
        setRow(window, row, portFor(row), true);
    qputenv("TL_STANDIN_RUN_MS", "60000");
    const auto endJobs = jobsEndedAtTheEnd(window);
    // Each drive's lookup takes a while, as on a station with real drives.
    FakeDriveTools slowDrives;
    QVERIFY(slowDrives.isValid());
    slowDrives.addScript(QStringLiteral("lsscsi"), "#!/bin/sh\nsleep 0.3\n");
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QPushButton* button = window.ui->pushButtonStart;
    const QPointF centre = button->mapTo(&window, button->rect().center());
    QWindow* handle = window.windowHandle();

    // What the pass started, noted by an event posted before the presses and
    // so delivered before them.
    struct Snapshot : QObject {
        explicit Snapshot(MainWindow& window) : window(window) {}
        bool event(QEvent* event) override
        {
            if (event->type() != QEvent::User)
                return QObject::event(event);
            running = window.ui->pushButtonStart->text() == QLatin1String("Terminate");
            jobs = window.jobs.values();
            return true;
        }
        MainWindow& window;
        bool running = false;
        QList<ProcessManager*> jobs;
    } started(window);

    // Press, double click and press again, 80 ms apart, as the window system
    // delivers them, made while the pass runs.
    const ulong firstTime = ulong(QTest::lastMouseTimestamp) + 1;
    std::thread hand([handle, centre, firstTime, &started]() {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        QCoreApplication::postEvent(&started, new QEvent(QEvent::User));
        const QEvent::Type presses[] = { QEvent::MouseButtonPress, QEvent::MouseButtonDblClick,
                                         QEvent::MouseButtonPress };
        ulong time = firstTime + 80;
        for (QEvent::Type press : presses) {
            std::this_thread::sleep_for(std::chrono::milliseconds(80));
            for (const QEvent::Type type : { press, QEvent::MouseButtonRelease }) {
                const bool down = type != QEvent::MouseButtonRelease;
                auto* event = new QMouseEvent(type, centre, centre, handle->mapToGlobal(centre), Qt::LeftButton,
                                              down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
                event->setTimestamp(time);
                QCoreApplication::postEvent(handle, event);
            }
            time += 80;
        }
    });
    QElapsedTimer pass;
    pass.start();
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    const qint64 passTime = pass.elapsed();
    hand.join();
    // The three lookups took the presses' time and more.
    QVERIFY2(passTime > 3 * 80 + 40, qPrintable(QString::number(passTime)));
    QVERIFY(started.running);
    QCOMPARE(started.jobs.size(), 3);

    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
    QCOMPARE(button->text(), QStringLiteral("Terminate"));
    // Pointers only: a replaced job is gone and cannot be printed.
    QVERIFY(window.jobs.values() == started.jobs);
    for (ProcessManager* job : qAsConst(started.jobs)) {
        QTRY_COMPARE_WITH_TIMEOUT(job->jobState, int(ProcessManager::JobRunning), 30000);
        QCOMPARE(job->state(), QProcess::Running);
    }
    button->click();
    reapJobs(window);
}

void TestRunCycle::pressHeldAcrossTheRunsEnd_data()
{
    QTest::addColumn<bool>("key");
    QTest::addColumn<int>("releaseAfter");
    // What else the hand does: nothing, "press again" once it let go, or
    // "right press" while it holds the left button.
    QTest::addColumn<QString>("also");

    QTest::newRow("mouse released 100 ms after the end") << false << 100 << "";
    QTest::newRow("mouse released 900 ms after the end") << false << 900 << "";
    QTest::newRow("Space released 100 ms after the end") << true << 100 << "";
    QTest::newRow("Space released 900 ms after the end") << true << 900 << "";
    // The second press of a double click comes within a double click's time
    // of the end and is dropped; the hand moves while it holds it.
    QTest::newRow("mouse released 100 ms after the end, pressed again and moved")
        << false << 100 << "press again";
    // Past a double click's time, so that the right press reaches the button.
    QTest::newRow("mouse released 900 ms after the end, the right button pressed meanwhile")
        << false << 900 << "right press";
}

// Terminate is pressed, and the run ends by itself while the press is held:
// the release comes to a Start button, and it must not start every drive
// again. The hand holds on as a hand does: the mouse moves a little, a held
// key repeats.
void TestRunCycle::pressHeldAcrossTheRunsEnd()
{
    QFETCH(bool, key);
    QFETCH(int, releaseAfter);
    QFETCH(QString, also);

    MainWindow window;
    const auto endJobs = jobsEndedAtTheEnd(window);
    QVERIFY(showTwoDrivesToTheHand(window, "2000"));
    QPushButton* button = window.ui->pushButtonStart;
    QWindow* handle = window.windowHandle();
    const QPoint centre = button->mapTo(&window, button->rect().center());

    QVERIFY(runPastTheChange(window));
    const QList<ProcessManager*> started = window.jobs.values();
    QCOMPARE(started.size(), 2);
    if (key) {
        button->setFocus();
        QTest::keyPress(handle, Qt::Key_Space);
    } else {
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, centre);
    }
    QVERIFY(button->isDown());
    QCOMPARE(button->text(), QStringLiteral("Terminate"));

    QVERIFY(waitIdle(window));
    QElapsedTimer held;
    held.start();
    bool rightPressed = false;
    for (int step = 1; held.elapsed() < releaseAfter; ++step) {
        QTest::qWait(30);
        if (key) {
            QTest::simulateEvent(handle, true, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
            QTest::simulateEvent(handle, false, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
        } else {
            QTest::mouseMove(handle, centre + QPoint(step % 2, 0));
        }
        // Both buttons down, as the window system reports them.
        if (also == "right press" && !rightPressed && held.elapsed() > releaseAfter / 2) {
            const QPointF at(centre);
            for (QEvent::Type type : { QEvent::MouseButtonPress, QEvent::MouseButtonRelease }) {
                const Qt::MouseButtons buttons =
                    type == QEvent::MouseButtonPress ? Qt::LeftButton | Qt::RightButton : Qt::LeftButton;
                qt_handleMouseEvent(handle, at, handle->mapToGlobal(at), buttons, Qt::RightButton, type,
                                    Qt::NoModifier, int(++QTest::lastMouseTimestamp));
            }
            rightPressed = true;
        }
    }
    QCOMPARE(rightPressed, also == "right press");
    // The change let the press go for good.
    QVERIFY(!button->isDown());
    if (key)
        QTest::keyRelease(handle, Qt::Key_Space);
    else
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, centre);
    if (also == "press again") {
        QTest::qWait(100);
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, centre);
        QTest::mouseMove(handle, centre + QPoint(1, 0));
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, centre + QPoint(1, 0));
    }

    QTest::qWait(200);
    QCOMPARE(button->text(), QStringLiteral("Start"));
    // Pointers only: a replaced job is gone and cannot be printed.
    QVERIFY(window.jobs.values() == started);
    for (int row : { 0, 1 }) {
        QCOMPARE(window.jobs.value(row)->jobState, int(ProcessManager::JobFinished));
        QCOMPARE(window.jobs.value(row)->state(), QProcess::NotRunning);
        QCOMPARE(rowText(window, row), QStringLiteral("PASSED"));
    }
    reapJobs(window);
}

// A run that ends by itself changes the button's meaning as Terminate does:
// a press right after that end was aimed at Terminate and starts nothing,
// while one after a double click's time starts the drives again.
void TestRunCycle::pressesRightAfterTheRunsOwnEnd()
{
    // Room for a loaded machine between the end and the press after it; the
    // run lasts longer still.
    const int interval = 1000;
    const auto usualAgain = doubleClickIntervalOf(interval);

    MainWindow window;
    const auto endJobs = jobsEndedAtTheEnd(window);
    QVERIFY(showTwoDrivesToTheHand(window, "1500"));
    QPushButton* button = window.ui->pushButtonStart;
    QWindow* handle = window.windowHandle();
    const QPoint centre = button->mapTo(&window, button->rect().center());
    // QTest adds less event time after a release than the interval is long.
    auto click = [&]() {
        QTest::lastMouseTimestamp += interval;
        QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, centre);
    };

    click();
    const QList<ProcessManager*> started = window.jobs.values();
    QCOMPARE(started.size(), 2);
    QVERIFY(waitIdle(window));
    click();
    QCOMPARE(button->text(), QStringLiteral("Start"));
    QVERIFY(window.jobs.values() == started);
    for (int row : { 0, 1 })
        QCOMPARE(rowText(window, row), QStringLiteral("PASSED"));

    QTest::qWait(interval + 100);
    click();
    QCOMPARE(button->text(), QStringLiteral("Terminate"));
    QVERIFY(window.jobs.value(0) != started.first());
    button->click();
    QVERIFY(waitIdle(window));
    reapJobs(window);
}

void TestRunCycle::slowMultiClick_data()
{
    QTest::addColumn<bool>("onTerminate");
    QTest::addColumn<bool>("withKey");
    // Whether the window handles the later presses only well past a double
    // click's time after the change, as a window busy with the pass and the
    // tools' output does, though the hand made them quickly.
    QTest::addColumn<bool>("handledLate");

    QTest::newRow("clicks on Terminate") << true << false << false;
    QTest::newRow("clicks on Start") << false << false << false;
    QTest::newRow("Space presses on Terminate") << true << true << false;
    QTest::newRow("clicks on Start, handled late") << false << false << true;
    QTest::newRow("clicks on Terminate, handled late") << true << false << true;
}

// Four presses, each within a double click's time of the one before: the
// first acts, the second comes soon after the change and is dropped, and the
// third and fourth, well past a double click's time of the change (the
// fourth of the second, too), go on with the same multi-click and are
// dropped as well. So are they when the window handles them late: they
// belong to the first click by the times the hand made them.
void TestRunCycle::slowMultiClick()
{
    QFETCH(bool, onTerminate);
    QFETCH(bool, withKey);
    QFETCH(bool, handledLate);

    // Room for a loaded machine between the change and the second press.
    const int interval = 1000;
    const auto usualAgain = doubleClickIntervalOf(interval);

    MainWindow window;
    const auto endJobs = jobsEndedAtTheEnd(window);
    QVERIFY(showTwoDrivesToTheHand(window, "60000"));
    QPushButton* button = window.ui->pushButtonStart;
    if (onTerminate)
        QVERIFY(runPastTheChange(window));
    button->setFocus();
    const Hand hand(window);

    const QString before = button->text();
    const ulong first = hand.now();
    hand.click(withKey);
    QTRY_VERIFY(button->text() != before);
    const QString after = button->text();
    const QList<ProcessManager*> afterClick = window.jobs.values();
    QCOMPARE(afterClick.size(), 2);
    if (handledLate) {
        // Made 299, 376 and 696 ms after the first press, as on the station
        // where such a press terminated the run.
        QTest::qWait(interval + 200);
        for (ulong at : { 299, 376, 696 }) {
            hand.mouse(QEvent::MouseButtonPress, first + at);
            hand.mouse(QEvent::MouseButtonRelease, first + at + 40);
        }
    } else {
        // Each press 650 ms after the one before, the second thus within the
        // interval of the change and the third well past it.
        for (int press = 2; press <= 4; ++press) {
            QTest::qWait(600);
            hand.click(withKey);
        }
    }

    QTest::qWait(200);
    QCOMPARE(button->text(), after);
    // Pointers only: a replaced job is gone and cannot be printed.
    QVERIFY(window.jobs.values() == afterClick);
    for (ProcessManager* job : afterClick) {
        if (onTerminate)
            QCOMPARE(job->jobState, int(ProcessManager::JobTerminated));
        else
            QTRY_COMPARE_WITH_TIMEOUT(job->jobState, int(ProcessManager::JobRunning), 30000);
    }
    if (!onTerminate)
        button->click();
    reapJobs(window);
}

void TestRunCycle::keyRepeatsAsReleaseAndPress_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("repeatEvery");
    QTest::addColumn<int>("pressAfter");

    QTest::newRow("Space, each repeat's press at once") << int(Qt::Key_Space) << 40 << 0;
    QTest::newRow("Space, each repeat's press 20 ms after its release") << int(Qt::Key_Space) << 40 << 20;
    QTest::newRow("Select, each repeat's press 20 ms after its release") << int(Qt::Key_Select) << 40 << 20;
    // The repeat rate is the operator's to set.
    QTest::newRow("Space repeating every 100 ms") << int(Qt::Key_Space) << 100 << 20;
}

// Qt on X11 marks a held key's repeat as such only when it finds the next
// press already queued; otherwise the repeat comes as a plain release and a
// plain press of one time, the press perhaps a little later. Held on
// Terminate for two seconds, the key terminates once, on its real release,
// and nothing starts after it.
void TestRunCycle::keyRepeatsAsReleaseAndPress()
{
    QFETCH(int, key);
    QFETCH(int, repeatEvery);
    QFETCH(int, pressAfter);

    MainWindow window;
    const auto endJobs = jobsEndedAtTheEnd(window);
    QVERIFY(showTwoDrivesToTheHand(window, "60000"));
    QPushButton* button = window.ui->pushButtonStart;
    QVERIFY(runPastTheChange(window));
    const QList<ProcessManager*> started = window.jobs.values();
    QCOMPARE(started.size(), 2);
    button->setFocus();
    const Hand hand(window);
    QSignalSpy clicks(button, &QPushButton::clicked);

    hand.key(QEvent::KeyPress, hand.now(), key);
    QElapsedTimer held;
    held.start();
    while (held.elapsed() < 2000) {
        QTest::qWait(repeatEvery - pressAfter);
        const ulong time = hand.now();
        hand.key(QEvent::KeyRelease, time, key);
        QTest::qWait(pressAfter);
        hand.key(QEvent::KeyPress, time, key);
    }
    QCOMPARE(clicks.count(), 0);
    QVERIFY(button->isDown());
    for (ProcessManager* job : started)
        QCOMPARE(job->state(), QProcess::Running);

    hand.key(QEvent::KeyRelease, hand.now(), key);
    QTRY_COMPARE(button->text(), QStringLiteral("Start"));
    for (int row : { 0, 1 })
        QCOMPARE(rowText(window, row), QStringLiteral("TERMINATED"));
    // Nor does anything start after it.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(button->text(), QStringLiteral("Start"));
    // Pointers only: a replaced job is gone and cannot be printed.
    QVERIFY(window.jobs.values() == started);
    reapJobs(window);
}

void TestRunCycle::allAtOnce()
{
    MainWindow window;
    const auto endJobs = jobsEndedAtTheEnd(window);
    fillClearSmart(window);
    for (int row : { 0, 1, 2 })
        setRow(window, row, portFor(row), true);
    setRow(window, 5, portFor(5), false);
    window.setRowStatus(5, QStringLiteral("kept"), ProgressLabel::StateFailed, 0);
    qputenv("TL_STANDIN_ONLY_PORTS", portFor(1).toLatin1());
    qputenv("TL_STANDIN_EXIT_CODE", "3");

    window.ui->pushButtonStart->click();
    QVERIFY(window.runAllAtOnce);
    // Locked while running.
    QCOMPARE(window.ui->pushButtonStart->text(), QStringLiteral("Terminate"));
    QVERIFY(window.ui->pushButtonStart->isEnabled());
    QVERIFY(!window.ui->comboBoxFunction->isEnabled());
    QVERIFY(!window.ui->stackedWidgetArguments->isEnabled());
    for (int row = 0; row < DriveRowCount; ++row) {
        QVERIFY(!window.rowCheckBox(row)->isEnabled());
        QCOMPARE(window.ui->tableWidget->item(row, ColumnPortId)->flags(), Qt::ItemFlags(Qt::ItemIsEnabled));
        QCOMPARE(window.ui->tableWidget->item(row, ColumnWwn)->flags(), Qt::ItemFlags(Qt::ItemIsEnabled));
    }
    QCOMPARE(window.jobs.size(), 3);

    QVERIFY(waitIdle(window));
    QCOMPARE(rowText(window, 0), QStringLiteral("PASSED"));
    QCOMPARE(rowState(window, 0), int(ProgressLabel::StatePassed));
    QCOMPARE(rowText(window, 1), QStringLiteral("FAILED"));
    QCOMPARE(rowState(window, 1), int(ProgressLabel::StateFailed));
    QCOMPARE(rowText(window, 2), QStringLiteral("PASSED"));
    QCOMPARE(rowText(window, 5), QStringLiteral("kept"));
    QVERIFY(!window.jobs.contains(5));
    for (int row : { 0, 1, 2 })
        QCOMPARE(window.jobs.value(row)->jobState, int(ProcessManager::JobFinished));

    QVERIFY(window.ui->comboBoxFunction->isEnabled());
    QVERIFY(window.ui->stackedWidgetArguments->isEnabled());
    for (int row = 0; row < DriveRowCount; ++row) {
        QVERIFY(window.rowCheckBox(row)->isEnabled());
        QCOMPARE(window.ui->tableWidget->item(row, ColumnSerialNo)->flags(),
                 Qt::ItemFlags(Qt::ItemIsEnabled | Qt::ItemIsEditable));
    }
    // The run's total time stays in the status bar.
    const QString elapsed = window.elapsedLabel->text();
    QVERIFY2(QRegularExpression(QStringLiteral("^ Elapsed: (\\d{3} msec\\.|\\d{2}:\\d{2}\\.\\d{3})$"))
                 .match(elapsed).hasMatch(), qPrintable(elapsed));
    QTest::qWait(250);
    QCOMPARE(window.elapsedLabel->text(), elapsed);
    reapJobs(window);
}

void TestRunCycle::oneAfterAnother()
{
    MainWindow window;
    const auto endJobs = jobsEndedAtTheEnd(window);
    QVERIFY(fillDownloadMfbOneAfterAnother(window, dir->path()));
    // An earlier run leaves jobs for rows 5 and 6.
    setRow(window, 4, portFor(4), true);
    setRow(window, 5, portFor(5), true);
    window.ui->pushButtonStart->click();
    QVERIFY(!window.runAllAtOnce);
    QVERIFY(waitIdle(window));
    ProcessManager* kept4 = window.jobs.value(4);
    ProcessManager* kept5 = window.jobs.value(5);
    QCOMPARE(rowText(window, 4), QStringLiteral("PASSED"));
    QCOMPARE(rowText(window, 5), QStringLiteral("PASSED"));

    setRow(window, 4, portFor(4), false);
    setRow(window, 5, portFor(5), false);
    for (int row : { 0, 3, 8 })
        setRow(window, row, portFor(row), true);
    window.ui->pushButtonStart->click();
    QVERIFY(!window.runAllAtOnce);
    QList<int> starts;
    for (int row : { 0, 3, 8 }) {
        ProcessManager* job = window.jobs.value(row);
        connect(job, &QProcess::started, this, [&starts, row]() { starts.append(row); });
    }
    // Only the lowest ticked row starts at once.
    QVERIFY(!window.jobs.value(0)->commandLine.isEmpty());
    QVERIFY(window.jobs.value(3)->commandLine.isEmpty());
    QVERIFY(window.jobs.value(8)->commandLine.isEmpty());

    QVERIFY(waitIdle(window));
    QCOMPARE(starts, (QList<int>{ 0, 3, 8 }));
    for (int row : { 0, 3, 8 })
        QCOMPARE(rowText(window, row), QStringLiteral("PASSED"));
    QCOMPARE(window.jobs.value(4), kept4);
    QCOMPARE(window.jobs.value(5), kept5);
    QCOMPARE(rowText(window, 4), QStringLiteral("PASSED"));
    reapJobs(window);
}

void TestRunCycle::waitingRowIsCheckedAtItsTurn_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");

    QTest::newRow("two Port IDs") << int(ColumnPortId) << "1:0:0:0 2:0:0:0"
                                  << "Please specify a Port ID without spaces or double quotes for selected row 2";
    QTest::newRow("no Port ID") << int(ColumnPortId) << " " << "Please specify a Port ID for selected row 2";
    QTest::newRow("Serial No. with a blank") << int(ColumnSerialNo) << "SN 01"
                                             << "Please specify a Serial No. without spaces or double quotes for row 2";
    QTest::newRow("WWN with a double quote") << int(ColumnWwn) << "50\"00"
                                             << "Please specify a WWN without spaces or double quotes for row 2";
}

// A session opened during a run changes the cells of the rows still waiting
// in the one-after-another mode; such a row's tool must not get the value
// split or regrouped when its turn comes.
void TestRunCycle::waitingRowIsCheckedAtItsTurn()
{
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(QString, message);

    MainWindow window;
    const auto endJobs = jobsEndedAtTheEnd(window);
    fillProcessSsd(window);
    // Far larger than any workstation's memory, and sparse: one drive at a time.
    QFile package(window.ui->ProcessSSD_lineEditMFPPackage->text());
    QVERIFY(package.open(QIODevice::ReadWrite) && package.resize(qint64(64) * 1024 * 1024 * 1024));
    package.close();
    setRow(window, 0, portFor(0), true, QStringLiteral("SN00"), QStringLiteral("W00"));
    setRow(window, 1, portFor(1), true, QStringLiteral("SN01"), QStringLiteral("W01"));
    window.ui->pushButtonStart->click();
    QVERIFY(!window.runAllAtOnce);
    // Before the loop turns, the first drive's tool cannot have ended: the
    // second row still waits.
    QVERIFY(window.jobs.value(1)->commandLine.isEmpty());
    window.ui->tableWidget->item(1, column)->setText(text);

    QVERIFY(waitIdle(window));
    QCOMPARE(rowText(window, 0), QStringLiteral("PASSED"));
    const ProcessManager* waiting = window.jobs.value(1);
    QCOMPARE(waiting->resultCode, int(ProcessManager::ResultArgumentError));
    QCOMPARE(rowText(window, 1), message);
    QCOMPARE(waiting->commandLine, QString());
    // Refused values are no values used in a run.
    QCOMPARE(waiting->serialNumber, QString());
    reapJobs(window);
}

void TestRunCycle::oneAfterAnotherCrashStartsTheNextRowOnce()
{
    MainWindow window;
    const auto endJobs = jobsEndedAtTheEnd(window);
    QVERIFY(fillDownloadMfbOneAfterAnother(window, dir->path()));
    for (int row : { 0, 3, 8 })
        setRow(window, row, portFor(row), true);
    qputenv("TL_STANDIN_ONLY_PORTS", portFor(3).toLatin1());
    qputenv("TL_STANDIN_CRASH", "1");

    window.ui->pushButtonStart->click();
    int crashedReports = 0;
    connect(window.jobs.value(3), &ProcessManager::CommandCompleted, this,
            [&crashedReports]() { ++crashedReports; });
    int lastStarts = 0;
    bool crashHandledFirst = false;
    ProcessManager* crashed = window.jobs.value(3);
    connect(window.jobs.value(8), &ProcessManager::NewStatusMessage, this,
            [&lastStarts, &crashHandledFirst, crashed](ProcessManager*, const QString& message) {
                if (message.startsWith(QLatin1String("Starting command:["))) {
                    ++lastStarts;
                    // The crashed drive's end, its log rename included, comes
                    // before the next drive starts.
                    crashHandledFirst = crashed->output.endsWith(QLatin1String("Process exited with code 0"))
                                        && crashed->logFileName.endsWith(QLatin1String("_FAILED.log"));
                }
            });
    QVERIFY(waitIdle(window));
    QVERIFY(crashHandledFirst);
    QCOMPARE(crashedReports, 2);
    QCOMPARE(rowText(window, 3), QStringLiteral("CRASHED"));
    QCOMPARE(rowState(window, 3), int(ProgressLabel::StateFailed));
    QCOMPARE(lastStarts, 1);
    QCOMPARE(rowText(window, 8), QStringLiteral("PASSED"));
    QCOMPARE(rowText(window, 0), QStringLiteral("PASSED"));
    reapJobs(window);
}

void TestRunCycle::terminateOneAfterAnother()
{
    MainWindow window;
    const auto endJobs = jobsEndedAtTheEnd(window);
    QVERIFY(fillDownloadMfbOneAfterAnother(window, dir->path()));
    for (int row : { 0, 3, 8 })
        setRow(window, row, portFor(row), true);
    qputenv("TL_STANDIN_ONLY_PORTS", portFor(3).toLatin1());
    qputenv("TL_STANDIN_RUN_MS", "60000");

    window.ui->pushButtonStart->click();
    // The second drive's tool is at work on it.
    QTRY_VERIFY_WITH_TIMEOUT(window.jobs.value(3)->output.contains(QLatin1String("] - ")), 30000);
    window.ui->pushButtonStart->click();

    QCOMPARE(window.ui->pushButtonStart->text(), QStringLiteral("Start"));
    QCOMPARE(rowText(window, 0), QStringLiteral("PASSED"));
    QCOMPARE(rowText(window, 3), QStringLiteral("TERMINATED"));
    QCOMPARE(rowState(window, 3), int(ProgressLabel::StateTerminated));
    QCOMPARE(rowText(window, 8), QStringLiteral("TERMINATED"));
    QCOMPARE(window.jobs.value(8)->jobState, int(ProcessManager::JobTerminated));
    QVERIFY(window.jobs.value(8)->commandLine.isEmpty());
    QCOMPARE(window.jobs.value(3)->state(), QProcess::NotRunning);
    // Nothing starts afterwards either.
    QTest::qWait(300);
    QCOMPARE(window.jobs.value(8)->state(), QProcess::NotRunning);
    QCOMPARE(rowText(window, 8), QStringLiteral("TERMINATED"));
    reapJobs(window);
}

void TestRunCycle::terminateAllAtOnce()
{
    MainWindow window;
    const auto endJobs = jobsEndedAtTheEnd(window);
    fillClearSmart(window);
    for (int row : { 0, 1, 2 })
        setRow(window, row, portFor(row), true);
    qputenv("TL_STANDIN_ONLY_PORTS", (portFor(0) + QLatin1Char(',') + portFor(1)).toLatin1());
    qputenv("TL_STANDIN_RUN_MS", "60000");

    window.ui->pushButtonStart->click();
    QTRY_COMPARE_WITH_TIMEOUT(rowText(window, 2), QStringLiteral("PASSED"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(window.jobs.value(0)->jobState, int(ProcessManager::JobRunning), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(window.jobs.value(1)->jobState, int(ProcessManager::JobRunning), 30000);
    QCOMPARE(window.ui->pushButtonStart->text(), QStringLiteral("Terminate"));
    window.ui->pushButtonStart->click();

    QCOMPARE(window.ui->pushButtonStart->text(), QStringLiteral("Start"));
    QCOMPARE(rowText(window, 0), QStringLiteral("TERMINATED"));
    QCOMPARE(rowText(window, 1), QStringLiteral("TERMINATED"));
    QCOMPARE(rowText(window, 2), QStringLiteral("PASSED"));
    for (int row : { 0, 1 })
        QCOMPARE(window.jobs.value(row)->state(), QProcess::NotRunning);
    reapJobs(window);
}

// The first LOGS phase has ended and its unbundle tool is starting, which Qt
// reports only on a later turn of the loop: a Terminate click in that gap
// stops it too.
void TestRunCycle::terminateBetweenLogsPhases()
{
    MainWindow window;
    const auto endJobs = jobsEndedAtTheEnd(window);
    chooseFunction(window, FunctionLogs);
    window.ui->Logs_lineEditDestinationFilename->setText(dir->filePath(QStringLiteral("bundle.bin")));
    window.ui->Logs_radioButtonTextOnly->setChecked(true);
    window.ui->Logs_lineEditLogFolder->setText(dir->path());
    QVERIFY(window.ui->checkBoxUnbundle->isChecked());
    setRow(window, 0, QStringLiteral("1:0:0:0"), true);
    // The unbundle phase has no port: only it runs long.
    qputenv("TL_STANDIN_ONLY_PORTS", "-");
    qputenv("TL_STANDIN_RUN_MS", "60000");

    window.ui->pushButtonStart->click();
    ProcessManager* job = window.jobs.value(0);
    QProcess::ProcessState stateAtClick = QProcess::NotRunning;
    int jobStateAtClick = -1;
    connect(job, &QProcess::stateChanged, this, [&](QProcess::ProcessState state) {
        if (state != QProcess::Starting || !job->unbundleStarted)
            return;
        QMetaObject::invokeMethod(
            this,
            [&]() {
                stateAtClick = job->state();
                jobStateAtClick = job->jobState;
                window.ui->pushButtonStart->click();
            },
            Qt::QueuedConnection);
    });
    QTRY_VERIFY_WITH_TIMEOUT(jobStateAtClick != -1, 30000);
    QVERIFY2(stateAtClick == QProcess::Starting && jobStateAtClick == ProcessManager::JobFinished,
             "the click did not land between the two phases");

    QCOMPARE(window.ui->pushButtonStart->text(), QStringLiteral("Start"));
    QCOMPARE(job->state(), QProcess::NotRunning);
    QCOMPARE(runningChildren(QStringLiteral("TL_Kestrel")), QList<qint64>());
    QCOMPARE(rowText(window, 0), QStringLiteral("TERMINATED"));
    QCOMPARE(job->jobState, int(ProcessManager::JobTerminated));
    QTest::qWait(200);
    QCOMPARE(rowText(window, 0), QStringLiteral("TERMINATED"));

    // The row starts again with another function, and its old job goes quietly.
    qunsetenv("TL_STANDIN_RUN_MS");
    fillClearSmart(window);
    window.ui->pushButtonStart->click();
    QVERIFY(window.jobs.value(0) != job);
    QVERIFY(waitIdle(window));
    QCOMPARE(rowText(window, 0), QStringLiteral("PASSED"));
    reapJobs(window);
}

void TestRunCycle::allAtOnceCrashesStartNothing()
{
    MainWindow window;
    const auto endJobs = jobsEndedAtTheEnd(window);
    fillClearSmart(window);
    // A job kept from an earlier run of row 5.
    setRow(window, 5, portFor(5), true);
    window.ui->pushButtonStart->click();
    QVERIFY(waitIdle(window));
    ProcessManager* kept = window.jobs.value(5);
    setRow(window, 5, portFor(5), false);

    setRow(window, 0, portFor(0), true);
    setRow(window, 1, portFor(1), true);
    qputenv("TL_STANDIN_RUN_MS", "60000");
    window.ui->pushButtonStart->click();
    QVERIFY(window.runAllAtOnce);
    ProcessManager* first = window.jobs.value(0);
    ProcessManager* second = window.jobs.value(1);
    // The Start button's text after each report of a job, once the window
    // has handled it.
    QMap<ProcessManager*, QStringList> reports;
    int starts = 0;
    for (ProcessManager* job : { first, second, kept }) {
        connect(job, &ProcessManager::CommandCompleted, this,
                [&reports, &window, job]() { reports[job].append(window.ui->pushButtonStart->text()); });
        connect(job, &ProcessManager::NewStatusMessage, this, [&starts](ProcessManager*, const QString& message) {
            if (message.startsWith(QLatin1String("Starting command:[")))
                ++starts;
        });
    }
    QTRY_COMPARE_WITH_TIMEOUT(first->jobState, int(ProcessManager::JobRunning), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(second->jobState, int(ProcessManager::JobRunning), 30000);
    const qint64 secondPid = second->processId();

    // A tool killed by a signal has crashed and reports twice; the other tool
    // still runs, so the window stays running and starts nothing.
    QVERIFY(::kill(pid_t(first->processId()), SIGKILL) == 0);
    QTRY_COMPARE_WITH_TIMEOUT(reports.value(first).size(), 2, 30000);
    QCOMPARE(reports.value(first), (QStringList{ "Terminate", "Terminate" }));
    QCOMPARE(rowText(window, 0), QStringLiteral("CRASHED"));
    QCOMPARE(rowState(window, 0), int(ProgressLabel::StateFailed));
    QCOMPARE(window.ui->pushButtonStart->text(), QStringLiteral("Terminate"));
    QVERIFY(!window.ui->comboBoxFunction->isEnabled());
    QCOMPARE(second->state(), QProcess::Running);
    QCOMPARE(second->processId(), secondPid);

    // The last tool's crash returns the window to idle, at the report after
    // which its process has ended.
    QVERIFY(::kill(pid_t(secondPid), SIGKILL) == 0);
    QTRY_COMPARE_WITH_TIMEOUT(reports.value(second).size(), 2, 30000);
    QCOMPARE(reports.value(second), (QStringList{ "Terminate", "Start" }));
    QCOMPARE(rowText(window, 1), QStringLiteral("CRASHED"));
    QTest::qWait(200);
    QCOMPARE(starts, 0);
    QCOMPARE(reports.value(first).size(), 2);
    QVERIFY(reports.value(kept).isEmpty());
    QCOMPARE(rowText(window, 5), QStringLiteral("PASSED"));
    reapJobs(window);
}

void TestRunCycle::processErrors_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("resultCode");
    QTest::addColumn<QString>("statusText");
    QTest::addColumn<QString>("message");

    QTest::newRow("failed to start") << int(QProcess::FailedToStart) << int(ProcessManager::ResultFailedToStart)
                                     << "FAILED TO START" << "FAILED TO START\nPlease make sure TL_Kestrel is in the path.";
    QTest::newRow("crashed") << int(QProcess::Crashed) << int(ProcessManager::ResultCrashed) << "CRASHED" << QString();
    QTest::newRow("timed out") << int(QProcess::Timedout) << int(ProcessManager::ResultTimedOut) << "TIMED OUT"
                               << "TIMED OUT";
    QTest::newRow("write error") << int(QProcess::WriteError) << int(ProcessManager::ResultConsoleWriteError)
                                 << "CONSOLE WRITE ERROR" << "CONSOLE WRITE ERROR";
    QTest::newRow("read error") << int(QProcess::ReadError) << int(ProcessManager::ResultConsoleReadError)
                                << "CONSOLE READ ERROR" << "CONSOLE READ ERROR";
    QTest::newRow("unknown error") << int(QProcess::UnknownError) << int(ProcessManager::ResultUnknownError)
                                   << "UNKNOWN ERROR" << "UNKNOWN ERROR";
}

// Each process error reported on a running job, with the row it shows; the
// tool's own end afterwards keeps the error as the result.
void TestRunCycle::processErrors()
{
    QFETCH(int, error);
    QFETCH(int, resultCode);
    QFETCH(QString, statusText);
    QFETCH(QString, message);

    MainWindow window;
    const auto endJobs = jobsEndedAtTheEnd(window);
    fillClearSmart(window);
    setRow(window, 1, portFor(1), true);
    window.ui->pushButtonStart->click();
    ProcessManager* job = window.jobs.value(1);
    QVERIFY(job);
    JobRecorder recorder(job);
    // Emitted before the event loop turns, so the tool cannot have ended yet.
    const QString startOutput = job->output;
    QVERIFY(startOutput.startsWith(QLatin1String("Starting command:[")));
    emit job->errorOccurred(QProcess::ProcessError(error));

    QCOMPARE(job->resultCode, resultCode);
    QCOMPARE(job->statusText, statusText);
    QCOMPARE(recorder.messages, message.isEmpty() ? QStringList() : QStringList{ message });
    QCOMPARE(job->output, startOutput + message);
    QCOMPARE(recorder.completions.size(), 1);
    ProgressLabel* status = qobject_cast<ProgressLabel*>(window.ui->tableWidget->cellWidget(1, ColumnCurrentTask));
    QCOMPARE(status->textLabel.text(), statusText);
    QCOMPARE(status->state, int(ProgressLabel::StateFailed));
    QCOMPARE(status->bar.styleSheet(), status->failedStyleSheet);
    QCOMPARE(status->failedStyleSheet, QStringLiteral("background-color: #ff8282;"));
    QCOMPARE(window.ui->pushButtonStart->text(), QStringLiteral("Terminate"));

    QVERIFY(waitIdle(window));
    QCOMPARE(recorder.completions.size(), 2);
    QCOMPARE(job->toolExitCode, 0);
    QCOMPARE(job->resultCode, resultCode);
    QCOMPARE(status->textLabel.text(), statusText);
    QCOMPARE(status->state, int(ProgressLabel::StateFailed));
    reapJobs(window);
}

void TestRunCycle::elapsedLabel()
{
    MainWindow window;
    const auto endJobs = jobsEndedAtTheEnd(window);
    QLabel* label = window.elapsedLabel;
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("  Elapsed:"));
    QCOMPARE(label->styleSheet(), QStringLiteral("background-color:#FFFFFF;"));
    QCOMPARE(label->minimumWidth(), 200);
    QCOMPARE(label->parentWidget(), window.ui->statusBar);

    fillClearSmart(window);
    setRow(window, 0, portFor(0), true);
    qputenv("TL_STANDIN_RUN_MS", "1500");
    window.ui->pushButtonStart->click();
    QElapsedTimer clock;
    clock.start();
    QStringList texts{ label->text() };
    qint64 lastChange = 0;
    qint64 longestWait = 0;
    while (window.ui->pushButtonStart->text() == QLatin1String("Terminate") && !clock.hasExpired(60000)) {
        QTest::qWait(10);
        if (label->text() != texts.last()) {
            texts.append(label->text());
            longestWait = qMax(longestWait, clock.elapsed() - lastChange);
            lastChange = clock.elapsed();
        }
    }
    QCOMPARE(window.ui->pushButtonStart->text(), QStringLiteral("Start"));
    // Over a run of at least 1.5 s, refreshed every 100 ms; the tool is
    // silent for its last 1.5 s, in which a label that followed its output
    // would stand still.
    QVERIFY2(texts.size() > 6, qPrintable(texts.join(QLatin1Char('|'))));
    QVERIFY2(longestWait <= 1000, qPrintable(QStringLiteral("%1 ms without a change").arg(longestWait)));
    const QRegularExpression shape(QStringLiteral("^ Elapsed: (\\d{3} msec\\.|\\d{2}:\\d{2}\\.\\d{3})$"));
    for (const QString& text : texts.mid(1))
        QVERIFY2(shape.match(text).hasMatch(), qPrintable(text));
    reapJobs(window);
}

void TestRunCycle::statusMessages_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("three words") << "[TL_Kestrel 1:0:0:0 FORMAT] - Formatting\n" << "[FORMAT] - Formatting\n";
    QTest::newRow("two words") << "[TL_Kestrel FORMAT] - Formatting" << "[TL_Kestrel FORMAT] - Formatting";
    QTest::newRow("four words") << "[a b c d] - text" << "[a b c d] - text";
    QTest::newRow("one word") << "[STEP] - text" << "[STEP] - text";
    QTest::newRow("empty parts count") << "[a  b] - text" << "[b] - text";
    QTest::newRow("empty third part") << "[a b ] - text" << "[] - text";
    QTest::newRow("text before the bracket") << "x [a b] - text" << "[b] - text";
    QTest::newRow("first marker decides") << "[a b c] - x ] - y" << "[c] - x ] - y";
    QTest::newRow("no marker") << "Process exited with code 0" << "before";
    QTest::newRow("marker without blank after dash") << "[a b c] -text" << "before";
}

void TestRunCycle::statusMessages()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    MainWindow window;
    ProcessManager job(&window, 2);
    window.setRowStatus(2, QStringLiteral("before"), ProgressLabel::StateIdle, 0);
    QVERIFY(QMetaObject::invokeMethod(&window, "process_NewStatusMessage", Qt::DirectConnection,
                                      Q_ARG(ProcessManager*, &job), Q_ARG(QString, message)));
    QCOMPARE(rowText(window, 2), shown);
    QCOMPARE(rowState(window, 2), shown == QLatin1String("before") ? int(ProgressLabel::StateIdle)
                                                                   : int(ProgressLabel::StateRunning));
    QCOMPARE(rowText(window, 1), QString());
}

void TestRunCycle::formatElapsed_data()
{
    QTest::addColumn<qint64>("milliseconds");
    QTest::addColumn<QString>("text");
    const qint64 second = 1000, minute = 60 * second, hour = 60 * minute, day = 24 * hour;
    QTest::newRow("zero") << qint64(0) << " Elapsed: 000 msec.";
    QTest::newRow("7 ms") << qint64(7) << " Elapsed: 007 msec.";
    QTest::newRow("999 ms") << qint64(999) << " Elapsed: 999 msec.";
    QTest::newRow("one second") << second << " Elapsed: 00:01.000";
    QTest::newRow("1:01.005") << minute + second + 5 << " Elapsed: 01:01.005";
    QTest::newRow("hour less 1 ms") << hour - 1 << " Elapsed: 59:59.999";
    QTest::newRow("one hour") << hour << " Elapsed: 01:00:00.000";
    QTest::newRow("day less 1 ms") << day - 1 << " Elapsed: 23:59:59.999";
    QTest::newRow("one day") << day << " Elapsed: 1 day(s) 00:00:00.000";
    QTest::newRow("1 day 01:01:01.001") << day + hour + minute + second + 1 << " Elapsed: 1 day(s) 01:01:01.001";
    QTest::newRow("12 days") << 12 * day + 5 << " Elapsed: 12 day(s) 00:00:00.005";
}

void TestRunCycle::formatElapsed()
{
    QFETCH(qint64, milliseconds);
    QFETCH(QString, text);
    QCOMPARE(MainWindow::formatElapsed(milliseconds), text);
}

void TestRunCycle::logsEndToEnd_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<bool>("terminateInUnbundle");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("state");
    QTest::addColumn<QStringList>("logEnds");

    // The unbundle step has no port, so the outcome reaches the collection alone.
    const QString collectionOnly = QStringLiteral("TL_STANDIN_ONLY_PORTS=1:0:0:0,2:0:0:0");
    QTest::newRow("both phases pass")
        << QStringList{} << false << "PASSED" << int(ProgressLabel::StatePassed) << QStringList{ "PASSED", "PASSED" };
    QTest::newRow("collection exits 3")
        << QStringList{ collectionOnly, "TL_STANDIN_EXIT_CODE=3" } << false << "FAILED"
        << int(ProgressLabel::StateFailed) << QStringList{ "FAILED", "PASSED" };
    QTest::newRow("collection crashes")
        << QStringList{ collectionOnly, "TL_STANDIN_CRASH=1" } << false << "CRASHED"
        << int(ProgressLabel::StateFailed) << QStringList{ "FAILED", "PASSED" };
    QTest::newRow("terminated in the unbundle step after a failed collection")
        << QStringList{ collectionOnly, "TL_STANDIN_EXIT_CODE=3", "TL_STANDIN_LINES=1", "TL_STANDIN_STEP_MS=2000" }
        << true << "TERMINATED" << int(ProgressLabel::StateTerminated) << QStringList{ "FAILED", "FAILED" };
}

// The row tells how the whole LOGS run went, while each phase's log is named
// by that phase's own end.
void TestRunCycle::logsEndToEnd()
{
    QFETCH(QStringList, environment);
    QFETCH(bool, terminateInUnbundle);
    QFETCH(QString, result);
    QFETCH(int, state);
    QFETCH(QStringList, logEnds);

    MainWindow window;
    const auto endJobs = jobsEndedAtTheEnd(window);
    chooseFunction(window, FunctionLogs);
    const QString logs = dir->filePath(QStringLiteral("logs"));
    QVERIFY(QDir().mkpath(logs));
    window.ui->Logs_lineEditDestinationFilename->setText(dir->filePath(QStringLiteral("bundle.bin")));
    window.ui->Logs_radioButtonTextOnly->setChecked(true);
    window.ui->Logs_lineEditLogFolder->setText(logs);
    QVERIFY(window.ui->checkBoxUnbundle->isChecked());
    setRow(window, 0, QStringLiteral("1:0:0:0"), true);
    setRow(window, 1, QStringLiteral("2:0:0:0"), true);

    {
        ScopedEnvironment env(environment);
        window.ui->pushButtonStart->click();
        if (terminateInUnbundle) {
            // Both unbundle tools have opened their logs, which keep that
            // name until the tools end, and are in their two-second step.
            const auto unbundleLogsMade = [&logs]() {
                return QDir(logs).entryList({ QStringLiteral("*_UNBUNDLE_LOGS_RESULT.log") }, QDir::Files).size()
                       == 2;
            };
            QTRY_VERIFY_WITH_TIMEOUT(unbundleLogsMade(), 30000);
            window.ui->pushButtonStart->click();
        }
        QVERIFY(waitIdle(window));
    }
    for (int row : { 0, 1 }) {
        QCOMPARE(rowText(window, row), result);
        QCOMPARE(rowState(window, row), state);
        // Idle only after the unbundle phase has ended too.
        QCOMPARE(window.jobs.value(row)->state(), QProcess::NotRunning);
        QVERIFY(window.jobs.value(row)->unbundleStarted);
    }

    const QString host = QRegularExpression::escape(QHostInfo::localHostName());
    const QString stamp = QStringLiteral("[^_]+_\\d{2}\\.\\d{2}\\.\\d{4}_\\d{2}\\.\\d{2}\\.\\d{2}");
    const QStringList names = QDir(logs).entryList(QDir::Files, QDir::Name);
    QCOMPARE(names.size(), 4);
    const QStringList functions{ QStringLiteral("LOGS"), QStringLiteral("UNBUNDLE_LOGS") };
    for (const QString& port : { QStringLiteral("1.0.0.0"), QStringLiteral("2.0.0.0") }) {
        for (int phase = 0; phase < functions.size(); ++phase) {
            const QRegularExpression pattern(
                QStringLiteral("^UnknownSN_%1_%2_%3_%4_%5\\.log$")
                    .arg(host, stamp, QRegularExpression::escape(port), functions.at(phase), logEnds.at(phase)));
            const QStringList matching = names.filter(pattern);
            QVERIFY2(matching.size() == 1, qPrintable(names.join(QLatin1Char(' '))));
            if (logEnds.at(phase) != QLatin1String("PASSED"))
                continue;
            QFile log(QDir(logs).filePath(matching.first()));
            QVERIFY(log.open(QIODevice::ReadOnly));
            QVERIFY(log.readAll().contains("Result: exit code 0"));
        }
    }
    for (const QString& port : { QStringLiteral("1.0.0.0"), QStringLiteral("2.0.0.0") }) {
        const QString bundle = dir->filePath(QStringLiteral("bundle_UnknownSN_%1_%2_LOG_BUNDLE.bin")
                                                 .arg(QHostInfo::localHostName(), port));
        QVERIFY2(QFile::exists(bundle), qPrintable(bundle));
    }
    reapJobs(window);
}

void TestRunCycle::standInRefusesWithoutItsVariable_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::newRow("variable removed") << QStringList{ "TL_STANDIN" };
    QTest::newRow("variable 0") << QStringList{ "TL_STANDIN=0" };
}

// A station without the maker's tool runs the stand-in: it must fail every
// drive and say why in the drive's log, never pass one.
void TestRunCycle::standInRefusesWithoutItsVariable()
{
    QFETCH(QStringList, environment);
    const QString line = QStringLiteral(
        "TL_Kestrel test stand-in: this is not the manufacturing tool and it touched no drive (put the maker's "
        "TL_Kestrel beside the program; tests and benchmarks set TL_STANDIN=1)\n");

    MainWindow window;
    const auto endJobs = jobsEndedAtTheEnd(window);
    fillClearSmart(window);
    setRow(window, 0, portFor(0), true);
    {
        ScopedEnvironment env(environment);
        window.ui->pushButtonStart->click();
        QVERIFY(waitIdle(window));
    }
    QCOMPARE(rowText(window, 0), QStringLiteral("FAILED"));
    QCOMPARE(rowState(window, 0), int(ProgressLabel::StateFailed));
    ProcessManager* job = window.jobs.value(0);
    QVERIFY2(job->output.contains(line), qPrintable(job->output));
    QCOMPARE(job->toolExitCode, 4);
    QVERIFY2(job->logFileName.endsWith(QLatin1String("_CLEAR_SMART_FAILED.log")), qPrintable(job->logFileName));
    QFile log(job->logFileName);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(log.readAll()), line);
    reapJobs(window);
}

KESTREL_TEST_MAIN(TestRunCycle)
#include "tst_runcycle.moc"
