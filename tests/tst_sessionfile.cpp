#include "mainwindow.h"
#include "testmain.h"
#include "ui_mainwindow.h"

#include "kestreltypes.h"
#include "pipeguard.h"
#include "sessiondump.h"
#include "sessionmanager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QWindow>
#include <QXmlStreamReader>
#include <QtTest>
#include <qpa/qwindowsysteminterface.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <memory>
#include <pwd.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

// Session files on disk: the byte form that is written, what every kind of
// file reads back as, and that a failed save never damages the old file.
class TestSessionFile : public QObject
{
    Q_OBJECT

private slots:
    void reader_data();
    void reader();
    void readerTakesTheBytes_data();
    void readerTakesTheBytes();
    void readerReadsWhatTheXmlReaderReads_data();
    void readerReadsWhatTheXmlReaderReads();
    void readerTakesWhatTheFileHolds_data();
    void readerTakesWhatTheFileHolds();
    void problemsBeyondAHundred_data();
    void problemsBeyondAHundred();
    void readerCannotOpenFile_data();
    void readerCannotOpenFile();
    void widgetsNotSet();
    void writerByteForm();
    void roundTripThroughGoldenFile();
    void failedOpenForWriting_data();
    void failedOpenForWriting();
    void failedSaveWithoutProcLeavesNothing_data();
    void failedSaveWithoutProcLeavesNothing();
    void failedWriteKeepsOldFile_data();
    void failedWriteKeepsOldFile();
    void failedWriteThroughFileSizeLimit_data();
    void failedWriteThroughFileSizeLimit();
    void savedInPlaceAsAnotherUser_data();
    void savedInPlaceAsAnotherUser();
    void saveOverAFileMountedOnTheName();
    void saveKeepsTheFileItself_data();
    void saveKeepsTheFileItself();
    void saveKeepsWhoMayWrite_data();
    void saveKeepsWhoMayWrite();
    void saveThroughLinks_data();
    void saveThroughLinks();
    void saveRefusedWhereOpeningIsRefused_data();
    void saveRefusedWhereOpeningIsRefused();
    void saveWritesWhereTheShellWritesInASharedFolder_data();
    void saveWritesWhereTheShellWritesInASharedFolder();
    void saveWaitsForAnotherSave_data();
    void saveWaitsForAnotherSave();
    void saveWaitHoldsBackTheOperatorsInput_data();
    void saveWaitHoldsBackTheOperatorsInput();
    void saveStartsOverWhileTheFileIsReplaced_data();
    void saveStartsOverWhileTheFileIsReplaced();
    void saveUnderTheLongestNames_data();
    void saveUnderTheLongestNames();
    void failingSyncIsReported_data();
    void failingSyncIsReported();
};

namespace {
QString dataPath(const QString& name)
{
    return QStringLiteral(KESTREL_TEST_DATA_DIR "/") + name;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<cannot read>");
    return file.readAll();
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

const QFileDevice::Permissions ReadableByAll =
    QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther;

// An operator's user and group that no other test file uses.
const uid_t OtherOperator = 4242;

// In a child process about to start a program: runs it as the given user
// and group, without other groups, where the test runs as root.
void becomeUser(uid_t uid, gid_t gid)
{
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
        ::_exit(3);
}

struct HelperSave
{
    bool finished = false;
    int exitCode = -1;
    // lastError of a failed save.
    QString output;
    QString errors;

    // For the message of a failed check.
    QString described() const { return QString::number(exitCode) + " " + output + errors; }
};

// Saves the session in source to target through the helper program, as the
// given user when the test runs as root, under a file size limit unless it
// is 0, on a disk whose syncs fail ("all") or whose syncs of folders fail
// ("folders") if asked. The program is run from a copy in folder: the build's folders may be
// closed to that user (a checkout in /root or in a private temporary
// folder), and so may the sanitizer's suppression file, which the save does
// not need.
HelperSave saveThroughHelper(const QString& folder, const QString& source, const QString& target, uid_t uid,
                             gid_t gid, int fileSizeLimit = 0, const QString& failingSyncs = QString())
{
    const QString helper = folder + "/savesession";
    if (!QFile::exists(helper))
        QFile::copy(QStringLiteral(KESTREL_BIN_DIR "/savesession"), helper);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("LSAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    if (!failingSyncs.isEmpty())
        environment.insert(QStringLiteral("KESTREL_TEST_FAILING_SYNC"), failingSyncs);
    QProcess save;
    save.setProgram(helper);
    save.setArguments({ source, target });
    save.setProcessEnvironment(environment);
    save.setChildProcessModifier([=] {
        // The program's own, whatever the test process does with it.
        std::signal(SIGXFSZ, SIG_DFL);
        if (fileSizeLimit > 0) {
            const struct rlimit limit = { rlim_t(fileSizeLimit), rlim_t(fileSizeLimit) };
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        becomeUser(uid, gid);
    });
    save.start();
    HelperSave result;
    result.finished = save.waitForFinished(60000) && save.exitStatus() == QProcess::NormalExit;
    result.exitCode = save.exitCode();
    result.output = QString::fromLocal8Bit(save.readAllStandardOutput());
    result.errors = save.errorString() + ": " + QString::fromLocal8Bit(save.readAllStandardError());
    return result;
}

// What the shell makes of `printf x > name` as the given user: empty where it
// wrote the file, else the system's words for why it could not open it.
QString shellRefusal(const QString& name, uid_t uid, gid_t gid)
{
    QProcess shell;
    shell.setChildProcessModifier([=] { becomeUser(uid, gid); });
    shell.start(QStringLiteral("sh"), { "-c", "printf x > \"$1\"", "sh", name });
    if (!shell.waitForFinished(30000) || shell.exitStatus() != QProcess::NormalExit)
        return "sh: " + shell.errorString();
    const QString said = QString::fromLocal8Bit(shell.readAllStandardError()).trimmed();
    if (shell.exitCode() == 0 && said.isEmpty())
        return QString();
    // "sh: 1: cannot create <name>: Permission denied"
    const qsizetype words = said.lastIndexOf(QLatin1String(": "));
    return words == -1 ? "sh exited with " + QString::number(shell.exitCode()) + ": " + said : said.mid(words + 2);
}

// The window's form with another log folder, saved to a file of its own in
// folder and from there through the helper to target as the given user.
HelperSave saveFormThroughHelper(MainWindow& window, const QString& folder, const QString& logFolder,
                                 const QString& target, uid_t uid, gid_t gid, QByteArray& document)
{
    const QString source = folder + "/" + QString::number(uid) + ".xml";
    window.ui->Logs_lineEditLogFolder->setText(logFolder);
    if (window.sessionManager.writeSessionFile(source) != 0)
        return HelperSave{ false, -1, QString(), window.sessionManager.lastError };
    document = readAll(source);
    return saveThroughHelper(folder, source, target, uid, gid);
}

// Sets or clears a folder's append-only or immutable flag, as chattr does.
bool setFolderFlag(const QString& folder, int flag, bool set)
{
    const int descriptor = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    bool done = descriptor != -1 && ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
    flags = set ? flags | flag : flags & ~flag;
    done = done && ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
    if (descriptor != -1)
        ::close(descriptor);
    return done;
}

// Every extended attribute of the file, its access list among them.
QMap<QByteArray, QByteArray> attributesOf(const QString& path)
{
    QMap<QByteArray, QByteArray> attributes;
    const QByteArray encoded = QFile::encodeName(path);
    QByteArray names(65536, '\0');
    const ssize_t size = ::listxattr(encoded.constData(), names.data(), size_t(names.size()));
    names.resize(qMax<ssize_t>(size, 0));
    for (const QByteArray& name : names.split('\0')) {
        if (name.isEmpty())
            continue;
        QByteArray value(65536, '\0');
        value.resize(qMax<ssize_t>(::getxattr(encoded.constData(), name.constData(), value.data(), size_t(value.size())), 0));
        attributes.insert(name, value);
    }
    return attributes;
}

// Runs one of the access list or attribute tools on a path; empty when it
// did what it was asked, else what it printed.
QString runTool(const QString& program, const QStringList& arguments)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, arguments);
    if (!tool.waitForFinished(30000))
        return program + ": " + tool.errorString();
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return program + ": " + QString::fromLocal8Bit(tool.readAll());
    return QString();
}

// One of the system's fs.protected_* settings, at the value a test needs
// while it runs, where the test may set it (as root), and back to what it
// was whatever the test's outcome. On a Debian station links in a shared
// sticky folder are followed only by their owners ("symlinks" 1), and
// another user's file there is not opened for writing ("regular" 1, and 2
// for group-writable sticky folders too). The setting is the machine's:
// test runs beside each other take turns with it, through a lock file of
// its own, so that none changes it under another.
class ProtectedSetting
{
public:
    ProtectedSetting(const char* name, const QByteArray& value)
        : path(QStringLiteral("/proc/sys/fs/protected_") + QLatin1String(name))
        , lock(takeTurn(name))
        , wanted(value)
        , original(read(path))
        , changed(!original.isEmpty() && original != value && write(path, value))
    {
    }
    ~ProtectedSetting()
    {
        if (changed)
            write(path, original);
        // Closing gives the turn to the next run.
        if (lock != -1)
            ::close(lock);
    }
    ProtectedSetting(const ProtectedSetting&) = delete;
    ProtectedSetting& operator=(const ProtectedSetting&) = delete;
    bool holds() const { return read(path) == wanted; }

private:
    static int takeTurn(const char* name)
    {
        const QByteArray lockPath = QByteArray("/tmp/kestrel-tests-protected_") + name + ".lock";
        const int descriptor = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (descriptor != -1 && ::flock(descriptor, LOCK_EX) != 0) {
            ::close(descriptor);
            return -1;
        }
        return descriptor;
    }
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
    }
    static bool write(const QString& path, const QByteArray& value)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(value + '\n') == value.size() + 1;
    }

    const QString path;
    const int lock;
    const QByteArray wanted;
    const QByteArray original;
    const bool changed;
};

// Mounts that this test process alone sees (root only): the first puts the
// process into a mount namespace of its own that passes nothing on to the
// machine's. Each is taken away again when the test is done.
class PrivateMounts
{
public:
    PrivateMounts() = default;
    ~PrivateMounts()
    {
        for (auto target = targets.crbegin(); target != targets.crend(); ++target)
            ::umount2(target->constData(), MNT_DETACH);
    }
    PrivateMounts(const PrivateMounts&) = delete;
    PrivateMounts& operator=(const PrivateMounts&) = delete;

    // As mount(8) does: a file system of the type on target, or, with
    // MS_BIND, source itself there.
    bool mount(const QString& source, const QString& target, const char* type, unsigned long flags)
    {
        if (!isPrivate)
            isPrivate = ::unshare(CLONE_NEWNS) == 0
                && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        const QByteArray encodedSource = QFile::encodeName(source);
        const QByteArray encoded = QFile::encodeName(target);
        if (!isPrivate || ::mount(encodedSource.constData(), encoded.constData(), type, flags, nullptr) != 0)
            return false;
        targets.append(encoded);
        return true;
    }

private:
    bool isPrivate = false;
    QList<QByteArray> targets;
};

// Makes each "name -> target" link as ln -s does, in root; one marked
// "(planted)" is made the other operator's, as if they had put it there.
QString makeLinks(const QDir& root, const QStringList& links)
{
    for (QString link : links) {
        const bool planted = link.endsWith(" (planted)");
        link.remove(" (planted)");
        const QStringList parts = link.split(" -> ");
        const QString made = runTool("ln", { "-s", parts.at(1), root.filePath(parts.at(0)) });
        if (!made.isEmpty())
            return made;
        if (planted && ::lchown(QFile::encodeName(root.filePath(parts.at(0))).constData(), OtherOperator, OtherOperator) != 0)
            return "lchown " + parts.at(0);
    }
    return QString();
}

// Every name under the folder with what it is: a link's target text, a
// file's owner and content, a folder's owner.
QStringList treeOf(const QString& folder)
{
    QStringList tree;
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        const QFileInfo info(path);
        QString entry = path.mid(folder.size());
        if (info.isSymLink())
            entry += " -> " + info.symLinkTarget();
        else
            entry += " owner " + QString::number(info.ownerId())
                + (info.isFile() ? " holds " + QString::fromUtf8(readAll(path).toHex()) : QString());
        tree << entry;
    }
    tree.sort();
    return tree;
}

// A line edit of its own class: session files leave it out.
class SpecialLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    using QLineEdit::QLineEdit;
};

