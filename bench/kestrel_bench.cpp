// Benchmark: the dashboard running 32 drives at once, measured side by side
// with a minimal reader of its own in the same run. Every configuration runs
// several times, interleaved with its reference; the figures are ratios of
// runs made next to each other, so that a shared, noisy machine moves both.

#include "kestreltypes.h"
#include "mainwindow.h"
#include "processmanager.h"
#include "progresslabel.h"
#include "resultsdialog.h"
#include "standinguard.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include "ui_resultsdialog.h"

namespace {

// Row count shared by every loop over the dashboard's rows and by the "all started" counts; each
// run waits for exactly this many tools to start and to finish.
const int Drives = DriveRowCount;
// Upper bound on any single Waiter::wait: 300000 ms, five minutes, after which the run is reported
// as not completed.
const int RunTimeoutMs = 300000;

// Port string for a row, counted from one: row 0 gives "1:0:0:0" and row 31 gives "32:0:0:0". The
// same text goes into the dashboard's port column, the reference's tool arguments and the lookups'
// grep pattern.
QString portFor(int row)
{
    return QStringLiteral("%1:0:0:0").arg(row + 1);
}

// CPU time used so far by the calling thread, in seconds, taken from the thread CPU-time clock. A
// reading of 2 s and 500000000 ns gives 2.5. Callers take differences, so the clock's zero does
// not matter.
double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Resident set size in bytes. The second field of /proc/self/statm counts resident pages, so 5000
// pages of 4096 bytes give 20480000. A file that cannot be opened, or has fewer than two fields,
// gives 0.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// The event loop's responsiveness: a 10 ms precise timer and the largest
// interval seen between two of its ticks (or from its start to the first).
class GapMeter : public QObject
{
public:
    // The timer normally fires every 10 ms, so a worst gap near 10 ms means the loop never
    // stalled. Ticks at 10, 20 and 57 ms give a worst gap of 37 ms ending at 57.
    GapMeter()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(10);
        connect(&timer, &QTimer::timeout, this, [this]() {
            const qint64 now = clock.nsecsElapsed();
            if (now - last > worst) {
                worst = now - last;
                worstEndsAt = now;
            }
            last = now;
            // onTick runs after this tick has been recorded, so any time it takes shows up in the
            // next gap.
            if (onTick)
                onTick();
        });
    }

    // last is reset to zero together with the clock, so the first gap runs from start() to the
    // first tick. Each run builds its own GapMeter, so worstEndsAt and worstBeforeSteady begin at
    // zero.
    void start()
    {
        worst = 0;
        clock.start();
        last = 0;
        timer.start();
    }

    // Also counts the stretch from the last tick up to now, so a stall at the very end that no
    // tick closed still counts. The result is in milliseconds.
    double stopMs()
    {
        timer.stop();
        const qint64 now = clock.nsecsElapsed();
        if (now - last > worst) {
            worst = now - last;
            worstEndsAt = now;
        }
        return double(worst) / 1e6;
    }

    // From here on the worst gap counts afresh; the one before is kept apart.
    void markSteady()
    {
        // The gap that is still open at the mark is split in two. With the last tick at 40 ms, the
        // mark at 55 and the next tick at 62, the start-up side keeps at least 15 ms and the
        // steady side starts with 7.
        const qint64 now = clock.nsecsElapsed();
        worstBeforeSteady = std::max(worst, now - last);
        worst = 0;
        last = now;
    }

    double worstBeforeSteadyMs() const
    {
        return double(worstBeforeSteady) / 1e6;
    }

    // When the worst gap ended, in ms from the start, for finding its cause.
    double worstEndsAtMs() const
    {
        return double(worstEndsAt) / 1e6;
    }

    // The runs set this to their Waiter's check, so the end condition is polled at least once per
    // tick even when no signal reports progress.
    std::function<void()> onTick;

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 worst = 0;
    qint64 worstEndsAt = 0;
    qint64 worstBeforeSteady = 0;
};

// Runs the event loop until done() holds; checked whenever check() is called
// and on every tick of the gap meter. Returns false on the time-out.
class Waiter
{
public:
    // The condition is polled, not signalled. It must be cheap and must read only state that
    // outlives the wait.
    explicit Waiter(std::function<bool()> condition)
        : done(std::move(condition))
    {
    }

    void check()
    {
        // finished guards the body, so endNs is taken and the loop is told to quit only once,
        // however often check() is called afterwards.
        if (!finished && done()) {
            finished = true;
            // With no run clock, as in runOneJob, endNs stays 0 and the wait is not timed.
            endNs = clock ? clock->nsecsElapsed() : 0;
            loop.quit();
        }
    }

    bool wait(const QElapsedTimer* runClock)
    {
        clock = runClock;
        // A condition that already holds returns at once, before the loop and the time-out timer
        // are set up.
        check();
        if (finished)
            return true;
        // The loop is the time-out's context object, so the callback is dropped with this Waiter
        // if the wait ends first. Exit code 1 marks the time-out, so only a quit from check()
        // returns true.
        QTimer::singleShot(RunTimeoutMs, &loop, [this]() { loop.exit(1); });
        return loop.exec() == 0 && finished;
    }

