#include "progresslabel.h"

#include <QHBoxLayout>

ProgressLabel::ProgressLabel(QWidget* parent)
    : QWidget(parent)
    , bar(this)
    , textLabel(this)
    , state(StateIdle)
    , progress(0)
    , runningStyleSheet(QStringLiteral("background-color: #82c1ff;"))
    , passedStyleSheet(QStringLiteral("background-color: #82ff82;"))
    , failedStyleSheet(QStringLiteral("background-color: #ff8282;"))
    , terminatedStyleSheet(QStringLiteral("background-color: #ababab;"))
{
    bar.setAutoFillBackground(true);
    // Tool lines are shown as they are, never taken for markup.
    textLabel.setTextFormat(Qt::PlainText);
    QHBoxLayout* layout = new QHBoxLayout;
    layout->setContentsMargins(8, 4, 8, 0);
    layout->addWidget(&textLabel, 0, Qt::AlignCenter);
    setLayout(layout);
    refresh();
}

void ProgressLabel::setStatus(const QString& text, int newState, float newProgress)
{
    state = newState;
    progress = newProgress;
    textLabel.setText(text);
    refresh();
}

void ProgressLabel::refresh()
{
    // Mostly the cell keeps its size between two status messages.
    if (textLabel.minimumSize() != size() || textLabel.maximumSize() != size()) {
        textLabel.setMinimumSize(width(), height());
        textLabel.setMaximumSize(width(), height());
    }
    switch (state) {
    case StateIdle:
        setBarWidth(0);
        textLabel.setAlignment(Qt::AlignLeft);
        break;
    case StateRunning: {
        // The progress count is an activity count: 99 fills the cell, more
        // overflows it and the cell clips the bar.
        const int barWidth = int(progress / 99.0 * width());
        // A bar that covers the cell already shows full however much wider
        // it grows; widening it at every message of a flooding tool would
        // only make Qt resize and re-clip it each time.
        const bool staysCovered = barWidth >= width() && bar.width() >= width()
            && bar.minimumWidth() == bar.width() && bar.maximumWidth() == bar.width()
            && bar.height() == height();
        if (!staysCovered)
            setBarWidth(barWidth);
        setBarStyleSheet(runningStyleSheet);
        textLabel.setAlignment(Qt::AlignLeft);
        break;
    }
    case StatePassed:
        setBarWidth(width());
        setBarStyleSheet(passedStyleSheet);
        textLabel.setAlignment(Qt::AlignHCenter);
        break;
    case StateFailed:
        setBarWidth(width());
        setBarStyleSheet(failedStyleSheet);
        textLabel.setAlignment(Qt::AlignHCenter);
        break;
    case StateTerminated:
        setBarWidth(width());
        setBarStyleSheet(terminatedStyleSheet);
        textLabel.setAlignment(Qt::AlignHCenter);
        break;
    default:
        break;
    }
}

void ProgressLabel::setBarWidth(int barWidth)
{
    bar.setMinimumWidth(barWidth);
    bar.setMaximumWidth(barWidth);
    bar.setMinimumHeight(height());
    bar.setMaximumHeight(height());
}

void ProgressLabel::resizeEvent(QResizeEvent*)
{
    refresh();
}

void ProgressLabel::setBarStyleSheet(const QString& styleSheet)
{
    // Every status message of a running tool lands here; re-applying an
    // unchanged style sheet would re-polish the bar each time.
    if (bar.styleSheet() != styleSheet)
        bar.setStyleSheet(styleSheet);
}