// A small stand-alone form: two pages and a one-row table, enough for the
// reader and for the writer's byte form.
struct SmallForm
{
    SmallForm()
    {
        QWidget* pageOne = new QWidget;
        pageOne->setObjectName(QStringLiteral("pageOne"));
        QComboBox* pageCombo = new QComboBox(pageOne);
        pageCombo->setObjectName(QStringLiteral("one_comboBox"));
        pageCombo->addItems({ "a", "b" });
        pageCombo->setCurrentIndex(-1);
        QLineEdit* edit = new QLineEdit(QStringLiteral("a<b>&\"c\""), pageOne);
        edit->setObjectName(QStringLiteral("one_lineEdit"));
        QLineEdit* special = new SpecialLineEdit(QStringLiteral("special"), pageOne);
        special->setObjectName(QStringLiteral("one_specialLineEdit"));
        QLabel* label = new QLabel(QStringLiteral("label"), pageOne);
        label->setObjectName(QStringLiteral("one_label"));
        QCheckBox* check = new QCheckBox(pageOne);
        check->setObjectName(QStringLiteral("one_checkBox"));
        check->setChecked(true);
        QWidget* box = new QWidget(pageOne);
        box->setObjectName(QStringLiteral("one_box"));
        QRadioButton* radioA = new QRadioButton(box);
        radioA->setObjectName(QStringLiteral("one_radioA"));
        radioA->setChecked(true);
        QRadioButton* radioB = new QRadioButton(box);
        radioB->setObjectName(QStringLiteral("one_radioB"));
        QLineEdit* deep = new QLineEdit(QStringLiteral("deep"), box);
        deep->setObjectName(QStringLiteral("one_deepLineEdit"));
        QFrame* frame = new QFrame(pageOne);
        frame->setObjectName(QStringLiteral("one_frame"));
        QRadioButton* framed = new QRadioButton(frame);
        framed->setObjectName(QStringLiteral("one_framedRadio"));
        framed->setChecked(true);

        QWidget* pageTwo = new QWidget;
        pageTwo->setObjectName(QStringLiteral("pageTwo"));

        stack.addWidget(pageOne);
        stack.addWidget(pageTwo);
        stack.setCurrentIndex(1);

        table.setRowCount(1);
        table.setColumnCount(3);
        table.setItem(0, 0, new QTableWidgetItem(QStringLiteral("")));
        table.setItem(0, 2, new QTableWidgetItem(QStringLiteral("x")));

        manager.setWidgets(&stack, &combo, &table);
    }

    QStackedWidget stack;
    QComboBox combo;
    QTableWidget table;
    SessionManager manager;
};
}

void TestSessionFile::reader_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("continueOnError");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("record");

    const QString pages = "page 3 pageA{a_lineEdit=x <&> y,a_radio=} pageB{}";
    const QString good = pages + " table 2x2 0,1=p 1,1=q";
    auto notSession = [](const QString& name, const QString& version) {
        return QStringLiteral("- The file is not an TL_Session version 1.2 file.\n"
                              "(File is %1 version %2)\n")
            .arg(name, version);
    };
    auto expected = [](const QString& element, const QString& got, int line, int column) {
        return QStringLiteral("- Error reading Session.\nExpected %1 element. Got %2.\n"
                              "Line %3, column %4\n")
            .arg(element, got)
            .arg(line)
            .arg(column);
    };
    auto wrong = [](const QString& what, int line, int column) {
        return QStringLiteral("- Session read error: Wrong file format.\n%1.\nLine %2, column %3\n")
            .arg(what)
            .arg(line)
            .arg(column);
    };
    auto fatal = [](const QString& what, int line, int column) {
        return QStringLiteral("Session read error:\n%1\nLine %2, column %3")
            .arg(what)
            .arg(line)
            .arg(column);
    };
    auto xmlError = [](const QString& what, int line, int column) {
        return QStringLiteral("- Session read error:\n%1\nLine %2, column %3\n")
            .arg(what)
            .arg(line)
            .arg(column);
    };
    // Strict and lenient reading of one file.
    auto both = [](const char* name, const QString& file, const QString& strictError,
                   const QString& strictRecord, const QString& lenientError,
                   const QString& lenientRecord) {
        QTest::addRow("%s, strict", name) << file << false << strictError << strictRecord;
        QTest::addRow("%s, lenient", name) << file << true << lenientError << lenientRecord;
    };

    both("good file", "good.xml", "", good, "", good);
    both("version 1.1", "wrong-version.xml", notSession("TL_Session", "1.1"), "empty",
         notSession("TL_Session", "1.1"), good);
    both("other root", "wrong-root.xml", notSession("Session", "1.2"), "empty",
         notSession("Session", "1.2"), good);
    both("root without version", "no-version.xml", notSession("TL_Session", ""), "empty",
         notSession("TL_Session", ""), good);
    both("Pages misnamed", "pages-misnamed.xml", expected("Pages", "Page", 4, 7), "empty",
         expected("Pages", "Page", 4, 7), good);
    both("CurrentPage misnamed", "currentpage-misnamed.xml",
         expected("CurrentPage", "Current", 5, 11), "empty",
         expected("CurrentPage", "Current", 5, 11), QString(good).replace("page 3", "page 7"));
    both("Table named Settings", "table-misnamed.xml", "- Expected Table element. Got Settings\n",
         "empty", "- Expected Table element. Got Settings\n", good);
    both("row index equal to rowCount", "row-index-high.xml",
         wrong("Invalid row index 2", 16, 14), "empty", wrong("Invalid row index 2", 16, 14), good);
    both("negative row index", "row-index-negative.xml", wrong("Invalid row index -1", 13, 15),
         "empty",
         wrong("Invalid row index -1", 13, 15) + wrong("Invalid column index 9", 14, 15),
         pages + " table 2x2 1,1=q");
    both("column index equal to columnCount", "column-index-high.xml",
         wrong("Invalid column index 2", 14, 15), "empty", wrong("Invalid column index 2", 14, 15),
         pages + " table 2x2 0,1=p");
    both("negative column index", "column-index-negative.xml",
         wrong("Invalid column index -3", 14, 16), "empty",
         wrong("Invalid column index -3", 14, 16), pages + " table 2x2 1,0=r");
    both("tags mismatch inside the table", "tag-mismatch.xml",
         xmlError("Opening and ending tag mismatch.", 14, 21), "empty",
         xmlError("Opening and ending tag mismatch.", 14, 21), pages + " table 2x2 0,1=p");
    both("file ends inside the table", "truncated-in-table.xml",
         xmlError("Premature end of document.", 15, 0), "empty",
         xmlError("Premature end of document.", 15, 0), pages + " table 2x2 0,1=p");
    both("element inside a value", "child-in-text.xml", fatal("Expected character data.", 7, 20),
         "empty", fatal("Expected character data.", 7, 20),
         "page 3 pageA{a_lineEdit=x} table 0x0");
    both("file ends after Pages", "ends-after-pages.xml", fatal("Premature end of document.", 10, 0),
         "empty", fatal("Premature end of document.", 10, 0),
         "page 3 pageA{a_lineEdit=v} table 0x0");
    both("root closes after Pages", "root-closes-after-pages.xml", fatal("", 7, 13), "empty",
         fatal("", 7, 13), "page 3 table 0x0");
    both("empty root", "empty-root.xml", fatal("", 3, 27), "empty", fatal("", 3, 27), "empty");
    both("empty file", "empty.xml", fatal("Premature end of document.", 1, 0), "empty",
         fatal("Premature end of document.", 1, 0), "empty");
    both("no element", "no-element.xml", fatal("Premature end of document.", 4, 0), "empty",
         fatal("Premature end of document.", 4, 0), "empty");
    both("entity declared and used", "entity-declared.xml", wrong("The file declares entities", 4, 2),
         "empty", wrong("The file declares entities", 4, 2), "empty");
    // Refused at the first reference, before the DOCTYPE has been read.
    both("parameter entity used in the DOCTYPE", "entity-parameter.xml",
         wrong("The file declares entities", 4, 3), "empty", wrong("The file declares entities", 4, 3),
         "empty");
    both("DOCTYPE that declares no entity", "doctype-without-entities.xml", "", good, "", good);
    // A reference to an entity that nothing declares is refused alike, also
    // where the DOCTYPE names an external DTD that might declare it.
    const QString undeclaredRecord = "page 3 pageA{a_lineEdit=x <&> y,a_radio=/logs/a} table 0x0";
    both("entity that nothing declares", "entity-undeclared.xml",
         fatal("Entity 'foo' not declared.", 8, 24), "empty", fatal("Entity 'foo' not declared.", 8, 24),
         undeclaredRecord);
    both("entity that nothing declares, with an external DTD", "entity-undeclared-external-dtd.xml",
         fatal("Entity 'foo' not declared.", 8, 24), "empty", fatal("Entity 'foo' not declared.", 8, 24),
         undeclaredRecord);
    both("entity between cells, with an external DTD", "entity-undeclared-between-cells.xml",
         xmlError("Entity 'bar' not declared.", 19, 32), "empty",
         xmlError("Entity 'bar' not declared.", 19, 32), pages + " table 2x2 0,1=p 1,1=q\r");
    // Inside an attribute such a reference would read as it stands: row 1's
    // cells in row 0, a column "1&c;" as column 0.
    both("entity in a row's id, with an external DTD", "entity-in-row-id.xml",
         xmlError("Entity 'r' not declared.", 17, 16), "empty", xmlError("Entity 'r' not declared.", 17, 16),
         pages + " table 2x2 0,1=p");
    both("entity in a column's id, with an external DTD", "entity-in-column-id.xml",
         xmlError("Entity 'c' not declared.", 19, 18), "empty", xmlError("Entity 'c' not declared.", 19, 18),
         pages + " table 2x2 0,1=p");
    both("entity in the version, with an external DTD", "entity-in-version.xml",
         fatal("Entity 'v' not declared.", 3, 29), "empty", fatal("Entity 'v' not declared.", 3, 29), "empty");
    // An external identifier of empty strings is one all the same.
    both("entity in a row's id, with an empty SYSTEM identifier", "entity-in-row-id-empty-system-id.xml",
         xmlError("Entity 'r' not declared.", 17, 16), "empty", xmlError("Entity 'r' not declared.", 17, 16),
         pages + " table 2x2 0,1=p");
    both("entity in a column's id, with empty PUBLIC identifiers", "entity-in-column-id-empty-public-id.xml",
         xmlError("Entity 'c' not declared.", 19, 18), "empty", xmlError("Entity 'c' not declared.", 19, 18),
         pages + " table 2x2 0,1=p");
    both("entity in a single-quoted row id, with an external DTD", "entity-in-row-id-single-quoted.xml",
         xmlError("Entity 'r' not declared.", 17, 16), "empty", xmlError("Entity 'r' not declared.", 17, 16),
         pages + " table 2x2 0,1=p");
    both("character references in ids, with an external DTD", "character-references-in-ids.xml", "", good, "",
         good);
    // What the file writes is judged, not what it reads as: "&amp;D;" is an
    // ampersand and a D, no reference.
    both("escaped ampersand in an attribute, with an external DTD", "escaped-ampersand-in-attribute.xml", "",
         good, "", good);
    // Read as the XML reader reads the bytes, up to where it gives up.
    both("UTF-8 declared UTF-16", "declared-encoding-not-the-bytes.xml", fatal("Start tag expected.", 1, 40),
         "empty", fatal("Start tag expected.", 1, 40), "empty");
    both("garbage after Table", "garbage-after-table.xml", "", good, "", good);
    both("current page 99", "currentpage-99.xml", wrong("Invalid current page 99", 5, 31), "empty",
         wrong("Invalid current page 99", 5, 31), QString(good).replace("page 3", "page 0"));
    both("current page -1", "currentpage-negative.xml", wrong("Invalid current page -1", 5, 31),
         "empty", wrong("Invalid current page -1", 5, 31), QString(good).replace("page 3", "page 0"));
    both("current page 12", "currentpage-12.xml", "", QString(good).replace("page 3", "page 12"), "",
         QString(good).replace("page 3", "page 12"));
    both("current page 13", "currentpage-13.xml", wrong("Invalid current page 13", 5, 31), "empty",
         wrong("Invalid current page 13", 5, 31), QString(good).replace("page 3", "page 0"));
    both("current page too large for an int", "currentpage-too-large.xml",
         wrong("Invalid current page 99999999999", 5, 40), "empty",
         wrong("Invalid current page 99999999999", 5, 40), QString(good).replace("page 3", "page 0"));
    both("current page not a number", "currentpage-not-a-number.xml", "",
         QString(good).replace("page 3", "page 0"), "", QString(good).replace("page 3", "page 0"));
    both("oversized table", "table-oversized.xml", wrong("Invalid table size 100000 x 6", 12, 42),
         "empty",
         wrong("Invalid table size 100000 x 6", 12, 42) + wrong("Invalid row index 0", 13, 14)
             + wrong("Invalid column index 1", 14, 15),
         pages + " table 0x0");
    both("negative column count", "table-negative.xml", wrong("Invalid table size 2 x -1", 12, 38),
         "empty",
         wrong("Invalid table size 2 x -1", 12, 38) + wrong("Invalid row index 0", 13, 14)
             + wrong("Invalid column index 0", 14, 15),
         pages + " table 0x0");
    both("1025 columns", "table-columns-1025.xml", wrong("Invalid table size 1 x 1025", 12, 40),
         "empty", wrong("Invalid table size 1 x 1025", 12, 40), pages + " table 0x0");
    both("1024 rows", "table-1024.xml", "", pages + " table 1024x1 1023,0=last", "",
         pages + " table 1024x1 1023,0=last");
    both("table counts missing or not numbers", "table-counts-missing.xml",
         wrong("Invalid row index 0", 13, 14), "empty",
         wrong("Invalid row index 0", 13, 14) + wrong("Invalid column index 0", 14, 15),
         pages + " table 0x0");
    both("Row without id", "row-without-id.xml", "", pages + " table 2x2 0,1=first 1,0=r", "",
         pages + " table 2x2 0,1=first 1,0=r");
    both("ten rows of 32", "ten-rows-of-32.xml", "", pages + " table 32x6 0,1=r0c1 9,4=r9c4", "",
         pages + " table 32x6 0,1=r0c1 9,4=r9c4");
    both("repeated pages, widgets and cells", "duplicates.xml", "",
         "page 3 pageA{a_lineEdit=two,a_radio=Yes} table 2x2 0,1=p2", "",
         "page 3 pageA{a_lineEdit=two,a_radio=Yes} table 2x2 0,1=p2");
    both("several problems", "several-problems.xml", notSession("TL_Session", "0.9"), "empty",
         notSession("TL_Session", "0.9") + expected("Pages", "Pagez", 4, 8)
             + wrong("Invalid row index 5", 13, 14) + wrong("Invalid column index 7", 17, 15),
         pages + " table 2x2 1,1=q");
}

