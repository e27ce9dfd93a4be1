// The log window: report blocks with their formats, names kept as plain text, the saved bytes in
// ISO 8859-1, Clear, and the keys that must not close it.

#include "TestRoot.h"
#include "app/LogDlg.h"

#include <QFile>
#include <QTextBlock>
#include <QtTest>

// Checks the log window through the same global, LogWindow, that AppendReportBlock() uses to reach
// it. Each test gets a fresh window, appends blocks of one header and some report lines, and then
// reads the text document, the character formats or the saved file. The window need not be shown
// for this; only the key test shows it. Tests that save also build a TestRoot, which supplies the
// path of the log file.
class TestLogWindow : public QObject
{
    Q_OBJECT

private:
    // Owned by this class: made in init(), deleted in cleanup(). LogWindow only points to the same
    // object.
    LogDlg *log = nullptr;

    // The marker keeps a file that cannot be opened apart from one that is empty.
    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // Point size and weight of the text of one paragraph (its first fragment).
    static QPair<qreal, int> formatOf(const QTextBlock &block)
    {
        // The paragraph must hold text: an empty one, such as the line between two blocks, has no
        // first fragment.
        const QTextCharFormat format = block.begin().fragment().charFormat();
        return {format.fontPointSize(), format.fontWeight()};
    }

private slots:
    void init()
    {
        log = new LogDlg;
        LogWindow = log;
    }

    // Runs after failed tests too. The global is cleared before the delete, so it never points to
    // a dead window.
    void cleanup()
    {
        LogWindow = nullptr;
        delete log;
    }

    void form()
    {
        QCOMPARE(log->objectName(), QStringLiteral("LogDialog"));
        QCOMPARE(log->windowTitle(), QStringLiteral("Log Report"));
        QCOMPARE(log->size(), QSize(471, 435));
        QVERIFY(!log->isModal());
        QVERIFY(log->textEdit_Log->isReadOnly());
        // Stronger than read-only: the text cannot be selected or copied by mouse or keyboard
        // either.
        QCOMPARE(log->textEdit_Log->textInteractionFlags(), Qt::NoTextInteraction);
        QCOMPARE(log->textEdit_Log->font().pointSize(), 11);
        // The order is left, top, right, bottom, so the 50 pixels are free space above the text.
        QCOMPARE(log->vboxLayout->contentsMargins(), QMargins(0, 50, 0, 0));
    }

    // The two blocks have three and four lines, so the number of lines is not fixed. An empty line
    // separates them, but none stands before the first.
    void blocksWithTheirFormats()
    {
        AppendReportBlock(QStringLiteral("---------------Wipe Drive-----------------"),
                          {QStringLiteral("disk1"), QStringLiteral("Process Completed"), QStringLiteral("Mon Jan 5 10:00:00 2026")});
        AppendReportBlock(QStringLiteral("--Wipe FreeSpace--"),
                          {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});

        const QTextDocument *doc = log->textEdit_Log->document();
        // Paragraph numbers follow from this text: 0 is the first header, 1 to 3 its lines, 4 the
        // empty line, 5 the second header and 6 to 9 its lines.
        QCOMPARE(doc->toPlainText(),
                 QStringLiteral("---------------Wipe Drive-----------------\ndisk1\nProcess Completed\n"
                                "Mon Jan 5 10:00:00 2026\n\n--Wipe FreeSpace--\na\nb\nc\nd\n"));
        // Headers are bold 12 points, report lines normal 11 points.
        QCOMPARE(formatOf(doc->findBlockByNumber(0)), qMakePair(qreal(12), int(QFont::Bold)));
        for (int n : {1, 2, 3})
            QCOMPARE(formatOf(doc->findBlockByNumber(n)), qMakePair(qreal(11), int(QFont::Normal)));
        QCOMPARE(formatOf(doc->findBlockByNumber(5)), qMakePair(qreal(12), int(QFont::Bold)));
        QCOMPARE(formatOf(doc->findBlockByNumber(9)), qMakePair(qreal(11), int(QFont::Normal)));
    }

