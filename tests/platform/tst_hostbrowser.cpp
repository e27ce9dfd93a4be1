// When a page that the program opens on the simulated Mac is also shown in the host's browser,
// and which addresses may go there at all.

#include "TestRoot.h"
#include "platform/HostBrowser.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace platform;

namespace {

// Creates or truncates the file and reports failure when it cannot be opened or fewer bytes are
// written than given. An empty permission set means "leave what the system gave the new file", so
// a caller cannot use it to ask for a file without any permission.
bool writeFile(const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions = {})
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    // Permissions are changed only after the content is written and the file closed: the
    // executable tool is made without write permission for its owner, so setting it earlier could
    // stand in the way of opening the file for writing.
    file.close();
    return permissions == QFileDevice::Permissions() || file.setPermissions(permissions);
}

} // namespace

class TestHostBrowser : public QObject
{
    Q_OBJECT

private slots:
    // The first row opens. Each row that must not open changes one thing against it (the platform,
    // a variable or the candidate), so a failure names the condition that was lost.
    void opener_data()
    {
        QTest::addColumn<QStringList>("variables"); // NAME=value
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("candidate"); // "tool", "plain file", "relative", "missing"
        QTest::addColumn<bool>("opens");
        QTest::newRow("X desktop") << QStringList{"DISPLAY=:0"} << "xcb" << "tool" << true;
        QTest::newRow("Wayland desktop") << QStringList{"WAYLAND_DISPLAY=wayland-0"} << "wayland" << "tool" << true;
        QTest::newRow("tests run offscreen") << QStringList{"DISPLAY=:0"} << "offscreen" << "tool" << false;
        QTest::newRow("minimal platform") << QStringList{"DISPLAY=:0"} << "minimal" << "tool" << false;
        QTest::newRow("turned off") << QStringList{"DISPLAY=:0", "NORQUIL_HOST_BROWSER=0"} << "xcb" << "tool" << false;
        QTest::newRow("turned on is the default") << QStringList{"DISPLAY=:0", "NORQUIL_HOST_BROWSER=1"} << "xcb" << "tool" << true;
        QTest::newRow("no display") << QStringList{} << "xcb" << "tool" << false;
        // The variable is present but has no value, which must count the same as no display at
        // all.
        QTest::newRow("empty display") << QStringList{"DISPLAY="} << "xcb" << "tool" << false;
        QTest::newRow("opener not executable") << QStringList{"DISPLAY=:0"} << "xcb" << "plain file" << false;
        QTest::newRow("opener by relative path") << QStringList{"DISPLAY=:0"} << "xcb" << "relative" << false;
        // "missing" matches none of the branches in the test, so the path handed over names a file
        // that was never written.
        QTest::newRow("no opener") << QStringList{"DISPLAY=:0"} << "xcb" << "missing" << false;
    }