void TestSessionFile::reader()
{
    QFETCH(QString, file);
    QFETCH(bool, continueOnError);
    QFETCH(QString, error);
    QFETCH(QString, record);

    SmallForm form;
    form.manager.lastError = QStringLiteral("left over");
    const SessionData data = form.manager.readSessionFile(dataPath("reader/" + file), continueOnError);
    QCOMPARE(form.manager.lastError, error);
    QCOMPARE(describeSession(data), record);
    QVERIFY(cellsMatchCounts(data));
}

void TestSessionFile::readerTakesTheBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("record");

    const QString good = QString::fromUtf8(readAll(dataPath("reader/good.xml")));
    const QString record = "page 3 pageA{a_lineEdit=x <&> y,a_radio=} pageB{} table 2x2 0,1=p 1,1=q";
    auto utf16 = [](QString text) {
        text.replace("encoding=\"UTF-8\"", "encoding=\"UTF-16\"");
        QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
        return QByteArray(encoder(text));
    };
    QTest::newRow("UTF-16 with CRLF line ends") << utf16(QString(good).replace("\n", "\r\n")) << record;
    // U+010D is the bytes 0D 01 in UTF-16LE.
    QTest::newRow("UTF-16 with a č in a value")
        << utf16(QString(good).replace("x &lt;", QString::fromUtf8("x č &lt;")))
        << QString(record).replace("x <", QString::fromUtf8("x č <"));
    // The start tags are judged on the text as the reader decodes it.
    QTest::newRow("UTF-16 with an escaped ampersand in an attribute, with an external DTD")
        << utf16(QString::fromUtf8(readAll(dataPath("reader/escaped-ampersand-in-attribute.xml")))
                     .replace("x &lt;", QString::fromUtf8("x \u010D\U0001F600 &lt;")))
        << QString(record).replace("x <", QString::fromUtf8("x \u010D\U0001F600 <"));
    QTest::newRow("carriage returns written as they are")
        << QString(good).replace("x &lt;", "x\r&lt;").replace(">p<", ">p\r\nr\n\r<").toUtf8()
        << QString(record).replace("x <", "x\n<").replace("=p ", "=p\nr\n\n ");
}

void TestSessionFile::readerTakesTheBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, record);

    QTemporaryDir dir;
    const QString path = dir.filePath("bytes.xml");
    QVERIFY(writeAll(path, bytes));
    SmallForm form;
    for (bool continueOnError : { false, true }) {
        const SessionData data = form.manager.readSessionFile(path, continueOnError);
        QCOMPARE(form.manager.lastError, QString());
        QCOMPARE(describeSession(data), record);
    }
}

void TestSessionFile::readerReadsWhatTheXmlReaderReads_data()
{
    QTest::addColumn<QByteArray>("bytes");

    // The good file with a value of characters from beyond Latin-1 and
    // beyond the 16-bit plane, in the encoding given, with or without a
    // byte order mark, declaring the encoding given (none where empty).
    const QString good = QString::fromUtf8(readAll(dataPath("reader/good.xml")))
                             .replace("x &lt;", QString::fromUtf8("x \u010D\U0001F600 &lt;"));
    auto encoded = [&](QStringConverter::Encoding encoding, bool mark, const QString& declared) {
        QString text = good;
        text.replace(" encoding=\"UTF-8\"", declared.isEmpty() ? QString() : " encoding=\"" + declared + '"');
        QStringEncoder encoder(encoding, mark ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
        return QByteArray(encoder(text));
    };
    using C = QStringConverter;
    QTest::newRow("UTF-16LE with a mark, declared UTF-8") << encoded(C::Utf16LE, true, "UTF-8");
    QTest::newRow("UTF-16BE with a mark, declared UTF-8") << encoded(C::Utf16BE, true, "UTF-8");
    QTest::newRow("UTF-32LE with a mark, declared UTF-8") << encoded(C::Utf32LE, true, "UTF-8");
    QTest::newRow("UTF-32BE with a mark, declared UTF-8") << encoded(C::Utf32BE, true, "UTF-8");
    QTest::newRow("UTF-16LE without a mark, declared UTF-16BE") << encoded(C::Utf16LE, false, "UTF-16BE");
    QTest::newRow("UTF-16BE without a mark, declared UTF-16LE") << encoded(C::Utf16BE, false, "UTF-16LE");
    QTest::newRow("UTF-16BE without a mark, declared UTF-16") << encoded(C::Utf16BE, false, "UTF-16");
    QTest::newRow("UTF-16LE without a mark, declared UTF-16") << encoded(C::Utf16LE, false, "UTF-16");
    QTest::newRow("UTF-16LE with a mark, declared UTF-16") << encoded(C::Utf16LE, true, "UTF-16");
    QTest::newRow("UTF-16LE with a mark, declared UTF-16BE") << encoded(C::Utf16LE, true, "UTF-16BE");
    QTest::newRow("UTF-32LE with a mark, declared UTF-16") << encoded(C::Utf32LE, true, "UTF-16");
    QTest::newRow("UTF-8 with a mark, declared ISO-8859-1") << encoded(C::Utf8, true, "ISO-8859-1");
    QTest::newRow("UTF-8 bytes, declared ISO-8859-1") << encoded(C::Utf8, false, "ISO-8859-1");
    QTest::newRow("declared an encoding nobody knows") << encoded(C::Utf8, false, "X-NOBODY-KNOWS");
    // Without a declaration the first bytes tell.
    QTest::newRow("UTF-16LE without a mark or a declaration") << encoded(C::Utf16LE, false, QString());
    QTest::newRow("UTF-16BE with a mark, no declaration") << encoded(C::Utf16BE, true, QString());
    QTest::newRow("UTF-32LE with a mark, no declaration") << encoded(C::Utf32LE, true, QString());
    QByteArray notUtf8 = encoded(C::Utf8, false, "UTF-8");
    notUtf8.replace("x \xC4\x8D", "x \xC4\xC4");
    QTest::newRow("bytes that are not UTF-8") << notUtf8;
    // The high half of the pair for U+1F600 without its low half.
    QByteArray loneSurrogate = encoded(C::Utf16LE, true, "UTF-16");
    loneSurrogate.replace(QByteArray("\x3D\xD8\x00\xDE", 4), QByteArray("\x3D\xD8 \x00", 4));
    QTest::newRow("a lone surrogate in UTF-16") << loneSurrogate;
}

// Every file reads as Qt's XML reader reads it from the disk: refused where
// it refuses it, in its words and at its place, and else with the very
// characters it reads, none changed.
void TestSessionFile::readerReadsWhatTheXmlReaderReads()
{
    QFETCH(QByteArray, bytes);

    QTemporaryDir dir;
    const QString path = dir.filePath("encoded.xml");
    QVERIFY(writeAll(path, bytes));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QString value;
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("a_lineEdit"))
            value = xml.readElementText();
    }

    SmallForm form;
    const SessionData data = form.manager.readSessionFile(path, false);
    if (xml.hasError()) {
        QVERIFY(data.isEmpty());
        const QString refusal =
            QStringLiteral("%1\nLine %2, column %3").arg(xml.errorString()).arg(xml.lineNumber()).arg(xml.columnNumber());
        QVERIFY2(form.manager.lastError.contains(refusal), qPrintable(form.manager.lastError + " / " + refusal));
    } else {
        QCOMPARE(form.manager.lastError, QString());
        QCOMPARE(data.pageValues.value("pageA").value("a_lineEdit"), value);
    }
}

namespace {
// The sanitizers' allocator reports every allocation to hooks; a build
// without them has none of this.
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                              void (*)(const volatile void*)) __attribute__((weak));
size_t __sanitizer_get_allocated_size(const volatile void*) __attribute__((weak));
}

// The memory that the program's own thread holds while a measurement runs:
// its peak, and the largest single block asked for.
struct HeapWatch
{
    static inline std::atomic<bool> watching{ false };
    static inline std::atomic<qint64> live{ 0 };
    static inline std::atomic<qint64> peak{ 0 };
    static inline std::atomic<qint64> largest{ 0 };

    static bool install()
    {
        static const bool installed = __sanitizer_install_malloc_and_free_hooks
            && __sanitizer_install_malloc_and_free_hooks(allocated, freed) != 0;
        return installed;
    }
    static void start()
    {
        live = peak = largest = 0;
        watching = true;
    }
    static void stop() { watching = false; }

    static void allocated(const volatile void*, size_t size)
    {
        if (!watching)
            return;
        const qint64 now = live += qint64(size);
        qint64 seen = peak;
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
        seen = largest;
        while (qint64(size) > seen && !largest.compare_exchange_weak(seen, qint64(size))) {
        }
    }
    static void freed(const volatile void* block)
    {
        if (watching && block)
            live -= qint64(__sanitizer_get_allocated_size(block));
    }
};
}

void TestSessionFile::readerTakesWhatTheFileHolds_data()
{
    QTest::addColumn<int>("values");
    QTest::addColumn<int>("valueSize");
    QTest::newRow("a session of 10 kB") << 100 << 80;
    QTest::newRow("a session of 8 MB in values of 80 characters") << 100000 << 80;
    QTest::newRow("a session of 8 MB in one value") << 1 << 8000000;
}

// A read holds the file's text once, sized to the file: neither the size
// limit nor a copy of the bytes besides the text.
void TestSessionFile::readerTakesWhatTheFileHolds()
{
    QFETCH(int, values);
    QFETCH(int, valueSize);
    if (!HeapWatch::install())
        QSKIP("Needs the sanitizers' allocator, as scripts/test builds it");

    QByteArray elements;
    for (int index = 0; index < values; ++index)
        elements += "\t\t\t<a_value" + QByteArray::number(index) + '>' + QByteArray(valueSize, 'v') + "</a_value"
            + QByteArray::number(index) + ">\n";
    QByteArray bytes = readAll(dataPath("reader/good.xml"));
    bytes.replace("\t\t\t<a_radio>", elements + "\t\t\t<a_radio>");
    QTemporaryDir dir;
    const QString path = dir.filePath("large.xml");
    QVERIFY(writeAll(path, bytes));

    SmallForm form;
    HeapWatch::start();
    const SessionData data = form.manager.readSessionFile(path, false);
    HeapWatch::stop();
    QCOMPARE(form.manager.lastError, QString());
    QCOMPARE(data.pageValues.value("pageA").size(), values + 2);
    // A value's text is held twice at most, in the XML reader's buffer and
    // in the record, in UTF-16, in blocks that grow by doubling; the rest
    // is bookkeeping.
    const QByteArray figures = "file " + QByteArray::number(bytes.size()) + ", peak "
        + QByteArray::number(qint64(HeapWatch::peak)) + ", largest block "
        + QByteArray::number(qint64(HeapWatch::largest));
    QVERIFY2(HeapWatch::largest <= 4 * bytes.size() + 65536, figures.constData());
    QVERIFY2(HeapWatch::peak <= 6 * bytes.size() + 1024 * 1024, figures.constData());
}

void TestSessionFile::problemsBeyondAHundred_data()
{
    QTest::addColumn<int>("faultyRows");
    QTest::addColumn<QString>("notShown");
    QTest::newRow("100 problems: all shown") << 100 << "";
    QTest::newRow("101 problems: one counted") << 101 << "- 1 more problem not shown.\n";
    QTest::newRow("250 problems") << 250 << "- 150 more problems not shown.\n";
}

void TestSessionFile::problemsBeyondAHundred()
{
    QFETCH(int, faultyRows);
    QFETCH(QString, notShown);

    // The good file with rows whose index lies beyond its two, one problem
    // each, put in before the end of the table on line 21.
    QByteArray bytes = readAll(dataPath("reader/good.xml"));
    QByteArray rows;
    QStringList problems;
    for (int index = 0; index < faultyRows; ++index) {
        const QByteArray row = QByteArray::number(index + 2);
        rows += "\t\t<Row id=\"" + row + "\"/>\n";
        problems << QStringLiteral("- Session read error: Wrong file format.\nInvalid row index %1.\n"
                                   "Line %2, column %3\n")
                        .arg(QString::fromLatin1(row), QString::number(21 + index),
                             QString::number(14 + row.size()));
    }
    bytes.replace("\t</Table>", rows + "\t</Table>");
    QTemporaryDir dir;
    const QString path = dir.filePath("many.xml");
    QVERIFY(writeAll(path, bytes));

    SmallForm form;
    QVERIFY(form.manager.readSessionFile(path, false).isEmpty());
    QCOMPARE(form.manager.lastError, problems.first());

    const SessionData data = form.manager.readSessionFile(path, true);
    QCOMPARE(form.manager.lastError, problems.mid(0, 100).join(QString()) + notShown);
    QCOMPARE(describeSession(data),
             QStringLiteral("page 3 pageA{a_lineEdit=x <&> y,a_radio=} pageB{} table 2x2 0,1=p 1,1=q"));
}

