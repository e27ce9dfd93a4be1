// The help pages the program opens: each page the code names is there and says more than a
// heading and a sentence, every link between pages lands on a page (and an anchor) that exists,
// the methods page lists what the engines write for every method, and the trace pages list what
// the trace catalogue wipes for every item the trees show.

#include "engine/OverwriteMethods.h"
#include "traces/TraceCatalogue.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTextDocumentFragment>
#include <QtTest>

namespace {

const QString HelpDir = QStringLiteral(NORQUIL_SOURCE_DIR "/bundle/help/");

QString readPage(const QString &name)
{
    QFile f(HelpDir + name);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The text of a piece of markup, as a reader sees it.
QString plainText(const QString &html)
{
    return QTextDocumentFragment::fromHtml(html).toPlainText().simplified();
}

// Every match of the first group of a pattern.
QStringList captures(const QString &text, const QString &pattern)
{
    QStringList out;
    const QRegularExpression re(pattern, QRegularExpression::DotMatchesEverythingOption
                                             | QRegularExpression::CaseInsensitiveOption);
    for (auto it = re.globalMatch(text); it.hasNext();)
        out << it.next().captured(1);
    return out;
}

// The rows of the table with the given class: for each row its id (may be empty) and its cells' markup.
struct Row
{
    QString id;
    QStringList cells;
};

QList<Row> tableRows(const QString &page, const QString &tableClass)
{
    QList<Row> rows;
    const QStringList tables = captures(page, QStringLiteral("<table class=\"%1\"[^>]*>(.*?)</table>").arg(tableClass));
    for (const QString &table : tables) {
        const QRegularExpression rowRe(QStringLiteral("<tr([^>]*)>(.*?)</tr>"), QRegularExpression::DotMatchesEverythingOption);
        for (auto it = rowRe.globalMatch(table); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            if (m.captured(2).contains(QLatin1String("<th")))
                continue; // a heading row
            Row row;
            row.id = captures(m.captured(1), QStringLiteral("id=\"([^\"]*)\"")).value(0);
            row.cells = captures(m.captured(2), QStringLiteral("<td[^>]*>(.*?)</td>"));
            rows << row;
        }
    }
    return rows;
}

// The help pages that the program's code opens: every "/help/NAME.htm" in its sources.
QStringList pagesNamedInCode()
{
    QSet<QString> names;
    for (const char *dir : {"app", "mainwindow", "drivewipe", "settings", "wiping", "agent", "service", "bootable", "update"}) {
        QDirIterator it(QStringLiteral(NORQUIL_SOURCE_DIR "/") + QLatin1String(dir), {QStringLiteral("*.cpp")}, QDir::Files);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly))
                for (const QString &name : captures(QString::fromUtf8(f.readAll()), QStringLiteral("/help/([A-Za-z_]+\\.htm)")))
                    names.insert(name);
        }
    }
    QStringList sorted(names.begin(), names.end());
    sorted.sort();
    return sorted;
}

// The first element that is closed out of order or left open; empty when every element closes
// where it should (a broken table or list shows differently in every browser).
QString unbalancedElement(const QString &page)
{
    static const QStringList empty{QStringLiteral("meta"), QStringLiteral("link"), QStringLiteral("br")};
    QStringList open;
    const QRegularExpression tag(QStringLiteral("<(/?)([a-zA-Z][a-zA-Z0-9]*)[^>]*>"));
    for (auto it = tag.globalMatch(page); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(2).toLower();
        if (empty.contains(name))
            continue;
        if (m.captured(1).isEmpty())
            open << name;
        else if (open.isEmpty() || open.takeLast() != name)
            return m.captured(0);
    }
    return open.isEmpty() ? QString() : open.last();
}

QStringList helpPages()
{
    return QDir(HelpDir).entryList({QStringLiteral("*.htm")}, QDir::Files, QDir::Name);
}

// One pass as the methods page writes it.
QString passText(const WipePass &pass)
{
    const auto hex = [](uint8_t v) { return QStringLiteral("0x%1").arg(v, 2, 16, QLatin1Char('0')).toUpper().replace(QLatin1String("0X"), QLatin1String("0x")); };
    switch (pass.kind) {
    case PassKind::Fixed:
        return hex(pass.a);
    case PassKind::ZeroPattern:
        return hex(0);
    case PassKind::XorByte:
        return hex(pass.a);
    case PassKind::RandomLow:
    case PassKind::RandomHalf:
        return QStringLiteral("random byte");
    case PassKind::RandomBlock:
        return QStringLiteral("random block");
    case PassKind::RandomPieces:
        return QStringLiteral("random byte per MiB");
    case PassKind::Triplet:
        return hex(pass.a) + QLatin1Char(' ') + hex(pass.b) + QLatin1Char(' ') + hex(pass.c);
    }
    return QString();
}

