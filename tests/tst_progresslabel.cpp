/*
 * Tests ProgressLabel, a cell widget whose text label sits over a bar that is sized and placed by
 * hand rather than by the layout. setStatus stores the state and progress, sets the text, and
 * sizes and styles the bar, and a later resize of the cell must redo the bar from the stored
 * progress. The data-driven rows set one status and then another, so each row also shows what a
 * state keeps from the one before it. Other tests check the bar as it is drawn after series of
 * statuses and resizes, that status text is drawn literally, and the widget's initial children and
 * layout.
 */
#include "progresslabel.h"
#include "testmain.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QtTest>

class TestProgressLabel : public QObject
{
    Q_OBJECT

private slots:
    void status_data();
    void status();
    void resizeRecomputesTheBar();
    void barFollowsTheCell_data();
    void barFollowsTheCell();
    void statusTextIsNeverMarkup();
    void startsIdleAndEmpty();
};

namespace {
// Expected bar style sheets, one for each outcome; barFollowsTheCell checks pixels against the
// colours of Passed and Running.
const QString Running = QStringLiteral("background-color: #82c1ff;");
const QString Passed = QStringLiteral("background-color: #82ff82;");
const QString Failed = QStringLiteral("background-color: #ff8282;");
const QString Terminated = QStringLiteral("background-color: #ababab;");
}

// The expected widths in these rows fit cellWidth × progress / 99 with the fraction dropped: 200 ×
// 49.5 / 99 = 100, 200 × 1 / 99 = 2.02 → 2, 200 × 150 / 99 = 303.03 → 303 and 150 × 99 / 99 = 150.
void TestProgressLabel::status_data()
{
    QTest::addColumn<int>("previousState");
    QTest::addColumn<float>("previousProgress");
    QTest::addColumn<int>("state");
    QTest::addColumn<float>("progress");
    QTest::addColumn<int>("cellWidth");
    QTest::addColumn<int>("barWidth");
    QTest::addColumn<QString>("barStyleSheet");
    QTest::addColumn<int>("alignment");

    const int idle = ProgressLabel::StateIdle;
    const int running = ProgressLabel::StateRunning;
    const int left = int(Qt::AlignLeft);
    const int centre = int(Qt::AlignHCenter);

    QTest::newRow("running half") << idle << 0.f << running << 49.5f << 200 << 100 << Running << left;
    QTest::newRow("running truncates 2.02") << idle << 0.f << running << 1.f << 200 << 2 << Running << left;
    QTest::newRow("running nothing yet") << idle << 0.f << running << 0.f << 200 << 0 << Running << left;
    QTest::newRow("running beyond the cell") << idle << 0.f << running << 150.f << 200 << 303 << Running << left;
    QTest::newRow("running 99 fills") << idle << 0.f << running << 99.f << 150 << 150 << Running << left;
    // Passed, failed and terminated fill exactly the whole cell whatever the progress, and centre
    // the text instead of aligning it left.
    QTest::newRow("passed ignores progress") << running << 10.f << int(ProgressLabel::StatePassed) << 37.f << 200 << 200 << Passed << centre;
    QTest::newRow("failed") << running << 10.f << int(ProgressLabel::StateFailed) << 0.f << 200 << 200 << Failed << centre;
    QTest::newRow("terminated") << running << 10.f << int(ProgressLabel::StateTerminated) << 0.f << 180 << 180 << Terminated << centre;
    // Idle drops the bar to zero width but leaves the previous style sheet in place.
    QTest::newRow("idle after running keeps the colour") << running << 49.5f << idle << 0.f << 200 << 0 << Running << left;
    // State 7 matches no known state: the bar keeps its width and style from the previous status,
    // while the text, state and progress still take the new values.
    QTest::newRow("unknown state keeps the bar") << running << 49.5f << 7 << 80.f << 200 << 100 << Running << left;
    QTest::newRow("unknown state after passed") << int(ProgressLabel::StatePassed) << 0.f << 7 << 0.f << 200 << 200 << Passed << centre;
}