void TestSessionFile::readerCannotOpenFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << "missing" << "No such file or directory";
    QTest::newRow("named pipe") << "pipe" << "Not a regular file";
    QTest::newRow("link to a named pipe") << "link" << "Not a regular file";
    QTest::newRow("folder") << "folder" << "Not a regular file";
    QTest::newRow("device") << "device" << "Not a regular file";
    QTest::newRow("larger than 64 MB") << "large" << "The file is too large";
}

void TestSessionFile::readerCannotOpenFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    // A '%1' in the name stays as it is in the message.
    QString path = dir.filePath("session %1 %2.xml");
    std::unique_ptr<PipeGuard> pipe;
    if (kind == "pipe" || kind == "link") {
        const QString pipePath = dir.filePath("pipe %1.xml");
        pipe.reset(new PipeGuard(pipePath));
        QVERIFY(pipe->isMade());
        if (kind == "link")
            QVERIFY(QFile::link(pipePath, path));
        else
            path = pipePath;
    } else if (kind == "folder") {
        QVERIFY(QDir().mkdir(path));
    } else if (kind == "device") {
        path = QStringLiteral("/dev/null");
    } else if (kind == "large") {
        QVERIFY(QFile::copy(dataPath("reader/good.xml"), path));
        QVERIFY(QFile::resize(path, 64 * 1024 * 1024 + 1));
    }
    const QString message = "Cannot open file for reading " + path + ":\n" + reason + '.';

    SmallForm form;
    for (bool continueOnError : { false, true }) {
        QVERIFY(form.manager.readSessionFile(path, continueOnError).isEmpty());
        QCOMPARE(form.manager.lastError, message);
        QCOMPARE(form.manager.loadSessionFile(path, continueOnError), -1);
        QCOMPARE(form.manager.lastError, message);
    }
    QVERIFY(!form.manager.matchesSessionFile(path));
    QCOMPARE(form.manager.lastError, message);
    // A reader held in opening the pipe would have been set free by now.
    if (pipe)
        QCOMPARE(pipe->readersFreed(), 0);

    if (kind == "large") {
        // A byte less is read as usual; what lies beyond the table is never
        // looked at.
        QVERIFY(QFile::resize(path, 64 * 1024 * 1024));
        QVERIFY(!form.manager.readSessionFile(path, false).isEmpty());
        QCOMPARE(form.manager.lastError, QString());
    }
}

void TestSessionFile::widgetsNotSet()
{
    QTemporaryDir dir;
    SessionManager manager;
    QVERIFY(manager.collectSessionData().isEmpty());
    QCOMPARE(manager.lastError, QStringLiteral("Widgets not specified."));

    manager.lastError.clear();
    QCOMPARE(manager.writeSessionFile(dir.filePath("out.xml")), -1);
    QCOMPARE(manager.lastError, QStringLiteral("Widgets not specified."));
    QVERIFY(!QFile::exists(dir.filePath("out.xml")));

    manager.lastError.clear();
    QVERIFY(manager.readSessionFile(dataPath("reader/good.xml"), true).isEmpty());
    QCOMPARE(manager.lastError, QStringLiteral("Widgets not specified."));

    manager.lastError.clear();
    QCOMPARE(manager.loadSessionFile(dataPath("reader/good.xml"), true), -1);
    QCOMPARE(manager.lastError, QStringLiteral("Widgets not specified."));
}

void TestSessionFile::writerByteForm()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("small.xml");
    SmallForm form;
    form.manager.lastError = QStringLiteral("untouched");
    QCOMPARE(form.manager.writeSessionFile(path), 0);
    QCOMPARE(form.manager.lastError, QStringLiteral("untouched"));

    const QByteArray expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE TL_Session>\n"
        "<TL_Session version=\"1.2\">\n"
        "\t<Pages>\n"
        "\t\t<CurrentPage>1</CurrentPage>\n"
        "\t\t<pageOne>\n"
        "\t\t\t<one_comboBox></one_comboBox>\n"
        "\t\t\t<one_lineEdit>a&lt;b&gt;&amp;&quot;c&quot;</one_lineEdit>\n"
        "\t\t\t<one_radioA>Yes</one_radioA>\n"
        "\t\t\t<one_radioB></one_radioB>\n"
        "\t\t</pageOne>\n"
        "\t\t<pageTwo/>\n"
        "\t</Pages>\n"
        "\t<Table rowCount=\"1\" columnCount=\"3\">\n"
        "\t\t<Row id=\"0\">\n"
        "\t\t\t<Col id=\"0\"></Col>\n"
        "\t\t\t<Col id=\"1\"/>\n"
        "\t\t\t<Col id=\"2\">x</Col>\n"
        "\t\t</Row>\n"
        "\t</Table>\n"
        "</TL_Session>\n";
    QCOMPARE(QString::fromUtf8(readAll(path)).split('\n'), QString::fromUtf8(expected).split('\n'));

    // Escapes read back unchanged; an empty cell and a null one both read
    // back null; the page without widgets has an entry of its own.
    const SessionData data = form.manager.readSessionFile(path, false);
    QCOMPARE(form.manager.lastError, QString());
    QCOMPARE(describeSession(data),
             QStringLiteral("page 1 pageOne{one_comboBox=,one_lineEdit=a<b>&\"c\",one_radioA=Yes,"
                            "one_radioB=} pageTwo{} table 1x3 0,2=x"));
    QVERIFY(form.manager.matchesSessionFile(path));
}

void TestSessionFile::roundTripThroughGoldenFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("line1.xml");

    MainWindow window;
    Ui::MainWindow* ui = window.ui;
    ui->comboBoxFunction->setCurrentIndex(FunctionMST);
    ui->stackedWidgetArguments->setCurrentIndex(FunctionMST);
    ui->Logs_lineEditLogFolder->setText("/home/line1/logs");
    ui->ClearSmart_lineEditLogFolder->setText("/home/line1/logs");
    ui->Logs_radioButtonTextAndBinary->setChecked(true);
    ui->MST_comboBoxOperation->setCurrentIndex(2);
    ui->MST_lineEditParameteSets->setText("1 2 <3> & \"4\"");
    ui->ProcessSSD_lineEditSerialNoFixed->setText("SN");
    ui->ProcessSSD_radioButtonWWNHex->setChecked(true);
    ui->PIN_radioButtonSetPIN->setChecked(true);
    ui->PIN_lineEditPINHexData->setText("ABCD");
    ui->ProductizeSSD_lineEditDiagUnlockKey->setText("unlock-secret");
    ui->checkBoxUnbundle->setChecked(false);
    ui->tableWidget->item(0, ColumnPortId)->setText("/dev/sg2");
    ui->tableWidget->item(0, ColumnSerialNo)->setText("SN0000001");
    ui->tableWidget->item(31, ColumnWwn)->setText("5000C500A1B2C3D4");

    QCOMPARE(window.sessionManager.writeSessionFile(path), 0);
    const QByteArray written = readAll(path);
    QVERIFY(!written.contains("ABCD"));
    QVERIFY(!written.contains("unlock-secret"));
    QCOMPARE(QString::fromUtf8(written).split('\n'),
             QString::fromUtf8(readAll(dataPath("session-golden.xml"))).split('\n'));

    const QString formState = describeSession(window.sessionManager.collectSessionData(), true);
    QCOMPARE(describeSession(window.sessionManager.readSessionFile(dataPath("session-golden.xml"), false)),
             formState);
    QVERIFY(window.sessionManager.matchesSessionFile(path));

    // A second window takes the whole state from the file.
    MainWindow other;
    QCOMPARE(other.sessionManager.loadSessionFile(path, false), 0);
    QCOMPARE(other.sessionManager.lastError, QString());
    QCOMPARE(describeSession(other.sessionManager.collectSessionData(), true), formState);
    QCOMPARE(other.ui->MST_comboBoxOperation->currentIndex(), 2);
    QVERIFY(other.ui->PIN_radioButtonSetPIN->isChecked());
    QVERIFY(!other.ui->PIN_radioButtonRandomData->isChecked());
    QVERIFY(other.ui->ProductizeSSD_lineEditDiagUnlockKey->text().isEmpty());
    QVERIFY(other.ui->PIN_lineEditPINHexData->text().trimmed().isEmpty());
    QCOMPARE(other.ui->tableWidget->item(31, ColumnWwn)->text(), QStringLiteral("5000C500A1B2C3D4"));
    QVERIFY(other.ui->checkBoxUnbundle->isChecked());
    QVERIFY(other.sessionManager.matchesSessionFile(path));

    // Secrets and the current function never make the form differ; an
    // edited field does.
    other.ui->ProductizeSSD_lineEditDiagUnlockKey->setText("typed later");
    other.ui->comboBoxFunction->setCurrentIndex(FunctionLogs);
    other.ui->stackedWidgetArguments->setCurrentIndex(FunctionLogs);
    QVERIFY(other.sessionManager.matchesSessionFile(path));
    other.ui->Logs_lineEditLogFolder->setText("/home/line1/logs2");
    QVERIFY(!other.sessionManager.matchesSessionFile(path));
    other.ui->Logs_lineEditLogFolder->setText("/home/line1/logs");
    QVERIFY(other.sessionManager.matchesSessionFile(path));
    other.ui->tableWidget->item(5, ColumnPortId)->setText(" ");
    QVERIFY(!other.sessionManager.matchesSessionFile(path));
}

void TestSessionFile::failedOpenForWriting_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("error");
    // Links made first, as in saveThroughLinks, and files made there.
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QStringList>("files");
    // Where a named pipe takes the place of what stands there as the save
    // looks the target up (filefaults.cpp); empty for nowhere.
    QTest::addColumn<QString>("pipeAtLookup");
    QTest::newRow("folder missing") << "missing/run.xml" << QString() << QStringList() << QStringList() << "";
    QTest::newRow("a folder where the file should be")
        << "folder" << QStringLiteral("Filename refers to a directory") << QStringList() << QStringList() << "";
    QTest::newRow("inside /proc") << "/proc/kestrel-session.xml" << QString() << QStringList() << QStringList()
                                  << "";
    QTest::newRow("a named pipe where the file should be")
        << "pipe" << QStringLiteral("Not a regular file") << QStringList() << QStringList() << "";
    QTest::newRow("a named pipe takes the file's place as the save looks it up")
        << "run.xml" << QStringLiteral("Not a regular file") << QStringList() << QStringList{ "run.xml" }
        << "run.xml";
    QTest::newRow("a named pipe takes the place a dangling link leads to as the save looks it up")
        << "new.xml" << QStringLiteral("Not a regular file") << QStringList{ "new.xml -> fresh.xml" }
        << QStringList() << "fresh.xml";
}

void TestSessionFile::failedOpenForWriting()
{
    QFETCH(QString, target);
    QFETCH(QString, error);
    QFETCH(QStringList, links);
    QFETCH(QStringList, files);
    QFETCH(QString, pipeAtLookup);

    QTemporaryDir dir;
    const QDir root(dir.path());
    QVERIFY(root.mkdir("folder"));
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("pipe")).constData(), 0600), 0);
    QCOMPARE(makeLinks(root, links), QString());
    for (const QString& file : files)
        QVERIFY(writeAll(root.filePath(file), "previous session\n"));
    const QString path = root.absoluteFilePath(target);
    MainWindow window;
    window.ui->Logs_lineEditLogFolder->setText("/logs");
    if (!pipeAtLookup.isEmpty()) {
        qputenv("KESTREL_TEST_PIPE_AT_LOOKUP", QFile::encodeName(path));
        qputenv("KESTREL_TEST_PIPE_AT", QFile::encodeName(root.filePath(pipeAtLookup)));
    }
    const int result = window.sessionManager.writeSessionFile(path);
    qunsetenv("KESTREL_TEST_PIPE_AT_LOOKUP");
    qunsetenv("KESTREL_TEST_PIPE_AT");
    QCOMPARE(result, -1);
    const QString prefix = QStringLiteral("Cannot open file for writing %1:\n").arg(path);
    const QString message = window.sessionManager.lastError;
    QVERIFY2(message.startsWith(prefix) && message.endsWith('.') && message.size() > prefix.size() + 1,
             qPrintable(message));
    if (!error.isEmpty())
        QCOMPARE(message, prefix + error + '.');
    // The folder and the pipes are still what they were.
    QVERIFY(!QFileInfo(path).isFile());
    QCOMPARE(root.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks), QStringList());
    for (const QString& pipe : { QStringLiteral("pipe"), pipeAtLookup }) {
        struct stat status;
        QVERIFY(pipe.isEmpty()
                || (::lstat(QFile::encodeName(root.filePath(pipe)).constData(), &status) == 0
                    && S_ISFIFO(status.st_mode)));
    }
}

void TestSessionFile::failedSaveWithoutProcLeavesNothing_data()
{
    // Links made first, as in saveThroughLinks; the name saved to; whether a
    // session stands where it leads.
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("exists");
    QTest::newRow("a new file") << QStringList() << "run.xml" << false;
    QTest::newRow("a new file at the end of a dangling link") << QStringList{ "run.xml -> line/fresh.xml" }
                                                               << "run.xml" << false;
    QTest::newRow("an existing file") << QStringList() << "run.xml" << true;
}

