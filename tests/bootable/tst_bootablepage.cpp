#include <QTest>
class TestBootablePage : public QObject { Q_OBJECT };
QTEST_MAIN(TestBootablePage)
#include "tst_bootablepage.moc"
