#ifndef PROCESSMANAGER_H
#define PROCESSMANAGER_H

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

class MainWindow;

// One run of the manufacturing tool for one drive row. The job is itself the
// tool's process object; it reads the form and its row of the drive table
// through the window whenever it needs them.
class ProcessManager : public QProcess
{
    Q_OBJECT

public:
    enum JobState {
        JobCreated = 0,
        JobRunning = 1,
        JobTerminated = 2,
        JobFinished = 3
    };

    enum ResultCode {
        ResultNone = 0,
        ResultArgumentError = 1,
        ResultTerminated = 2,
        ResultFailedToStart = 3,
        ResultCrashed = 4,
        ResultTimedOut = 5,
        ResultConsoleWriteError = 6,
        ResultConsoleReadError = 7,
        ResultUnknownError = 8
    };

    // The drive table's values that go onto the tool's command line as they
    // stand, without quotes.
    enum RowField {
        FieldPortId,
        FieldSerialNo,
        FieldWwn
    };

    ProcessManager(MainWindow* mainWindow, int row);
    ~ProcessManager() override;

    void startCommand(bool unbundlePhase);
    void terminateCommand();

    static QString checkArguments(MainWindow* mainWindow);
    static bool hasMemoryForParallelRuns(MainWindow* mainWindow);
    static QString querySerialNumber(const QString& portId);
    // Start's message for a row whose value the tool could not receive as
    // exactly one argument, unchanged (empty, too long for the drive, or
    // holding white space or a double quote); empty when the value is fine.
    // row is 0-based.
    static QString rowValueProblem(RowField field, const QString& value, int row);

    QString makeLogFileName(const QString& logFolder, QString functionName, bool querySerial);

    // Command builders, one per tool option word.
    QString LOGS();
    QString UNBUNDLE_LOGS();
    QString PROCESS_SSD();
    QString PRODUCTIZE_SSD();
    QString FW_UPDATE();
    QString MST();
    QString DOWNLOAD_MFB();
    QString FLASH_TEST();
    QString SECURE_ERASE();
    QString CLEAR_SMART();
    QString DISPLAY_CDU();
    QString READ_FLASH_ID();
    QString TCG_OPAL();
    QString SET_PIN();

    // Cell readers of the job's own row.
    QString portId();
    QString tableSerialNumber();
    QString tableWwn();
    static QString toolPath();

    // The pure rules behind the operations above, kept apart so that they
    // can be checked without a form or a tool.
    static QString finalLogFileName(const QString& logFileName, const QString& logFolder,
                                    const QDateTime& endTime, bool failed);
    static QString unquotedLogFileName(const QString& logFileName);
    // A serial number as part of a file name: no folder separator, no quote,
    // and never a name that begins with a dot.
    static QString serialInFileName(QString serialNumber);
    // The blank-separated pieces of the lsscsi line of the drive at portId,
    // or nothing when no line names exactly that drive.
    static QStringList driveLinePieces(const QString& lsscsiOutput, const QString& portId);
    // The serial number in the answer of "smartctl -i", or "UnknownSN".
    static QString serialNumberFromIdentity(const QString& identityOutput);
    static QString shellQuoted(const QString& text);
    // Available memory in megabytes from the output of "free -mt", or 0 when
    // the output has no layout that gives it.
    static qint64 availableMemoryFromFree(const QByteArray& freeOutput);
    static bool memoryAllowsParallelRuns(qint64 packageBytes, int tickedDrives,
                                         qint64 availableMegabytes);

    // Read by the window and the dialogs; written only by the job itself.
    MainWindow* mainWindow;
    int row;
    QString output;
    QString commandLine;
    QString logFileName;
    float progress;
    int jobState;
    int resultCode;
    QString statusText;
    int toolExitCode;
    bool unbundleStarted;
    QString serialNumber;
    QString wwn;

signals:
    void CommandCompleted(ProcessManager* pProcess);
    void NewStatusMessage(ProcessManager* pProcess, QString Message);

private slots:
    void error(QProcess::ProcessError error);
    void finished(int exitCode, QProcess::ExitStatus exitStatus);
    void readyReadStandardOutput();
    void started();
    void stateChanged(QProcess::ProcessState newState);

private:
    QString buildArguments(bool unbundlePhase);
    QString rowProblem();
    void killToolGroup();
    QString shownCommandLine(int argumentsOffset) const;
    void reportStatus(const QString& message);

    // Set by terminateCommand before it closes the tool, so that the end
    // handling that the close causes chains no further phase.
    bool terminateRequested;
    // The log folder of the last log name, which the final name leaves as
    // the operator typed it.
    QString logFolder;
    // Places in the last argument text that the start message shows as
    // asterisks, the PIN and the diagnostic unlock key: where the quoted
    // value starts, how long it is there, and how many characters it has.
    struct HiddenSpan {
        int offset;
        int length;
        int characters;
    };
    QList<HiddenSpan> hiddenSpans;
    // The process group of the tool that last started, until its end is
    // handled: the tool leads it, and whatever it starts belongs to it.
    qint64 toolGroup;
};

#endif // PROCESSMANAGER_H