// Without /proc (a chroot, a small container) a save cannot find the file's
// folder: it says so, and leaves no file where it failed.
void TestSessionFile::failedSaveWithoutProcLeavesNothing()
{
    QFETCH(QStringList, links);
    QFETCH(QString, name);
    QFETCH(bool, exists);

    if (::geteuid() != 0)
        QSKIP("Needs root, to take /proc away in a mount namespace of the test's own");
    QTemporaryDir dir;
    const QDir root(dir.path());
    QVERIFY(root.mkdir("line"));
    QCOMPARE(makeLinks(root, links), QString());
    const QString path = root.filePath(name);
    MainWindow window;
    if (exists) {
        window.ui->Logs_lineEditLogFolder->setText("/previous");
        QCOMPARE(window.sessionManager.writeSessionFile(path), 0);
    }
    const QStringList before = treeOf(dir.path());

    window.ui->Logs_lineEditLogFolder->setText("/saved without /proc");
    int result = 0;
    {
        PrivateMounts mounts;
        if (!mounts.mount("none", "/proc", "tmpfs", 0))
            QSKIP("Cannot mount over /proc in a mount namespace of the test's own");
        result = window.sessionManager.writeSessionFile(path);
    }
    QCOMPARE(result, -1);
    QCOMPARE(treeOf(dir.path()), before);
    QCOMPARE(window.sessionManager.lastError,
             QStringLiteral("Cannot open file for writing %1:\nThe system's /proc is not mounted here, and a save "
                            "needs it to find the folder that holds the file.")
                 .arg(path));
}

void TestSessionFile::failedWriteKeepsOldFile_data()
{
    // A line edit's object name, or the row and column of a drive table cell.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("named");

    auto text = [](std::initializer_list<char16_t> codes) {
        QString result = QStringLiteral("a");
        for (char16_t code : codes)
            result += QChar(code);
        return result + QStringLiteral("b");
    };
    const QString logFolder = QStringLiteral("Logs_lineEditLogFolder");
    QTest::newRow("U+0000") << logFolder << text({ 0x0000 }) << logFolder;
    QTest::newRow("U+0001") << "MST_lineEditParameteSets" << text({ 0x0001 }) << "MST_lineEditParameteSets";
    QTest::newRow("backspace") << logFolder << text({ 0x0008 }) << logFolder;
    QTest::newRow("vertical tab") << logFolder << text({ 0x000B }) << logFolder;
    QTest::newRow("form feed") << logFolder << text({ 0x000C }) << logFolder;
    QTest::newRow("U+001F") << logFolder << text({ 0x001F }) << logFolder;
    QTest::newRow("U+FFFE") << logFolder << text({ 0xFFFE }) << logFolder;
    QTest::newRow("U+FFFF") << logFolder << text({ 0xFFFF }) << logFolder;
    QTest::newRow("lone high surrogate") << logFolder << text({ 0xD83D }) << logFolder;
    QTest::newRow("high surrogate at the end") << logFolder << QString(QChar(0xD83D)) << logFolder;
    QTest::newRow("lone low surrogate") << logFolder << text({ 0xDE00 }) << logFolder;
    QTest::newRow("surrogates the wrong way round") << logFolder << text({ 0xDE00, 0xD83D }) << logFolder;
    QTest::newRow("a line feed is fine, U+0002 is not") << logFolder << text({ 0x000A, 0x0002 }) << logFolder;
    QTest::newRow("Port ID of row 1") << "0:1" << text({ 0x0001 }) << "row 1, column Port ID";
    QTest::newRow("WWN of row 32") << "31:5" << text({ 0xFFFF }) << "row 32, column WWN";
}

void TestSessionFile::failedWriteKeepsOldFile()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, named);

    QTemporaryDir dir;
    const QString path = dir.filePath("run %1.xml");
    MainWindow window;
    window.ui->Logs_lineEditLogFolder->setText("/logs");
    QCOMPARE(window.sessionManager.writeSessionFile(path), 0);
    const QByteArray old = readAll(path);

    window.ui->ClearSmart_lineEditLogFolder->setText("/changed");
    if (field.contains(':')) {
        const QStringList cell = field.split(':');
        QTableWidgetItem* item = window.ui->tableWidget->item(cell.at(0).toInt(), cell.at(1).toInt());
        item->setText(text);
        QCOMPARE(item->text(), text);
    } else {
        QLineEdit* edit = window.findChild<QLineEdit*>(field);
        edit->setText(text);
        QCOMPARE(edit->text(), text);
    }
    QCOMPARE(window.sessionManager.writeSessionFile(path), -1);
    QCOMPARE(window.sessionManager.lastError,
             "Cannot write file " + path + ":\nThe text of " + named
                 + " holds a character that a session file cannot store.");
    QCOMPARE(readAll(path), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{ "run %1.xml" });
}

void TestSessionFile::failedWriteThroughFileSizeLimit_data()
{
    QTest::addColumn<QString>("logFolder");
    QTest::newRow("a short session") << "/logs";
    // A flush in the middle of the document left Qt without a reason.
    QTest::newRow("longer than Qt's write buffer") << QString(30000, QLatin1Char('L'));
}

