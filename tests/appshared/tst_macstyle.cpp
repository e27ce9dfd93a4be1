// The compact style: its metrics, and the size it gives the widgets it measures or draws.

#include "app/MacStyle.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QProgressBar>
#include <QScrollBar>
#include <QTreeWidget>
#include <QtTest>

// Checks MacStyle in two ways: by the numbers pixelMetric returns, and by the size attribute the
// style sets on a widget as a side effect of measuring or painting it. The number tests need only
// a style, while the attribute test gives each widget a style of its own and then has that style
// used on it.
class TestMacStyle : public QObject
{
    Q_OBJECT

private slots:
    void metrics_data()
    {
        QTest::addColumn<int>("metric");
        QTest::addColumn<int>("expected");
        QTest::newRow("default indicator") << int(QStyle::PM_ButtonDefaultIndicator) << 0;
        QTest::newRow("frame") << int(QStyle::PM_DefaultFrameWidth) << 2;
        QTest::newRow("header margin") << int(QStyle::PM_HeaderMargin) << 2;
        QTest::newRow("combo frame") << int(QStyle::PM_ComboBoxFrameWidth) << 8;
        QTest::newRow("check label spacing") << int(QStyle::PM_CheckBoxLabelSpacing) << 8;
        QTest::newRow("indicator width") << int(QStyle::PM_IndicatorWidth) << 8;
        QTest::newRow("indicator height") << int(QStyle::PM_IndicatorHeight) << 8;
    }

    void metrics()
    {
        QFETCH(int, metric);
        MacStyle style;
        // The metric travels through the table as an int and is cast back here; QTEST compares the
        // result with the row's "expected" column.
        QTEST(style.pixelMetric(QStyle::PixelMetric(metric)), "expected");
    }

    void otherMetricsAreTheBaseStyles()
    {
        MacStyle style;
        QProxyStyle base;
        // None of these three is in the table above, so the style must pass them on unchanged.
        for (auto metric : {QStyle::PM_ScrollBarExtent, QStyle::PM_ButtonMargin, QStyle::PM_SliderThickness})
            QCOMPARE(style.pixelMetric(metric), base.pixelMetric(metric));
    }

    void widgetsItMeasuresOrDrawsShrink()
    {
        // setStyle does not take ownership. Declared before the widgets, the styles are destroyed
        // after them and so outlive their users.
        MacStyle boxStyle, barStyle, progressStyle, headerStyle;
        QCheckBox box(QStringLiteral("Do not show this message again."));
        box.setStyle(&boxStyle);
        QVERIFY(!box.testAttribute(Qt::WA_MacMiniSize));
        // Setting the style alone changes nothing; this query, which names the box, is what marks
        // it as mini.
        QCOMPARE(boxStyle.pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &box), 8);
        QVERIFY(box.testAttribute(Qt::WA_MacMiniSize));

        QScrollBar bar;
        bar.setStyle(&barStyle);
        // The returned extent is ignored, since the call is made for its effect on the bar, which
        // becomes small and not mini.
        barStyle.pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &bar);
        QVERIFY(bar.testAttribute(Qt::WA_MacSmallSize));
        QVERIFY(!bar.testAttribute(Qt::WA_MacMiniSize));

        QProgressBar progress;
        progress.setStyle(&progressStyle);
        progress.resize(200, 20);
        progress.setValue(40);
        QVERIFY(!progress.testAttribute(Qt::WA_MacMiniSize));
        progress.grab(); // painting draws the bar through the style
        QVERIFY(progress.testAttribute(Qt::WA_MacMiniSize));

        // A header measured for its margin keeps its size.
        QTreeWidget tree;
        tree.header()->setStyle(&headerStyle);
        QCOMPARE(headerStyle.pixelMetric(QStyle::PM_HeaderMargin, nullptr, tree.header()), 2);
        QVERIFY(!tree.header()->testAttribute(Qt::WA_MacMiniSize));
        QVERIFY(!tree.header()->testAttribute(Qt::WA_MacSmallSize));
    }
};

QTEST_MAIN(TestMacStyle)
#include "tst_macstyle.moc"