    // Nanoseconds on the run clock at the moment the condition first held. Sample::takeTimes turns
    // it into the run's seconds, so the time spent afterwards is left out.
    qint64 endNs = 0;

private:
    std::function<bool()> done;
    const QElapsedTimer* clock = nullptr;
    bool finished = false;
    QEventLoop loop;
};

// ---------------------------------------------------------------------------
// The reference: a reader as minimal as the job engine allows.

class ReferenceJob : public QProcess
{
    Q_OBJECT

public:
    // Merged channels put the tool's stderr lines into the same stream as its stdout, so output
    // counts every byte the tool writes.
    explicit ReferenceJob(int row)
        : row(row)
    {
        setProcessChannelMode(QProcess::MergedChannels);
        connect(this, &QProcess::readyReadStandardOutput, this, &ReferenceJob::readPieces);
    }

    // Index into ReferenceReader::labels.
    int row;
    // Every byte read, as Latin-1 characters, one per byte. Its size is compared with the expected
    // length of the run.
    QString output;

signals:
    void piece(ReferenceJob* job, QString text);

private slots:
    // Drains everything that is readable in each notification. A line longer than 511 bytes
    // arrives as several pieces: a 600-byte line gives 511 and then 89.
    void readPieces()
    {
        // readLine stores at most sizeof buffer − 1 bytes and a terminating NUL, which caps each
        // piece at 511 bytes.
        char buffer[512];
        for (;;) {
            const qint64 length = readLine(buffer, sizeof buffer);
            // A return of 0 means nothing is left for now and -1 means an error; either ends this
            // drain until the next readyRead.
            if (length <= 0)
                break;
            const QString text = QString::fromLatin1(buffer, int(length));
            output.append(text);
            // Connected directly to ReferenceReader::piece, so the label is updated before the
            // next line is read.
            emit piece(this, text);
        }
    }
};

class ReferenceReader : public QObject
{
    Q_OBJECT

public:
    // Thirty-two rows of 24 px give a window 4 + 32 × 24 = 772 px high. Fixed sizes keep a label's
    // new text from triggering any relayout of the window.
    ReferenceReader()
    {
        // Fixed places and sizes: a new text costs the label and nothing else.
        for (int row = 0; row < Drives; ++row) {
            labels.push_back(new QLabel(&window));
            labels.back()->setGeometry(4, 4 + row * 24, 592, 22);
            labels.back()->setFixedSize(592, 22);
        }
        window.resize(600, 4 + Drives * 24);
        window.show();
    }

    QWidget window;
    std::vector<QLabel*> labels;

public slots:
    // Only pieces containing "] - " update the row's label; the rest stay only in the job's
    // output. This keeps the reference's share of GUI work small.
    void piece(ReferenceJob* job, QString text)
    {
        if (text.indexOf(QLatin1String("] - ")) >= 0)
            labels[size_t(job->row)]->setText(text);
    }
};

// ---------------------------------------------------------------------------

struct Sample {
    // Measured from the run clock's start until the end condition held, not until the function
    // returns.
    double seconds = 0;    // wall time of the measured part
    double cpuSeconds = 0; // main-thread CPU of the measured part
    double worstGapMs = 0;
    double worstGapEndsAtMs = 0;
    double startUpGapMs = 0; // the turns before every tool had started
    // Summed over all jobs of the run.
    qint64 outputChars = 0;
    // Filled only by runDashboard, from RSS readings taken before Start and after the run, with
    // freed heap trimmed first.
    qint64 rssGrowth = 0;
    bool ok = false;

    // What a measured run's meter, waiter and CPU clock (read at its start) say.
    void takeTimes(GapMeter& gaps, const Waiter& waiter, double cpuAtStart)
    {
        worstGapMs = gaps.stopMs();
        worstGapEndsAtMs = gaps.worstEndsAtMs();
        startUpGapMs = gaps.worstBeforeSteadyMs();
        seconds = double(waiter.endNs) / 1e9;
        cpuSeconds = threadCpuSeconds() - cpuAtStart;
    }
};