void TestSessionFile::failedWriteThroughFileSizeLimit()
{
    QFETCH(QString, logFolder);

    // A file size limit makes the writes themselves fail, also for root.
    QTemporaryDir dir;
    const QString path = dir.filePath("run.xml");
    QVERIFY(writeAll(path, "previous session\n"));
    MainWindow window;
    window.ui->Logs_lineEditLogFolder->setText(logFolder);

    // The system's signal for a write past the limit ends the program
    // unless the save keeps it off.
    std::signal(SIGXFSZ, SIG_DFL);
    struct rlimit saved;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limited = saved;
    limited.rlim_cur = 4096;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const int result = window.sessionManager.writeSessionFile(path);
    setrlimit(RLIMIT_FSIZE, &saved);

    QCOMPARE(result, -1);
    QCOMPARE(window.sessionManager.lastError,
             QStringLiteral("Cannot write file %1:\nFile too large.").arg(path));
    QCOMPARE(readAll(path), QByteArray("previous session\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{ "run.xml" });

    // Without the limit the same save goes through.
    QCOMPARE(window.sessionManager.writeSessionFile(path), 0);
    QVERIFY(window.sessionManager.matchesSessionFile(path));
}

void TestSessionFile::savedInPlaceAsAnotherUser_data()
{
    // What the folder refuses: new files ("read-only"), replacing another
    // operator's file ("sticky", mode 1777, the file of the folder's owner,
    // which the system lets others open whatever fs.protected_regular
    // says), any change of its names ("immutable"), or taking a name away
    // ("append-only").
    QTest::addColumn<QString>("folderKind");
    // What the file held before: a session, or a line shorter than the
    // file size limit.
    QTest::addColumn<bool>("previousSession");
    QTest::addColumn<int>("fileMode");
    // The save's file size limit in bytes; 0 for none.
    QTest::addColumn<int>("fileSizeLimit");
    // lastError of the save; empty when it succeeds.
    QTest::addColumn<QString>("error");
    // What the file holds afterwards: "new", "previous", or "new, cut" (the
    // new session up to the file size limit).
    QTest::addColumn<QString>("holds");

    const QString tooLarge = "Cannot write file <file>:\nFile too large.";
    QTest::newRow("written in place") << "read-only" << true << 0644 << 0 << "" << "new";
    QTest::newRow("a read-only file is refused")
        << "read-only" << true << 0444 << 0
        << "Cannot open file for writing <file>:\nExisting file <file> is not writable." << "previous";
    QTest::newRow("failing half-way over a longer session")
        << "read-only" << true << 0644 << 4096 << tooLarge << "previous";
    QTest::newRow("failing half-way over a shorter file")
        << "read-only" << false << 0644 << 4096 << tooLarge << "previous";
    QTest::newRow("a file that may be written but not read") << "read-only" << true << 0222 << 0 << "" << "new";
    QTest::newRow("a file that may be written but not read, failing half-way")
        << "read-only" << false << 0222 << 4096
        << tooLarge + "\nThe previous content could not be put back; the file may be damaged." << "new, cut";
    QTest::newRow("another operator's file in a sticky folder") << "sticky" << true << 0666 << 0 << "" << "new";
    QTest::newRow("another operator's file in a sticky folder, failing half-way")
        << "sticky" << true << 0666 << 4096 << tooLarge << "previous";
    QTest::newRow("immutable folder") << "immutable" << true << 0644 << 0 << "" << "new";
    QTest::newRow("append-only folder") << "append-only" << true << 0644 << 0 << "" << "new";
}

void TestSessionFile::savedInPlaceAsAnotherUser()
{
    QFETCH(QString, folderKind);
    QFETCH(bool, previousSession);
    QFETCH(int, fileMode);
    QFETCH(int, fileSizeLimit);
    QFETCH(QString, error);
    QFETCH(QString, holds);

    // Root adds files to any folder and writes any file, so as root the
    // save runs as nobody, an operator of the line.
    const bool root = ::geteuid() == 0;
    if (!root && folderKind != "read-only")
        QSKIP("Only root can give a file to another operator or set a folder's flags");
    const struct passwd* nobody = ::getpwnam("nobody");
    QVERIFY(nobody);
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    QTemporaryDir dir;
    const QString folder = dir.filePath("line");
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(QFile::setPermissions(dir.path(), ReadableByAll | QFileDevice::WriteOwner));
    const QString path = folder + "/run.xml";
    const QByteArray encodedPath = QFile::encodeName(path);
    QByteArray previous = "previous session\n";
    if (previousSession) {
        MainWindow window;
        window.ui->Logs_lineEditLogFolder->setText("/previous");
        QCOMPARE(window.sessionManager.writeSessionFile(path), 0);
        previous = readAll(path);
        QVERIFY(previous.size() > fileSizeLimit);
    } else {
        QVERIFY(writeAll(path, previous));
    }
    if (root) {
        const uid_t owner = folderKind == "sticky" ? OtherOperator : uid;
        QCOMPARE(::chown(encodedPath.constData(), owner, folderKind == "sticky" ? OtherOperator : gid), 0);
    }
    QCOMPARE(::chmod(encodedPath.constData(), mode_t(fileMode)), 0);

    const QByteArray encodedFolder = QFile::encodeName(folder);
    const int flag = folderKind == "immutable" ? FS_IMMUTABLE_FL : folderKind == "append-only" ? FS_APPEND_FL : 0;
    if (folderKind == "read-only") {
        QVERIFY(QFile::setPermissions(folder, ReadableByAll));
    } else if (folderKind == "sticky") {
        QCOMPARE(::chown(encodedFolder.constData(), OtherOperator, OtherOperator), 0);
        QCOMPARE(::chmod(encodedFolder.constData(), 01777), 0);
    } else {
        // The operator's own folder, which its mode bits would let change.
        QCOMPARE(::chown(encodedFolder.constData(), uid, gid), 0);
        if (!setFolderFlag(folder, flag, true))
            QSKIP("The file system keeps no append-only or immutable flag");
    }
    auto unlock = qScopeGuard([&] {
        if (flag != 0)
            setFolderFlag(folder, flag, false);
        QFile::setPermissions(folder, ReadableByAll | QFileDevice::WriteOwner);
    });

    // Longer than Qt's write buffer: a flush in the middle of the document
    // left Qt without a reason of its own.
    const QString source = dir.filePath("source.xml");
    {
        MainWindow window;
        window.ui->Logs_lineEditLogFolder->setText(QString(30000, QLatin1Char('L')));
        QCOMPARE(window.sessionManager.writeSessionFile(source), 0);
    }
    const HelperSave save = saveThroughHelper(dir.path(), source, path, uid, gid, fileSizeLimit);
    QVERIFY2(save.finished && save.exitCode == (error.isEmpty() ? 0 : 1), qPrintable(save.described()));
    QCOMPARE(save.output, QString(error).replace("<file>", path));
    const QByteArray written = readAll(source);
    QCOMPARE(readAll(path), holds == "new" ? written : holds == "previous" ? previous : written.left(fileSizeLimit));
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{ "run.xml" });
}

// A single file mounted over another, as containers mount a configuration
// file, is written by whatever may write it; since nothing can be moved
// onto the name, the save writes the mounted file in place.
void TestSessionFile::saveOverAFileMountedOnTheName()
{
    if (::geteuid() != 0)
        QSKIP("Needs root, to mount a file in a mount namespace of the test's own");
    QTemporaryDir dir;
    const QDir root(dir.path());
    QVERIFY(root.mkdir("station") && root.mkdir("line"));
    const QString mounted = root.filePath("station/session.xml");
    const QString path = root.filePath("line/run.xml");
    MainWindow window;
    window.ui->Logs_lineEditLogFolder->setText("/previous");
    QCOMPARE(window.sessionManager.writeSessionFile(mounted), 0);
    QVERIFY(writeAll(path, "the name's own file\n"));
    struct stat before;
    QCOMPARE(::stat(QFile::encodeName(mounted).constData(), &before), 0);

    window.ui->Logs_lineEditLogFolder->setText("/saved over a mount");
    int result = -1;
    {
        PrivateMounts mounts;
        if (!mounts.mount(mounted, path, nullptr, MS_BIND))
            QSKIP("Cannot mount a file in a mount namespace of the test's own");
        result = window.sessionManager.writeSessionFile(path);
        QVERIFY2(result == 0, qPrintable(window.sessionManager.lastError));
        QVERIFY(window.sessionManager.matchesSessionFile(path));
        QCOMPARE(QDir(root.filePath("line")).entryList(QDir::Files | QDir::Hidden), QStringList{ "run.xml" });
    }
    QVERIFY(window.sessionManager.matchesSessionFile(mounted));
    struct stat after;
    QCOMPARE(::stat(QFile::encodeName(mounted).constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(readAll(path), QByteArray("the name's own file\n"));
    QCOMPARE(QDir(root.filePath("station")).entryList(QDir::Files | QDir::Hidden), QStringList{ "session.xml" });
}

void TestSessionFile::saveKeepsTheFileItself_data()
{
    QTest::addColumn<QString>("kind");
    // Whether the save goes over the file rather than replacing it by a new
    // one: only where a new one would part it from its other names.
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("another user's file, who saves it again afterwards") << "another user's" << false;
    QTest::newRow("a group other than a new file's") << "other group" << false;
    QTest::newRow("a second name") << "second name" << true;
    QTest::newRow("setgid bit") << "setgid" << false;
    QTest::newRow("setuid and sticky bits") << "setuid and sticky" << false;
    QTest::newRow("own file") << "own" << false;
    QTest::newRow("setgid folder, file of the folder's group") << "setgid folder" << false;
    // A new file there takes the folder's group, as on a file system
    // mounted with grpid.
    QTest::newRow("setgid folder, file of another group") << "setgid folder, other group" << false;
}

void TestSessionFile::saveKeepsTheFileItself()
{
    QFETCH(QString, kind);
    QFETCH(bool, inPlace);

    // Stations run the dashboard with sudo, on the operators' files.
    if (::geteuid() != 0)
        QSKIP("Only root saves the files of other users and groups");
    const struct passwd* nobody = ::getpwnam("nobody");
    QVERIFY(nobody);
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    QTemporaryDir dir;
    QVERIFY(QFile::setPermissions(dir.path(), ReadableByAll | QFileDevice::WriteOwner));
    const QString folder = dir.filePath("line");
    QVERIFY(QDir().mkdir(folder));
    const QByteArray encodedFolder = QFile::encodeName(folder);
    const QString path = folder + "/run.xml";
    const QByteArray encodedPath = QFile::encodeName(path);
    const QString otherName = folder + "/other name.xml";
    {
        MainWindow window;
        window.ui->Logs_lineEditLogFolder->setText("/previous");
        QCOMPARE(window.sessionManager.writeSessionFile(path), 0);
    }

    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0644;
    if (kind == "another user's") {
        owner = uid;
        group = gid;
        QCOMPARE(::chown(encodedFolder.constData(), uid, gid), 0);
    } else if (kind == "other group") {
        group = gid;
    } else if (kind == "second name") {
        QCOMPARE(::link(encodedPath.constData(), QFile::encodeName(otherName).constData()), 0);
    } else if (kind == "setgid") {
        mode = 02664;
    } else if (kind == "setuid and sticky") {
        mode = 05644;
    } else if (kind.startsWith("setgid folder")) {
        group = kind == "setgid folder" ? gid : 0;
        QCOMPARE(::chown(encodedFolder.constData(), 0, gid), 0);
        QCOMPARE(::chmod(encodedFolder.constData(), 02775), 0);
    }
    // The owner first: a change of owner clears the setuid and setgid bits.
    QCOMPARE(::chown(encodedPath.constData(), owner, group), 0);
    QCOMPARE(::chmod(encodedPath.constData(), mode), 0);
    struct stat before;
    QCOMPARE(::stat(encodedPath.constData(), &before), 0);

    MainWindow window;
    window.ui->Logs_lineEditLogFolder->setText("/saved by root");
    QCOMPARE(window.sessionManager.writeSessionFile(path), 0);
    QVERIFY(window.sessionManager.matchesSessionFile(path));
    struct stat after;
    QCOMPARE(::stat(encodedPath.constData(), &after), 0);
    QCOMPARE(after.st_uid, owner);
    QCOMPARE(after.st_gid, group);
    QCOMPARE(after.st_mode & 07777, mode);
    QCOMPARE(after.st_nlink, before.st_nlink);
    if (kind == "second name") {
        QVERIFY(window.sessionManager.matchesSessionFile(otherName));
        QCOMPARE(QDir(folder).entryList(QDir::Files), (QStringList{ "other name.xml", "run.xml" }));
    } else {
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{ "run.xml" });
    }

    if (kind == "another user's") {
        QByteArray document;
        const HelperSave save =
            saveFormThroughHelper(window, dir.path(), "/saved by the operator", path, uid, gid, document);
        QVERIFY2(save.finished && save.exitCode == 0, qPrintable(save.described()));
        QCOMPARE(readAll(path), document);
        QCOMPARE(QFileInfo(path).ownerId(), uid);
    }
    // Replaced whole, a save killed half-way cannot leave a mix of both.
    QCOMPARE(after.st_ino == before.st_ino, inPlace);
}

void TestSessionFile::saveKeepsWhoMayWrite_data()
{
    // Who saves: the file's owner, or root (as under sudo).
    QTest::addColumn<QString>("saver");
    // What the file carries besides its mode: an access list entry for a
    // second operator, a user attribute, or both under a folder whose
    // default access list gave the file entries of its own.
    QTest::addColumn<QString>("carries");
    for (const char* saver : { "owner", "root" }) {
        for (const char* carries : { "access list", "user attribute", "default access list" })
            QTest::addRow("%s saves, %s", saver, carries) << saver << carries;
    }
}

// An operator's 0640 file that a second operator may write through an
// access list entry: every save replaces it whole and keeps the entry, the
// mode (which shows the list's mask) and the attributes, so that the second
// operator can still save and the owner's group still cannot.
void TestSessionFile::saveKeepsWhoMayWrite()
{
    QFETCH(QString, saver);
    QFETCH(QString, carries);

    if (::geteuid() != 0)
        QSKIP("Only root gives files to the operators of a line");
    const uid_t owner = OtherOperator;
    const uid_t second = OtherOperator + 1;
    const uid_t groupMember = OtherOperator + 2;
    QTemporaryDir dir;
    QVERIFY(QFile::setPermissions(dir.path(), ReadableByAll | QFileDevice::WriteOwner));
    const QString folder = dir.filePath("line");
    QVERIFY(QDir().mkdir(folder));
    const QByteArray encodedFolder = QFile::encodeName(folder);
    QCOMPARE(::chown(encodedFolder.constData(), owner, owner), 0);
    const QString path = folder + "/run.xml";
    const QByteArray encodedPath = QFile::encodeName(path);
    if (carries == "default access list") {
        const QString problem = runTool("setfacl", { "-d", "-m", "u:" + QString::number(groupMember) + ":r", folder });
        if (!problem.isEmpty())
            QSKIP(qPrintable("The file system keeps no access lists: " + problem));
    }
    {
        MainWindow window;
        window.ui->Logs_lineEditLogFolder->setText("/previous");
        QCOMPARE(window.sessionManager.writeSessionFile(path), 0);
    }
    QCOMPARE(::chown(encodedPath.constData(), owner, owner), 0);
    QCOMPARE(::chmod(encodedPath.constData(), 0640), 0);
    if (carries != "user attribute") {
        const QString problem = runTool("setfacl", { "-m", "u:" + QString::number(second) + ":rw", path });
        if (!problem.isEmpty())
            QSKIP(qPrintable("The file system keeps no access lists: " + problem));
    }
    if (carries != "access list") {
        const QString problem = runTool("setfattr", { "-n", "user.station", "-v", "line 1", path });
        if (!problem.isEmpty())
            QSKIP(qPrintable("The file system keeps no user attributes: " + problem));
    }
    const QMap<QByteArray, QByteArray> attributes = attributesOf(path);
    QVERIFY(!attributes.isEmpty());
    struct stat before;
    QCOMPARE(::stat(encodedPath.constData(), &before), 0);

    const QString source = dir.filePath("source.xml");
    MainWindow window;
    window.ui->Logs_lineEditLogFolder->setText("/saved by the " + saver);
    QCOMPARE(window.sessionManager.writeSessionFile(source), 0);
    if (saver == "owner") {
        const HelperSave save = saveThroughHelper(dir.path(), source, path, owner, owner);
        QVERIFY2(save.finished && save.exitCode == 0, qPrintable(save.described()));
    } else {
        QCOMPARE(window.sessionManager.writeSessionFile(path), 0);
    }
    QCOMPARE(readAll(path), readAll(source));
    struct stat after;
    QCOMPARE(::stat(encodedPath.constData(), &after), 0);
    QVERIFY(after.st_ino != before.st_ino);
    QCOMPARE(after.st_uid, owner);
    QCOMPARE(after.st_gid, gid_t(owner));
    QCOMPARE(after.st_mode & 07777, before.st_mode & 07777);
    QCOMPARE(attributesOf(path), attributes);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{ "run.xml" });

    // The owner's group may read the file and no more, and the second
    // operator may still save it, over the file, since the folder is not
    // theirs.
    const HelperSave refused = saveThroughHelper(dir.path(), source, path, groupMember, owner);
    QVERIFY2(refused.finished && refused.exitCode == 1, qPrintable(refused.described()));
    QCOMPARE(refused.output,
             QStringLiteral("Cannot open file for writing %1:\nExisting file %1 is not writable.").arg(path));
    if (carries != "user attribute") {
        QByteArray document;
        const HelperSave save = saveFormThroughHelper(window, dir.path(), "/saved by the second operator", path,
                                                      second, second, document);
        QVERIFY2(save.finished && save.exitCode == 0, qPrintable(save.described()));
        QCOMPARE(readAll(path), document);
        QCOMPARE(QFileInfo(path).ownerId(), owner);
        QCOMPARE(attributesOf(path), attributes);
    }
}

void TestSessionFile::saveThroughLinks_data()
{
    // The folders made first; the links, each "name -> target" as ln -s
    // makes it, the target read from where the link stands; the name the
    // session is saved to; the file that opening that name reaches; and the
    // file that the links' text, taken as text, would lead to instead.
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reached");
    QTest::addColumn<bool>("reachedExists");
    QTest::addColumn<QString>("byText");

    QTest::newRow("a link up, inside a link to a folder")
        << QStringList{ "real/sub" } << QStringList{ "alias -> real/sub", "real/sub/s.xml -> ../target.xml" }
        << "alias/s.xml" << "real/target.xml" << true << "target.xml";
    QTest::newRow("a link up, where the text leads to no folder")
        << QStringList{ "home", "data/line1/sessions", "data/line1/shared" }
        << QStringList{ "home/sessions -> ../data/line1/sessions",
                        "data/line1/sessions/current.xml -> ../shared/current.xml" }
        << "home/sessions/current.xml" << "data/line1/shared/current.xml" << true << "home/shared/current.xml";
    // Opening makes the file a dangling link leads to; so does the save.
    QTest::newRow("a dangling link up, inside a link to a folder")
        << QStringList{ "real/sub" } << QStringList{ "alias -> real/sub", "real/sub/new.xml -> ../fresh.xml" }
        << "alias/new.xml" << "real/fresh.xml" << false << "fresh.xml";
    // As many links as the system follows in one lookup, a folder's too.
    QStringList chain{ "alias -> real", "real/s.xml -> l1" };
    for (int link = 1; link < 38; ++link)
        chain << QStringLiteral("real/l%1 -> l%2").arg(link).arg(link + 1);
    chain << "real/l38 -> ../out/target.xml";
    QTest::newRow("a link to a folder, then thirty-nine links to a file")
        << QStringList{ "real", "out" } << chain << "alias/s.xml" << "out/target.xml" << true << "real/target.xml";
    // In a shared sticky folder the system follows a link for its owner.
    QTest::newRow("one's own link in a shared folder")
        << QStringList{ "shared", "mine" } << QStringList{ "shared/session.xml -> ../mine/session.xml" }
        << "shared/session.xml" << "mine/session.xml" << false << "shared/mine/session.xml";
}

// A save through links writes the file that opening the name reaches, and
// leaves the links links and every other file as it was.
void TestSessionFile::saveThroughLinks()
{
    QFETCH(QStringList, folders);
    QFETCH(QStringList, links);
    QFETCH(QString, name);
    QFETCH(QString, reached);
    QFETCH(bool, reachedExists);
    QFETCH(QString, byText);

    const ProtectedSetting protectedSymlinks("symlinks", "1");
    QTemporaryDir dir;
    const QDir root(dir.path());
    for (const QString& folder : folders)
        QVERIFY(root.mkpath(folder));
    if (folders.contains("shared"))
        QCOMPARE(::chmod(QFile::encodeName(root.filePath("shared")).constData(), 01777), 0);
    QCOMPARE(makeLinks(root, links), QString());
    // Where the text leads to a folder, a file of its own stands there.
    const QByteArray unrelated = "another line's session\n";
    const bool byTextExists = QFileInfo(root.filePath(byText)).dir().exists();
    if (byTextExists)
        QVERIFY(writeAll(root.filePath(byText), unrelated));
    MainWindow window;
    if (reachedExists) {
        window.ui->Logs_lineEditLogFolder->setText("/previous");
        QCOMPARE(window.sessionManager.writeSessionFile(root.filePath(reached)), 0);
    }

    window.ui->Logs_lineEditLogFolder->setText("/saved through links");
    QCOMPARE(window.sessionManager.writeSessionFile(root.filePath("expected.xml")), 0);
    QCOMPARE(window.sessionManager.writeSessionFile(root.filePath(name)), 0);
    QCOMPARE(readAll(root.filePath(reached)), readAll(root.filePath("expected.xml")));
    QVERIFY(window.sessionManager.matchesSessionFile(root.filePath(name)));
    if (byTextExists)
        QCOMPARE(readAll(root.filePath(byText)), unrelated);
    else
        QVERIFY(!QFileInfo::exists(root.filePath(byText)));
    for (const QString& link : links) {
        const QStringList parts = link.split(" -> ");
        char target[4096];
        const ssize_t size =
            ::readlink(QFile::encodeName(root.filePath(parts.at(0))).constData(), target, sizeof(target));
        QCOMPARE(QString::fromLocal8Bit(target, qMax<ssize_t>(size, 0)), parts.at(1));
    }
    const QFileInfo reachedFile(root.filePath(reached));
    QCOMPARE(reachedFile.dir().entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{ reachedFile.fileName() });
}

void TestSessionFile::saveRefusedWhereOpeningIsRefused_data()
{
    // The links, as in saveThroughLinks; files there beforehand; the name
    // saved to; who saves: "root" or "operator"; and the system's words for
    // why opening that name for writing is refused.
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("saver");
    QTest::addColumn<QString>("refusal");

    // The system counts every link of one lookup, a folder's too, up to 40.
    QStringList chain{ "alias -> real", "real/s.xml -> l1" };
    for (int link = 1; link < 39; ++link)
        chain << QStringLiteral("real/l%1 -> l%2").arg(link).arg(link + 1);
    chain << "real/l39 -> ../target.xml";
    QTest::newRow("a link to a folder, then forty links to a file")
        << chain << QStringList() << "alias/s.xml" << "root" << "Too many levels of symbolic links";
    QTest::newRow("a link to itself") << QStringList{ "real/self.xml -> self.xml" } << QStringList()
                                      << "real/self.xml" << "root" << "Too many levels of symbolic links";
    // Another user's link in a shared sticky folder is followed by nobody
    // else, root included.
    QTest::newRow("another user's link in a shared folder, to where nothing is")
        << QStringList{ "shared/session.xml -> ../etc/anything.conf (planted)" } << QStringList()
        << "shared/session.xml" << "root" << "Permission denied";
    QTest::newRow("another user's link in a shared folder, to a file")
        << QStringList{ "shared/session.xml -> ../etc/anything.conf (planted)" } << QStringList{ "etc/anything.conf" }
        << "shared/session.xml" << "root" << "Permission denied";
    QTest::newRow("another user's link in a shared folder, saved by an operator")
        << QStringList{ "shared/session.xml -> ../home/anything.conf (planted)" } << QStringList()
        << "shared/session.xml" << "operator" << "Permission denied";
}

// A name that the system refuses to open for writing is refused by the save
// at once, in the system's words, and nothing is made or changed anywhere.
void TestSessionFile::saveRefusedWhereOpeningIsRefused()
{
    QFETCH(QStringList, links);
    QFETCH(QStringList, files);
    QFETCH(QString, name);
    QFETCH(QString, saver);
    QFETCH(QString, refusal);

    const bool planted = links.join(' ').contains("(planted)");
    if (planted && ::geteuid() != 0)
        QSKIP("Needs root, to plant another user's link");
    const ProtectedSetting protectedSymlinks("symlinks", "1");
    if (planted && !protectedSymlinks.holds())
        QSKIP("Needs fs.protected_symlinks, which this machine does not have");

    QTemporaryDir dir;
    QVERIFY(QFile::setPermissions(dir.path(), ReadableByAll | QFileDevice::WriteOwner));
    const QDir root(dir.path());
    const uid_t operatorId = OtherOperator + 1;
    for (const char* folder : { "real", "etc", "home", "shared" })
        QVERIFY(root.mkdir(folder));
    QCOMPARE(::chmod(QFile::encodeName(root.filePath("shared")).constData(), 01777), 0);
    if (::geteuid() == 0)
        QCOMPARE(::chown(QFile::encodeName(root.filePath("home")).constData(), operatorId, operatorId), 0);
    QCOMPARE(makeLinks(root, links), QString());
    for (const QString& file : files)
        QVERIFY(writeAll(root.filePath(file), "another program's settings\n"));
    MainWindow window;
    const QString source = root.filePath("source.xml");
    QCOMPARE(window.sessionManager.writeSessionFile(source), 0);
    QVERIFY(QFile::copy(QStringLiteral(KESTREL_BIN_DIR "/savesession"), root.filePath("savesession")));
    const QStringList before = treeOf(dir.path());

    const QString path = root.filePath(name);
    const QString message = "Cannot open file for writing " + path + ":\n" + refusal + '.';
    if (saver == "root") {
        // The system's own answer to opening the name, which makes nothing.
        const int opened = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
        QCOMPARE(opened, -1);
        QCOMPARE(qt_error_string(errno), refusal);
        QCOMPARE(window.sessionManager.writeSessionFile(path), -1);
        QCOMPARE(window.sessionManager.lastError, message);
    } else {
        const HelperSave save = saveThroughHelper(dir.path(), source, path, operatorId, operatorId);
        QVERIFY2(save.finished && save.exitCode == 1, qPrintable(save.described()));
        QCOMPARE(save.output, message);
    }
    QCOMPARE(treeOf(dir.path()), before);
}

void TestSessionFile::saveWritesWhereTheShellWritesInASharedFolder_data()
{
    // fs.protected_regular while the shell and the save run.
    QTest::addColumn<int>("setting");
    // The shared sticky folder's mode: 1777 as /tmp, or 1775, which its
    // group may write.
    QTest::addColumn<int>("folderMode");
    // Whose the file there is: "another user's", "the saver's own" or "the
    // folder owner's".
    QTest::addColumn<QString>("owner");
    // Who saves: "root", or "operator", one of the folder's group.
    QTest::addColumn<QString>("saver");
    // Whether the system refuses the shell's opening of the file.
    QTest::addColumn<bool>("refused");
    for (int setting : { 1, 2 }) {
        for (int folderMode : { 01777, 01775 }) {
            for (const char* owner : { "another user's", "the saver's own", "the folder owner's" }) {
                const bool refused = qstrcmp(owner, "another user's") == 0 && (folderMode == 01777 || setting == 2);
                for (const char* saver : { "root", "operator" })
                    QTest::addRow("protected_regular %d, a %o folder, %s file, %s saves", setting, folderMode, owner,
                                  saver)
                        << setting << folderMode << owner << saver << refused;
            }
        }
    }
}

// In a shared sticky folder the system refuses to open another user's file
// for writing, to root too (fs.protected_regular): the save is refused as
// the shell's `printf x > name` is, in the system's words, and nothing is
// made or changed. Where the shell may write the file, the save writes it.
void TestSessionFile::saveWritesWhereTheShellWritesInASharedFolder()
{
    QFETCH(int, setting);
    QFETCH(int, folderMode);
    QFETCH(QString, owner);
    QFETCH(QString, saver);
    QFETCH(bool, refused);

    if (::geteuid() != 0)
        QSKIP("Needs root, to set fs.protected_regular and to give files to other users");
    const uid_t planter = OtherOperator;
    const uid_t operatorId = OtherOperator + 1;
    // Its group is the folder's too.
    const uid_t folderOwner = OtherOperator + 2;
    const uid_t uid = saver == "root" ? 0 : operatorId;
    const gid_t gid = saver == "root" ? 0 : gid_t(folderOwner);
    const uid_t fileOwner = owner == "another user's" ? planter : owner == "the folder owner's" ? folderOwner : uid;

    // The same folder twice: one for the shell, one for the save.
    QTemporaryDir dir;
    QVERIFY(QFile::setPermissions(dir.path(), ReadableByAll | QFileDevice::WriteOwner));
    const QDir root(dir.path());
    const QString name = "shared/session.xml";
    for (const char* fixture : { "shell", "save" }) {
        const QString folder = root.filePath(QString(fixture) + "/shared");
        QVERIFY(root.mkpath(folder));
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), folderOwner, folderOwner), 0);
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)), 0);
        const QString file = root.filePath(QString(fixture) + "/" + name);
        QVERIFY(writeAll(file, "the owner's settings\n"));
        QCOMPARE(::chown(QFile::encodeName(file).constData(), fileOwner, fileOwner), 0);
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0666), 0);
    }
    const QString shellRoot = root.filePath("shell");
    const QString saveRoot = root.filePath("save");
    const QStringList before = treeOf(shellRoot);
    QCOMPARE(treeOf(saveRoot), before);
    const QString source = root.filePath("source.xml");
    {
        MainWindow window;
        window.ui->Logs_lineEditLogFolder->setText("/saved in a shared folder");
        QCOMPARE(window.sessionManager.writeSessionFile(source), 0);
    }

    const QString path = saveRoot + "/" + name;
    QString refusal;
    HelperSave save;
    {
        const ProtectedSetting protectedRegular("regular", QByteArray::number(setting));
        QVERIFY(protectedRegular.holds());
        refusal = shellRefusal(shellRoot + "/" + name, uid, gid);
        save = saveThroughHelper(dir.path(), source, path, uid, gid);
    }
    QCOMPARE(refusal, refused ? QStringLiteral("Permission denied") : QString());
    QVERIFY2(save.finished && save.exitCode == (refused ? 1 : 0), qPrintable(save.described()));
    QCOMPARE(save.output,
             refused ? QStringLiteral("Cannot open file for writing %1:\n%2.").arg(path, refusal) : QString());
    // The whole folder as the shell left it, with the session where the
    // shell wrote its x.
    QStringList shellAfter = treeOf(shellRoot);
    QCOMPARE(shellAfter == before, refused);
    shellAfter.replaceInStrings(QRegularExpression("^(/" + QRegularExpression::escape(name) + " owner \\d+) holds 78$"),
                                "\\1 holds " + QString::fromLatin1(readAll(source).toHex()));
    QCOMPARE(treeOf(saveRoot), shellAfter);
}

