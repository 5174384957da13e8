#ifndef JOBTESTING_H
#define JOBTESTING_H

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QScopeGuard>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

class MainWindow;
class ProcessManager;

// Small `lsscsi` and `smartctl` scripts put first on PATH while the object
// lives. The drive lookups run them through the real `script` and shell.
// lsscsi prints lsscsi.out (and lsscsi.err on its standard error); smartctl
// notes its arguments, one a line, in smartctl.args and prints smartctl.out,
// with its labels in German where its locale is German.
class FakeDriveTools
{
public:
    FakeDriveTools();
    ~FakeDriveTools();

    bool isValid() const;
    QString path() const;
    QString filePath(const QString& name) const;

    void setLsscsi(const QByteArray& standardOutput, const QByteArray& standardError = QByteArray());
    void setSmartctl(const QByteArray& standardOutput);
    // What smartctl prints for this device node alone, instead of the above.
    void setSmartctlFor(const QString& deviceNode, const QByteArray& standardOutput);
    // A line for 2:0:0:0 on /dev/sdb whose drive reports the serial S100.
    void useStandardDrives();
    // Another executable of the given name in the same folder.
    void addScript(const QString& name, const QByteArray& body);

    // Arguments of the last smartctl run; empty when it has not run.
    QStringList smartctlArguments() const;
    void forgetRuns();

private:
    void writeFile(const QString& name, const QByteArray& data, bool executable);

    QTemporaryDir dir;
    QByteArray savedPath;
};

// Sets environment variables ("NAME=value") or removes them ("NAME") for the
// children started while it lives, and restores the previous values afterwards.
class ScopedEnvironment
{
public:
    explicit ScopedEnvironment(const QStringList& assignments);
    ~ScopedEnvironment();

private:
    QList<QPair<QByteArray, QByteArray>> saved;
    QList<QByteArray> unset;
};

// What a job reported: every status message, and its members at each
// completion as "resultCode|statusText|toolExitCode|jobState".
class JobRecorder : public QObject
{
    Q_OBJECT

public:
    explicit JobRecorder(ProcessManager* job);

    QStringList messages;
    QStringList completions;
    QStringList commandLines;

private slots:
    void message(ProcessManager* job, QString text);
    void completed(ProcessManager* job);
};

// "{name}" replaced by tokens[name] throughout.
QString expandTokens(QString text, const QMap<QString, QString>& tokens);

// Sets the form's widgets by object name: line edits take a text, radio
// buttons and check boxes a bool, spin boxes an int, combo boxes the text of
// the item to choose. Texts are expanded with the tokens. Returns the names
// that were not found.
QStringList applyFields(MainWindow& window, const QVariantMap& fields,
                        const QMap<QString, QString>& tokens = QMap<QString, QString>());

// Deletes the window's jobs, which kills their tools and waits for them.
void deleteWindowJobs(MainWindow& window);

// Ends the window's jobs when it goes, whatever the test's outcome: a job
// left behind by a failed check would hear its tool's end in a later test,
// and reach into a window that is gone. Made after the window, it goes
// before it.
inline auto jobsEndedAtTheEnd(MainWindow& window)
{
    return qScopeGuard([&window]() { deleteWindowJobs(window); });
}

// Chooses the function as the operator does, showing its page.
void chooseFunction(MainWindow& window, int index);

// Fills the DOWNLOAD_MFB page with files in folder: a sparse package far
// larger than any workstation's memory, so that the ticked drives run one
// after another (it takes no disk space), a drive config and the folder as
// log folder. False when a file cannot be made.
bool fillDownloadMfbOneAfterAnother(MainWindow& window, const QString& folder);

void setDriveRow(MainWindow& window, int row, const QString& portId,
                 const QString& serialNumber = QString(), const QString& wwn = QString());

// The arguments the stand-in wrote to TL_STANDIN_ARGS_FILE.
QStringList readArgumentsFile(const QString& path);

// Process ids of this process's children running (not zombie) the program of
// that name.
QList<qint64> runningChildren(const QString& programName);

// Whether the process exists and has not ended; one that has ended may be
// left as a zombie until someone reaps it.
bool isProcessAlive(qint64 pid);

// The environment of a running process, "NAME=value" each.
QStringList processEnvironment(qint64 pid);

#endif // JOBTESTING_H
