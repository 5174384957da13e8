#ifndef RESULTSDIALOG_H
#define RESULTSDIALOG_H

#include <QDialog>
#include <QString>
#include <QStringList>

class ProcessManager;

namespace Ui {
class ResultsDialog;
}

// A drive's console output and result, following its job live while open.
class ResultsDialog : public QDialog
{
    Q_OBJECT
    // The window ties the job's signals to the private slots.
    friend class MainWindow;

public:
    ResultsDialog(QWidget* parent, ProcessManager* job);
    ~ResultsDialog() override;

    void showDetails(bool show);

    ProcessManager* job;
    Ui::ResultsDialog* ui;

private slots:
    void on_btnShowDetails_clicked();
    void on_btnOK_clicked();
    void process_CommandCompleted(ProcessManager* pProcess);
    void process_NewStatusMessage(ProcessManager* pProcess, QString message);

private:
    void appendPendingMessages();
    void setHeadline(const QString& text, int standardIcon);

    // Messages not yet in the pane: a flooding tool delivers hundreds of
    // pieces per read, and the pane takes them far faster in one append.
    QStringList pendingMessages;
    bool flushQueued;
    int headlineIcon;
};

#endif // RESULTSDIALOG_H