void TestSessionFile::saveWaitsForAnotherSave_data()
{
    // Whether the file has a second name, so that it must be written over.
    QTest::addColumn<bool>("secondName");
    // Whether the other save ends while this one waits.
    QTest::addColumn<bool>("otherSaveEnds");
    // What happens to the name meanwhile: nothing, "removed", or "folder"
    // (removed, and a folder made in its place).
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("written in place") << true << true << "";
    QTest::newRow("replaced") << false << true << "";
    QTest::newRow("the other save does not end") << true << false << "";
    QTest::newRow("the file is removed meanwhile") << false << true << "removed";
    QTest::newRow("one of two names is removed meanwhile") << true << true << "removed";
    QTest::newRow("a folder takes the name meanwhile") << false << true << "folder";
    // The name leads through a link to a folder, which is turned to another
    // folder that holds a file of the same name.
    QTest::newRow("the name's folder link turns meanwhile") << false << true << "folder link";
    // The name is a link to a.xml, which is renamed to b.xml; the link is
    // turned to b.xml, and a new a.xml made.
    QTest::newRow("the file is renamed and the name's link turned to it meanwhile") << false << true << "renamed";
}

// Another dashboard saving the same file holds its lock: this save waits,
// with the event loop going on, and saves whole once the other one is done,
// to what the name leads to by then; it gives up with a message if that
// takes too long.
void TestSessionFile::saveWaitsForAnotherSave()
{
    QFETCH(bool, secondName);
    QFETCH(bool, otherSaveEnds);
    QFETCH(QString, meanwhile);

    QTemporaryDir dir;
    const QDir root(dir.path());
    const bool throughFolderLink = meanwhile == "folder link";
    if (throughFolderLink) {
        QVERIFY(root.mkdir("a") && root.mkdir("b"));
        QCOMPARE(makeLinks(root, { "alias -> a" }), QString());
        QVERIFY(writeAll(root.filePath("b/run.xml"), "line 2's session\n"));
    }
    const bool renamed = meanwhile == "renamed";
    if (renamed)
        QCOMPARE(makeLinks(root, { "s.xml -> a.xml" }), QString());
    const QString path = dir.filePath(throughFolderLink ? "alias/run.xml" : renamed ? "s.xml" : "run.xml");
    const QByteArray encodedPath = QFile::encodeName(path);
    const QString otherName = dir.filePath("other name.xml");
    MainWindow window;
    window.ui->Logs_lineEditLogFolder->setText("/previous");
    QCOMPARE(window.sessionManager.writeSessionFile(path), 0);
    const QByteArray previous = readAll(path);
    if (secondName)
        QCOMPARE(::link(encodedPath.constData(), QFile::encodeName(otherName).constData()), 0);

    const int other = ::open(encodedPath.constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(other != -1);
    QCOMPARE(::flock(other, LOCK_EX), 0);
    bool ended = false;
    QByteArray heldWhileLocked;
    if (otherSaveEnds) {
        QTimer::singleShot(500, [&]() {
            heldWhileLocked = readAll(path);
            if (throughFolderLink) {
                QFile::remove(root.filePath("alias"));
                makeLinks(root, { "alias -> b" });
            } else if (renamed) {
                QFile::rename(root.filePath("a.xml"), root.filePath("b.xml"));
                QFile::remove(path);
                makeLinks(root, { "s.xml -> b.xml" });
                writeAll(root.filePath("a.xml"), "line 2's session\n");
            } else if (!meanwhile.isEmpty()) {
                ::unlink(encodedPath.constData());
            }
            if (meanwhile == "folder")
                ::mkdir(encodedPath.constData(), 0755);
            ended = true;
            ::close(other);
        });
    }
    const auto closeOther = qScopeGuard([&]() {
        if (!ended)
            ::close(other);
    });

    window.ui->Logs_lineEditLogFolder->setText(QString(30000, QLatin1Char('N')));
    const int result = window.sessionManager.writeSessionFile(path);
    if (!otherSaveEnds || meanwhile == "folder") {
        QCOMPARE(result, -1);
        QCOMPARE(window.sessionManager.lastError,
                 QStringLiteral("Cannot open file for writing %1:\n%2.")
                     .arg(path, otherSaveEnds ? "Filename refers to a directory"
                                              : "Another save of this file did not end within 10 seconds"));
        if (!otherSaveEnds)
            QCOMPARE(readAll(path), previous);
        return;
    }
    QCOMPARE(result, 0);
    QVERIFY(ended);
    QCOMPARE(heldWhileLocked, previous);
    QVERIFY(window.sessionManager.matchesSessionFile(path));
    if (throughFolderLink) {
        // The file locked first is no longer the name's, and keeps its content.
        QCOMPARE(readAll(root.filePath("a/run.xml")), previous);
        QCOMPARE(QDir(root.filePath("b")).entryList(QDir::Files | QDir::Hidden), QStringList{ "run.xml" });
        return;
    }
    if (renamed) {
        // The renamed file, which the name leads to, holds the session; the
        // new file under the old name keeps its own.
        QCOMPARE(readAll(root.filePath("a.xml")), QByteArray("line 2's session\n"));
        QVERIFY(window.sessionManager.matchesSessionFile(root.filePath("b.xml")));
        QCOMPARE(root.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks), (QStringList{ "a.xml", "b.xml" }));
        return;
    }
    // A second name that the save no longer reaches keeps what it held.
    if (secondName)
        QCOMPARE(readAll(otherName), meanwhile == "removed" ? previous : readAll(path));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), secondName ? 2 : 1);
}