// What the method catalogue says of one method: its name in the method lists and the passes that
// a drive wipe, a file wipe and the Finder service (the agent's own table) write, in order. The
// one place this test reads the catalogue.
struct CatalogueMethod
{
    QString name;
    QStringList drive;
    QStringList file;
    QStringList service;
};

CatalogueMethod catalogueMethod(uint32_t code)
{
    CatalogueMethod m;
    m.name = DriveRadioText(code);
    for (const WipePass &p : DrivePasses(code))
        m.drive << passText(p);
    for (const WipePass &p : FilePasses(code))
        m.file << passText(p);
    for (const WipePass &p : AgentFilePasses(code))
        m.service << passText(p);
    return m;
}

// The codes that name a method, as the catalogue lists them.
QList<uint32_t> methodCodes()
{
    QList<uint32_t> codes;
    for (const OverwriteMethod &method : OverwriteMethods())
        codes << method.code;
    return codes;
}

// The number of passes: one number, or each count when a drive, a file and the Finder service
// get different counts.
QString passCount(const CatalogueMethod &m)
{
    if (m.drive.size() == m.file.size() && m.file.size() == m.service.size())
        return QString::number(m.drive.size());
    return QStringLiteral("%1 on a drive, %2 on a file, %3 in the Finder service")
        .arg(m.drive.size()).arg(m.file.size()).arg(m.service.size());
}

QString passesHtml(const QStringList &passes)
{
    QString out = QStringLiteral("<ol>");
    for (const QString &p : passes)
        out += QStringLiteral("<li>") + p + QStringLiteral("</li>");
    return out + QStringLiteral("</ol>");
}

// The help page that lists a trace category.
QString tracePage(traces::TraceCategory category)
{
    switch (category) {
    case traces::TraceCategory::Browser:
        return QStringLiteral("Wipe_Internet_Activity.htm");
    case traces::TraceCategory::SystemLog:
        return QStringLiteral("Wipe_System_Traces.htm");
    case traces::TraceCategory::Messenger:
        return QStringLiteral("Wipe_Instant_Messaging.htm");
    case traces::TraceCategory::RecentFile:
        return QStringLiteral("Wipe_Recent_File_Histories.htm");
    case traces::TraceCategory::None:
        break;
    }
    return QString();
}

// The texts an item's row must show: each path the item names (a rotated or numbered log by its
// first file; a search by nothing, the page describes it), each file or folder an action wipes and
// each preference key it deletes with its domain; "~" stands for the home folder, "PROFILE" for the
// profile folder.
QStringList traceItemTexts(const traces::TraceItem &item)
{
    using namespace traces;
    const ResolveContext context{QStringLiteral("~"), QStringLiteral("PROFILE"), QStringLiteral("VERSION")};
    QStringList texts;
    for (const PathTemplate &t : item.paths) {
        if (t.base == PathBase::AimProbe) {
            texts << QStringLiteral("~") + t.head << QStringLiteral("~") + t.tail;
            continue;
        }
        const QStringList paths = ExpandTemplate(t, context);
        if (!paths.isEmpty())
            texts << paths.first();
    }
    for (const ActionStep &step : item.actions) {
        switch (step.kind) {
        case StepKind::Everywhere:
            texts << step.first;
            break;
        case StepKind::Delete:
            texts << step.second << step.first;
            break;
        case StepKind::WipeFolder:
        case StepKind::WipeFile:
            texts << QStringLiteral("~") + step.first;
            break;
        case StepKind::Progress:
            break;
        }
    }
    return texts;
}

QString applicationText(const traces::TraceItem &item)
{
    const traces::TraceParent *parent = traces::FindParent(item.parent);
    return parent ? parent->text : traces::CategoryText(traces::CategoryOf(item.code), false);
}

} // namespace

