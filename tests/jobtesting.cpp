/*
 * Test helpers for driving the main window and its jobs. FakeDriveTools writes shell scripts into
 * a temporary folder and puts that folder first on PATH, so the lookups find the scripts instead
 * of the real tools. ScopedEnvironment and JobRecorder wrap one test's environment and one job's
 * signals. The free functions fill the window's form or read /proc to find child processes, check
 * whether they live and read their environment.
 */
#include "jobtesting.h"

#include "kestreltypes.h"
#include "mainwindow.h"
#include "processmanager.h"
#include "ui_mainwindow.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidgetItem>

// PATH is captured in the initializer, before the constructor body changes it, so the destructor
// can put back the exact earlier value.
FakeDriveTools::FakeDriveTools()
    : savedPath(qgetenv("PATH"))
{
    // Standard error is printed before standard output. A missing file prints nothing, and the
    // script exits 0 either way.
    writeFile(QStringLiteral("lsscsi"),
              "#!/bin/sh\n"
              "d=$(dirname \"$0\")\n"
              "[ -f \"$d/lsscsi.err\" ] && cat \"$d/lsscsi.err\" >&2\n"
              "[ -f \"$d/lsscsi.out\" ] && cat \"$d/lsscsi.out\"\n"
              "exit 0\n",
              true);
    // Each run truncates smartctl.args, so it holds only the last run's arguments. The output file
    // is chosen by the second argument with slashes turned into underscores: smartctl -i /dev/sdb
    // reads smartctl_dev_sdb.out, then falls back to smartctl.out, then prints nothing.
    writeFile(QStringLiteral("smartctl"),
              "#!/bin/sh\n"
              "d=$(dirname \"$0\")\n"
              ": > \"$d/smartctl.args\"\n"
              "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$d/smartctl.args\"; done\n"
              "f=\"$d/smartctl$(printf '%s' \"$2\" | tr / _).out\"\n"
              "[ -f \"$f\" ] || f=\"$d/smartctl.out\"\n"
              "[ -f \"$f\" ] || exit 0\n"
              // The message language as gettext finds it: none in the C locale.
              "l=${LC_ALL:-${LC_MESSAGES:-$LANG}}\n"
              "case \"$l\" in ''|C|C.*|POSIX) ;; *) l=${LANGUAGE:-$l} ;; esac\n"
              "case \"$l\" in de*) sed 's/Serial Number:/Seriennummer:/' \"$f\" ;; *) cat \"$f\" ;; esac\n"
              "exit 0\n",
              true);
    // Putting the folder before the saved PATH makes these scripts shadow any installed lsscsi or
    // smartctl.
    qputenv("PATH", QFile::encodeName(dir.path()) + ':' + savedPath);
}

FakeDriveTools::~FakeDriveTools()
{
    // The QTemporaryDir member is destroyed after this body runs, so the scripts are removed only
    // once PATH no longer names their folder.
    qputenv("PATH", savedPath);
}

bool FakeDriveTools::isValid() const
{
    return dir.isValid();
}

QString FakeDriveTools::path() const
{
    return dir.path();
}

QString FakeDriveTools::filePath(const QString& name) const
{
    return dir.filePath(name);
}

void FakeDriveTools::setLsscsi(const QByteArray& standardOutput, const QByteArray& standardError)
{
    writeFile(QStringLiteral("lsscsi.out"), standardOutput, false);
    // Removing the file when no error text is given keeps an earlier call's standard error from
    // lingering into later runs.
    if (standardError.isEmpty())
        QFile::remove(filePath(QStringLiteral("lsscsi.err")));
    else
        writeFile(QStringLiteral("lsscsi.err"), standardError, false);
}

void FakeDriveTools::setSmartctl(const QByteArray& standardOutput)
{
    writeFile(QStringLiteral("smartctl.out"), standardOutput, false);
}

void FakeDriveTools::setSmartctlFor(const QString& deviceNode, const QByteArray& standardOutput)
{
    // Applies the same slash-to-underscore mapping as the smartctl script, so "/dev/sdb" is
    // written as smartctl_dev_sdb.out.
    writeFile(QStringLiteral("smartctl") + QString(deviceNode).replace(QLatin1Char('/'), QLatin1Char('_'))
                  + QStringLiteral(".out"),
              standardOutput, false);
}

void FakeDriveTools::useStandardDrives()
{
    // Only /dev/sdb is the KS3840 drive, but smartctl.out serves every node that has no file of
    // its own, so a run on /dev/sda prints the same text.
    setLsscsi("[0:0:0:0]    disk    ATA      BOOTDISK         1.0   /dev/sda\n"
              "[2:0:0:0]    disk    ATA      KS3840 SSD       1.0   /dev/sdb\n");
    setSmartctl("Device Model:     KS3840 SSD\n"
                "Serial Number:    S100\n"
                "Firmware Version: 1.0.0.001\n");
}

