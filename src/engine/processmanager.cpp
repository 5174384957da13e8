#include "processmanager.h"

#include "filechecks.h"
#include "kestreltypes.h"
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QLineEdit>
#include <QLocale>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTableWidget>
#include <QTableWidgetItem>

#include <algorithm>
#include <initializer_list>

#include <signal.h>
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

const char* const ToolName = "TL_Kestrel";
const char* const UnknownSerialNumber = "UnknownSN";
const int AuxiliaryTimeoutMs = 30000;
// A killed tool is gone at once; the bound only keeps a stuck one from
// freezing the window for good.
const int KilledToolWaitMs = 30000;
const int FallbackMemoryMegabytes = 1024;
const qint64 IdentifyDataSize = 512;
const qint64 BytesPerMegabyte = 1048576;

// One argument of a command text: grouped by double quotes, with a double
// quote inside written as three of them, so that a path or a text holding
// one reaches the program whole and unchanged.
QString quoted(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1String("\""), QLatin1String("\"\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// What quoted() did to a text, undone.
QString unquoted(const QString& argument)
{
    QString text = argument.mid(1, argument.size() - 2);
    text.replace(QLatin1String("\"\"\""), QLatin1String("\""));
    return text;
}

// Whether a value standing on a command text without quotes reaches the
// program as it is: white space would split it, a double quote regroup it.
bool isOneArgument(const QString& text)
{
    return std::none_of(text.cbegin(), text.cend(),
                        [](QChar c) { return c.isSpace() || c == QLatin1Char('"'); });
}

// Output of an auxiliary command as text, cut at the first NUL byte.
QByteArray untilNul(const QByteArray& data)
{
    const int nul = data.indexOf('\0');
    return nul < 0 ? data : data.left(nul);
}

// The helper commands are read word by word, so they must speak English
// through a working shell on every station: the operator's language, a
// locale the machine lacks or a login shell such as nologin would change or
// swallow their output. The tool itself keeps the operator's environment.
QProcessEnvironment auxiliaryEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    environment.remove(QStringLiteral("LANGUAGE"));
    environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
    return environment;
}

// Runs `script` with one shell command and waits for it; a command that is
// still running after the time-out is stopped, so that the process object
// can be used again.
QByteArray runUnderScript(QProcess& process, const QString& shellCommand)
{
    const QString command = QStringLiteral("script -q -c ") + quoted(shellCommand)
                            + QStringLiteral(" /dev/null");
    QStringList arguments = QProcess::splitCommand(command);
    const QString program = arguments.takeFirst();
    process.setProcessEnvironment(auxiliaryEnvironment());
    process.start(program, arguments);
    process.waitForFinished(AuxiliaryTimeoutMs);
    const QByteArray data = process.readAll();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(AuxiliaryTimeoutMs);
    }
    return untilNul(data);
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

QString missingFile(const QString& path, const char* argumentName)
{
    return QStringLiteral("The specified file '") + path + QStringLiteral("' for argument '")
           + QLatin1String(argumentName) + QStringLiteral("' cannot be found.");
}

QString missingFolder(const QString& path, const char* argumentName)
{
    return QStringLiteral("The specified folder '") + path + QStringLiteral("' for argument '")
           + QLatin1String(argumentName) + QStringLiteral("' cannot be found.");
}

bool fileFound(const QString& path)
{
    return fileExists(path.toLocal8Bit().constData()) != 0;
}

bool folderFound(const QString& path)
{
    return directoryExists(path.toLocal8Bit().constData()) != 0;
}

// The LOGS destination as typed, without its ".bin" ending.
QString bundleDestination(const Ui::MainWindow* ui)
{
    QString dest = ui->Logs_lineEditDestinationFilename->text();
    if (dest.endsWith(QLatin1String(".bin")))
        dest.chop(4);
    return dest;
}

// The Port ID as part of a file name: a device node's slashes would lead
// into folders that do not exist, so they become dots as the colons do.
QString portInFileName(QString port)
{
    port.replace(QLatin1Char(':'), QLatin1Char('.'));
    port.replace(QLatin1Char('/'), QLatin1Char('.'));
    return port;
}

// Both LOGS phases name the bundle alike, each with a lookup of its own.
QString bundleName(const QString& dest, const QString& port)
{
    const QString serialNumber = ProcessManager::serialInFileName(ProcessManager::querySerialNumber(port));
    return dest + QLatin1Char('_') + serialNumber + QLatin1Char('_') + QHostInfo::localHostName()
           + QLatin1Char('_') + portInFileName(port) + QStringLiteral("_LOG_BUNDLE.bin");
}

// A word of a helper command's answer: a run of characters that are neither
// white space nor control characters, with terminal escape sequences taken
// out whole, so that no line end or terminal sequence under `script` ever
// becomes part of a file name.
QStringList words(QStringView line)
{
    const QChar escape(0x1b);
    QStringList found;
    QString word;
    auto endWord = [&]() {
        if (!word.isEmpty())
            found.append(word);
        word.clear();
    };
    for (qsizetype index = 0; index < line.size(); ++index) {
        const QChar c = line.at(index);
        if (c == escape && index + 1 < line.size()) {
            endWord();
            const QChar kind = line.at(++index);
            if (kind == QLatin1Char('[')) {
                // Control sequence: parameters up to a final byte.
                while (index + 1 < line.size()
                       && !(line.at(index + 1) >= QChar(0x40) && line.at(index + 1) <= QChar(0x7e)))
                    ++index;
                ++index;
            } else if (kind == QLatin1Char(']')) {
                // Operating system command: up to a bell or ESC backslash.
                while (index + 1 < line.size() && line.at(index + 1) != QChar(0x07)
                       && line.at(index + 1) != escape)
                    ++index;
                ++index;
                if (index < line.size() && line.at(index) == escape)
                    ++index;
            } else {
                // Intermediate bytes (a character set choice), then a final one.
                while (index < line.size() && line.at(index) >= QChar(0x20) && line.at(index) <= QChar(0x2f))
                    ++index;
            }
            continue;
        }
        if (c.isSpace() || c.category() == QChar::Other_Control)
            endWord();
        else
            word.append(c);
    }
    endWord();
    return found;
}

// One path field of a function page and what it must name; the checks of a
// page run in order and the first failure is the answer.
enum PathKind { File, OptionalFile, Folder, IdentifyData };

struct PathCheck {
    PathKind kind;
    const QLineEdit* field;
    const char* argumentName;
};

QString checkPath(const PathCheck& check)
{
    const QString path = check.field->text();
    switch (check.kind) {
    case File:
        return fileFound(path) ? QString() : missingFile(path, check.argumentName);
    case OptionalFile:
        return path.isEmpty() || fileFound(path) ? QString() : missingFile(path, check.argumentName);
    case Folder:
        return folderFound(path) ? QString() : missingFolder(path, check.argumentName);
    case IdentifyData:
        // Optional, but when given exactly one identify block.
        if (path.isEmpty())
            return QString();
        if (!fileFound(path))
            return missingFile(path, check.argumentName);
        if (QFile(path).size() != IdentifyDataSize) {
            return QStringLiteral("The specified file '%1' for argument '%2' has wrong size %3 (expected %4).")
                .arg(path, QLatin1String(check.argumentName), QString::number(QFile(path).size()),
                     QString::number(IdentifyDataSize));
        }
        return QString();
    }
    return QString();
}

QString checkPaths(std::initializer_list<PathCheck> checks)
{
    for (const PathCheck& check : checks) {
        const QString problem = checkPath(check);
        if (!problem.isEmpty())
            return problem;
    }
    return QString();
}

// A job keeps its tool's whole output, often many megabytes. glibc raises its
// mmap threshold whenever a large block is freed, after which such texts grow
// on the heap: copied at every doubling, and leaving holes behind. Kept at its
// initial value, large blocks stay mapped, grow in place and go back to the
// system with the job.
void keepLargeBlocksMapped()
{
#ifdef __GLIBC__
    static const bool fixed = mallopt(M_MMAP_THRESHOLD, 128 * 1024) != 0;
    Q_UNUSED(fixed);
#endif
}

} // namespace

