// The shared helpers: the console user and his home, the system version, the default browser
// from the Launch Services preferences (and its bundle path on 10.6), and how addresses open.

#include "TestRoot.h"
#include "app/ConsoleUser.h"
#include "app/DefaultBrowser.h"
#include "app/OsVersion.h"
#include "platform/LaunchServices.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

// Drives the helpers against a simulated machine instead of the real system. A test describes the
// machine as JSON and gives it to a TestRoot. It then calls one helper and compares the globals it
// set, the tool calls the root recorded and the files left below it. The helpers keep their
// results in the globals ConsoleUserName, HomeBase and DefaultBrowserName, so these are cleared
// before each test and each data row. The TestRoot has to be built before the helper runs, and
// files a case needs are put in place between the two steps.
const QString LaunchServicesDomain = QStringLiteral("/Users/alice/Library/Preferences/com.apple.LaunchServices");

// Starts from the default machine and replaces four of its keys whole, so nothing of their default
// values shows through. Without the last two arguments the machine has no preferences and no
// registered bundles.
QJsonObject machine(const QString &user, const QString &version, const QJsonObject &preferences = {},
                    const QJsonArray &bundles = {})
{
    QJsonObject m = TestRoot::defaultMachine();
    m.insert(QStringLiteral("consoleUser"), user);
    m.insert(QStringLiteral("system"), QJsonObject{{QStringLiteral("productVersion"), version}});
    m.insert(QStringLiteral("preferences"), preferences);
    m.insert(QStringLiteral("launchServices"), QJsonObject{{QStringLiteral("bundles"), bundles}});
    return m;
}

// The globals outlive a test, and ConsoleUserHome() leaves them alone when nobody is at the
// console. A name left by an earlier row would therefore pass for a result of the current one.
void resetHelpers()
{
    ConsoleUserName.clear();
    HomeBase.clear();
    DefaultBrowserName.clear();
}

// Keeps the calls whose first word is the whole tool name, in the order they were made. The space
// after the name matters: "open" matches "open -a x" but not "opener x".
QStringList callsStartingWith(const TestRoot &root, const QString &tool)
{
    QStringList found;
    for (const QString &line : root.calls())
        if (line == tool || line.startsWith(tool + QLatin1Char(' ')))
            found << line;
    return found;
}

} // namespace