void FakeDriveTools::addScript(const QString& name, const QByteArray& body)
{
    writeFile(name, body, true);
}

QStringList FakeDriveTools::smartctlArguments() const
{
    QFile file(filePath(QStringLiteral("smartctl.args")));
    if (!file.open(QIODevice::ReadOnly))
        return QStringList();
    // SkipEmptyParts drops the empty piece after the final line feed, and with it any argument
    // that was itself empty.
    return QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void FakeDriveTools::forgetRuns()
{
    // Afterwards smartctlArguments returns an empty list until smartctl runs again.
    QFile::remove(filePath(QStringLiteral("smartctl.args")));
}

void FakeDriveTools::writeFile(const QString& name, const QByteArray& data, bool executable)
{
    QFile file(filePath(name));
    // Aborting stops the test instead of letting it run against a stale or missing script.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(file.fileName()));
    file.write(data);
    file.close();
    // Execute bits are set for owner, group and others, so the shell can run the file.
    if (executable)
        file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
}

ScopedEnvironment::ScopedEnvironment(const QStringList& assignments)
{
    for (const QString& assignment : assignments) {
        // Without '=', indexOf gives -1 and left(-1) yields the whole text. So "LANG" unsets LANG,
        // while "LANG=de_DE.UTF-8" sets it.
        const int equals = assignment.indexOf(QLatin1Char('='));
        const QByteArray name = assignment.left(equals).toLocal8Bit();
        // Records either the previous value or the variable's absence, so the destructor can
        // return it to that state.
        if (qEnvironmentVariableIsSet(name.constData()))
            saved.append(qMakePair(name, qgetenv(name.constData())));
        else
            unset.append(name);
        if (equals < 0)
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), assignment.mid(equals + 1).toLocal8Bit());
    }
}

ScopedEnvironment::~ScopedEnvironment()
{
    // Variables that existed get their old values back; those that were absent are removed again.
    for (const auto& entry : saved)
        qputenv(entry.first.constData(), entry.second);
    for (const QByteArray& name : unset)
        qunsetenv(name.constData());
}

JobRecorder::JobRecorder(ProcessManager* job)
{
    connect(job, &ProcessManager::NewStatusMessage, this, &JobRecorder::message);
    connect(job, &ProcessManager::CommandCompleted, this, &JobRecorder::completed);
}

// A text not yet at the end of output is kept with a marker, so the comparison in the test shows
// the wrong order.
void JobRecorder::message(ProcessManager* job, QString text)
{
    // The message must already be part of the job's output.
    if (!job->output.endsWith(text))
        messages.append(QStringLiteral("<not yet in output> ") + text);
    else
        messages.append(text);
}

void JobRecorder::completed(ProcessManager* job)
{
    // For example, "0||0|2" would be result code 0, empty status text, exit code 0 and job state
    // 2.
    completions.append(QStringLiteral("%1|%2|%3|%4")
                           .arg(job->resultCode)
                           .arg(job->statusText)
                           .arg(job->toolExitCode)
                           .arg(job->jobState));
    commandLines.append(job->commandLine);
}

QString expandTokens(QString text, const QMap<QString, QString>& tokens)
{
    // QMap iterates its keys in ascending order, so a value holding a later key's token is
    // expanded too. With {a: "{b}", b: "x"}, "{a}" becomes "{b}" and then "x".
    for (auto it = tokens.cbegin(); it != tokens.cend(); ++it)
        text.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), it.value());
    return text;
}

QStringList applyFields(MainWindow& window, const QVariantMap& fields, const QMap<QString, QString>& tokens)
{
    QStringList missing;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        // findChild searches all descendants by object name. A name that is not found gives null,
        // no cast matches, and the name is reported as missing.
        QWidget* widget = window.findChild<QWidget*>(it.key());
        // QLineEdit is tried first; QAbstractButton covers both radio buttons and check boxes.
        if (QLineEdit* lineEdit = qobject_cast<QLineEdit*>(widget))
            lineEdit->setText(expandTokens(it.value().toString(), tokens));
        else if (QAbstractButton* button = qobject_cast<QAbstractButton*>(widget))
            button->setChecked(it.value().toBool());
        else if (QSpinBox* spinBox = qobject_cast<QSpinBox*>(widget))
            spinBox->setValue(it.value().toInt());
        else if (QComboBox* comboBox = qobject_cast<QComboBox*>(widget))
            comboBox->setCurrentIndex(comboBox->findText(it.value().toString()));
        else
            missing.append(it.key());
    }
    return missing;
}

void deleteWindowJobs(MainWindow& window)
{
    // Clearing the list after deleting leaves the window holding no pointers to the deleted jobs.
    qDeleteAll(window.jobs);
    window.jobs.clear();
}

void chooseFunction(MainWindow& window, int index)
{
    // The combo box reports an activation, which switches the page and
    // recolours the Serial No. and WWN columns.
    window.ui->comboBoxFunction->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, which QComboBox sends only for user choices.
    // Emitting it runs the window's own handler.
    emit window.ui->comboBoxFunction->activated(index);
}