void TestProgressLabel::status()
{
    QFETCH(int, previousState);
    QFETCH(float, previousProgress);
    QFETCH(int, state);
    QFETCH(float, progress);
    QFETCH(int, cellWidth);
    QFETCH(int, barWidth);
    QFETCH(QString, barStyleSheet);
    QFETCH(int, alignment);

    QWidget parent;
    ProgressLabel label(&parent);
    // The height of 25 becomes the bar's height and the text label's fixed height.
    label.resize(cellWidth, 25);
    // This first call sets up the previous state whose effects the row is testing.
    label.setStatus(QStringLiteral("before"), previousState, previousProgress);
    label.setStatus(QStringLiteral("[STEP] - text"), state, progress);

    QCOMPARE(label.textLabel.text(), QStringLiteral("[STEP] - text"));
    QCOMPARE(label.state, state);
    QCOMPARE(label.progress, progress);
    // Equal minimum and maximum widths mean the bar is fixed at its computed width.
    QCOMPARE(label.bar.minimumWidth(), barWidth);
    QCOMPARE(label.bar.maximumWidth(), barWidth);
    QCOMPARE(label.bar.width(), barWidth);
    QCOMPARE(label.bar.height(), 25);
    QCOMPARE(label.bar.pos(), QPoint(0, 0));
    QCOMPARE(label.bar.styleSheet(), barStyleSheet);
    QCOMPARE(int(label.textLabel.alignment()), alignment);
    // The text label is fixed to the cell's full size so it covers the bar.
    QCOMPARE(label.textLabel.minimumSize(), QSize(cellWidth, 25));
    QCOMPARE(label.textLabel.maximumSize(), QSize(cellWidth, 25));
}

void TestProgressLabel::resizeRecomputesTheBar()
{
    QWidget parent;
    ProgressLabel* label = new ProgressLabel(&parent);
    label->resize(200, 25);
    // The window is shown so that resizes are handled as they would be on screen.
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    label->setStatus(QStringLiteral("[STEP] - text"), ProgressLabel::StateRunning, 49.5f);
    QCOMPARE(label->bar.width(), 100);

    label->resize(300, 30);
    // QTRY_COMPARE allows the bar to be redone while the resize is handled: 300 × 49.5 / 99 = 150.
    QTRY_COMPARE(label->bar.width(), 150);
    QCOMPARE(label->bar.height(), 30);
    QCOMPARE(label->textLabel.size(), QSize(300, 30));
}

// Steps "run P", "idle P", "passed P" set the status with progress P; "size
// WxH" resizes the cell. The bar must end up at barWidth, or, for -1, at
// least as wide as the cell; either way the screen shows it so.
void TestProgressLabel::barFollowsTheCell_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("barWidth");

    // "run 300" on a 200-wide cell gives 606, well past the cell's edge.
    QTest::newRow("grows on past the cell") << QStringList{ "run 150", "run 200", "run 300" } << -1;
    // The widened cell reuses the stored progress: 400 × 200 / 99 = 808.08 → 808.
    QTest::newRow("cell widened beyond the bar") << QStringList{ "run 150", "run 200", "size 400x25" } << 808;
    // 250 × 200 / 99 = 505, still wider than the 250-wide cell.
    QTest::newRow("cell widened within the bar") << QStringList{ "run 150", "run 200", "size 250x25" } << -1;
    QTest::newRow("cell made taller") << QStringList{ "run 150", "run 200", "size 200x40" } << 404;
    // After idle, "run 10" gives 200 × 10 / 99 = 20.2 → 20, so the earlier wide bar does not
    // linger.
    QTest::newRow("next run starts empty") << QStringList{ "run 150", "run 300", "idle 0", "run 10" } << 20;
    // A result fills exactly the cell's width, even after a bar that went past it.
    QTest::newRow("result after a covering bar") << QStringList{ "run 150", "run 300", "passed 0" } << 200;
}

