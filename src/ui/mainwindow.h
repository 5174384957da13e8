#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include "advancedsettingstype.h"
#include "heldkeyguard.h"
#include "myeventfilter.h"
#include "pressguard.h"
#include "sessionmanager.h"

#include <QElapsedTimer>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QTimer>

class ProcessManager;
class ProgressLabel;
class QCheckBox;
class QLabel;
class QLineEdit;

namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Drive table
    void initDriveTable();
    void adjustColumnWidths();
    QWidget* wrapInCenteredCell(QWidget* parent, QWidget* widget);
    void setRowStatus(int row, const QString& text, int state, float progress);
    QCheckBox* rowCheckBox(int row);
    // The row's Port ID without the white space at its ends, which no tool
    // ever receives.
    QString rowPortId(int row) const;

    // Start and terminate cycle
    int validateDriveSelection();
    void setRunningState(bool running);
    bool isAnyJobRunning();
    static QString formatElapsed(qint64 milliseconds);
    // The stretch of a DISPLAY_CDU run's output that the CDU display shows.
    static QString cduPiece(const QString& output);

    // Session menu and window title
    void updateWindowTitle(const QString& fileName);
    bool isSessionModified();
    bool saveSessionAs();
    bool saveSession();
    bool maybeSaveSession();
    void newSession();
    void openSession();

    // File and folder choosers
    QString browseForFolder(const QString& caption, const QString& directory, QLineEdit* target);
    QString browseForFile(bool save, const QString& caption, const QString& directory,
                          const QString& filter, const QString& defaultSuffix, QLineEdit* target);

    // Serial number and WWN assignment
    QString assignSerialNoAndWwn(const QString& serialFixed, QLineEdit* serialVariable,
                                 const QString& serialIncrement, bool serialHex,
                                 const QString& wwnFixed, QLineEdit* wwnVariable,
                                 const QString& wwnIncrement, bool wwnHex);

    // The form, the session and the jobs are read by the job engine, the
    // dialogs and the session handling.
    Ui::MainWindow* ui;
    SessionManager sessionManager;
    QString sessionFileName;
    MyEventFilter myEventFilter;
    QMap<int, ProcessManager*> jobs;
    QLabel* elapsedLabel;
    QElapsedTimer elapsedTimer;
    QTimer updateTimer;
    bool runAllAtOnce;
    AdvancedSettingsType advancedSettings;
    QString cduText;

private slots:
    void on_PIN_pushButtonOutputFile_clicked();
    void on_Logs_pushButtonDestinationFilename_clicked();
    void on_Logs_pushButtonLogFolder_clicked();
    void on_ProcessSSD_pushButtonDriveConfigFilename_clicked();
    void on_ProcessSSD_pushButtonMFPPackage_clicked();
    void on_ProcessSSD_pushButtonIdentifyData_clicked();
    void on_ProcessSSD_pushButtonLogFolder_clicked();
    void on_PIN_pushButtonLogFolder_clicked();
    void on_ProductizeSSD_pushButtonDriveConfigFilename_clicked();
    void on_ProductizeSSD_pushButtonMFPPackage_clicked();
    void on_ProductizeSSD_pushButtonIdentifyData_clicked();
    void on_ProductizeSSD_pushButtonLogFolder_clicked();
    void on_FWUPdate_pushButtonTarvexFilename_clicked();
    void on_FWUPdate_pushButtonLogFolder_clicked();
    void on_DownloadMFB_pushButtonMFPPackage_clicked();
    void on_DownloadMFB_pushButtonDriveConfigFilename_clicked();
    void on_DownloadMFB_pushButtonLogFolder_clicked();
    void on_FlashTest_pushButtonMFPPackage_clicked();
    void on_FlashTest_pushButtonDriveConfigFilename_clicked();
    void on_FlashTest_pushButtonLogFolder_clicked();
    void on_ProcessSSD_pushButtonEEPROM_clicked();
    void on_ProcessSSD_pushButtonTCGFile_clicked();
    void on_TCGProvision_pushButtonTCGFilename_clicked();
    void on_MST_pushButtonLoFolder_clicked();
    void on_SecureErase_pushButtonLogFolder_clicked();
    void on_SecureErase_pushButtonDriveConfigFilename_clicked();
    void on_ClearSmart_pushButtonLogFolder_clicked();
    void on_DisplayCdu_pushButtonLogFolder_clicked();
    void on_ReadFlashID_pushButtonLogFolder_clicked();
    void on_TCGProvision_pushButtonLogFolder_clicked();

    // Event handlers, listed with the slots though nothing connects them.
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void tableHeader_clicked(int index);
    void viewLog_clicked(bool);
    void on_comboBoxFunction_activated(int index);
    void on_actionSave_triggered();
    void on_actionSave_As_triggered();
    void on_actionExit_triggered();
    void on_ProcessSSD_pushButtonUpdateSN_WWN_clicked();
    void on_ProductizeSSD_pushButtonUpdateSN_WWN_clicked();
    void on_pushButtonStart_clicked();
    void on_actionNew_triggered();
    void on_actionOpen_triggered();
    void on_actionAdvanced_Settings_triggered();
    void on_comboBoxFunction_highlighted(int index);
    void ElapsedUpdate();
    void process_NewStatusMessage(ProcessManager* pProcess, QString Message);
    void process_CommandCompleted(ProcessManager* pProcess);
    void process_DisplayCdu(ProcessManager* pProcess, bool isFinalDrive);

private:
    bool isRunning() const;
    static bool isToolActive(const ProcessManager* job);
    void startNextJob(ProcessManager* completed);
    void showCollectedCdu();
    bool writeSession(const QString& path);

    // The status cells by row, so that a status message does not look its
    // cell up in the table; a replaced cell is looked up again.
    QList<QPointer<ProgressLabel>> statusCells;

    // Reports arrive synchronously from inside the Start and Terminate
    // passes; these say which pass is on the stack.
    bool startPassRunning;
    bool terminatePassRunning;
    // Presses on the Start button act once and only on the meaning they were
    // made for.
    PressGuard pressGuard;
    // A key held from before one of the window's dialogs came up answers
    // nothing in it.
    HeldKeyGuard heldKeyGuard;
};

#endif // MAINWINDOW_H