void TestSessionFile::saveWaitHoldsBackTheOperatorsInput_data()
{
    // What the operator does while the save waits: "click" a button, or
    // "close" the window.
    QTest::addColumn<QString>("input");
    QTest::newRow("a click on a button") << "click";
    QTest::newRow("closing the window") << "close";
}

// While a save waits for another save of the file, the clock and the jobs'
// reports go on, but the operator's input waits for the save: a click, or
// closing the window, is handled once the save is done, not inside it.
void TestSessionFile::saveWaitHoldsBackTheOperatorsInput()
{
    QFETCH(QString, input);

    QTemporaryDir dir;
    const QString path = dir.filePath("run.xml");
    const QByteArray encodedPath = QFile::encodeName(path);
    // A blank form, which the window closes on without a question.
    MainWindow window;
    QCOMPARE(window.sessionManager.writeSessionFile(path), 0);
    QPushButton button(QStringLiteral("Start"));
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&]() { ++clicks; });
    window.show();
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    const auto handled = [&]() { return input == "click" ? clicks > 0 : !window.isVisible(); };

    const int other = ::open(encodedPath.constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(other != -1);
    QCOMPARE(::flock(other, LOCK_EX), 0);
    bool ended = false;
    bool handledWhileWaiting = false;
    QTimer::singleShot(50, [&]() {
        // As the platform reports input: queued, for the event loop to hand on.
        if (input == "click") {
            QWindow* handle = button.windowHandle();
            const QPointF centre = QRectF(button.rect()).center();
            for (QEvent::Type type : { QEvent::MouseButtonPress, QEvent::MouseButtonRelease })
                QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
                    handle, centre, handle->mapToGlobal(centre),
                    type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::LeftButton, type);
        } else {
            QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(
                window.windowHandle());
        }
        // By then the wait's event loop has turned again and again.
        QTimer::singleShot(200, [&]() {
            handledWhileWaiting = handled();
            ended = true;
            ::close(other);
        });
    });
    const auto closeOther = qScopeGuard([&]() {
        if (!ended)
            ::close(other);
    });

    QCOMPARE(window.sessionManager.writeSessionFile(path), 0);
    QVERIFY(ended);
    QVERIFY(!handledWhileWaiting);
    QTRY_VERIFY(handled());
    QCOMPARE(clicks, input == "click" ? 1 : 0);
}

void TestSessionFile::saveStartsOverWhileTheFileIsReplaced_data()
{
    // How often another program replaces the file, each time the save has
    // locked the one before (filefaults.cpp).
    QTest::addColumn<int>("replacements");
    QTest::newRow("replaced three times") << 3;
    // More often than fits into the time a save waits.
    QTest::newRow("replaced again and again") << 1000;
}

// Where the name comes to lead to another file while the save holds the
// lock, the save starts over on that file, waiting each time as for a lock,
// with the event loop going on; it gives up after the time it waits for a
// lock, saying what went on, though no other save held the lock.
void TestSessionFile::saveStartsOverWhileTheFileIsReplaced()
{
    QFETCH(int, replacements);

    QTemporaryDir dir;
    const QString path = dir.filePath("run.xml");
    MainWindow window;
    window.ui->Logs_lineEditLogFolder->setText("/previous");
    QCOMPARE(window.sessionManager.writeSessionFile(path), 0);
    int ticks = 0;
    QTimer clock;
    QObject::connect(&clock, &QTimer::timeout, [&]() { ++ticks; });
    clock.start(10);

    window.ui->Logs_lineEditLogFolder->setText("/saved while replaced");
    qputenv("KESTREL_TEST_REPLACED_AT_LOCK", QFile::encodeName(path));
    qputenv("KESTREL_TEST_REPLACED_TIMES", QByteArray::number(replacements));
    const int result = window.sessionManager.writeSessionFile(path);
    qunsetenv("KESTREL_TEST_REPLACED_AT_LOCK");
    QVERIFY(ticks > 0);
    if (replacements == 3) {
        QCOMPARE(result, 0);
        QVERIFY(window.sessionManager.matchesSessionFile(path));
    } else {
        QCOMPARE(result, -1);
        QCOMPARE(window.sessionManager.lastError,
                 QStringLiteral("Cannot open file for writing %1:\nThe file was replaced again and again while "
                                "it was being saved.")
                     .arg(path));
        QCOMPARE(readAll(path), QByteArray("replaced\n"));
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{ "run.xml" });
}

void TestSessionFile::saveUnderTheLongestNames_data()
{
    // How far the name's length is from the longest the folder takes.
    QTest::addColumn<int>("shorterBy");
    QTest::addColumn<bool>("exists");
    // The name is made of this character, before ".xml".
    QTest::addColumn<QString>("character");
    for (bool exists : { false, true }) {
        const char* kind = exists ? "an existing file" : "a new file";
        QTest::addRow("%s, the longest name", kind) << 0 << exists << "n";
        QTest::addRow("%s, a name 6 bytes shorter", kind) << 6 << exists << "n";
        // Shortened in the middle of a character's bytes, unless the name
        // written aside goes back to its start.
        QTest::addRow("%s, the longest name in two-byte characters", kind) << 0 << exists << "\u00E9";
        QTest::addRow("%s, the longest name in four-byte characters", kind) << 0 << exists << "\U0001F600";
    }
}

namespace {
// The names that come and go in a folder while it is watched.
class FolderNames
{
public:
    explicit FolderNames(const QString& folder) : watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (watch != -1)
            ::inotify_add_watch(watch, QFile::encodeName(folder).constData(), IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO);
    }
    ~FolderNames()
    {
        if (watch != -1)
            ::close(watch);
    }
    bool isWatching() const { return watch != -1; }
    QList<QByteArray> seen() const
    {
        QList<QByteArray> names;
        alignas(struct inotify_event) char buffer[65536];
        ssize_t size;
        while ((size = ::read(watch, buffer, sizeof(buffer))) > 0) {
            for (char* at = buffer; at < buffer + size;) {
                const struct inotify_event* event = reinterpret_cast<const struct inotify_event*>(at);
                if (event->len > 0)
                    names << QByteArray(event->name);
                at += sizeof(struct inotify_event) + event->len;
            }
        }
        return names;
    }

private:
    const int watch;
};
}

// A name the file system takes can be saved to, however long: the file
// written aside beside it fits too, its name is whole characters, and
// nothing is left of it.
void TestSessionFile::saveUnderTheLongestNames()
{
    QFETCH(int, shorterBy);
    QFETCH(bool, exists);
    QFETCH(QString, character);

    QTemporaryDir dir;
    const long longest = ::pathconf(QFile::encodeName(dir.path()).constData(), _PC_NAME_MAX);
    QVERIFY(longest > 20);
    const int characterSize = int(character.toUtf8().size());
    const int stem = int(longest) - shorterBy - 4;
    const QString name = QString(stem % characterSize, QLatin1Char('n')) + character.repeated(stem / characterSize) + ".xml";
    const QByteArray encodedName = QFile::encodeName(name);
    QCOMPARE(encodedName.size(), qsizetype(longest - shorterBy));
    if (characterSize > 1)
        QCOMPARE(uchar(encodedName.at(longest - 7)) & 0xC0, 0x80);
    const QString path = dir.filePath(name);
    MainWindow window;
    struct stat before = {};
    if (exists) {
        window.ui->Logs_lineEditLogFolder->setText("/previous");
        QCOMPARE(window.sessionManager.writeSessionFile(path), 0);
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
    }

    const FolderNames names(dir.path());
    QVERIFY(names.isWatching());
    window.ui->Logs_lineEditLogFolder->setText("/saved under a long name");
    QCOMPARE(window.sessionManager.writeSessionFile(path), 0);
    QVERIFY(window.sessionManager.matchesSessionFile(path));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{ name });
    const QList<QByteArray> seen = names.seen();
    QVERIFY(!seen.isEmpty());
    for (const QByteArray& made : seen) {
        QStringDecoder utf8(QStringConverter::Utf8);
        const QString decoded = utf8(made);
        QVERIFY2(!utf8.hasError(), made.right(16).toHex().constData());
    }
    // Replaced whole, as a file of one name is.
    struct stat after;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
    if (exists)
        QVERIFY(after.st_ino != before.st_ino);
}

void TestSessionFile::failingSyncIsReported_data()
{
    QTest::addColumn<QString>("kind");
    // Which syncs fail: "all", or "folders", which make a new name last.
    QTest::addColumn<QString>("failing");
    // lastError of a failed save, or what a save that succeeded warns of.
    QTest::addColumn<QString>("message");
    const QString failed = "Cannot write file <file>:\nInput/output error.";
    const QString unsynced = "The session was saved to <file>, but the disk reported an error while making the "
                             "save last:\nInput/output error.\nA power loss may still undo the save.";
    QTest::newRow("written in place")
        << "second name" << "all"
        << failed + "\nThe previous content could not be put back; the file may be damaged.";
    QTest::newRow("replaced") << "one name" << "all" << failed;
    QTest::newRow("a new file") << "new" << "all" << failed;
    QTest::newRow("replaced, the folder's sync failing") << "one name" << "folders" << unsynced;
    QTest::newRow("a new file, the folder's sync failing") << "new" << "folders" << unsynced;
}

// A disk that cannot keep what was written: the save says so, and where it
// replaces the file the old one stays as it was. Where only the folder's
// record of the new name may not last, the file holds the new content, and
// the save says that.
void TestSessionFile::failingSyncIsReported()
{
    QFETCH(QString, kind);
    QFETCH(QString, failing);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(QFile::setPermissions(dir.path(), ReadableByAll | QFileDevice::WriteOwner));
    const QString path = dir.filePath("run.xml");
    const QString source = dir.filePath("source.xml");
    MainWindow window;
    window.ui->Logs_lineEditLogFolder->setText("/previous");
    if (kind != "new")
        QCOMPARE(window.sessionManager.writeSessionFile(path), 0);
    if (kind == "second name")
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(dir.filePath("link.xml")).constData()), 0);
    const QByteArray previous = readAll(path);
    // Longer than before, so that what the failed save went over is put back.
    window.ui->Logs_lineEditLogFolder->setText("/saved on a failing disk");
    QCOMPARE(window.sessionManager.writeSessionFile(source), 0);
    QStringList after = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    after.append("savesession");
    const bool saved = failing == "folders";
    if (saved && kind == "new")
        after.append("run.xml");
    after.sort();

    const HelperSave save = saveThroughHelper(dir.path(), source, path, ::geteuid(), ::getegid(), 0, failing);
    QVERIFY2(save.finished && save.exitCode == (saved ? 0 : 1), qPrintable(save.described()));
    QCOMPARE(save.output, QString(message).replace("<file>", path));
    QCOMPARE(readAll(path), saved ? readAll(source) : previous);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), after);
}

KESTREL_TEST_MAIN(TestSessionFile)
#include "tst_sessionfile.moc"