class Bench
{
public:
    // The helper is placed in a temporary folder that is put first on PATH, so any lsscsi started
    // by name from here on finds it before the system's.
    Bench()
    {
        // A silent lsscsi keeps the serial lookups short and independent of
        // the machine's own devices, for the dashboard and the reference alike.
        const QString lsscsi = fakeBin.filePath(QStringLiteral("lsscsi"));
        QFile file(lsscsi);
        if (file.open(QIODevice::WriteOnly))
            file.write("#!/bin/sh\nexit 0\n");
        file.close();
        QFile::setPermissions(lsscsi, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", (fakeBin.path() + QLatin1Char(':')).toLocal8Bit() + qgetenv("PATH"));

        // The dashboard and the reference window are both shown and given 300 ms of event
        // processing, so that showing and laying them out happens before any measurement.
        window.show();
        referenceReader.reset(new ReferenceReader);
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        window.ui->comboBoxFunction->setCurrentIndex(FunctionClearSmart);
        // setCurrentIndex alone does not emit activated, which Qt emits only on user interaction.
        // The signal is sent by hand so the window reacts as if the function had been picked.
        emit window.ui->comboBoxFunction->activated(FunctionClearSmart);
        for (int row = 0; row < Drives; ++row) {
            // Every row gets its own port and is checked, so Start launches one tool per row.
            window.ui->tableWidget->item(row, ColumnPortId)->setText(portFor(row));
            window.rowCheckBox(row)->setChecked(true);
        }
    }

    // All TL_STANDIN_* variables are cleared first, so a setting from an earlier configuration
    // never carries over. Then each "NAME=VALUE" is put in the environment, which tools started
    // afterwards inherit.
    static void setTool(const QStringList& assignments)
    {
        for (const char* name : { "TL_STANDIN_FLOOD_LINES", "TL_STANDIN_LINE_BYTES", "TL_STANDIN_RATE",
                                  "TL_STANDIN_DURATION_MS", "TL_STANDIN_LINES", "TL_STANDIN_RUN_MS",
                                  "TL_STANDIN_STEP_MS", "TL_STANDIN_LONG_LINE", "TL_STANDIN_EXIT_CODE" })
            qunsetenv(name);
        for (const QString& assignment : assignments) {
            const int equals = assignment.indexOf(QLatin1Char('='));
            qputenv(assignment.left(equals).toLocal8Bit().constData(),
                    assignment.mid(equals + 1).toLocal8Bit());
        }
    }

    // Folders are numbered 1, 2, 3… under the temporary logs folder, so no run writes next to, or
    // over, an earlier run's logs.
    QString freshLogFolder()
    {
        const QString folder = logs.filePath(QString::number(++runNumber));
        QDir().mkpath(folder);
        return folder;
    }

    static void releaseFreedMemory()
    {
        // glibc's malloc_trim hands freed heap back to the system, so an RSS reading reflects live
        // memory rather than what a previous run left free.
        malloc_trim(0);
    }

    // All 32 jobs are built and connected before any is started, and the clock starts only after
    // the 32 starts are issued. The lambdas capture locals by reference, which holds because
    // wait() returns before the function does.
    Sample runReference(qint64 expectedLineChars)
    {
        const QString folder = freshLogFolder();
        ReferenceReader& reader = *referenceReader;
        std::vector<std::unique_ptr<ReferenceJob>> jobs;
        GapMeter gaps;
        int finished = 0;
        int running = 0;
        Waiter waiter([&]() { return finished == Drives; });
        for (int row = 0; row < Drives; ++row) {
            jobs.emplace_back(new ReferenceJob(row));
            ReferenceJob* job = jobs.back().get();
            // A direct connection puts the label update on the reading path itself, just as the
            // dashboard handles its output.
            QObject::connect(job, &ReferenceJob::piece, &reader, &ReferenceReader::piece, Qt::DirectConnection);
            QObject::connect(job, &QProcess::finished, job, [&]() {
                ++finished;
                waiter.check();
            });
            // When the last of the 32 tools has started, the meter moves everything before that
            // point into the start-up gap, so worstGapMs covers only the running phase.
            QObject::connect(job, &QProcess::started, job, [&]() {
                if (++running == Drives)
                    gaps.markSteady();
            });
        }
        for (int row = 0; row < Drives; ++row) {
            const QString log = folder + QStringLiteral("/ref_") + QString::number(row) + QStringLiteral(".log");
            // The same tool, arguments and unbuffered read mode the dashboard is compared against,
            // with each row's log in this run's own folder.
            jobs[size_t(row)]->start(ProcessManager::toolPath(),
                                     { QStringLiteral("-CLEAR_SMART"), portFor(row), QStringLiteral("LOG=") + log },
                                     QIODevice::ReadOnly | QIODevice::Unbuffered);
        }
        Sample sample;
        QElapsedTimer clock;
        gaps.onTick = [&]() { waiter.check(); };
        const double cpu = threadCpuSeconds();
        clock.start();
        gaps.start();
        const bool ok = waiter.wait(&clock);
        sample.takeTimes(gaps, waiter, cpu);
        // Starts from the Waiter's result and turns false if any job exits non-zero or leaves
        // fewer characters than one job's expected total.
        sample.ok = ok;
        for (const auto& job : jobs) {
            sample.outputChars += job->output.size();
            if (job->exitCode() != 0 || job->output.size() < expectedLineChars)
                sample.ok = false;
        }
        return sample;
    }

    // One Start of the real window on all 32 rows, measured from the end of
    // the Start pass (whose serial lookups the start figure measures) to idle.
    Sample runDashboard(qint64 expectedLineChars, bool withDialog)
    {
        window.ui->ClearSmart_lineEditLogFolder->setText(freshLogFolder());
        releaseFreedMemory();
        const qint64 rssBefore = residentBytes();

        window.ui->pushButtonStart->click();

        Sample sample;
        QElapsedTimer clock;
        GapMeter gaps;
        const double cpu = threadCpuSeconds();
        clock.start();
        gaps.start();

        // Opened the way the log button opens it, but not modally, so that
        // this loop goes on measuring while it is shown.
        std::unique_ptr<ResultsDialog> dialog;
        // window.jobs is read only after Start, when it holds this run's jobs. An empty list gives
        // null here, and no dialog is opened.
        ProcessManager* shown = window.jobs.value(0);
        if (withDialog && shown) {
            dialog.reset(new ResultsDialog(&window, shown));
            // String-based connections to the dialog's slots, the same two the log button makes,
            // so the dialog receives every status message while the flood goes on.
            QObject::connect(shown, SIGNAL(CommandCompleted(ProcessManager*)), dialog.get(),
                             SLOT(process_CommandCompleted(ProcessManager*)));
            QObject::connect(shown, SIGNAL(NewStatusMessage(ProcessManager*,QString)), dialog.get(),
                             SLOT(process_NewStatusMessage(ProcessManager*,QString)));
            dialog->show();
        }

        // Idle is recognised by the Start button showing "Start" again.
        Waiter waiter([&]() { return window.ui->pushButtonStart->text() == QLatin1String("Start"); });
        int running = 0;
        // Tools that were already running when click() returned are counted first. Only later
        // starts reach the handler below, so markSteady fires when the total reaches 32. If all 32
        // were already running it never fires, and startUpGapMs stays 0.
        for (ProcessManager* job : qAsConst(window.jobs)) {
            if (job->state() == QProcess::Running)
                ++running;
        }
        for (ProcessManager* job : qAsConst(window.jobs)) {
            // CommandCompleted prompts a check on top of the meter's ticks, so the end is seen
            // right after the last job reports.
            QObject::connect(job, &ProcessManager::CommandCompleted, &window, [&]() { waiter.check(); });
            QObject::connect(job, &QProcess::started, &window, [&]() {
                if (++running == Drives)
                    gaps.markSteady();
            });
        }
        gaps.onTick = [&]() { waiter.check(); };
        const bool ok = waiter.wait(&clock);
        sample.takeTimes(gaps, waiter, cpu);
        // Tools still ending (none should be) are waited for before jobs go.
        for (ProcessManager* job : qAsConst(window.jobs))
            job->waitForFinished(10000);
        sample.ok = ok;
        // A run is sound only if every job's tool exited with 0, its result code is ResultNone and
        // its output is at least the expected length per job.
        for (ProcessManager* job : qAsConst(window.jobs)) {
            sample.outputChars += job->output.size();
            if (job->toolExitCode != 0 || job->resultCode != ProcessManager::ResultNone
                || job->output.size() < expectedLineChars)
                sample.ok = false;
        }
        if (dialog) {
            // Every message is in the pane, each its own paragraph.
            QString pane = dialog->ui->plainTextEdit->toPlainText();
            QString kept = shown->output;
            if (pane.remove(QLatin1Char('\n')) != kept.remove(QLatin1Char('\n')))
                sample.ok = false;
        }
        // Taken while the jobs and their kept output are still alive, so the growth includes what
        // the dashboard holds for this run. The jobs are deleted only afterwards, and the heap is
        // trimmed for the next run.
        sample.rssGrowth = residentBytes() - rssBefore;
        dialog.reset();
        qDeleteAll(window.jobs);
        window.jobs.clear();
        releaseFreedMemory();
        return sample;
    }

    // Start cost: pressing Start until the last of the 32 tools runs.
    double runDashboardStart()
    {
        window.ui->ClearSmart_lineEditLogFolder->setText(freshLogFolder());
        releaseFreedMemory();
        QElapsedTimer clock;
        clock.start();
        window.ui->pushButtonStart->click();
        int running = 0;
        qint64 lastStarted = 0;
        // Jobs already counted as running when click() returns add no started signal below, so
        // they are counted here.
        for (ProcessManager* job : qAsConst(window.jobs)) {
            if (job->jobState == ProcessManager::JobRunning)
                ++running;
        }
        Waiter started([&]() { return running == Drives; });
        for (ProcessManager* job : qAsConst(window.jobs)) {
            QObject::connect(job, &QProcess::started, &window, [&]() {
                ++running;
                // Records when each started signal arrives after click() returns, so the figure
                // ends with the last of them.
                lastStarted = clock.nsecsElapsed();
                started.check();
            });
        }
        if (!started.wait(&clock))
            std::fprintf(stderr, "start: not every tool started\n");
        const double seconds = double(lastStarted) / 1e9;
        // No gap meter runs here, so a 10 ms poll stands in for its ticks in checking for idle.
        // The jobs are then waited for and deleted, so the next run starts with an empty
        // window.jobs.
        Waiter idle([&]() { return window.ui->pushButtonStart->text() == QLatin1String("Start"); });
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&]() { idle.check(); });
        poll.start(10);
        idle.wait(&clock);
        for (ProcessManager* job : qAsConst(window.jobs))
            job->waitForFinished(10000);
        qDeleteAll(window.jobs);
        window.jobs.clear();
        return seconds;
    }

    // One job of row 1 run to its end on the current tool settings, not timed.
    std::unique_ptr<ProcessManager> runOneJob(qint64 expectedChars)
    {
        window.ui->ClearSmart_lineEditLogFolder->setText(freshLogFolder());
        std::unique_ptr<ProcessManager> job(new ProcessManager(&window, 0));
        job->startCommand(false);
        // Both states are required: the job must report itself finished and its process must have
        // exited, so its output is complete.
        Waiter ended([&]() { return job->jobState == ProcessManager::JobFinished
                                    && job->state() == QProcess::NotRunning; });
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&]() { ended.check(); });
        poll.start(10);
        // Passing no clock leaves endNs at 0; only the outcome matters here.
        if (!ended.wait(nullptr) || job->output.size() < expectedChars)
            return nullptr;
        return job;
    }

    // Opening the results dialog on a job that has ended, as the log button
    // opens it: from its construction to its first paint, output shown.
    static double openResults(MainWindow& parent, ProcessManager* job, bool& sound)
    {
        QElapsedTimer clock;
        clock.start();
        ResultsDialog dialog(&parent, job);
        dialog.show();
        QCoreApplication::processEvents();
        dialog.repaint();
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        QString pane = dialog.ui->plainTextEdit->toPlainText();
        QString kept = job->output;
        // Every character in order; only the line breaks may differ.
        if (!dialog.ui->plainTextEdit->isVisible()
            || pane.remove(QLatin1Char('\n')) != kept.remove(QLatin1Char('\n')))
            sound = false;
        return seconds;
    }

    // The serial lookups that the start of 32 drives must make, alone.
    static double runReferenceLookups()
    {
        QElapsedTimer clock;
        clock.start();
        for (int row = 0; row < Drives; ++row) {
            QProcess process;
            process.setProcessChannelMode(QProcess::MergedChannels);
            process.start(QStringLiteral("script"),
                          { QStringLiteral("-q"), QStringLiteral("-c"),
                            QStringLiteral("lsscsi | grep -F -e '") + portFor(row) + QLatin1Char('\''),
                            QStringLiteral("/dev/null") });
            process.waitForFinished(30000);
            const QStringList pieces =
                QString::fromLocal8Bit(process.readAll()).trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (pieces.size() >= 6)
                std::fprintf(stderr, "lookup: unexpected drive line\n");
        }
        return double(clock.nsecsElapsed()) / 1e9;
    }

    // The loop alone: the machine's own scheduling noise, to which the paced
    // runs' worst gap is held.
    static double idleGapMs(int milliseconds)
    {
        GapMeter gaps;
        QEventLoop loop;
        QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
        gaps.start();
        loop.exec();
        return gaps.stopMs();
    }

    // Public so the free functions can open dialogs on it and so the reference reader can be
    // reached by the runs.
    MainWindow window;
    std::unique_ptr<ReferenceReader> referenceReader;

