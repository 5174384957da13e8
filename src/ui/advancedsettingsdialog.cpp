#include "advancedsettingsdialog.h"
#include "ui_advancedsettingsdialog.h"

#include "advancedsettingstype.h"

AdvancedSettingsDialog::AdvancedSettingsDialog(AdvancedSettingsType* settings, QWidget* parent)
    : QDialog(parent)
    , advancedSettings(settings)
    , ui(new Ui::AdvancedSettingsDialog)
{
    ui->setupUi(this);
    // The store may have been changed from outside since the window read it.
    advancedSettings->load();
    ui->lineEditAdditionalParameters->setText(advancedSettings->additionalParameters);
}

AdvancedSettingsDialog::~AdvancedSettingsDialog()
{
    delete ui;
}

void AdvancedSettingsDialog::on_buttonBox_accepted()
{
    advancedSettings->store(ui->lineEditAdditionalParameters->text());
    close();
}
