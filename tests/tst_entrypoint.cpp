#include "standinguard.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// The program as the operator starts it: only an exact -VERSION in the first
// place after the application object's own options answers with the version,
// with or without a display; anything else opens the window.
class TestEntryPoint : public QObject
{
    Q_OBJECT

private slots:
    void version_data();
    void version();
    void otherArgumentsStartTheWindow_data();
    void otherArgumentsStartTheWindow();
    void startWithoutADisplayFailsAsQtFails_data();
    void startWithoutADisplayFailsAsQtFails();
    void identityOfTheShownWindow();

private:
    static QString program() { return QStringLiteral(KESTREL_BIN_DIR "/kestrel-dashboard"); }
};

namespace {
const char* const PlainApplication = "--plain-application";

// As over ssh or in a service: no display of any kind can be reached.
QProcessEnvironment withoutADisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        environment.remove(name);
    return environment;
}

// With the window probe loaded: once a window is shown it writes what the
// program set up to reportFile, one "name=value" a line, and ends the loop.
QProcessEnvironment withTheProbe(const QTemporaryDir& dir, const QString& reportFile)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(KESTREL_PROBE_PLUGIN_DIR));
    environment.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("kestrelwindowprobe"));
    environment.insert(QStringLiteral("KESTREL_PROBE_FILE"), reportFile);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    return environment;
}

QStringList reportLines(const QString& reportFile)
{
    QFile report(reportFile);
    if (!report.open(QIODevice::ReadOnly))
        return QStringList();
    return QString::fromUtf8(report.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
}

void TestEntryPoint::version_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("display");

    for (const bool display : { true, false }) {
        const char* const where = display ? "" : ", no display";
        QTest::addRow("alone%s", where) << QStringList{ "-VERSION" } << display;
        QTest::addRow("later arguments ignored%s", where) << QStringList{ "-VERSION", "extra", "-VERSION" } << display;
        QTest::addRow("after Qt's own options%s", where) << QStringList{ "-platform", "offscreen", "-VERSION" } << display;
        QTest::addRow("after the widgets' own options%s", where)
            << QStringList{ "-style", "fusion", "-qwindowgeometry", "10x10", "-reverse", "-VERSION" } << display;
    }
    // X11's own options, which the platform that Qt loads without a display
    // named takes out (on the offscreen platform they start the window).
    QTest::newRow("after X11's own options, no display")
        << QStringList{ "-display", ":5", "-geometry", "10x10", "-title", "t", "-VERSION" } << false;
}

void TestEntryPoint::version()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, display);
    QProcess process;
    if (!display)
        process.setProcessEnvironment(withoutADisplay());
    process.start(program(), arguments);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardOutput(), QByteArray("1.7.0.001\n"));
}

void TestEntryPoint::otherArgumentsStartTheWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("none") << QStringList{};
    QTest::newRow("lower case") << QStringList{ "-version" };
    QTest::newRow("two dashes") << QStringList{ "--VERSION" };
    QTest::newRow("second place") << QStringList{ "run.xml", "-VERSION" };
    QTest::newRow("taken as the style") << QStringList{ "-style", "-VERSION" };
    // The offscreen platform has no -display option to take out.
    QTest::newRow("after X11's options on another platform") << QStringList{ "-display", ":5", "-VERSION" };
}

// The probe ends the program once its window is shown; the version answer
// would end it without a window.
void TestEntryPoint::otherArgumentsStartTheWindow()
{
    QFETCH(QStringList, arguments);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString reportFile = dir.filePath(QStringLiteral("probe.txt"));
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setProcessEnvironment(withTheProbe(dir, reportFile));
    process.start(program(), arguments);
    QVERIFY2(process.waitForFinished(60000), "the probe did not end the program");
    const QByteArray errors = process.readAllStandardError();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == 0, errors.constData());
    QVERIFY2(!reportLines(reportFile).filter(QRegularExpression(QStringLiteral("^title="))).isEmpty(),
             errors.constData());
    QVERIFY(!process.readAllStandardOutput().contains("1.7.0.001"));
}

void TestEntryPoint::startWithoutADisplayFailsAsQtFails_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("none") << QStringList{};
    QTest::newRow("lower case") << QStringList{ "-version" };
    QTest::newRow("second place") << QStringList{ "run.xml", "-VERSION" };
    QTest::newRow("taken as the style") << QStringList{ "-style", "-VERSION" };
}

// The window needs a display: without one the program ends as any Qt program
// that builds an application object ends, with nothing said twice.
void TestEntryPoint::startWithoutADisplayFailsAsQtFails()
{
    QFETCH(QStringList, arguments);
    QProcess qt;
    qt.setProcessEnvironment(withoutADisplay());
    qt.start(QCoreApplication::applicationFilePath(), { QString::fromLatin1(PlainApplication) });
    QVERIFY(qt.waitForFinished(60000));
    QCOMPARE(qt.exitStatus(), QProcess::CrashExit);

    QProcess process;
    process.setProcessEnvironment(withoutADisplay());
    process.start(program(), arguments);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), qt.exitStatus());
    QCOMPARE(process.exitCode(), qt.exitCode());
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    const QByteArray errors = process.readAllStandardError();
    QVERIFY2(errors.contains("no Qt platform plugin could be initialized"), errors.constData());
    QCOMPARE(errors, qt.readAllStandardError());
}

// The program itself, as main() sets it up: a probe loaded through Qt's
// generic plugin mechanism reports the names and the window title once the
// window is shown, then ends the event loop, whose result main returns.
void TestEntryPoint::identityOfTheShownWindow()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString reportFile = dir.filePath(QStringLiteral("probe.txt"));

    QProcess process;
    process.setProcessEnvironment(withTheProbe(dir, reportFile));
    process.start(program(), QStringList());
    QVERIFY2(process.waitForFinished(60000), "the probe did not end the program");
    const QByteArray errors = process.readAllStandardError();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == 0, errors.constData());

    const QStringList lines = reportLines(reportFile);
    QVERIFY2(!lines.isEmpty(), errors.constData());
    QMap<QString, QStringList> seen;
    for (const QString& line : lines)
        seen[line.section(QLatin1Char('='), 0, 0)].append(line.section(QLatin1Char('='), 1));
    QCOMPARE(seen.value(QStringLiteral("organizationName")), QStringList{ "Tessaline" });
    QCOMPARE(seen.value(QStringLiteral("applicationName")), QStringList{ "Kestrel Dashboard" });
    QCOMPARE(seen.value(QStringLiteral("applicationVersion")), QStringList{ "1.7.0" });
    QCOMPARE(seen.value(QStringLiteral("organizationDomain")).size(), 1);
    QVERIFY(!seen.value(QStringLiteral("organizationDomain")).first().isEmpty());
    // One window, titled for an untitled session with the three-part version.
    QCOMPARE(seen.value(QStringLiteral("title")), QStringList{ "Untitled Session - Kestrel Dashboard 1.7.0" });
}

int main(int argc, char* argv[])
{
    // Qt's own end without a display, for the program's to be compared with.
    if (argc == 2 && qstrcmp(argv[1], PlainApplication) == 0) {
        QApplication application(argc, argv);
        return 0;
    }
    QCoreApplication application(argc, argv);
    if (!toolIsTheStandIn())
        return 1;
    TestEntryPoint test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_entrypoint.moc"