    void opener()
    {
        QFETCH(QStringList, variables);
        QFETCH(QString, platform);
        QFETCH(QString, candidate);
        QFETCH(bool, opens);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString tool = dir.filePath(QStringLiteral("xdg-open"));
        QString path = tool;
        // QVERIFY expands to a single do-while statement that returns from the test on failure,
        // which is why it can stand in this unbraced if/else chain.
        if (candidate == QLatin1String("tool"))
            QVERIFY(writeFile(tool, "#!/bin/sh\n", QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        else if (candidate == QLatin1String("plain file"))
            QVERIFY(writeFile(tool, "#!/bin/sh\n", QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        else if (candidate == QLatin1String("relative"))
            path = QStringLiteral("xdg-open");

        // A default-constructed environment is empty, so a DISPLAY of the session running the
        // tests does not reach the rows.
        QProcessEnvironment environment;
        // Splits at the first '=' only: "DISPLAY=:0" gives the name "DISPLAY" and the value ":0",
        // and "DISPLAY=" gives an empty value.
        for (const QString &variable : variables)
            environment.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
        QCOMPARE(hostBrowserOpener(environment, platform, {path}), opens ? tool : QString());
    }

    void onlyPagesAndDocuments_data()
    {
        QTest::addColumn<QString>("url"); // %1: the folder holding the files below
        QTest::addColumn<bool>("shown");
        QTest::newRow("help page") << "file://%1/help/Welcome.htm" << true;
        QTest::newRow("agreement document") << "file://%1/Eula.pdf" << true;
        // The blank stands in the address as it is, not percent-encoded.
        QTest::newRow("folder with a blank") << "file://%1/Application Support/Guide.html" << true;
        QTest::newRow("missing page") << "file://%1/help/Gone.htm" << false;
        // The link's target is the readable help page of the first row, so the refusal can only
        // come from the link itself.
        QTest::newRow("page that is a link") << "file://%1/help/Linked.htm" << false;
        QTest::newRow("folder named like a page") << "file://%1/help/Folder.htm" << false;
        // This file and the desktop entry exist on disk when the row runs: they are refused for
        // what they are, not for being absent.
        QTest::newRow("program") << "file://%1/help/run.sh" << false;
        QTest::newRow("desktop entry") << "file://%1/help/start.desktop" << false;
        QTest::newRow("web address") << "https://www.example.com/help/Welcome.htm" << false;
        QTest::newRow("mail address") << "mailto:support@example.com" << false;
        QTest::newRow("relative") << "help/Welcome.htm" << false;
    }

    void onlyPagesAndDocuments()
    {
        QFETCH(QString, url);
        QFETCH(bool, shown);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Makes "help" along with the folder named like a page. It has to come before the writes
        // below, since opening a file does not create its parent folders.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("help/Folder.htm")));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("help/Welcome.htm")), "<html></html>"));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("Eula.pdf")), "%PDF-1.4\n"));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("Application Support")));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("Application Support/Guide.html")), "<html></html>"));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("help/run.sh")), "#!/bin/sh\n"));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("help/start.desktop")), "[Desktop Entry]\n"));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("help/Welcome.htm")), dir.filePath(QStringLiteral("help/Linked.htm"))));
        // Only addresses holding the placeholder go through arg(), which prints a warning when
        // there is nothing to replace.
        const QString address = url.contains(QLatin1String("%1")) ? url.arg(dir.path()) : url;
        const QString file = hostBrowserFile(address);
        if (shown)
            QCOMPARE(file, dir.path() + url.section(QLatin1String("%1"), 1));
        else
            QVERIFY2(file.isEmpty(), qPrintable(file));
    }

    // On a simulated Mac the address names the page by its Mac path: the host file is the one
    // under the machine root; a page the machine does not have is none.
    void pagesByTheirMacPath()
    {
        TestRoot root;
        QVERIFY(QDir().mkpath(root.host(QStringLiteral("/Applications/NorquilWipe.app/Contents/Resources/help"))));
        const QString page = QStringLiteral("/Applications/NorquilWipe.app/Contents/Resources/help/Welcome.htm");
        QVERIFY(writeFile(root.host(page), "<html></html>"));
        // The page's path starts with a slash, so the address has three in a row and an empty host
        // part.
        QCOMPARE(hostBrowserFile(QStringLiteral("file://") + page), root.host(page));
        QCOMPARE(hostBrowserFile(QStringLiteral("file:///Applications/Gone.htm")), QString());
    }

    // This suite, like every test, runs offscreen: even with a display in its environment and a
    // help page at hand, nothing is handed to the host, while the same environment on a desktop
    // platform would be.
    void testsNeverStartTheOpener()
    {
        TestRoot root;
        // Guards the rest of the test: on a desktop platform the call below could hand the page to
        // a real browser.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
        const QString page = root.host(QStringLiteral("/Welcome.htm"));
        QVERIFY(writeFile(page, "<html></html>"));
        // showOnHostDesktop() is given only the address, so the display has to be set in the
        // process's own environment.
        qputenv("DISPLAY", ":0");
        QVERIFY(!showOnHostDesktop(QStringLiteral("file://") + page));
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":0"));
        QTemporaryDir dir;
        const QString tool = dir.filePath(QStringLiteral("xdg-open"));
        QVERIFY(writeFile(tool, "#!/bin/sh\n", QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        // This call and the next differ only in the platform name, which shows that the platform
        // alone decides between no opener and the tool.
        QVERIFY(hostBrowserOpener(environment, QGuiApplication::platformName(), {tool}).isEmpty());
        QCOMPARE(hostBrowserOpener(environment, QStringLiteral("xcb"), {tool}), tool);
        qunsetenv("DISPLAY");
    }
};

// QTEST_MAIN rather than the guiless variant, because platformName() needs a GUI application to
// have loaded a platform plugin.
QTEST_MAIN(TestHostBrowser)
#include "tst_hostbrowser.moc"