private:
    // Removed when the Bench is destroyed; PATH keeps its entry for the rest of the process.
    QTemporaryDir fakeBin;
    QTemporaryDir logs;
    int runNumber = 0;
};

// ---------------------------------------------------------------------------

struct Stats {
    double min = 0, median = 0, max = 0;
};

// Works on its own copy, so the caller's order is kept. An even count averages the two middle
// values: {1, 3, 4, 9} gives a median of 3.5. An empty list gives all zeros.
Stats stats(std::vector<double> values)
{
    Stats s;
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    s.min = values.front();
    s.max = values.back();
    const size_t n = values.size();
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return s;
}

struct Goal {
    QString name;
    bool passed;
};

// One entry per figure() call that had values; the summary counts these.
std::vector<Goal> goals;
// Cleared by check() and by longLine() whenever a run fails; it fails the summary even when every
// goal is met.
bool allRunsSound = true;

// One line per figure: min / median / max, and the goal on the median.
void figure(const char* name, const char* unit, const std::vector<double>& values, const char* relation,
            double limit)
{
    if (values.empty())
        return;
    const Stats s = stats(values);
    const bool atLeast = relation[0] == '>';
    const bool passed = atLeast ? s.median >= limit : s.median <= limit;
    std::printf("%-48s min %8.3f  median %8.3f  max %8.3f %-3s  goal %s %.2f  %s\n", name, s.min, s.median, s.max,
                unit, relation, limit, passed ? "PASS" : "FAIL");
    std::fflush(stdout);
    goals.push_back({ QString::fromLatin1(name), passed });
}