ProcessManager::ProcessManager(MainWindow* mainWindow, int row)
    : QProcess(nullptr)
    , mainWindow(mainWindow)
    , row(row)
    , progress(0)
    , jobState(JobCreated)
    , resultCode(ResultNone)
    , toolExitCode(0)
    , unbundleStarted(false)
    , terminateRequested(false)
    , toolGroup(0)
{
    keepLargeBlocksMapped();
    setProcessChannelMode(QProcess::MergedChannels);
    // The maker's tool may hand its work to processes of its own; as the
    // leader of its own session (and so of its own group) it can be stopped
    // with all of them. Outside the terminal's session, a tool that reads the
    // terminal gets an error at once instead of being stopped in the
    // background for good.
    setChildProcessModifier([] { ::setsid(); });
    // The slots share the signals' names, so the signals are named through
    // the base class.
    connect(this, &QProcess::errorOccurred, this, &ProcessManager::error);
    connect(this, &QProcess::finished, this, &ProcessManager::finished);
    connect(this, &QProcess::readyReadStandardOutput, this, &ProcessManager::readyReadStandardOutput);
    connect(this, &QProcess::started, this, &ProcessManager::started);
    connect(this, &QProcess::stateChanged, this, &ProcessManager::stateChanged);
}

ProcessManager::~ProcessManager()
{
    // Left to the process base, the tool would be killed after this job's
    // members are gone, and its end would still reach the job's slots and
    // the listeners. Nobody hears from a job that is going away.
    disconnect(this, nullptr, nullptr, nullptr);
    if (state() != QProcess::NotRunning) {
        killToolGroup();
        kill();
        waitForFinished(KilledToolWaitMs);
    }
}

void ProcessManager::killToolGroup()
{
    const qint64 pid = processId();
    if (pid <= 0)
        return;
    // The tool first: killed before it made its session, it can have started
    // nothing, and the group it leads, if any, has what it did start.
    ::kill(pid_t(pid), SIGKILL);
    ::kill(-pid_t(pid), SIGKILL);
}

// ---------------------------------------------------------------------------
// Job life

void ProcessManager::startCommand(bool unbundlePhase)
{
    output.clear();
    // A new run asked for by the window may chain its phases again.
    if (!unbundlePhase)
        terminateRequested = false;

    statusText = checkArguments(mainWindow);
    if (statusText.isEmpty())
        statusText = rowProblem();
    if (!statusText.isEmpty()) {
        reportStatus(statusText);
        resultCode = ResultArgumentError;
        jobState = JobFinished;
        emit CommandCompleted(this);
        return;
    }

    hiddenSpans.clear();
    const QString arguments = buildArguments(unbundlePhase);

    QString tool = toolPath();
    if (!isOneArgument(tool))
        tool = quoted(tool);
    commandLine = tool + QLatin1Char(' ') + arguments + QLatin1Char(' ')
                  + mainWindow->advancedSettings.additionalParameters;

    reportStatus(QStringLiteral("Starting command:[") + shownCommandLine(tool.size() + 1)
                 + QStringLiteral("]...\n\n"));

    QStringList pieces = QProcess::splitCommand(commandLine);
    const QString program = pieces.isEmpty() ? QString() : pieces.takeFirst();
    start(program, pieces, QIODevice::ReadOnly | QIODevice::Unbuffered);
}

void ProcessManager::terminateCommand()
{
    terminateRequested = true;
    killToolGroup();
    // Waits for the killed tool; its remaining output, the crash and the end
    // are reported from inside this call.
    close();
    statusText = QStringLiteral("Terminated");
    resultCode = ResultTerminated;
    jobState = JobTerminated;
    emit CommandCompleted(this);
}

