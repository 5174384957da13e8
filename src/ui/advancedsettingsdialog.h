#ifndef ADVANCEDSETTINGSDIALOG_H
#define ADVANCEDSETTINGSDIALOG_H

#include <QDialog>

class AdvancedSettingsType;

namespace Ui {
class AdvancedSettingsDialog;
}

// Edits the additional parameters that every tool command line carries.
class AdvancedSettingsDialog : public QDialog
{
    Q_OBJECT

public:
    AdvancedSettingsDialog(AdvancedSettingsType* settings, QWidget* parent);
    ~AdvancedSettingsDialog() override;

private slots:
    void on_buttonBox_accepted();

private:
    AdvancedSettingsType* advancedSettings;
    Ui::AdvancedSettingsDialog* ui;
};

#endif // ADVANCEDSETTINGSDIALOG_H