// The same read-out as figure() without a goal, so it never affects the summary.
void info(const char* name, const char* unit, const std::vector<double>& values)
{
    if (values.empty())
        return;
    const Stats s = stats(values);
    std::printf("%-48s min %8.3f  median %8.3f  max %8.3f %s\n", name, s.min, s.median, s.max, unit);
    std::fflush(stdout);
}

void check(const char* what, const Sample& sample)
{
    if (!sample.ok) {
        allRunsSound = false;
        std::fprintf(stderr, "  %s: run did not complete as expected\n", what);
    }
}

// Each vector gains one value per repetition, and every ratio divides figures from the same
// repetition.
struct FloodFigures {
    std::vector<double> throughput, gapRatio, dialogThroughput, dialogGapRatio, bytesPerByte;
    std::vector<double> gap, referenceGap, dialogGap; // ms, for the read-out
};

// Runs the measurements in the given order, or in the reverse one, so that
// neither side always goes first.
void inTurn(bool forward, std::vector<std::function<void()>> runs)
{
    if (!forward)
        std::reverse(runs.begin(), runs.end());
    for (const auto& run : runs)
        run();
}

// expected is per job: 100000 lines of 80 B give 8000000 characters, checked against each job's
// output. forward alternates between repetitions, so the reference, the plain dashboard and the
// dashboard with a dialog take turns going first.
void flood(Bench& bench, FloodFigures& figures, int lines, int bytes, bool forward)
{
    Bench::setTool({ QStringLiteral("TL_STANDIN_FLOOD_LINES=%1").arg(lines),
                     QStringLiteral("TL_STANDIN_LINE_BYTES=%1").arg(bytes) });
    const qint64 expected = qint64(lines) * bytes;
    Sample reference, dashboard, withDialog;
    inTurn(forward, { [&]() { reference = bench.runReference(expected); },
                      [&]() { dashboard = bench.runDashboard(expected, false); },
                      [&]() { withDialog = bench.runDashboard(expected, true); } });
    check("reference", reference);
    check("dashboard", dashboard);
    check("dashboard with dialog", withDialog);

    const double total = double(reference.outputChars);
    const double referenceRate = total / reference.seconds;
    const double dashboardRate = double(dashboard.outputChars) / dashboard.seconds;
    const double dialogRate = double(withDialog.outputChars) / withDialog.seconds;
    // Rates in characters per second, so the throughput figure is dashboard over reference: 0.9
    // means the dashboard moved 90% as much per second.
    figures.throughput.push_back(dashboardRate / referenceRate);
    figures.gapRatio.push_back(dashboard.worstGapMs / reference.worstGapMs);
    // The dialog figures are taken against the plain dashboard run of the same repetition, not
    // against the reference.
    figures.dialogThroughput.push_back(dialogRate / dashboardRate);
    figures.dialogGapRatio.push_back(withDialog.worstGapMs / dashboard.worstGapMs);
    figures.gap.push_back(dashboard.worstGapMs);
    figures.referenceGap.push_back(reference.worstGapMs);
    figures.dialogGap.push_back(withDialog.worstGapMs);
    // Growth per character shown: 32 × 8000000 = 256000000 characters with 512000000 bytes of
    // growth give 2.0, under the goal of 2.1.
    figures.bytesPerByte.push_back(double(dashboard.rssGrowth) / double(dashboard.outputChars));
    std::fprintf(stderr,
                 "  flood %dx%d B: reference %.0f MB/s (CPU %.2f of %.2f s) gap %.1f ms | dashboard %.0f MB/s "
                 "(CPU %.2f of %.2f s) gap %.1f ms, RSS +%.0f MB for %.0f M chars | with dialog %.0f MB/s "
                 "gap %.1f ms "
                 "(gaps ending at %.0f, %.0f, %.0f ms of %.0f, %.0f, %.0f)\n",
                 lines, bytes, referenceRate / 1e6, reference.cpuSeconds, reference.seconds, reference.worstGapMs,
                 dashboardRate / 1e6, dashboard.cpuSeconds, dashboard.seconds, dashboard.worstGapMs,
                 double(dashboard.rssGrowth) / 1e6, double(dashboard.outputChars) / 1e6,
                 dialogRate / 1e6, withDialog.worstGapMs, reference.worstGapEndsAtMs, dashboard.worstGapEndsAtMs,
                 withDialog.worstGapEndsAtMs, reference.seconds * 1e3, dashboard.seconds * 1e3,
                 withDialog.seconds * 1e3);
}