QString ProcessManager::buildArguments(bool unbundlePhase)
{
    switch (mainWindow->ui->comboBoxFunction->currentIndex()) {
    case FunctionLogs:
        return unbundlePhase ? UNBUNDLE_LOGS() : LOGS();
    case FunctionProcessSSD:
        return PROCESS_SSD();
    case FunctionProductizeSSD:
        return PRODUCTIZE_SSD();
    case FunctionFWUpdate:
        return FW_UPDATE();
    case FunctionMST:
        return MST();
    case FunctionDownloadMFB:
        return DOWNLOAD_MFB();
    case FunctionFlashTest:
        return FLASH_TEST();
    case FunctionSecureErase:
        return SECURE_ERASE();
    case FunctionClearSmart:
        return CLEAR_SMART();
    case FunctionDisplayCdu:
        return DISPLAY_CDU();
    case FunctionReadFlashID:
        return READ_FLASH_ID();
    case FunctionTCGProvision:
        return TCG_OPAL();
    case FunctionSetPSIDPin:
        return SET_PIN();
    default:
        return QString();
    }
}

QString ProcessManager::shownCommandLine(int argumentsOffset) const
{
    QString shown = commandLine;
    // From the end, so that a span shown shorter leaves the earlier ones
    // where they are.
    for (auto span = hiddenSpans.crbegin(); span != hiddenSpans.crend(); ++span)
        shown.replace(argumentsOffset + span->offset, span->length, QString(span->characters, QLatin1Char('*')));
    return shown;
}

void ProcessManager::reportStatus(const QString& message)
{
    output.append(message);
    emit NewStatusMessage(this, message);
}

void ProcessManager::readyReadStandardOutput()
{
    char buffer[512];
    for (;;) {
        const qint64 length = readLine(buffer, sizeof buffer);
        if (length <= 0)
            break;
        progress += 0.5f;
        reportStatus(QString::fromLatin1(buffer, int(length)));
    }
}

void ProcessManager::started()
{
    toolGroup = processId();
    jobState = JobRunning;
    progress += 1.0f;
}

void ProcessManager::error(QProcess::ProcessError error)
{
    switch (error) {
    case QProcess::FailedToStart:
        resultCode = ResultFailedToStart;
        statusText = QStringLiteral("FAILED TO START");
        reportStatus(statusText + QStringLiteral("\nPlease make sure TL_Kestrel is in the path."));
        break;
    case QProcess::Crashed:
        statusText = QStringLiteral("CRASHED");
        resultCode = ResultCrashed;
        break;
    case QProcess::Timedout:
        resultCode = ResultTimedOut;
        statusText = QStringLiteral("TIMED OUT");
        reportStatus(statusText);
        break;
    case QProcess::ReadError:
        resultCode = ResultConsoleReadError;
        statusText = QStringLiteral("CONSOLE READ ERROR");
        reportStatus(statusText);
        break;
    case QProcess::WriteError:
        resultCode = ResultConsoleWriteError;
        statusText = QStringLiteral("CONSOLE WRITE ERROR");
        reportStatus(statusText);
        break;
    case QProcess::UnknownError:
        resultCode = ResultUnknownError;
        statusText = QStringLiteral("UNKNOWN ERROR");
        reportStatus(statusText);
        break;
    default:
        break;
    }
    emit CommandCompleted(this);
}

void ProcessManager::finished(int exitCode, QProcess::ExitStatus exitStatus)
{
    // For a tool killed by a signal Qt passes the signal number, which is no
    // exit code: such a tool ended with 0 and the crash status.
    if (exitStatus == QProcess::CrashExit)
        exitCode = 0;
    // Whatever the tool left behind in its group would go on working on the
    // drive after its row shows the end; it goes with the tool. Until the
    // last of them is gone the group's number stays taken.
    if (toolGroup > 0) {
        ::kill(-pid_t(toolGroup), SIGKILL);
        toolGroup = 0;
    }
    jobState = JobFinished;
    // A passing unbundle step must not make a job pass whose collection
    // failed: the collection's exit code stays unless this phase failed too.
    if (!unbundleStarted || exitCode != 0)
        toolExitCode = exitCode;

    const QString oldPath = unquotedLogFileName(logFileName);
    const bool failed = exitStatus == QProcess::CrashExit || exitCode != 0;
    const QString newPath = finalLogFileName(logFileName, logFolder, QDateTime::currentDateTime(), failed);
    // A job without a log name (no builder ran) has nothing to rename.
    const bool renamed = !oldPath.isEmpty() && QFile::rename(oldPath, newPath);
    if (!renamed) {
        reportStatus(QStringLiteral("\n\nWARNING: Could not rename file\n  [%1]\nto\n  [%2]")
                         .arg(oldPath, newPath));
    }
    logFileName = newPath;

    if (!unbundleStarted && !terminateRequested
        && mainWindow->ui->comboBoxFunction->currentIndex() == FunctionLogs
        && mainWindow->ui->checkBoxUnbundle->isChecked()) {
        unbundleStarted = true;
        const QString collectionStatus = statusText;
        startCommand(true);
        // The new phase's argument check cleared the collection's "CRASHED".
        if (statusText.isEmpty())
            statusText = collectionStatus;
    }

    reportStatus(QStringLiteral("\n\nProcess exited with code %1").arg(exitCode));
    emit CommandCompleted(this);
}

void ProcessManager::stateChanged(QProcess::ProcessState)
{
}

// ---------------------------------------------------------------------------
// Cell readers and tool path

