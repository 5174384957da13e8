#include "mainwindow.h"
#include "testmain.h"
#include "ui_mainwindow.h"

#include "modalanswerer.h"
#include "platformkey.h"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

#include <list>

// A key held on a menu item opens one of the window's dialogs under the
// operator's hand: the key's repeats and its release answer nothing there,
// nor in a dialog that a fresh press opens in turn, while a fresh press acts.
class TestDialogKeys : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void keyHeldFromAMenuItem_data();
    void keyHeldFromAMenuItem();
};

namespace {
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

int keyNamed(const QString& name)
{
    return name == "Return" ? Qt::Key_Return : name == "Enter" ? Qt::Key_Enter : Qt::Key_Escape;
}
}

void TestDialogKeys::initTestCase()
{
    // Exit closes the window; the test goes on.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QCoreApplication::setApplicationName(QStringLiteral("Kestrel Dashboard"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.7.0"));
}

void TestDialogKeys::keyHeldFromAMenuItem_data()
{
    // The menu item the key is held on: "New", "Open", "Exit" or "Advanced".
    QTest::addColumn<QString>("item");
    // Whether the form was loaded from a file before it was edited.
    QTest::addColumn<bool>("titled");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("repeats");
    // The dialogs that come up, one after another: each is answered by a
    // fresh press of the key after "=", which a dialog's own repeats then
    // follow into the next one.
    QTest::addColumn<QStringList>("dialogs");

    const int pairs = PlatformKey::ReleaseAndPress;
    const int flagged = PlatformKey::Flagged;
    for (int repeats : { pairs, flagged }) {
        const char* how = repeats == pairs ? "repeats as release and press" : "repeats flagged";
        // The question's default is Save, which writes the session's file.
        QTest::addRow("New, %s", how) << "New" << true << int(Qt::Key_Return) << repeats
                                      << QStringList{ "question=Return" };
        // An untitled session asks for a name, with one proposed.
        QTest::addRow("New, untitled, %s", how)
            << "New" << false << int(Qt::Key_Return) << repeats << QStringList{ "question=Return", "save=Return" };
        QTest::addRow("Exit, %s", how) << "Exit" << true << int(Qt::Key_Return) << repeats
                                       << QStringList{ "question=Return" };
        QTest::addRow("Open, %s", how) << "Open" << true << int(Qt::Key_Enter) << repeats
                                       << QStringList{ "question=Enter", "open=Escape" };
        QTest::addRow("Advanced Settings, %s", how)
            << "Advanced" << true << int(Qt::Key_Return) << repeats << QStringList{ "advanced=Return" };
    }
}

void TestDialogKeys::keyHeldFromAMenuItem()
{
    QFETCH(QString, item);
    QFETCH(bool, titled);
    QFETCH(int, key);
    QFETCH(int, repeats);
    QFETCH(QStringList, dialogs);

    QTemporaryDir dir;
    // The Save dialog's own folder, where the name it proposes lands.
    QDir::setCurrent(dir.path());
    const auto backHome = qScopeGuard([]() { QDir::setCurrent(QDir::tempPath()); });
    const QString sessionFile = dir.filePath("line1.xml");
    const QString untitledFile = dir.filePath("Untitled Session.xml");

    MainWindow window;
    if (titled) {
        QCOMPARE(window.sessionManager.writeSessionFile(sessionFile), 0);
        window.updateWindowTitle(sessionFile);
    }
    window.ui->Logs_lineEditLogFolder->setText(QStringLiteral("/edited"));
    const QByteArray saved = readAll(sessionFile);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    QMenu* menu = item == "New" || item == "Open" ? window.ui->menuFile : window.ui->menuFile_2;
    QAction* action = item == "New"    ? window.ui->actionNew
                      : item == "Open" ? window.ui->actionOpen
                      : item == "Exit" ? window.ui->actionExit
                                       : window.ui->actionAdvanced_Settings;
    menu->popup(window.mapToGlobal(QPoint(20, 20)));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    menu->setActiveAction(action);

    const auto repeatStyle = PlatformKey::Repeats(repeats);
    // Every key the hand holds, each held past the repeat delay, so that its
    // repeats go on in the dialog it meets; each lives until the end, for a
    // press may still be on the stack when the next one goes down.
    std::list<PlatformKey> keys;
    auto hold = [&](int which) -> PlatformKey* { return &keys.emplace_back(which, repeatStyle, 0, 300); };
    PlatformKey* held = hold(key);
    auto pressSoon = [&]() { QTimer::singleShot(0, held, [held]() { held->press(); }); };
    QStringList seen;
    QStringList problems;
    ModalAnswerer answerer;
    for (const QString& expected : dialogs) {
        answerer.then([&, expected](QWidget* dialog) {
            const QString kind = expected.section('=', 0, 0);
            seen << kind;
            const QWindow* handle = dialog->windowHandle();
            if (!PlatformKey::giveFocusTo(dialog)) {
                problems << kind + ": never had the focus";
                dialog->close();
                return;
            }
            const QByteArray fileBefore = readAll(sessionFile);
            const bool untitledBefore = QFile::exists(untitledFile);
            const int before = held->pressesThatReached(handle);
            const bool repeated = QTest::qWaitFor(
                [&]() { return held->pressesThatReached(handle) >= before + 3 || !dialog->isVisible(); }, 10000);
            if (!dialog->isVisible())
                problems << kind + ": answered by the held key's repeats";
            else if (!repeated)
                problems << kind + ": the held key's repeats never reached it";
            held->release();
            QTest::qWait(100);
            if (!dialog->isVisible())
                problems << kind + ": answered by the held key's release";
            if (readAll(sessionFile) != fileBefore || QFile::exists(untitledFile) != untitledBefore)
                problems << kind + ": a file was written while the key was held";
            // A fresh press, held in turn: the dialog it opens next meets
            // its repeats. Made once this answer has returned, so that the
            // next dialog gets an answer of its own.
            held = hold(keyNamed(expected.section('=', 1)));
            pressSoon();
        });
    }
    pressSoon();
    QTRY_VERIFY_WITH_TIMEOUT(answerer.finished() && !QApplication::activeModalWidget(), 30000);
    held->release();

    QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
    QVERIFY2(answerer.unexpected.isEmpty(), qPrintable(answerer.unexpected.join("; ")));
    QCOMPARE(seen.size(), dialogs.size());
    // What the fresh presses chose.
    if (item == "Advanced") {
        QCOMPARE(readAll(sessionFile), saved);
        return;
    }
    QVERIFY(readAll(titled ? sessionFile : untitledFile)
                .contains("<Logs_lineEditLogFolder>/edited</Logs_lineEditLogFolder>"));
    QCOMPARE(window.isVisible(), item != "Exit");
}

KESTREL_TEST_MAIN(TestDialogKeys)
#include "tst_dialogkeys.moc"
