#ifndef DISPLAYCDUDIALOG_H
#define DISPLAYCDUDIALOG_H

#include <QDialog>
#include <QString>

namespace Ui {
class DisplayCduDialog;
}

// Shows the CDU data cut out of a DISPLAY_CDU run's output.
class DisplayCduDialog : public QDialog
{
    Q_OBJECT

public:
    DisplayCduDialog(QWidget* parent, const QString& text);
    ~DisplayCduDialog() override;

    Ui::DisplayCduDialog* ui;
};

#endif // DISPLAYCDUDIALOG_H