QString ProcessManager::rowValueProblem(RowField field, const QString& value, int row)
{
    const QString number = QString::number(row + 1);
    switch (field) {
    case FieldPortId:
        if (value.isEmpty())
            return QStringLiteral("Please specify a Port ID for selected row %2").arg(number);
        if (!isOneArgument(value))
            return QStringLiteral("Please specify a Port ID without spaces or double quotes for selected row %1")
                .arg(number);
        return QString();
    case FieldSerialNo:
    case FieldWwn: {
        // What the drive takes: at most 20 characters of serial number, 16 of WWN.
        const bool serial = field == FieldSerialNo;
        const QString name = serial ? QStringLiteral("Serial No.") : QStringLiteral("WWN");
        const int limit = serial ? 20 : 16;
        if (value.isEmpty() || value.length() > limit)
            return QStringLiteral("Please specify a %1 i.e. at most %2 characters for row %3")
                .arg(name, QString::number(limit), number);
        if (!isOneArgument(value))
            return QStringLiteral("Please specify a %1 without spaces or double quotes for row %2").arg(name, number);
        return QString();
    }
    }
    return QString();
}

QString ProcessManager::rowProblem()
{
    // Start has checked the row, but a session opened during a run changes
    // the cells of the rows still waiting for their turn. Without a function
    // no builder puts anything of the row on the command line.
    const int function = mainWindow->ui->comboBoxFunction->currentIndex();
    if (function < 0 || function >= FunctionCount)
        return QString();
    QString problem = rowValueProblem(FieldPortId, portId(), row);
    if (!problem.isEmpty() || !functionUsesSnWwn(function))
        return problem;
    const QTableWidget* table = mainWindow->ui->tableWidget;
    auto cellText = [table, this](int column) {
        const QTableWidgetItem* item = table->item(row, column);
        return item ? item->text() : QString();
    };
    problem = rowValueProblem(FieldSerialNo, cellText(ColumnSerialNo), row);
    if (problem.isEmpty())
        problem = rowValueProblem(FieldWwn, cellText(ColumnWwn), row);
    return problem;
}

QString ProcessManager::portId()
{
    return mainWindow->rowPortId(row);
}

QString ProcessManager::tableSerialNumber()
{
    const QTableWidgetItem* item = mainWindow->ui->tableWidget->item(row, ColumnSerialNo);
    serialNumber = item ? item->text() : QString();
    return serialNumber;
}

QString ProcessManager::tableWwn()
{
    const QTableWidgetItem* item = mainWindow->ui->tableWidget->item(row, ColumnWwn);
    wwn = item ? item->text() : QString();
    return wwn;
}

QString ProcessManager::toolPath()
{
    return QCoreApplication::applicationDirPath() + QDir::separator() + QLatin1String(ToolName);
}

// ---------------------------------------------------------------------------
// Log file names and drive serial lookup

QString ProcessManager::makeLogFileName(const QString& logFolder, QString functionName, bool querySerial)
{
    QString sn = tableSerialNumber();
    if (querySerial)
        sn = querySerialNumber(portId());
    sn = serialInFileName(sn);
    functionName.remove(QStringLiteral("ProcessManager::"));
    const QString port = portInFileName(portId());
    const QString host = QHostInfo::localHostName();

    this->logFolder = logFolder;
    logFileName = quoted(logFolder + QLatin1Char('/') + sn + QLatin1Char('_') + host
                         + QStringLiteral("_DATETIMESTAMP_") + port + QLatin1Char('_') + functionName
                         + QStringLiteral("_RESULT.log"));
    return logFileName;
}

QString ProcessManager::unquotedLogFileName(const QString& logFileName)
{
    return logFileName.startsWith(QLatin1Char('"')) ? unquoted(logFileName) : logFileName;
}

QString ProcessManager::serialInFileName(QString serialNumber)
{
    // A drive may answer anything, and a typed serial number may hold a
    // slash: the separators become dots as in the Port ID, and leading dots,
    // which would hide the log or name "." and "..", become underscores.
    for (QChar c : { QLatin1Char('/'), QLatin1Char('\\'), QLatin1Char('"') })
        serialNumber.replace(c, QLatin1Char('.'));
    for (qsizetype index = 0; index < serialNumber.size() && serialNumber.at(index) == QLatin1Char('.'); ++index)
        serialNumber[index] = QLatin1Char('_');
    return serialNumber;
}

QString ProcessManager::finalLogFileName(const QString& logFileName, const QString& logFolder,
                                         const QDateTime& endTime, bool failed)
{
    const QString name = unquotedLogFileName(logFileName);
    // The folder is the operator's and stays as typed, even when its path
    // holds a placeholder word (/data/RESULTS); only the name the job made
    // behind it gets the stamp and the result.
    const QString folderPart = logFolder + QLatin1Char('/');
    const qsizetype nameStart = name.startsWith(folderPart) ? folderPart.size() : 0;

    // The day name follows the workstation's language; the digits are ASCII
    // in every locale, as the stamp's pattern reads.
    const QString stamp = QLocale::system().toString(endTime, QStringLiteral("ddd")) + QLatin1Char('_')
                          + QLocale::c().toString(endTime, QStringLiteral("MM.dd.yyyy_hh.mm.ss"));
    QString ownPart = name.mid(nameStart);
    ownPart.replace(QStringLiteral("DATETIMESTAMP"), stamp);
    ownPart.replace(QStringLiteral("RESULT"), failed ? QStringLiteral("FAILED") : QStringLiteral("PASSED"));
    return name.left(nameStart) + ownPart;
}

QString ProcessManager::shellQuoted(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

QStringList ProcessManager::driveLinePieces(const QString& lsscsiOutput, const QString& portId)
{
    // grep finds every line that merely contains the Port ID: 1:0:0:0 is
    // part of 11:0:0:0 and /dev/sda of /dev/sdaa. Only the line whose
    // address is the Port ID, or which holds it as a whole word when it is
    // a device node, is that drive's.
    const bool deviceNode = portId.startsWith(QLatin1Char('/'));
    const QString address = QLatin1Char('[') + portId + QLatin1Char(']');
    QStringList found;
    const QStringList lines = lsscsiOutput.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QStringList pieces = words(line);
        if (pieces.isEmpty())
            continue;
        if (deviceNode ? pieces.contains(portId) : pieces.first() == address)
            found = pieces;
    }
    return found;
}