struct PacedFigures {
    std::vector<double> cpu, gapRatio;
    std::vector<double> gap, referenceGap, idleGap; // ms, for the read-out
};

// The idle loop is measured as long as the tools print, next to the paced
// runs, so that it sees the same stretch of the machine's scheduling noise.
void paced(Bench& bench, PacedFigures& figures, bool forward)
{
    const int durationMs = 5000;
    Bench::setTool({ QStringLiteral("TL_STANDIN_RATE=100"),
                     QStringLiteral("TL_STANDIN_DURATION_MS=%1").arg(durationMs) });
    // 100 lines per second for 5 s make 500 lines per job, counted at 80 characters each: 40000.
    const qint64 expected = 500 * 80;
    Sample reference, dashboard;
    double idle = 0;
    inTurn(forward, { [&]() { idle = Bench::idleGapMs(durationMs); },
                      [&]() { reference = bench.runReference(expected); },
                      [&]() { dashboard = bench.runDashboard(expected, false); } });
    check("paced reference", reference);
    check("paced dashboard", dashboard);
    figures.cpu.push_back(dashboard.cpuSeconds / reference.cpuSeconds);
    figures.gapRatio.push_back(dashboard.worstGapMs / idle);
    figures.gap.push_back(dashboard.worstGapMs);
    figures.referenceGap.push_back(reference.worstGapMs);
    figures.idleGap.push_back(idle);
    std::fprintf(stderr,
                 "  paced: idle loop gap %.1f ms | reference CPU %.3f s gap %.1f ms (ending at %.0f of %.0f ms; "
                 "start-up %.1f ms) | dashboard CPU %.3f s gap %.1f ms (ending at %.0f of %.0f ms; start-up %.1f ms)\n",
                 idle, reference.cpuSeconds, reference.worstGapMs, reference.worstGapEndsAtMs, reference.seconds * 1e3,
                 reference.startUpGapMs, dashboard.cpuSeconds, dashboard.worstGapMs, dashboard.worstGapEndsAtMs,
                 dashboard.seconds * 1e3, dashboard.startUpGapMs);
}

struct LongLineFigures {
    std::vector<double> ratio;
    std::vector<double> unbrokenMs, linesMs; // one open, for the read-out
};

