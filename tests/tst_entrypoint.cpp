#include "testmain.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The program as the operator starts it: only an exact -VERSION in the first
// place answers with the version; anything else opens the window.
class TestEntryPoint : public QObject
{
    Q_OBJECT

private slots:
    void version_data();
    void version();
    void otherArgumentsStartTheWindow_data();
    void otherArgumentsStartTheWindow();
    void identityOfTheShownWindow();

private:
    static QString program() { return QStringLiteral(KESTREL_BIN_DIR "/kestrel-dashboard"); }
};

void TestEntryPoint::version_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("alone") << QStringList{ "-VERSION" };
    QTest::newRow("later arguments ignored") << QStringList{ "-VERSION", "extra", "-VERSION" };
    QTest::newRow("after Qt's own options") << QStringList{ "-platform", "offscreen", "-VERSION" };
}

void TestEntryPoint::version()
{
    QFETCH(QStringList, arguments);
    QProcess process;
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
}

void TestEntryPoint::otherArgumentsStartTheWindow()
{
    QFETCH(QStringList, arguments);
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program(), arguments);
    QVERIFY(process.waitForStarted(30000));
    // A window keeps running; the version answer would have ended at once.
    QVERIFY(!process.waitForFinished(3000));
    QCOMPARE(process.state(), QProcess::Running);
    QVERIFY(!process.readAllStandardOutput().contains("1.7.0.001"));
    process.kill();
    process.waitForFinished(30000);
}

// The program itself, as main() sets it up: a probe loaded through Qt's
// generic plugin mechanism reports the names and the window title once the
// window is shown, then ends the event loop, whose result main returns.
void TestEntryPoint::identityOfTheShownWindow()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString reportFile = dir.filePath(QStringLiteral("probe.txt"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(KESTREL_PROBE_PLUGIN_DIR));
    environment.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("kestrelwindowprobe"));
    environment.insert(QStringLiteral("KESTREL_PROBE_FILE"), reportFile);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));

    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program(), QStringList());
    QVERIFY2(process.waitForFinished(60000), "the probe did not end the program");
    const QByteArray errors = process.readAllStandardError();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == 0, errors.constData());

    QFile report(reportFile);
    QVERIFY2(report.open(QIODevice::ReadOnly), errors.constData());
    QMap<QString, QStringList> seen;
    for (const QString& line : QString::fromUtf8(report.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        seen[line.section(QLatin1Char('='), 0, 0)].append(line.section(QLatin1Char('='), 1));
    QCOMPARE(seen.value(QStringLiteral("organizationName")), QStringList{ "Tessaline" });
    QCOMPARE(seen.value(QStringLiteral("applicationName")), QStringList{ "Kestrel Dashboard" });
    QCOMPARE(seen.value(QStringLiteral("applicationVersion")), QStringList{ "1.7.0" });
    QCOMPARE(seen.value(QStringLiteral("organizationDomain")).size(), 1);
    QVERIFY(!seen.value(QStringLiteral("organizationDomain")).first().isEmpty());
    // One window, titled for an untitled session with the three-part version.
    QCOMPARE(seen.value(QStringLiteral("title")), QStringList{ "Untitled Session - Kestrel Dashboard 1.7.0" });
}

KESTREL_TEST_GUILESS_MAIN(TestEntryPoint)
#include "tst_entrypoint.moc"