void TestProgressLabel::barFollowsTheCell()
{
    QFETCH(QStringList, steps);
    QFETCH(int, barWidth);

    QWidget parent;
    // The parent is large enough to hold the widest and tallest cell that the rows ask for.
    parent.resize(500, 60);
    ProgressLabel* label = new ProgressLabel(&parent);
    label->resize(200, 25);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    // Only these three words appear in the rows, so the lookup never falls back to its default.
    const QMap<QString, int> states{ { "run", ProgressLabel::StateRunning },
                                     { "idle", ProgressLabel::StateIdle },
                                     { "passed", ProgressLabel::StatePassed } };
    for (const QString& step : steps) {
        const QStringList words = step.split(QLatin1Char(' '));
        if (words.at(0) == QLatin1String("size")) {
            const QStringList size = words.at(1).split(QLatin1Char('x'));
            label->resize(size.at(0).toInt(), size.at(1).toInt());
        } else {
            // The text is left empty because only the bar matters here.
            label->setStatus(QString(), states.value(words.at(0)), words.at(1).toFloat());
        }
    }

    QCOMPARE(label->bar.minimumWidth(), label->bar.width());
    QCOMPARE(label->bar.maximumWidth(), label->bar.width());
    QCOMPARE(label->bar.height(), label->height());
    if (barWidth < 0)
        QVERIFY2(label->bar.width() >= label->width(), qPrintable(QString::number(label->bar.width())));
    else
        QCOMPARE(label->bar.width(), barWidth);

    // What the operator sees: the bar's colour up to its end or the cell's.
    const QImage shown = label->grab().toImage();
    // The last pixel of the bar inside the cell must show the bar's colour, and the next pixel, if
    // it is still inside the cell, must not.
    const int covered = std::min(label->bar.width(), label->width());
    // These colours are those of the Passed and Running style sheets.
    const QColor colour(label->state == ProgressLabel::StatePassed ? "#82ff82" : "#82c1ff");
    QCOMPARE(shown.pixelColor(covered - 1, label->height() / 2), colour);
    if (covered < label->width())
        QVERIFY(shown.pixelColor(covered, label->height() / 2) != colour);
}

void TestProgressLabel::statusTextIsNeverMarkup()
{
    // The tags must be drawn as literal characters: the label's image must equal that of a
    // plain-text QLabel of the same alignment and size, and differ from a rich-text one.
    const QString text = QStringLiteral("<b>[STEP]</b> - <i>1 of 3</i>");
    QWidget parent;
    ProgressLabel label(&parent);
    label.resize(300, 25);
    label.setStatus(text, ProgressLabel::StateRunning, 0);
    QCOMPARE(label.textLabel.text(), text);

    // Builds a reference QLabel with the same text, alignment and size, differing only in text
    // format.
    auto drawn = [&label](Qt::TextFormat format) {
        QLabel reference(label.textLabel.text());
        reference.setTextFormat(format);
        reference.setAlignment(label.textLabel.alignment());
        reference.setFixedSize(label.textLabel.size());
        // Both images are converted to one format so that QImage comparison looks only at pixels.
        return reference.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    };
    const QImage shown = label.textLabel.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(shown, drawn(Qt::PlainText));
    QVERIFY(shown != drawn(Qt::RichText));
}

void TestProgressLabel::startsIdleAndEmpty()
{
    QWidget parent;
    ProgressLabel label(&parent);
    // Before any setStatus call the label is idle with zero progress, empty text and a bar of zero
    // width.
    QCOMPARE(label.state, int(ProgressLabel::StateIdle));
    QCOMPARE(label.progress, 0.f);
    QVERIFY(label.textLabel.text().isEmpty());
    QCOMPARE(label.bar.width(), 0);
    // The bar fills its own background, so its style sheet's colour shows once one is set.
    QVERIFY(label.bar.autoFillBackground());
    QVERIFY(label.bar.styleSheet().isEmpty());
    // The bar is drawn under the text.
    QCOMPARE(label.children().indexOf(&label.bar) < label.children().indexOf(&label.textLabel), true);
    QHBoxLayout* layout = qobject_cast<QHBoxLayout*>(label.layout());
    QVERIFY(layout);
    // The margins pad only the text label, because the bar is not managed by the layout.
    QCOMPARE(layout->contentsMargins(), QMargins(8, 4, 8, 0));
    QCOMPARE(layout->indexOf(&label.textLabel), 0);
    // The bar is outside the layout and is placed at (0, 0) by hand, as the status test checks.
    QCOMPARE(layout->indexOf(&label.bar), -1);
}

KESTREL_TEST_MAIN(TestProgressLabel)
#include "tst_progresslabel.moc"