class TestHelpPages : public QObject
{
    Q_OBJECT

private slots:
    void everyPageTheCodeOpensIsThere()
    {
        const QStringList named = pagesNamedInCode();
        // The main window, the drive page, the wiping page's six modes, the preferences' four tabs.
        QVERIFY2(named.size() >= 13, qPrintable(named.join(QLatin1Char(' '))));
        const QStringList shipped = helpPages();
        for (const QString &name : named)
            QVERIFY2(shipped.contains(name), qPrintable(name));
    }

    void pagesSayMoreThanAHeading_data()
    {
        QTest::addColumn<QString>("name");
        for (const QString &name : helpPages())
            QTest::newRow(qPrintable(name)) << name;
    }

    void pagesSayMoreThanAHeading()
    {
        QFETCH(QString, name);
        const QString page = readPage(name);
        QVERIFY(page.startsWith(QLatin1String("<!DOCTYPE html>")));
        QVERIFY(page.contains(QLatin1String("<meta charset=\"utf-8\">")));
        QCOMPARE(captures(page, QStringLiteral("<title>(.*?)</title>")).size(), 1);
        QCOMPARE(captures(page, QStringLiteral("<h1>(.*?)</h1>")).size(), 1);
        QVERIFY(page.trimmed().endsWith(QLatin1String("</html>")));
        QCOMPARE(unbalancedElement(page), QString());
        // Readable without scripts, styled by the one shared sheet.
        QVERIFY(!page.contains(QLatin1String("<script"), Qt::CaseInsensitive));
        QVERIFY(!page.contains(QLatin1String("javascript:"), Qt::CaseInsensitive));
        QVERIFY(!page.contains(QLatin1String(" style=\""), Qt::CaseInsensitive));
        QCOMPARE(captures(page, QStringLiteral("<link rel=\"stylesheet\" href=\"([^\"]*)\">")), QStringList{QStringLiteral("help.css")});

        // More than a heading and a sentence: several paragraphs, list items or rows, and words
        // enough to explain something.
        const QString body = captures(page, QStringLiteral("</h1>(.*)</body>")).value(0);
        const int blocks = captures(body, QStringLiteral("<(p|li|tr)[ >]")).size();
        QVERIFY2(blocks >= 5, qPrintable(QStringLiteral("%1 paragraphs, items or rows").arg(blocks)));
        const QString text = plainText(body);
        QVERIFY2(text.size() >= 800, qPrintable(QStringLiteral("%1 characters").arg(text.size())));
        QVERIFY2(text.count(QLatin1Char('.')) >= 5, qPrintable(text.left(200)));
    }

    void linksResolve()
    {
        QSet<QString> reached{QStringLiteral("Welcome.htm")};
        const QStringList pages = helpPages();
        for (const QString &name : pages) {
            const QString page = readPage(name);
            for (const QString &link : captures(page, QStringLiteral("href=\"([^\"]*)\""))) {
                if (link == QLatin1String("help.css"))
                    continue;
                // Only pages of this folder: no address outside it, no way out of it.
                QVERIFY2(!link.contains(QLatin1Char(':')) && !link.contains(QLatin1Char('/')),
                         qPrintable(name + QStringLiteral(": ") + link));
                const QString target = link.section(QLatin1Char('#'), 0, 0);
                const QString anchor = link.section(QLatin1Char('#'), 1);
                const QString file = target.isEmpty() ? name : target;
                QVERIFY2(pages.contains(file), qPrintable(name + QStringLiteral(": ") + link));
                if (!anchor.isEmpty())
                    QVERIFY2(readPage(file).contains(QStringLiteral("id=\"%1\"").arg(anchor)),
                             qPrintable(name + QStringLiteral(": ") + link));
                if (name == QLatin1String("Welcome.htm"))
                    reached.insert(file);
            }
            // Every page leads back to the contents.
            if (name != QLatin1String("Welcome.htm"))
                QVERIFY2(page.contains(QLatin1String("href=\"Welcome.htm\"")), qPrintable(name));
        }
        // The contents lead to every page.
        for (const QString &name : pages)
            QVERIFY2(reached.contains(name), qPrintable(name));
        QVERIFY(QFile::exists(HelpDir + QStringLiteral("help.css")));
    }

