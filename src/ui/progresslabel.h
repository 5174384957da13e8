/*
 * Declares a widget whose bar and text label are plain members rather than separately allocated
 * children, and which keeps the last state and progress it was given. It holds one style sheet for
 * each state except idle, and overrides resizeEvent next to a public setBarWidth.
 */
#ifndef PROGRESSLABEL_H
#define PROGRESSLABEL_H

#include <QLabel>
#include <QString>
#include <QWidget>

// The Current Task cell of a drive row: a status text over a coloured bar.
class ProgressLabel : public QWidget
{
    Q_OBJECT

public:
    // setStatus takes the state as a plain int, so these numbers are what callers pass; only
    // StateIdle has no style sheet member of its own.
    enum State {
        StateIdle = 0,
        StateRunning = 1,
        StatePassed = 2,
        StateFailed = 3,
        StateTerminated = 4
    };

    explicit ProgressLabel(QWidget* parent);

    void setStatus(const QString& text, int state, float progress);
    void refresh();
    void setBarWidth(int width);

    QWidget bar;
    QLabel textLabel;
    int state;
    float progress;
    QString runningStyleSheet;
    QString passedStyleSheet;
    QString failedStyleSheet;
    QString terminatedStyleSheet;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setBarStyleSheet(const QString& styleSheet);
};

#endif // PROGRESSLABEL_H