class TestHelpers : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this before every test function and every data row, so rows do not depend on
    // their order.
    void init() { resetHelpers(); }

    void consoleUserHome_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("user") << "alice" << "alice" << "/Users/" << "/Users/alice";
        // The home of root lies outside /Users, so the base changes along with the name:
        // "/private/var/" + "root".
        QTest::newRow("root") << "root" << "root" << "/private/var/" << "/private/var/root";
        // The name has to be compared whole; a test for the beginning "root" would send this user
        // to /private/var/.
        QTest::newRow("rooted name is not root") << "rootless" << "rootless" << "/Users/" << "/Users/rootless";
        QTest::newRow("nobody at the console") << "" << "" << "" << "";
    }

    void consoleUserHome()
    {
        // Only the input column is fetched here; QTEST looks up the expected value in the named
        // column of the current row.
        QFETCH(QString, user);
        TestRoot root(machine(user, QStringLiteral("10.6.8")));
        ConsoleUserHome();
        QTEST(ConsoleUserName, "name");
        QTEST(HomeBase, "base");
        QTEST(HomePrefix(), "prefix");
    }

    // An empty answer about the console user does not wipe what is already known: "bob" and
    // "/Users/" survive the call. Clearing the name afterwards leaves the base set, which shows
    // that the prefix depends on both.
    void emptyConsoleUserKeepsEarlierValuesButNoPrefixWithoutName()
    {
        TestRoot root(machine(QString(), QStringLiteral("10.6.8")));
        ConsoleUserName = QStringLiteral("bob");
        HomeBase = QStringLiteral("/Users/");
        ConsoleUserHome();
        QCOMPARE(ConsoleUserName, QStringLiteral("bob"));
        QCOMPARE(HomePrefix(), QStringLiteral("/Users/bob"));

        // A base without a name is never a home: per-user paths resolve to nothing.
        ConsoleUserName.clear();
        QCOMPARE(HomePrefix(), QString());
    }

    void osProductVersion_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("expected");
        QTest::newRow("10.5.8") << "10.5.8" << "10.5.8";
        QTest::newRow("10.6.8") << "10.6.8" << "10.6.8";
        QTest::newRow("no version after the tab") << "" << "";
        // Blanks go on both sides: two before and one after the number.
        QTest::newRow("blanks trimmed") << "  10.4.11 " << "10.4.11";
    }

    void osProductVersion()
    {
        QFETCH(QString, version);
        TestRoot root(machine(QStringLiteral("alice"), version));
        QTEST(OsProductVersion(), "expected");
        // The list is compared whole, so this also shows that no other tool ran and that sw_vers
        // ran just once.
        QCOMPARE(root.calls(), QStringList{QStringLiteral("sw_vers")});
        // The file stays until the next call, which makes it anew.
        QVERIFY(QFile::exists(root.host(QStringLiteral("/var/tmp/TempFile"))));
    }

    // The file says 10.6.3 and the machine 10.5.8. Getting 10.5.8 proves that the old content is
    // not what is read.
    void osProductVersionIgnoresAPlantedFile()
    {
        TestRoot root(machine(QStringLiteral("alice"), QStringLiteral("10.5.8")));
        QFile planted(root.host(QStringLiteral("/var/tmp/TempFile")));
        QVERIFY(planted.open(QIODevice::WriteOnly));
        planted.write("ProductVersion: 10.6.3\n");
        planted.close();
        QCOMPARE(OsProductVersion(), QStringLiteral("10.5.8"));
    }

    // The Launch Services preferences as `defaults read` prints them, and the browser found.
    void defaultBrowser_data()
    {
        // A QJsonValue column lets a row hold printed text, a structured object or nothing at all.
        QTest::addColumn<QJsonValue>("domain");
        QTest::addColumn<QString>("expected");

        // Wraps a literal in the column's type; streamed bare, it would become a QString and not
        // match the column.
        auto text = [](const char *s) { return QJsonValue(QString::fromUtf8(s)); };
        QTest::newRow("role line before the http scheme")
            << text("{\n    LSHandlers = (\n        {\n            LSHandlerRoleAll = \"com.vendor.browser\";\n"
                    "            LSHandlerURLScheme = http;\n        }\n    );\n}")
            << "browser";
        QTest::newRow("both keys on one line")
            << text("{ LSHandlers = ( { LSHandlerRoleAll = \"com.vendor.browser\"; LSHandlerURLScheme = http; } ); }")
            << "browser";
        QTest::newRow("https scheme matches too")
            << text("LSHandlerRoleAll = \"org.vendor.surfer\";\nLSHandlerURLScheme = https;\n") << "surfer";
        // Both entries handle http, so only their order decides: "first", not "second".
        QTest::newRow("first http entry wins")
            << text("LSHandlerRoleAll = \"com.a.first\";\nLSHandlerURLScheme = http;\n"
                    "LSHandlerRoleAll = \"com.b.second\";\nLSHandlerURLScheme = http;\n") << "first";
        // The last part of the identifier, "chrome", is not the application's name, so it is
        // expected to be translated; the next row does the same for "explorer".
        QTest::newRow("chrome") << text("LSHandlerRoleAll = \"com.google.chrome\";\nLSHandlerURLScheme = http;\n")
                                << "Google Chrome";
        QTest::newRow("explorer") << text("LSHandlerRoleAll = \"com.microsoft.explorer\";\nLSHandlerURLScheme = http;\n")
                                  << "Internet Explorer";
        // "Browser5" becomes "Browser": the digit goes, the capital letter stays.
        QTest::newRow("digits dropped") << text("LSHandlerRoleAll = \"org.vendor.Browser5\";\nLSHandlerURLScheme = http;\n")
                                        << "Browser";
        // The line before the scheme is quoted too, but it is no role, so "public.html" must not
        // yield "html".
        QTest::newRow("role of another entry before the scheme")
            << text("LSHandlerContentType = \"public.html\";\nLSHandlerURLScheme = http;\n") << "";
        QTest::newRow("no http handler")
            << text("LSHandlerRoleAll = \"com.vendor.mail\";\nLSHandlerURLScheme = mailto;\n") << "";
        QTest::newRow("identifier without quotes gives nothing")
            << text("LSHandlerRoleAll = browser; LSHandlerURLScheme = http;\n") << "";
        // The first entry has a role but no URL scheme and must be passed over; "firefox" comes
        // from the second, the one for http.
        QTest::newRow("structured preferences")
            << QJsonValue(QJsonObject{{QStringLiteral("LSHandlers"),
                                       QJsonArray{QJsonObject{{QStringLiteral("LSHandlerContentType"), QStringLiteral("public.html")},
                                                              {QStringLiteral("LSHandlerRoleAll"), QStringLiteral("com.apple.mail")}},
                                                  QJsonObject{{QStringLiteral("LSHandlerRoleAll"), QStringLiteral("org.mozilla.firefox")},
                                                              {QStringLiteral("LSHandlerURLScheme"), QStringLiteral("http")}}}}})
            << "firefox";
        // The undefined value tells the test to leave the domain out of the machine.
        QTest::newRow("no preferences file") << QJsonValue(QJsonValue::Undefined) << "";
    }

    void defaultBrowser()
    {
        QFETCH(QJsonValue, domain);
        QJsonObject preferences;
        if (!domain.isUndefined())
            preferences.insert(LaunchServicesDomain, domain);
        // 10.5: the name is kept as it is, no bundle path is looked for.
        TestRoot root(machine(QStringLiteral("alice"), QStringLiteral("10.5.8"), preferences));
        DetectDefaultBrowser();
        QTEST(DefaultBrowserName, "expected");
        // One read only, with the path built from alice's home. This holds for the rows without a
        // result as well: the tool is asked even when the domain does not exist.
        QCOMPARE(callsStartingWith(root, QStringLiteral("defaults")),
                 QStringList{QStringLiteral("defaults read ") + LaunchServicesDomain});
        QVERIFY(callsStartingWith(root, QStringLiteral("lsregister")).isEmpty());
        // The capture file must be gone once detection is over.
        QVERIFY(!QFile::exists(root.host(QStringLiteral("/.browser"))));
    }

    void bundlePathOnSnowLeopard_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QStringList>("folders");   // made under the root
        QTest::addColumn<QStringList>("registered"); // what lsregister knows
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("dumped");

        // The bundle in /Applications wins over the registered one, and lsregister is not even
        // asked.
        QTest::newRow("in Applications")
            << "com.vendor.browser" << QStringList{"/Applications/browser.app"}
            << QStringList{"/Users/alice/Apps/browser.app"} << "/Applications/browser.app" << false;
        // The three registered paths are tried against two conditions. The first exists but lies
        // in the Trash, the second is registered but never made on disk, and the third meets both.
        QTest::newRow("registered elsewhere, not in the Trash")
            << "com.vendor.browser"
            << QStringList{"/Users/alice/.Trash/browser.app", "/Users/alice/Apps/browser.app"}
            << QStringList{"/Users/alice/.Trash/browser.app", "/Volumes/Gone/browser.app", "/Users/alice/Apps/browser.app"}
            << "/Users/alice/Apps/browser.app" << true;
        // With no usable path the plain name stays as the result, although the register was
        // searched.
        QTest::newRow("registered only in the Trash")
            << "com.vendor.browser" << QStringList{"/Users/alice/.Trash/browser.app"}
            << QStringList{"/Users/alice/.Trash/browser.app"} << "browser" << true;
        // The open parenthesis has no partner, so the name would be an invalid pattern if put into
        // a regular expression unescaped.
        QTest::newRow("a name is matched as text")
            << "com.vendor.x(y" << QStringList{"/Users/alice/Apps/x(y.app"}
            << QStringList{"/Users/alice/Apps/x(y.app"} << "/Users/alice/Apps/x(y.app" << true;
    }

    void bundlePathOnSnowLeopard()
    {
        QFETCH(QString, identifier);
        QFETCH(QStringList, folders);
        QFETCH(QStringList, registered);
        QFETCH(QString, expected);
        QFETCH(bool, dumped);

        QJsonArray bundles;
        for (const QString &path : registered)
            bundles.append(QJsonObject{{QStringLiteral("path"), path}});
        const QString prefs = QStringLiteral("LSHandlerRoleAll = \"%1\";\nLSHandlerURLScheme = http;\n").arg(identifier);
        TestRoot root(machine(QStringLiteral("alice"), QStringLiteral("10.6.8"),
                              QJsonObject{{LaunchServicesDomain, prefs}}, bundles));
        // Only these folders come into being; a path that is merely registered stays missing on
        // disk.
        for (const QString &folder : folders)
            QVERIFY(QDir().mkpath(root.host(folder)));

        DetectDefaultBrowser();
        QCOMPARE(DefaultBrowserName, expected);
        // The register is dumped at most once, and not at all when /Applications had the bundle.
        QCOMPARE(callsStartingWith(root, QStringLiteral("lsregister")).size(), dumped ? 1 : 0);
        QVERIFY(!QFile::exists(root.host(QStringLiteral("/.browserPath"))));
    }

    // The version is 10.6.8 and the bundle is in /Applications, which for alice would give a path.
    // For root the name stays "browser", and the version is not even queried.
    void rootConsoleUserLooksForNoPath()
    {
        TestRoot root(machine(QStringLiteral("root"), QStringLiteral("10.6.8"),
                              QJsonObject{{QStringLiteral("/private/var/root/Library/Preferences/com.apple.LaunchServices"),
                                           QStringLiteral("LSHandlerRoleAll = \"com.vendor.browser\"; LSHandlerURLScheme = http;")}}));
        QVERIFY(QDir().mkpath(root.host(QStringLiteral("/Applications/browser.app"))));
        DetectDefaultBrowser();
        // DetectDefaultBrowser() is the only helper called here, so it has found the console user
        // by itself.
        QCOMPARE(HomeBase, QStringLiteral("/private/var/"));
        QCOMPARE(DefaultBrowserName, QStringLiteral("browser"));
        QVERIFY(callsStartingWith(root, QStringLiteral("sw_vers")).isEmpty());
    }

    // A browser is set under the bare domain name, so a read that dropped the missing home from
    // the path would have something to find. The empty call list shows that no tool ran at all.
    void noConsoleUserReadsNoPreferences()
    {
        TestRoot root(machine(QString(), QStringLiteral("10.6.8"),
                              QJsonObject{{QStringLiteral("com.apple.LaunchServices"),
                                           QStringLiteral("LSHandlerRoleAll = \"com.vendor.browser\"; LSHandlerURLScheme = http;")}}));
        DetectDefaultBrowser();
        QCOMPARE(DefaultBrowserName, QString());
        QCOMPARE(HomePrefix(), QString());
        QVERIFY(root.calls().isEmpty());
    }

    // The link stands where detection captures its output. Writing through it would overwrite the
    // victim's text, so the test checks both that the browser is still found and that the text is
    // intact.
    void aLinkPlantedAtTheCaptureFileIsNotFollowed()
    {
        TestRoot root(machine(QStringLiteral("alice"), QStringLiteral("10.5.8"),
                              QJsonObject{{LaunchServicesDomain, QStringLiteral("LSHandlerRoleAll = \"a.b\"; LSHandlerURLScheme = http;")}}));
        const QString victim = root.host(QStringLiteral("/etc/victim"));
        QFile v(victim);
        QVERIFY(v.open(QIODevice::WriteOnly));
        v.write("keep me\n");
        v.close();
        QVERIFY(QFile::link(victim, root.host(QStringLiteral("/.browser"))));
        DetectDefaultBrowser();
        // The identifier "a.b" gives its last part.
        QCOMPARE(DefaultBrowserName, QStringLiteral("b"));
        QVERIFY(v.open(QIODevice::ReadOnly));
        QCOMPARE(v.readAll(), QByteArray("keep me\n"));
    }

    void openInBrowser()
    {
        TestRoot root;
        // The address keeps its plain space, and the log is expected to hold it unescaped.
        const QString url = QStringLiteral("file:///Library/Application Support/Norquil/help/Welcome.htm");

        // No browser known: Launch Services opens it, no tool runs.
        OpenInBrowser(url);
        QVERIFY(root.calls().isEmpty());
        QFile log(platform::openedUrlsLog());
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll(), url.toUtf8() + '\n');
        // The same QFile is opened again below, and opening a file that is still open fails.
        log.close();

        // A browser known: `open -a` with its name, the address as one argument.
        DefaultBrowserName = QStringLiteral("/Applications/Browser.app");
        OpenInBrowser(QStringLiteral("mailto:support@example.com"));
        // The list holds this single call, so the first address added none.
        QCOMPARE(root.calls(), QStringList{QStringLiteral("open -a /Applications/Browser.app mailto:support@example.com")});
        QVERIFY(log.open(QIODevice::ReadOnly));
        // The log grows by one line per address, in order, and the address that went through the
        // tool is in it too.
        QCOMPARE(log.readAll(), url.toUtf8() + "\nmailto:support@example.com\n");
    }
};

// The class is defined in a .cpp file, so the moc output has to be included after it; without it
// the meta-object would be missing at link time.
QTEST_MAIN(TestHelpers)
#include "tst_helpers.moc"