QString ProcessManager::querySerialNumber(const QString& portId)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);

    // The Port ID and the device node reach a shell: quoted, and taken by
    // grep as a fixed string rather than a pattern or an option.
    const QString drives = QString::fromLocal8Bit(
        runUnderScript(process, QStringLiteral("lsscsi | grep -F -e ") + shellQuoted(portId)));
    const QStringList drivePieces = driveLinePieces(drives, portId);
    if (drivePieces.size() < 6)
        return QLatin1String(UnknownSerialNumber);
    const QString deviceNode = drivePieces.last();

    const QString identity = QString::fromLocal8Bit(runUnderScript(
        process, QStringLiteral("smartctl -i ") + shellQuoted(deviceNode)
                     + QStringLiteral(" | grep -F -e 'Serial Number:'")));
    return serialNumberFromIdentity(identity);
}

QString ProcessManager::serialNumberFromIdentity(const QString& identityOutput)
{
    // A drive may answer with more than one serial line; its first counts.
    const QStringList lines = identityOutput.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (!line.contains(QLatin1String("Serial Number:")))
            continue;
        const QStringList lineWords = words(line);
        return lineWords.size() >= 3 ? lineWords.at(2) : QLatin1String(UnknownSerialNumber);
    }
    return QLatin1String(UnknownSerialNumber);
}

// ---------------------------------------------------------------------------
// Command builders

QString ProcessManager::LOGS()
{
    const Ui::MainWindow* ui = mainWindow->ui;
    const QString dest = bundleDestination(ui);
    const QString port = portId();
    const QString bundle = bundleName(dest, port);
    const QString log = makeLogFileName(ui->Logs_lineEditLogFolder->text(), QStringLiteral("LOGS"), true);

    QString logType = QStringLiteral("-ERASE_PANIC_DUMPS");
    if (ui->Logs_radioButtonTextOnly->isChecked())
        logType = QStringLiteral("-SAVE_TEXT");
    else if (ui->Logs_radioButtonTextAndBinary->isChecked())
        logType = QStringLiteral("-SAVE_ALL");

    return QStringLiteral("-LOGS ") + port + QLatin1Char(' ') + quoted(bundle) + QLatin1Char(' ') + logType
           + QStringLiteral(" LOG=") + log;
}

QString ProcessManager::UNBUNDLE_LOGS()
{
    const Ui::MainWindow* ui = mainWindow->ui;
    const QString dest = bundleDestination(ui);
    const QString port = portId();
    const QString bundle = bundleName(dest, port);
    const QString log =
        makeLogFileName(ui->Logs_lineEditLogFolder->text(), QStringLiteral("UNBUNDLE_LOGS"), true);

    QString folder = QStringLiteral(".");
    int separator = dest.lastIndexOf(QLatin1Char('/'));
    if (separator < 0)
        separator = dest.lastIndexOf(QLatin1Char('\\'));
    if (separator >= 0)
        folder = dest.left(separator);

    return QStringLiteral("-UNBUNDLE_LOGS ") + quoted(bundle) + QLatin1Char(' ') + quoted(folder)
           + QStringLiteral(" LOG=") + log;
}

QString ProcessManager::PROCESS_SSD()
{
    const Ui::MainWindow* ui = mainWindow->ui;
    const QString log =
        makeLogFileName(ui->ProcessSSD_lineEditLogFolder->text(), QStringLiteral("PROCESS_SSD"), false);

    const QString identifyData = ui->ProcessSSD_lineEditIdentifyData->text();
    const QString eeprom = ui->ProcessSSD_lineEditEEPROM->text();
    const QString tcgFile = ui->ProcessSSD_lineEditTCGFile->text();
    const QString identify = identifyData.isEmpty() ? QString() : QStringLiteral("CID=") + quoted(identifyData);
    const QString eepromPiece =
        eeprom.isEmpty() ? QStringLiteral(" ") : QStringLiteral(" -EEPROM=") + quoted(eeprom);
    const QString tcgPiece =
        tcgFile.isEmpty() ? QStringLiteral(" ") : QStringLiteral(" -TCG_OPAL=") + quoted(tcgFile);

    return QStringLiteral("-PROCESS_SSD ") + portId() + QLatin1Char(' ')
           + quoted(ui->ProcessSSD_lineEditMFPPackage->text()) + QLatin1Char(' ')
           + quoted(ui->ProcessSSD_lineEditDriveConfig->text()) + QLatin1Char(' ') + tableSerialNumber()
           + QLatin1Char(' ') + tableWwn() + QLatin1Char(' ') + identify + QStringLiteral(" LOG=") + log
           + eepromPiece + tcgPiece;
}

QString ProcessManager::PRODUCTIZE_SSD()
{
    const Ui::MainWindow* ui = mainWindow->ui;
    const QString log = makeLogFileName(ui->ProductizeSSD_lineEditLogFolder->text(),
                                        QStringLiteral("PRODUCTIZE_SSD"), false);

    const QString identifyData = ui->ProductizeSSD_lineEditIdentifyData->text();
    const QString unlockKey = ui->ProductizeSSD_lineEditDiagUnlockKey->text();

    QString text = QStringLiteral("-PRODUCTIZE_SSD ") + portId() + QLatin1Char(' ')
                   + quoted(ui->ProductizeSSD_lineEditMFPPackage->text()) + QLatin1Char(' ')
                   + quoted(ui->ProductizeSSD_lineEditDriveConfig->text()) + QLatin1Char(' ')
                   + tableSerialNumber() + QLatin1Char(' ') + tableWwn() + QLatin1Char(' ');
    const QString quotedKey = quoted(unlockKey);
    hiddenSpans.append({ int(text.size()) + 1, int(quotedKey.size()) - 2, int(unlockKey.size()) });
    text += quotedKey + QLatin1Char(' ');
    if (!identifyData.isEmpty())
        text += QStringLiteral("CID=") + quoted(identifyData);
    return text + QStringLiteral(" LOG=") + log;
}