// The results dialog opened on a tool's output of one unbroken line against
// the same bytes in lines of 80, each opened three times in turn.
void longLine(Bench& bench, LongLineFigures& figures, qint64 bytes, bool forward)
{
    const qint64 lines = (bytes + 79) / 80;
    // Failed, so that the dialog opens with its output shown.
    Bench::setTool({ QStringLiteral("TL_STANDIN_FLOOD_LINES=0"), QStringLiteral("TL_STANDIN_EXIT_CODE=3"),
                     QStringLiteral("TL_STANDIN_LONG_LINE=%1").arg(lines * 80) });
    // The unbroken job is held to one character less than the full length; the job in lines must
    // reach it in full.
    std::unique_ptr<ProcessManager> unbroken = bench.runOneJob(lines * 80 - 1);
    Bench::setTool({ QStringLiteral("TL_STANDIN_FLOOD_LINES=%1").arg(lines),
                     QStringLiteral("TL_STANDIN_LINE_BYTES=80"), QStringLiteral("TL_STANDIN_EXIT_CODE=3") });
    std::unique_ptr<ProcessManager> inLines = bench.runOneJob(lines * 80);
    if (!unbroken || !inLines) {
        allRunsSound = false;
        std::fprintf(stderr, "  long line of %lld B: a job did not complete as expected\n", bytes);
        return;
    }
    bool sound = true;
    double unbrokenSeconds = 0, linesSeconds = 0;
    // The order alternates from turn to turn, and across repetitions through forward. Times are
    // summed over the three opens, so the ratio is of sums and the read-outs are per-open
    // averages.
    for (int turn = 0; turn < 3; ++turn)
        inTurn(forward != (turn % 2 == 1),
               { [&]() { unbrokenSeconds += Bench::openResults(bench.window, unbroken.get(), sound); },
                 [&]() { linesSeconds += Bench::openResults(bench.window, inLines.get(), sound); } });
    if (!sound) {
        allRunsSound = false;
        std::fprintf(stderr, "  long line of %lld B: the pane did not show the output\n", bytes);
    }
    figures.ratio.push_back(unbrokenSeconds / linesSeconds);
    figures.unbrokenMs.push_back(unbrokenSeconds / 3 * 1e3);
    figures.linesMs.push_back(linesSeconds / 3 * 1e3);
    std::fprintf(stderr, "  long line of %lld B: dialog open %.1f ms | on lines of 80 B %.1f ms\n", bytes,
                 unbrokenSeconds / 3 * 1e3, linesSeconds / 3 * 1e3);
}

double startCost(Bench& bench, bool forward)
{
    // The tools print nothing and run 500 ms, so the figure reflects launching rather than output.
    Bench::setTool({ QStringLiteral("TL_STANDIN_LINES=0"), QStringLiteral("TL_STANDIN_RUN_MS=500") });
    double lookups = 0;
    double dashboard = 0;
    inTurn(forward, { [&]() { lookups = Bench::runReferenceLookups(); },
                      [&]() { dashboard = bench.runDashboardStart(); } });
    std::fprintf(stderr, "  start: 32 lookups %.3f s | dashboard Start to last tool running %.3f s\n", lookups,
                 dashboard);
    // Above 1 means Start takes longer than the 32 lookups alone; the goal allows 1.1.
    return dashboard / lookups;
}

} // namespace

