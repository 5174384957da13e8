/*
 * Shows the given text in a bold fixed-pitch font, split into bounded paragraphs, in a dialog
 * whose size is frozen after setup.
 */
#include "displaycdudialog.h"
#include "ui_displaycdudialog.h"

#include "displaylines.h"

#include <QFont>

DisplayCduDialog::DisplayCduDialog(QWidget* parent, const QString& text)
    : QDialog(parent)
    , ui(new Ui::DisplayCduDialog)
{
    ui->setupUi(this);

    // The tool lays its CDU fields out in columns.
    QFont font(QStringLiteral("Courier"));
    font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    font.setPointSize(10);
    font.setFixedPitch(true);
    font.setBold(true);
    ui->textEdit->setFont(font);
    ui->textEdit->setPlainText(DisplayLines::bounded(text));

    // Freezes the size set by the form, so the dialog cannot be resized.
    setFixedSize(width(), height());
}

DisplayCduDialog::~DisplayCduDialog()
{
    delete ui;
}