QString ProcessManager::FW_UPDATE()
{
    const Ui::MainWindow* ui = mainWindow->ui;
    const QString log =
        makeLogFileName(ui->FWUPdate_lineEditLogFolder->text(), QStringLiteral("FW_UPDATE"), true);
    return QStringLiteral("-FW_UPDATE ") + portId() + QLatin1Char(' ')
           + quoted(ui->FWUPdate_lineEditTarvexFilename->text()) + QStringLiteral(" LOG=") + log;
}

QString ProcessManager::MST()
{
    const Ui::MainWindow* ui = mainWindow->ui;
    const QString log = makeLogFileName(ui->MST_lineEditLogFolder->text(), QStringLiteral("MST"), true);

    QString operation = QLatin1Char('-')
                        + ui->MST_comboBoxOperation->currentText().toUpper().replace(QLatin1Char(' '),
                                                                                     QLatin1Char('_'));
    if (operation == QLatin1String("-START") || operation == QLatin1String("-START_IMMEDIATE"))
        operation += QLatin1Char('=') + quoted(ui->MST_lineEditParameteSets->text());

    return QStringLiteral("-MST ") + portId() + QLatin1Char(' ') + operation + QStringLiteral(" LOG=") + log;
}

QString ProcessManager::DOWNLOAD_MFB()
{
    const Ui::MainWindow* ui = mainWindow->ui;
    const QString log =
        makeLogFileName(ui->DownloadMFB_lineEditLogFolder->text(), QStringLiteral("DOWNLOAD_MFB"), true);
    return QStringLiteral("-DOWNLOAD_MFB ") + portId() + QLatin1Char(' ')
           + quoted(ui->DownloadMFB_lineEditMFPPackage->text()) + QLatin1Char(' ')
           + quoted(ui->DownloadMFB_lineEditDriveConfig->text()) + QStringLiteral(" LOG=") + log;
}

QString ProcessManager::FLASH_TEST()
{
    const Ui::MainWindow* ui = mainWindow->ui;
    const QString log =
        makeLogFileName(ui->FlashTest_lineEditLogFolder->text(), QStringLiteral("FLASH_TEST"), true);
    return QStringLiteral("-FLASH_TEST ") + portId() + QLatin1Char(' ')
           + quoted(ui->FlashTest_lineEditMFPPackage->text()) + QLatin1Char(' ')
           + quoted(ui->FlashTest_lineEditDriveConfig->text()) + QLatin1Char(' ')
           + ui->FlashTest_lineEditBlockNo->text() + QStringLiteral(" LOG=") + log;
}

QString ProcessManager::SECURE_ERASE()
{
    const Ui::MainWindow* ui = mainWindow->ui;
    const QString log =
        makeLogFileName(ui->SecureErase_lineEditLogFolder->text(), QStringLiteral("SECURE_ERASE"), true);
    const QString mode = ui->SecureErase_radioButtonModeEnhanced->isChecked() ? QStringLiteral("-ENHANCED")
                                                                              : QStringLiteral("-NORMAL");
    return QStringLiteral("-SECURE_ERASE ") + portId() + QLatin1Char(' ') + mode + QLatin1Char(' ')
           + quoted(ui->SecureErase_lineEditDriveConfig->text()) + QStringLiteral(" LOG=") + log;
}

QString ProcessManager::CLEAR_SMART()
{
    const QString log = makeLogFileName(mainWindow->ui->ClearSmart_lineEditLogFolder->text(),
                                        QStringLiteral("CLEAR_SMART"), true);
    return QStringLiteral("-CLEAR_SMART ") + portId() + QStringLiteral(" LOG=") + log;
}

QString ProcessManager::DISPLAY_CDU()
{
    const Ui::MainWindow* ui = mainWindow->ui;
    const QString log =
        makeLogFileName(ui->DisplayCdu_lineEditLogFolder->text(), QStringLiteral("DISPLAY_CDU"), true);
    const QString mode = ui->DisplayCdu_radioButtonModeRaw->isChecked() ? QStringLiteral("-RAW")
                                                                        : QStringLiteral("-TRANSLATED");
    return QStringLiteral("-DISPLAY_CDU ") + portId() + QLatin1Char(' ') + mode + QStringLiteral(" LOG=") + log;
}

QString ProcessManager::READ_FLASH_ID()
{
    const QString log = makeLogFileName(mainWindow->ui->ReadFlashID_lineEditLogFolder->text(),
                                        QStringLiteral("READ_FLASH_ID"), true);
    return QStringLiteral("-READ_FLASH_ID ") + portId() + QStringLiteral(" LOG=") + log;
}

QString ProcessManager::TCG_OPAL()
{
    const Ui::MainWindow* ui = mainWindow->ui;
    const QString log =
        makeLogFileName(ui->TCGProvision_lineEditLogFolder->text(), QStringLiteral("TCG_OPAL"), true);
    return QStringLiteral("-TCG_OPAL ") + portId() + QLatin1Char(' ')
           + quoted(ui->TCGProvision_lineEditTCGFileName->text()) + QStringLiteral(" LOG=") + log;
}