int main(int argc, char** argv)
{
    // Without a display the offscreen platform is used, unless the caller has already chosen one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The operator's settings (additional parameters) stay out of the runs.
    QTemporaryDir config;
    // A fresh temporary folder as the configuration home, so no saved settings reach the window.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    // Without it the stand-in refuses every run at once, and the figures would mean nothing.
    qputenv("TL_STANDIN", "1");

    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Kestrel Dashboard"));

    int repetitions = 5;
    const QStringList arguments = QCoreApplication::arguments();
    const int at = arguments.indexOf(QStringLiteral("--repetitions"));
    // indexOf must be past index 0, which holds the program name. A value that is not a number or
    // below 1 still gives one repetition.
    if (at > 0 && at + 1 < arguments.size())
        repetitions = std::max(1, arguments.at(at + 1).toInt());
    QStringList only;
    const int onlyAt = arguments.indexOf(QStringLiteral("--only"));
    if (onlyAt > 0 && onlyAt + 1 < arguments.size())
        only = arguments.at(onlyAt + 1).split(QLatin1Char(','));
    if (arguments.contains(QStringLiteral("--help"))) {
        std::printf("usage: kestrel-bench [--repetitions N] [--only flood80,flood600,paced,start,longline]\n"
                    "  default: 5 repetitions of every configuration\n");
        return 0;
    }
    auto wanted = [&only](const char* name) { return only.isEmpty() || only.contains(QLatin1String(name)); };
    // The runs go ahead only when toolIsTheStandIn() agrees; otherwise the process exits with 1
    // before any window is built.
    if (!toolIsTheStandIn())
        return 1;

    Bench bench;
    FloodFigures small, large;
    PacedFigures pacedFigures;
    std::vector<double> start;
    LongLineFigures longLine1, longLine20;

    std::printf("Kestrel Dashboard benchmark: %d drives, %d interleaved repetitions, %ld cores online\n", Drives,
                repetitions, sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("Flood and paced runs are timed from the end of the Start pass (whose serial lookups the start\n"
                "figure covers) to idle; worst gaps count once every tool has started. The results dialog is\n"
                "opened on row 1 the way the log button opens it, with the same two connections, but shown\n"
                "non-modally so that the measuring loop goes on. The long-line figures open it on one ended job's\n"
                "output, with the output shown. Every goal is a ratio to a figure of the same repetition; the\n"
                "worst gaps and open times themselves follow their ratios.\n");
    std::fflush(stdout);

    for (int repetition = 1; repetition <= repetitions; ++repetition) {
        std::fprintf(stderr, "repetition %d of %d\n", repetition, repetitions);
        // Odd repetitions run forward and even ones reversed. The 80 B flood sends 32 × 100000 ×
        // 80 = 256000000 B; the 600 B one sends 32 × 20000 × 600 = 384000000 B.
        if (wanted("flood80"))
            flood(bench, small, 100000, 80, repetition % 2 == 1);
        if (wanted("flood600"))
            flood(bench, large, 20000, 600, repetition % 2 == 1);

        if (wanted("paced"))
            paced(bench, pacedFigures, repetition % 2 == 1);
        if (wanted("start"))
            start.push_back(startCost(bench, repetition % 2 == 1));
    }
    // After the others: the heap that its large texts leave behind would add
    // to the RSS growth of the floods that follow.
    for (int repetition = 1; repetition <= repetitions && wanted("longline"); ++repetition) {
        std::fprintf(stderr, "long line, repetition %d of %d\n", repetition, repetitions);
        // 1 << 20 and 20 << 20 are 1 MiB and 20 MiB, each set against the same bytes in 80-byte
        // lines.
        longLine(bench, longLine1, qint64(1) << 20, repetition % 2 == 1);
        longLine(bench, longLine20, qint64(20) << 20, repetition % 2 == 1);
    }

    // Every goal is judged on the median over the repetitions; the info lines beside it only print
    // the raw milliseconds.
    figure("flood 32x100000x80B throughput vs reference", "x", small.throughput, ">=", 0.9);
    figure("flood 32x100000x80B worst gap vs reference's", "x", small.gapRatio, "<=", 1.1);
    info("flood 32x100000x80B worst gap", "ms", small.gap);
    info("flood 32x100000x80B worst gap, reference", "ms", small.referenceGap);
    figure("flood 32x20000x600B throughput vs reference", "x", large.throughput, ">=", 0.9);
    figure("flood 32x20000x600B worst gap vs reference's", "x", large.gapRatio, "<=", 1.1);
    info("flood 32x20000x600B worst gap", "ms", large.gap);
    info("flood 32x20000x600B worst gap, reference", "ms", large.referenceGap);
    figure("paced 32x100/s 5s main-thread CPU vs reference", "x", pacedFigures.cpu, "<=", 1.1);
    figure("paced 32x100/s 5s worst gap vs idle loop's", "x", pacedFigures.gapRatio, "<=", 1.5);
    info("paced 32x100/s 5s worst gap", "ms", pacedFigures.gap);
    info("paced 32x100/s 5s worst gap, reference", "ms", pacedFigures.referenceGap);
    info("idle event loop, 5s: worst gap", "ms", pacedFigures.idleGap);
    figure("dialog open, 80B flood: throughput vs without", "x", small.dialogThroughput, ">=", 0.7);
    figure("dialog open, 80B flood: worst gap vs without", "x", small.dialogGapRatio, "<=", 1.5);
    info("dialog open, 80B flood: worst gap", "ms", small.dialogGap);
    figure("dialog open, 600B flood: throughput vs without", "x", large.dialogThroughput, ">=", 0.7);
    figure("dialog open, 600B flood: worst gap vs without", "x", large.dialogGapRatio, "<=", 1.5);
    info("dialog open, 600B flood: worst gap", "ms", large.dialogGap);
    figure("memory, 80B flood: RSS bytes per output byte", "B/B", small.bytesPerByte, "<=", 2.1);
    figure("memory, 600B flood: RSS bytes per output byte", "B/B", large.bytesPerByte, "<=", 2.1);
    figure("start 32 drives vs 32 serial lookups alone", "x", start, "<=", 1.1);
    figure("results dialog on a 1 MiB line vs 80B lines", "x", longLine1.ratio, "<=", 2);
    info("results dialog on a 1 MiB line: open", "ms", longLine1.unbrokenMs);
    info("results dialog on 1 MiB in 80B lines: open", "ms", longLine1.linesMs);
    figure("results dialog on a 20 MiB line vs 80B lines", "x", longLine20.ratio, "<=", 2);
    info("results dialog on a 20 MiB line: open", "ms", longLine20.unbrokenMs);
    info("results dialog on 20 MiB in 80B lines: open", "ms", longLine20.linesMs);

    int passed = 0;
    QStringList failed;
    for (const Goal& goal : goals) {
        if (goal.passed)
            ++passed;
        else
            failed.append(goal.name);
    }
    // PASS needs every recorded goal met and every run sound. The list of missed goals is printed
    // only when it is not empty.
    std::printf("SUMMARY: %s  %d of %zu goals met%s%s%s\n",
                failed.isEmpty() && allRunsSound ? "PASS" : "FAIL", passed, goals.size(),
                failed.isEmpty() ? "" : "; missed: ", qPrintable(failed.join(QStringLiteral(", "))),
                allRunsSound ? "" : "; some runs did not complete as expected");
    // The exit status follows the same rule as the SUMMARY line: 0 for PASS, 1 for FAIL.
    return failed.isEmpty() && allRunsSound ? 0 : 1;
}

#include "kestrel_bench.moc"