    // Read as rich text, the tags would vanish from the plain text and the image would become an
    // object. Finding header and name again character by character shows that both went in as
    // text.
    void namesAreNeverMarkup()
    {
        const QString name = QStringLiteral("<b>secret</b> & <img src=\"x\">.txt");
        AppendReportBlock(QStringLiteral("<h1>Header</h1>"), {name, QStringLiteral("ok"), QStringLiteral("now")});
        const QString text = log->textEdit_Log->toPlainText();
        QVERIFY2(text.startsWith(QStringLiteral("<h1>Header</h1>\n") + name + QLatin1Char('\n')), qPrintable(text));
    }

    void savedAsLatin1WithQuestionMarks()
    {
        TestRoot root;
        AppendReportBlock(QStringLiteral("H"), {QStringLiteral("Caf\u00e9 \u00fc"), QStringLiteral("\u4e2d\u6587 \u20ac"),
                                               QStringLiteral("\U0001F600")});
        const QString file = root.host(QStringLiteral("/Norquil Wipe Logs"));
        QVERIFY(log->SaveLogFile(file));
        // One byte per character of Latin-1; every other character (a surrogate pair counts as
        // its two halves) is '?'; no byte-order mark, line feeds between lines.
        QCOMPARE(readFile(file), QByteArray("H\nCaf\xe9 \xfc\n?? ?\n??\n"));

        // A second save truncates the file.
        log->ClearLog();
        AppendReportBlock(QStringLiteral("X"), {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
        QVERIFY(log->SaveLogFile(file));
        // The first save wrote 17 bytes and this one writes 8, so without truncation 9 old bytes
        // would follow.
        QCOMPARE(readFile(file), QByteArray("X\n1\n2\n3\n"));
    }

    // A path below a plain file cannot be opened whatever rights the user has, which a folder
    // without write permission would not guarantee.
    void saveToAPlaceThatCannotBeWritten()
    {
        TestRoot root;
        AppendReportBlock(QStringLiteral("H"), {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
        // A plain file stands where the folder of the log file would be.
        const QString notAFolder = root.host(QStringLiteral("/not-a-folder"));
        QFile plain(notAFolder);
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        QVERIFY(!log->SaveLogFile(notAFolder + QStringLiteral("/log")));
        // A failed save leaves the report in the window, so it can still be saved elsewhere.
        QCOMPARE(log->textEdit_Log->toPlainText(), QStringLiteral("H\n1\n2\n3\n"));
    }

    // After clearing, the new block must look like the first one ever: no empty line before it,
    // and a bold header that does not take over the format of the last report line.
    void clearThenAppendStartsAtTheTop()
    {
        AppendReportBlock(QStringLiteral("A"), {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
        log->ClearLog();
        QVERIFY(log->textEdit_Log->toPlainText().isEmpty());
        AppendReportBlock(QStringLiteral("B"), {QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6")});
        QCOMPARE(log->textEdit_Log->toPlainText(), QStringLiteral("B\n4\n5\n6\n"));
        QCOMPARE(formatOf(log->textEdit_Log->document()->firstBlock()), qMakePair(qreal(12), int(QFont::Bold)));
    }

    void blocksReachAHiddenWindowAndNoneWithoutOne()
    {
        QVERIFY(!log->isVisible());
        AppendReportBlock(QStringLiteral("A"), {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
        QVERIFY(!log->textEdit_Log->toPlainText().isEmpty());
        // Only the global is cleared; the window itself lives on, so the test can check that block
        // "B" did not reach it.
        LogWindow = nullptr;
        AppendReportBlock(QStringLiteral("B"), {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}); // no crash
        QCOMPARE(log->textEdit_Log->toPlainText(), QStringLiteral("A\n1\n2\n3\n"));
    }

    // A plain QDialog is rejected by Escape, and Return or Enter may press its default button.
    void keysDoNotCloseIt()
    {
        log->show();
        // The keys are sent only once the window is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(log));
        QTest::keyClick(log, Qt::Key_Escape);
        QTest::keyClick(log, Qt::Key_Return);
        QTest::keyClick(log, Qt::Key_Enter);
        QCoreApplication::processEvents();
        QVERIFY(log->isVisible());
        // 0 is also the value of QDialog::Rejected, so this line rules out acceptance only;
        // closing by Escape is caught by the visibility check above.
        QCOMPARE(log->result(), 0);
    }
};

QTEST_MAIN(TestLogWindow)
#include "tst_logwindow.moc"