QString ProcessManager::SET_PIN()
{
    const Ui::MainWindow* ui = mainWindow->ui;

    if (ui->PIN_radioButtonSetPIN->isChecked()) {
        QString operation;
        if (ui->PIN_radioButtonPINVerify->isChecked())
            operation = QStringLiteral("Verify");
        else if (ui->PIN_radioButtonPINGenerate->isChecked())
            operation = QStringLiteral("Generate");
        else
            return QString();

        const QString log = makeLogFileName(ui->PIN_lineEditLogFolder->text(), QStringLiteral("SET_PIN"), true);
        const QString pin = ui->PIN_lineEditPINHexData->text();
        QString text = QStringLiteral("-SET_PSID_PIN ") + portId() + QStringLiteral(" -PIN=");
        const QString quotedPin = quoted(pin);
        hiddenSpans.append({ int(text.size()) + 1, int(quotedPin.size()) - 2, int(pin.size()) });
        return text + quotedPin + QStringLiteral(" -FUNCTION=") + quoted(operation) + QStringLiteral(" LOG=")
               + log;
    }

    if (ui->PIN_radioButtonRandomData->isChecked()) {
        const QString log = makeLogFileName(ui->PIN_lineEditLogFolder->text(), QStringLiteral("SET_PIN"), true);
        const QString outputFile = ui->PIN_lineEditOutputFile->text();
        const QString file =
            outputFile.isEmpty() ? QString() : QStringLiteral("-FILE_NAME=") + quoted(outputFile) + QLatin1Char(' ');
        QString format = QStringLiteral("XXX");
        if (ui->PIN_radioButtonOutputFormat_Hex->isChecked())
            format = QStringLiteral("Hex");
        else if (ui->PIN_radioButtonOutputFormat_Raw->isChecked())
            format = QStringLiteral("Binary");
        const QString display =
            ui->PIN_checkBoxDisplayCLI->isChecked() ? QStringLiteral("-DISPLAY_CLI ") : QString();

        return QStringLiteral("-GENERATE_RANDOM_DATA ") + portId() + QLatin1Char(' ') + file + QLatin1Char(' ')
               + QStringLiteral("-OUTPUT_FORMAT=") + quoted(format) + QStringLiteral(" -BLOCK_COUNT=")
               + quoted(QString::number(ui->PIN_spinBoxBlockCount->value())) + QLatin1Char(' ') + display
               + QStringLiteral("LOG=") + log;
    }

    return QString();
}

// ---------------------------------------------------------------------------
// Argument checks

QString ProcessManager::checkArguments(MainWindow* mainWindow)
{
    const Ui::MainWindow* ui = mainWindow->ui;

    switch (ui->comboBoxFunction->currentIndex()) {
    case FunctionLogs:
        if (!ui->Logs_radioButtonTextOnly->isChecked() && !ui->Logs_radioButtonTextAndBinary->isChecked()
            && !ui->Logs_radioButtonErasePanicDumps->isChecked()) {
            return QStringLiteral("Please select one of 'Text Only', 'Text and Binary' or 'Erase Panic "
                                  "Dumps'for the Log Type.");
        }
        if (ui->Logs_lineEditDestinationFilename->text().isEmpty())
            return QStringLiteral("Please enter a destination filename.");
        return checkPaths({ { Folder, ui->Logs_lineEditLogFolder, "Log Folder" } });

    case FunctionProcessSSD:
        return checkPaths({ { File, ui->ProcessSSD_lineEditMFPPackage, "MFP Package" },
                            { File, ui->ProcessSSD_lineEditDriveConfig, "Drive Config" },
                            { IdentifyData, ui->ProcessSSD_lineEditIdentifyData, "Identify Data" },
                            { OptionalFile, ui->ProcessSSD_lineEditEEPROM, "EEPROM Update" },
                            { OptionalFile, ui->ProcessSSD_lineEditTCGFile, "TCG File" },
                            { Folder, ui->ProcessSSD_lineEditLogFolder, "Log Folder" } });

    case FunctionProductizeSSD:
        return checkPaths({ { File, ui->ProductizeSSD_lineEditMFPPackage, "MFP Package" },
                            { File, ui->ProductizeSSD_lineEditDriveConfig, "Drive Config" },
                            { IdentifyData, ui->ProductizeSSD_lineEditIdentifyData, "Identify Data" },
                            { Folder, ui->ProductizeSSD_lineEditLogFolder, "Log Folder" } });

    case FunctionFWUpdate:
        return checkPaths({ { File, ui->FWUPdate_lineEditTarvexFilename, "Tarvex File" },
                            { Folder, ui->FWUPdate_lineEditLogFolder, "Log Folder" } });

    case FunctionMST:
        return checkPaths({ { Folder, ui->MST_lineEditLogFolder, "Log Folder" } });

    case FunctionDownloadMFB:
        return checkPaths({ { File, ui->DownloadMFB_lineEditMFPPackage, "MFP Package" },
                            { File, ui->DownloadMFB_lineEditDriveConfig, "Drive Config" },
                            { Folder, ui->DownloadMFB_lineEditLogFolder, "Log Folder" } });

    case FunctionFlashTest:
        if (ui->FlashTest_lineEditBlockNo->text().isEmpty())
            return QStringLiteral("Please specify Block Number.");
        // It stands on the tool's command line without quotes.
        if (!isOneArgument(ui->FlashTest_lineEditBlockNo->text()))
            return QStringLiteral("Please specify Block Number without spaces or double quotes.");
        return checkPaths({ { File, ui->FlashTest_lineEditMFPPackage, "MFP Package" },
                            { File, ui->FlashTest_lineEditDriveConfig, "Drive Config" },
                            { Folder, ui->FlashTest_lineEditLogFolder, "Log Folder" } });

    case FunctionSecureErase:
        if (!ui->SecureErase_radioButtonModeEnhanced->isChecked()
            && !ui->SecureErase_radioButtonModeNormal->isChecked()) {
            return QStringLiteral("Please select one of 'Normal' or 'Enhanced' for the Erase Mode.");
        }
        return checkPaths({ { Folder, ui->SecureErase_lineEditLogFolder, "Log Folder" },
                            { OptionalFile, ui->SecureErase_lineEditDriveConfig, "Drive Config" } });

    case FunctionClearSmart:
        return checkPaths({ { Folder, ui->ClearSmart_lineEditLogFolder, "Log Folder" } });

    case FunctionDisplayCdu: {
        if (!ui->DisplayCdu_radioButtonModeRaw->isChecked()
            && !ui->DisplayCdu_radioButtonModeTranslated->isChecked()) {
            return QStringLiteral("Please select one of 'Raw' or 'Translated.");
        }
        int ticked = 0;
        for (int row = 0; row < DriveRowCount; ++row) {
            const QCheckBox* checkBox = mainWindow->rowCheckBox(row);
            if (checkBox && checkBox->isChecked())
                ++ticked;
        }
        if (ticked != 1)
            return QStringLiteral("Please select exactly one drive to query for CDU data");
        return QString();
    }

    case FunctionReadFlashID:
        return checkPaths({ { Folder, ui->ReadFlashID_lineEditLogFolder, "Log Folder" } });

    case FunctionTCGProvision:
        return checkPaths({ { File, ui->TCGProvision_lineEditTCGFileName, "TCG File" },
                            { Folder, ui->TCGProvision_lineEditLogFolder, "Log Folder" } });

    case FunctionSetPSIDPin: {
        const QString folder = checkPaths({ { Folder, ui->PIN_lineEditLogFolder, "Log Folder" } });
        if (!folder.isEmpty())
            return folder;
        if (ui->PIN_radioButtonSetPIN->isChecked()) {
            const QByteArray pin = ui->PIN_lineEditPINHexData->text().toLatin1();
            const auto digits = std::count_if(pin.cbegin(), pin.cend(), isHexDigit);
            if (digits != 64)
                return QStringLiteral("PIN requires exactly 64 hex digits");
            if (!ui->PIN_radioButtonPINVerify->isChecked() && !ui->PIN_radioButtonPINGenerate->isChecked())
                return QStringLiteral("Set PIN Operation not selected");
        } else if (ui->PIN_radioButtonRandomData->isChecked()) {
            if (!ui->PIN_lineEditOutputFile->text().isEmpty() && !ui->PIN_radioButtonOutputFormat_Hex->isChecked()
                && !ui->PIN_radioButtonOutputFormat_Raw->isChecked()) {
                return QStringLiteral("Random data file format not selected");
            }
        } else {
            return QStringLiteral("No instruction selected");
        }
        return QString();
    }

    default:
        return QString();
    }
}

