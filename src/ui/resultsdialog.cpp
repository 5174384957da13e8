#include "resultsdialog.h"
#include "ui_resultsdialog.h"

#include "displaylines.h"
#include "processmanager.h"

#include <QStyle>
#include <QTextDocument>
#include <QTimer>

ResultsDialog::ResultsDialog(QWidget* parent, ProcessManager* shownJob)
    : QDialog(parent)
    , job(shownJob)
    , ui(new Ui::ResultsDialog)
    , flushQueued(false)
    , headlineIcon(-1)
{
    ui->setupUi(this);

    process_NewStatusMessage(job, job->output);
    appendPendingMessages();
    // A job still waiting for its turn shows as processing, not as a result
    // made of its initial values.
    const bool waiting = job->jobState == ProcessManager::JobCreated
        && job->resultCode == ProcessManager::ResultNone;
    if (job->jobState == ProcessManager::JobRunning || waiting) {
        showDetails(true);
        return;
    }
    process_CommandCompleted(job);
    showDetails(job->toolExitCode != 0 || job->resultCode != ProcessManager::ResultNone);
}

ResultsDialog::~ResultsDialog()
{
    delete ui;
}

void ResultsDialog::showDetails(bool show)
{
    if (show) {
        ui->plainTextEdit->setMinimumHeight(75);
        ui->plainTextEdit->show();
        ui->btnShowDetails->setText(QStringLiteral("Hide Details..."));
        setMaximumHeight(10000);
        setMinimumHeight(400);
    } else {
        ui->plainTextEdit->setMinimumHeight(0);
        ui->plainTextEdit->hide();
        ui->btnShowDetails->setText(QStringLiteral("Show Details..."));
        setMinimumHeight(135);
        setMaximumHeight(135);
    }
}

void ResultsDialog::on_btnShowDetails_clicked()
{
    showDetails(!ui->plainTextEdit->isVisible());
}

void ResultsDialog::on_btnOK_clicked()
{
    close();
}

void ResultsDialog::process_CommandCompleted(ProcessManager* pProcess)
{
    appendPendingMessages();
    if (pProcess->toolExitCode == 0 && pProcess->resultCode == ProcessManager::ResultNone)
        setHeadline(QStringLiteral("Process completed successfully."), QStyle::SP_MessageBoxInformation);
    else if (pProcess->resultCode == ProcessManager::ResultTerminated)
        setHeadline(QStringLiteral("Process terminated."), QStyle::SP_MessageBoxWarning);
    else
        setHeadline(QStringLiteral("Process execution failed.\n") + pProcess->statusText,
                    QStyle::SP_MessageBoxCritical);
}

void ResultsDialog::process_NewStatusMessage(ProcessManager* pProcess, QString message)
{
    const int count = int(pProcess->progress);
    setHeadline(QStringLiteral("Processing...%1%").arg(count % 90), QStyle::SP_MessageBoxQuestion);

    if (message.endsWith(QLatin1Char('\n')))
        message.chop(1);
    pendingMessages.append(DisplayLines::bounded(message));
    // While more of the tool's output is buffered, the job's reading slot
    // goes on at once with the next piece; its last piece, and every message
    // of the job's own, bring the gathered messages into the pane before
    // control returns to the event loop.
    if (pProcess->bytesAvailable() == 0) {
        appendPendingMessages();
        return;
    }
    // Should the read stop early all the same, the next turn shows them.
    if (!flushQueued) {
        flushQueued = true;
        QTimer::singleShot(0, this, [this]() {
            flushQueued = false;
            appendPendingMessages();
        });
    }
}

void ResultsDialog::appendPendingMessages()
{
    // An empty message appended alone leaves an empty pane as it is.
    while (!pendingMessages.isEmpty() && pendingMessages.first().isEmpty()
           && ui->plainTextEdit->document()->isEmpty())
        pendingMessages.removeFirst();
    if (pendingMessages.isEmpty())
        return;
    // Joined with the paragraph separator (which output read as Latin-1
    // never holds), the messages make the same paragraphs as one append per
    // message: a line feed would merge with a message's closing carriage
    // return into one break. A message alone, as the output collected before
    // the dialog opened comes, is not copied.
    ui->plainTextEdit->appendPlainText(pendingMessages.size() == 1
                                           ? pendingMessages.first()
                                           : pendingMessages.join(QChar(QChar::ParagraphSeparator)));
    pendingMessages.clear();
}

void ResultsDialog::setHeadline(const QString& text, int standardIcon)
{
    ui->label->setText(text);
    // The counter changes with every message, the icon seldom.
    if (standardIcon == headlineIcon)
        return;
    headlineIcon = standardIcon;
    const QIcon icon = style()->standardIcon(QStyle::StandardPixmap(standardIcon), nullptr, this);
    ui->icon->setPixmap(icon.pixmap(50, 50, QIcon::Normal, QIcon::Off));
}