bool fillDownloadMfbOneAfterAnother(MainWindow& window, const QString& folder)
{
    chooseFunction(window, FunctionDownloadMFB);
    const QString package = QDir(folder).filePath(QStringLiteral("huge.mfp"));
    const QString config = QDir(folder).filePath(QStringLiteral("drive.driveconfig"));
    QFile packageFile(package);
    // 64 * 1024 * 1024 * 1024 is 68719476736 bytes, computed in qint64 so it does not overflow
    // int. resize extends the file without writing data, and fails where the file system cannot
    // hold a file that large.
    if (!packageFile.open(QIODevice::WriteOnly) || !packageFile.resize(qint64(64) * 1024 * 1024 * 1024))
        return false;
    QFile configFile(config);
    // write returns the count of bytes written, which must be all 6 of "config".
    if (!configFile.open(QIODevice::WriteOnly) || configFile.write("config") != 6)
        return false;
    window.ui->DownloadMFB_lineEditMFPPackage->setText(package);
    window.ui->DownloadMFB_lineEditDriveConfig->setText(config);
    window.ui->DownloadMFB_lineEditLogFolder->setText(folder);
    return true;
}

void setDriveRow(MainWindow& window, int row, const QString& portId, const QString& serialNumber,
                 const QString& wwn)
{
    // The row must already have items in these three columns, since each item is used without a
    // null check.
    window.ui->tableWidget->item(row, ColumnPortId)->setText(portId);
    window.ui->tableWidget->item(row, ColumnSerialNo)->setText(serialNumber);
    window.ui->tableWidget->item(row, ColumnWwn)->setText(wwn);
}

QStringList readArgumentsFile(const QString& path)
{
    QFile file(path);
    // The marker entry makes a comparison with the expected arguments fail visibly instead of
    // matching an empty list.
    if (!file.open(QIODevice::ReadOnly))
        return QStringList{ QStringLiteral("<no arguments file>") };
    QByteArray data = file.readAll();
    QStringList arguments;
    int start = 0;
    // Each argument must end with a NUL; bytes after the last NUL are dropped. "a\0b\0" gives
    // ["a", "b"], and "a\0b" gives ["a"].
    for (int nul = data.indexOf('\0'); nul >= 0; nul = data.indexOf('\0', start)) {
        arguments.append(QString::fromLocal8Bit(data.mid(start, nul - start)));
        start = nul + 1;
    }
    return arguments;
}

namespace {
// What /proc/<pid>/stat says of a process: "pid (name) state ppid ...",
// where the name may hold blanks and parentheses. False when it is gone.
bool readProcessStatus(qint64 pid, QString* name, char* state, qint64* parent)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // Taking the first '(' and the last ')' keeps a name that holds parentheses whole. "12 (a) b)
    // S 1 ..." gives the name "a) b".
    const int open = line.indexOf('(');
    const int close = line.lastIndexOf(')');
    if (open < 0 || close < open)
        return false;
    // close + 2 skips ") ", so rest starts with the state field followed by the parent pid.
    const QList<QByteArray> rest = line.mid(close + 2).split(' ');
    if (rest.size() < 2 || rest.at(0).isEmpty())
        return false;
    *name = QString::fromLocal8Bit(line.mid(open + 1, close - open - 1));
    *state = rest.at(0).at(0);
    *parent = rest.at(1).toLongLong();
    return true;
}

bool isEnded(char state)
{
    // 'Z' is a zombie that has not been reaped, and 'X' is a process already dead.
    return state == 'Z' || state == 'X';
}
}

QList<qint64> runningChildren(const QString& programName)
{
    QList<qint64> children;
    const qint64 self = QCoreApplication::applicationPid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        // Non-numeric /proc entries, such as "self", fail the conversion and are skipped.
        const qint64 pid = entry.toLongLong(&isPid);
        QString name;
        char state = 0;
        qint64 parent = 0;
        // The name in /proc/<pid>/stat is the kernel's command name, which is cut to 15
        // characters, so a longer programName never matches.
        if (isPid && readProcessStatus(pid, &name, &state, &parent) && !isEnded(state) && parent == self
            && name == programName)
            children.append(pid);
    }
    return children;
}

bool isProcessAlive(qint64 pid)
{
    QString name;
    char state = 0;
    qint64 parent = 0;
    // A process that is gone or unreadable counts as not alive.
    return readProcessStatus(pid, &name, &state, &parent) && !isEnded(state);
}

QStringList processEnvironment(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return QStringList();
    QStringList variables;
    // The file separates variables with NUL bytes; empty pieces, such as the one after the final
    // NUL, are dropped. A file that cannot be opened yields an empty list.
    for (const QByteArray& variable : file.readAll().split('\0')) {
        if (!variable.isEmpty())
            variables.append(QString::fromLocal8Bit(variable));
    }
    return variables;
}