// ---------------------------------------------------------------------------
// Parallel-run memory check

bool ProcessManager::hasMemoryForParallelRuns(MainWindow* mainWindow)
{
    const Ui::MainWindow* ui = mainWindow->ui;

    QString packagePath;
    switch (ui->comboBoxFunction->currentIndex()) {
    case FunctionProcessSSD:
        packagePath = ui->ProcessSSD_lineEditMFPPackage->text();
        break;
    case FunctionProductizeSSD:
        packagePath = ui->ProductizeSSD_lineEditMFPPackage->text();
        break;
    case FunctionDownloadMFB:
        packagePath = ui->DownloadMFB_lineEditMFPPackage->text();
        break;
    case FunctionFlashTest:
        packagePath = ui->FlashTest_lineEditMFPPackage->text();
        break;
    default:
        break;
    }
    if (packagePath.isEmpty())
        return true;

    int tickedDrives = 0;
    for (int row = 0; row < DriveRowCount; ++row) {
        const QCheckBox* checkBox = mainWindow->rowCheckBox(row);
        if (checkBox && checkBox->isChecked())
            ++tickedDrives;
    }

    const QFileInfo package(packagePath);
    if (!package.isFile())
        return true;
    const qint64 packageBytes = package.size();

    // Only the standard output counts here: the channels stay separate.
    QProcess process;
    qint64 available = availableMemoryFromFree(runUnderScript(process, QStringLiteral("free -mt")));
    if (available == 0) {
        qDebug("WARNING: Cannot determine available memory. Assuming 1GB.");
        available = FallbackMemoryMegabytes;
    }

    return memoryAllowsParallelRuns(packageBytes, tickedDrives, available);
}

qint64 ProcessManager::availableMemoryFromFree(const QByteArray& freeOutput)
{
    const QStringList lines =
        QString::fromLatin1(untilNul(freeOutput)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    auto pieces = [](const QString& line) { return line.split(QLatin1Char(' '), Qt::SkipEmptyParts); };
    // 64-bit, so that a figure past the 32-bit range is not read as 0.
    auto number = [](const QString& piece) { return piece.trimmed().toLongLong(); };

    if (lines.size() == 5) {
        // Older free: the "-/+ buffers/cache" line and the total line.
        const QStringList buffersCache = pieces(lines.at(2));
        const QStringList total = pieces(lines.at(4));
        if (buffersCache.size() != 4 || total.size() != 4)
            return 0;
        return number(total.at(3)) + number(buffersCache.at(3));
    }

    if (lines.size() == 4) {
        // Current free: no buffers/cache line, but an "available" column.
        const QStringList header = pieces(lines.at(0));
        const QStringList memory = pieces(lines.at(1));
        const QStringList total = pieces(lines.at(3));
        if (header.isEmpty() || header.last().trimmed() != QLatin1String("available"))
            return 0;
        if (!lines.at(1).startsWith(QLatin1String("Mem:")) || !lines.at(3).startsWith(QLatin1String("Total:")))
            return 0;
        if (memory.size() != header.size() + 1 || total.size() != 4)
            return 0;
        return number(memory.last()) + number(total.at(3));
    }

    return 0;
}

bool ProcessManager::memoryAllowsParallelRuns(qint64 packageBytes, int tickedDrives, qint64 availableMegabytes)
{
    const qint64 packageMegabytes = packageBytes / BytesPerMegabyte;
    const qint64 needed = qint64(double(packageMegabytes * tickedDrives) * 2.5);
    return availableMegabytes > needed;
}
