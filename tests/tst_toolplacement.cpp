#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Where TL_Kestrel comes from: the build puts its stand-in beside the program
// only where no other tool stands, and an installation takes the dashboard
// alone, so that the maker's tool placed beside it is never replaced.
class TestToolPlacement : public QObject
{
    Q_OBJECT

private slots:
    void buildStep_data();
    void buildStep();
    void installTakesOnlyTheDashboard();

private:
    static QByteArray readFile(const QString& path);
    static bool writeFile(const QString& path, const QByteArray& data);
};

QByteArray TestToolPlacement::readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool TestToolPlacement::writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size()
           && file.setPermissions(file.permissions() | QFile::ExeOwner);
}

void TestToolPlacement::buildStep_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("nothing there") << "nothing" << true;
    QTest::newRow("stand-in of an earlier build") << "older stand-in" << true;
    QTest::newRow("maker's tool") << "maker's tool" << false;
    QTest::newRow("link to the maker's tool") << "link" << false;
}

// The step the build runs, with its own arguments, against a folder of the test's.
void TestToolPlacement::buildStep()
{
    QFETCH(QString, before);
    QFETCH(bool, replaced);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString tool = dir.filePath(QStringLiteral("TL_Kestrel"));
    const QString makersTool = dir.filePath(QStringLiteral("maker/TL_Kestrel"));
    const QByteArray maker("#!/bin/sh\necho \"manufacturing tool\"\n");
    const QByteArray standIn = readFile(QStringLiteral(KESTREL_STANDIN));
    QVERIFY(standIn.size() > 1000);
    if (before == QLatin1String("older stand-in")) {
        QVERIFY(writeFile(tool, standIn + "older"));
    } else if (before == QLatin1String("maker's tool")) {
        QVERIFY(writeFile(tool, maker));
    } else if (before == QLatin1String("link")) {
        QVERIFY(QDir().mkpath(QFileInfo(makersTool).path()));
        QVERIFY(writeFile(makersTool, maker));
        QVERIFY(QFile::link(makersTool, tool));
    }

    QProcess step;
    step.setProcessChannelMode(QProcess::MergedChannels);
    step.start(QStringLiteral(KESTREL_CMAKE_COMMAND),
               { QStringLiteral("-DSTANDIN=" KESTREL_STANDIN), QStringLiteral("-DDESTINATION=") + tool,
                 QStringLiteral("-P"), QStringLiteral(KESTREL_PLACE_STANDIN_SCRIPT) });
    QVERIFY(step.waitForFinished(60000));
    const QByteArray said = step.readAll();
    QVERIFY2(step.exitStatus() == QProcess::NormalExit && step.exitCode() == 0, said.constData());

    if (replaced) {
        QVERIFY(readFile(tool) == standIn);
        QVERIFY(QFileInfo(tool).isExecutable());
    } else {
        QVERIFY(readFile(tool) == maker);
        QCOMPARE(QFileInfo(tool).isSymLink(), before == QLatin1String("link"));
        QVERIFY2(said.contains("Keeping " + tool.toLocal8Bit() + ", which is not the stand-in tool"),
                 said.constData());
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::System), QStringList{ "TL_Kestrel" });
}

void TestToolPlacement::installTakesOnlyTheDashboard()
{
    QTemporaryDir prefix;
    QVERIFY(prefix.isValid());
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(KESTREL_CMAKE_COMMAND),
                  { QStringLiteral("--install"), QStringLiteral(KESTREL_BUILD_DIR), QStringLiteral("--prefix"),
                    prefix.path() });
    QVERIFY(install.waitForFinished(120000));
    const QByteArray said = install.readAll();
    QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0, said.constData());

    QStringList installed;
    QDirIterator it(prefix.path(), QDir::Files | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        installed.append(QDir(prefix.path()).relativeFilePath(it.next()));
    QCOMPARE(installed, QStringList{ "bin/kestrel-dashboard" });
    QVERIFY(QFileInfo(prefix.filePath(QStringLiteral("bin/kestrel-dashboard"))).isExecutable());
}

QTEST_MAIN(TestToolPlacement)
#include "tst_toolplacement.moc"