    void methodsTableMatchesTheCatalogue()
    {
        const QList<Row> rows = tableRows(readPage(QStringLiteral("Wipe_Algorithms.htm")), QStringLiteral("methods"));
        const QList<uint32_t> codes = methodCodes();
        QCOMPARE(codes.size(), 12);
        QStringList expected;
        for (uint32_t code : codes) {
            const CatalogueMethod m = catalogueMethod(code);
            expected << QStringLiteral("<tr id=\"method-%1\"><td>%2</td><td>%3</td><td>%4</td><td>%5</td><td>%6</td></tr>")
                            .arg(code).arg(m.name.toHtmlEscaped(), passCount(m))
                            .arg(passesHtml(m.drive), passesHtml(m.file), passesHtml(m.service));
        }
        // On a mismatch, what the table should read.
        const auto show = qScopeGuard([&] {
            if (QTest::currentTestFailed())
                qInfo().noquote() << "the methods table should read:\n" + expected.join(QLatin1Char('\n'));
        });
        QCOMPARE(rows.size(), codes.size());
        for (qsizetype i = 0; i < codes.size(); ++i) {
            const uint32_t code = codes.at(i);
            const CatalogueMethod m = catalogueMethod(code);
            const Row &row = rows.at(i);
            QCOMPARE(row.id, QStringLiteral("method-%1").arg(code));
            QCOMPARE(row.cells.size(), 5);
            QCOMPARE(plainText(row.cells.at(0)), m.name);
            QCOMPARE(plainText(row.cells.at(1)), passCount(m));
            QStringList drive, file, service;
            for (const QString &li : captures(row.cells.at(2), QStringLiteral("<li>(.*?)</li>")))
                drive << plainText(li);
            for (const QString &li : captures(row.cells.at(3), QStringLiteral("<li>(.*?)</li>")))
                file << plainText(li);
            for (const QString &li : captures(row.cells.at(4), QStringLiteral("<li>(.*?)</li>")))
                service << plainText(li);
            QCOMPARE(drive, m.drive);
            QCOMPARE(file, m.file);
            QCOMPARE(service, m.service);
        }
    }

    void traceTablesMatchTheCatalogue_data()
    {
        QTest::addColumn<int>("category");
        QTest::newRow("internet activity") << int(traces::TraceCategory::Browser);
        QTest::newRow("system traces") << int(traces::TraceCategory::SystemLog);
        QTest::newRow("instant messaging") << int(traces::TraceCategory::Messenger);
        QTest::newRow("recent file histories") << int(traces::TraceCategory::RecentFile);
    }

    void traceTablesMatchTheCatalogue()
    {
        QFETCH(int, category);
        const auto kind = traces::TraceCategory(category);
        const QList<Row> rows = tableRows(readPage(tracePage(kind)), QStringLiteral("traces"));
        QStringList expected;
        QList<const traces::TraceItem *> items;
        for (const traces::TraceItem &item : traces::Catalogue()) {
            if (item.inTrees && traces::CategoryOf(item.code) == kind) {
                items << &item;
                QStringList wiped;
                for (const QString &t : traceItemTexts(item))
                    wiped << QStringLiteral("<code>") + t.toHtmlEscaped() + QStringLiteral("</code>");
                expected << QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>")
                                .arg(applicationText(item).toHtmlEscaped(), item.text.toHtmlEscaped(), wiped.join(QStringLiteral("<br>")));
            }
        }
        const auto show = qScopeGuard([&] {
            if (QTest::currentTestFailed())
                qInfo().noquote() << "the table should hold these rows (with words for each search):\n" + expected.join(QLatin1Char('\n'));
        });
        QVERIFY(!items.isEmpty());
        QCOMPARE(rows.size(), items.size());
        for (qsizetype i = 0; i < items.size(); ++i) {
            const traces::TraceItem &item = *items.at(i);
            const Row &row = rows.at(i);
            QCOMPARE(row.cells.size(), 3);
            QCOMPARE(plainText(row.cells.at(0)), applicationText(item));
            QCOMPARE(plainText(row.cells.at(1)), item.text);
            QString cell = row.cells.at(2);
            const QString wiped = plainText(cell.replace(QLatin1String("<br>"), QLatin1String(" | ")));
            QVERIFY2(!wiped.isEmpty(), qPrintable(item.text));
            for (const QString &t : traceItemTexts(item))
                QVERIFY2(wiped.contains(t), qPrintable(QStringLiteral("%1 %2: %3").arg(applicationText(item), item.text, t)));
        }
    }
};

QTEST_MAIN(TestHelpPages)
#include "tst_helppages.moc"
