// The file dialog of the simulated Mac: every path it shows or answers is a Mac path, it reaches
// nothing above the Mac's "/", the simulator's own folders are not offered, a file that is there
// is replaced only when the user says so, and it is used by keyboard.

#include "TestRoot.h"
#include "app/ConsoleUser.h"
#include "app/MacFileDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

namespace {

bool touch(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

QStringList lookInChoices(const MacFileDialog &dialog)
{
    auto *combo = dialog.findChild<QComboBox *>(QStringLiteral("lookInCombo"));
    QStringList items;
    for (int i = 0; combo && i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

QStringList topEntries(QTreeView *view)
{
    QStringList names;
    for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
        names << view->model()->index(row, 0, view->rootIndex()).data().toString();
    return names;
}

} // namespace

class TestMacFileDialog : public QObject
{
    Q_OBJECT

private:
    QString userBefore, baseBefore;

private slots:
    void init()
    {
        userBefore = ConsoleUserName;
        baseBefore = HomeBase;
    }

    void cleanup()
    {
        ConsoleUserName = userBefore;
        HomeBase = baseBefore;
    }

    // "Look in:" names the folder and every folder above it up to "/", by Mac paths; a path that
    // climbs above "/" stays at "/"; a folder the Mac does not have leaves the dialog at "/".
    void lookInIsMac_data()
    {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("a folder") << "/Users/alice/Documents"
                                  << QStringList{"/Users/alice/Documents", "/Users/alice", "/Users", "/"};
        QTest::newRow("the root") << "/" << QStringList{"/"};
        QTest::newRow("above the root") << "/Users/../../.." << QStringList{"/"};
        QTest::newRow("parent segments inside") << "/Users/alice/../alice/Documents"
                                                << QStringList{"/Users/alice/Documents", "/Users/alice", "/Users", "/"};
        QTest::newRow("a file: its folder") << "/Users/alice/notes.txt" << QStringList{"/Users/alice", "/Users", "/"};
        QTest::newRow("missing") << "/Users/nobody" << QStringList{"/"};
    }

    void lookInIsMac()
    {
        QFETCH(QString, asked);
        QFETCH(QStringList, shown);
        TestRoot root;
        QVERIFY(QDir().mkpath(root.host(QStringLiteral("/Users/alice/Documents"))));
        QVERIFY(touch(root.host(QStringLiteral("/Users/alice/notes.txt"))));
        MacFileDialog dialog(MacFileDialog::ChooseItems, QString());
        QCOMPARE(dialog.lookIn(), QStringLiteral("/"));
        dialog.setLookIn(asked);
        QCOMPARE(lookInChoices(dialog), shown);
        QCOMPARE(dialog.lookIn(), shown.first());
        // Choosing a folder above in "Look in:" goes there.
        auto *combo = dialog.findChild<QComboBox *>(QStringLiteral("lookInCombo"));
        combo->activated(combo->count() - 1);
        QCOMPARE(dialog.lookIn(), QStringLiteral("/"));
    }

    // The sidebar holds the Mac's places that the machine has, by their Mac paths; the tree
    // starts at the Mac's "/" and leaves out the simulator's disk images and state.
    void placesAndEntriesAreMac()
    {
        TestRoot root;
        QVERIFY(QDir().mkpath(root.host(QStringLiteral("/Users/alice/Desktop"))));
        QVERIFY(QDir().mkpath(root.host(QStringLiteral("/disks"))));
        QVERIFY(touch(root.host(QStringLiteral("/disks/disk0.img"))));
        QVERIFY(QDir().mkpath(root.host(QStringLiteral("/.macsim"))));
        QVERIFY(QDir().mkpath(root.host(QStringLiteral("/Users/alice/disks")))); // a user's own folder of that name
        ConsoleUserName = QStringLiteral("alice");
        HomeBase = QStringLiteral("/Users/");
        MacFileDialog dialog(MacFileDialog::ChooseItems, QString());
        QCOMPARE(dialog.sidebarFolders(), (QStringList{"/", "/Applications", "/Users/alice", "/Users/alice/Desktop", "/Volumes"}));
        QTreeView *view = dialog.view();
        QTRY_VERIFY_WITH_TIMEOUT(topEntries(view).contains(QLatin1String("Users")), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(topEntries(view).contains(QLatin1String("Applications")), 60000);
        QVERIFY2(!topEntries(view).contains(QLatin1String("disks")), qPrintable(topEntries(view).join(',')));
        QVERIFY(!topEntries(view).contains(QLatin1String(".macsim")));
        QVERIFY(!dialog.indexOfMacPath(QStringLiteral("/disks/disk0.img")).isValid());
        QVERIFY(dialog.indexOfMacPath(QStringLiteral("/Users/alice/disks")).isValid());
        // A sidebar place opens the tree there.
        auto *sidebar = dialog.findChild<QListWidget *>(QStringLiteral("sidebar"));
        sidebar->setCurrentRow(3);
        QCOMPARE(dialog.lookIn(), QStringLiteral("/Users/alice/Desktop"));
        // Nobody at the console: no home places.
        ConsoleUserName.clear();
        HomeBase.clear();
        MacFileDialog nobody(MacFileDialog::ChooseFolder, QString());
        QCOMPARE(nobody.sidebarFolders(), (QStringList{"/", "/Applications", "/Volumes"}));
    }

    // Saving: the chosen folder and name as a Mac path; a name that is not a file name is not
    // taken; a file that is there is replaced only after a Yes; a folder's name opens the folder.
    void saveAnswers_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("replace"); // the answer to the replace question; empty: none asked
        QTest::addColumn<QString>("answer");  // empty: the dialog stays open
        QTest::newRow("new file") << "/Users/alice" << "report" << "" << "/Users/alice/report";
        QTest::newRow("in the root") << "/" << "report" << "" << "/report";
        QTest::newRow("a name with a slash") << "/Users/alice" << "../../etc/x" << "" << "";
        QTest::newRow("dot dot") << "/Users/alice" << ".." << "" << "";
        QTest::newRow("there, replaced") << "/Users/alice" << "old.txt" << "yes" << "/Users/alice/old.txt";
        QTest::newRow("there, kept") << "/Users/alice" << "old.txt" << "no" << "";
        QTest::newRow("a folder's name") << "/Users" << "alice" << "" << "";
    }

    void saveAnswers()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QString, replace);
        QFETCH(QString, answer);
        TestRoot root;
        QVERIFY(QDir().mkpath(root.host(QStringLiteral("/Users/alice"))));
        QVERIFY(touch(root.host(QStringLiteral("/Users/alice/old.txt"))));
        MacFileDialog dialog(MacFileDialog::SaveFile, QStringLiteral("Save"));
        dialog.setLookIn(folder);
        dialog.setFileName(name);
        QString asked;
        QTimer answerer;
        QObject::connect(&answerer, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            asked = box->text();
            box->button(replace == QLatin1String("yes") ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        answerer.start(20);
        dialog.show();
        dialog.accept();
        answerer.stop();
        QCOMPARE(asked.isEmpty(), replace.isEmpty());
        if (!replace.isEmpty())
            QCOMPARE(asked, name + QStringLiteral(" already exists.\nDo you want to replace it?"));
        QCOMPARE(dialog.result() == QDialog::Accepted, !answer.isEmpty());
        QCOMPARE(dialog.chosenPaths(), answer.isEmpty() ? QStringList() : QStringList{answer});
        if (name == QLatin1String("alice"))
            QCOMPARE(dialog.lookIn(), QStringLiteral("/Users/alice"));
    }

    // Opening one file: the kinds offered one at a time, a folder is not an answer, the file's
    // Mac path is.
    void openOneFile()
    {
        TestRoot root;
        QVERIFY(QDir().mkpath(root.host(QStringLiteral("/Library/Sounds"))));
        for (const char *name : {"Glass.aiff", "Bell.wav", "notes.txt"})
            QVERIFY(touch(root.host(QStringLiteral("/Library/Sounds/") + QLatin1String(name))));
        MacFileDialog dialog(MacFileDialog::OpenFile, QStringLiteral("Select sound file"));
        dialog.setNameFilters({QStringLiteral("AIFF(*.aiff)"), QStringLiteral("WAV(*.wav)")});
        auto *kinds = dialog.findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
        QVERIFY(kinds);
        QCOMPARE(kinds->count(), 2);
        dialog.setLookIn(QStringLiteral("/Library/Sounds"));
        QTreeView *view = dialog.view();
        const auto names = [&] {
            // Looked up afresh: a change of kind sorts the entries anew.
            const QModelIndex sounds = dialog.indexOfMacPath(QStringLiteral("/Library/Sounds"));
            QStringList shown;
            for (int row = 0; row < view->model()->rowCount(sounds); ++row)
                shown << view->model()->index(row, 0, sounds).data().toString();
            return shown;
        };
        QTRY_COMPARE_WITH_TIMEOUT(names(), QStringList{QStringLiteral("Glass.aiff")}, 60000);
        kinds->setCurrentIndex(1);
        QTRY_COMPARE_WITH_TIMEOUT(names(), QStringList{QStringLiteral("Bell.wav")}, 60000);
        // The folder alone is no answer.
        QVERIFY(!dialog.acceptButton()->isEnabled());
        dialog.setLookIn(QStringLiteral("/Library/Sounds/Bell.wav"));
        QVERIFY(dialog.acceptButton()->isEnabled());
        QCOMPARE(dialog.acceptButton()->text(), QStringLiteral("Open"));
        dialog.accept();
        QCOMPARE(dialog.chosenPaths(), QStringList{QStringLiteral("/Library/Sounds/Bell.wav")});
    }

    // By keyboard: the name field has the focus when saving; Return saves, Escape cancels; Tab
    // reaches every part; a folder chooser answers the folder in "Look in:".
    void byKeyboard()
    {
        TestRoot root;
        QVERIFY(QDir().mkpath(root.host(QStringLiteral("/Users/alice"))));
        {
            MacFileDialog dialog(MacFileDialog::SaveFile, QStringLiteral("Save"));
            dialog.setLookIn(QStringLiteral("/Users/alice"));
            dialog.setFileName(QStringLiteral("log"));
            dialog.show();
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QTRY_VERIFY(name->hasFocus());
            QSet<QWidget *> visited;
            for (int i = 0; i < 8; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                visited.insert(QApplication::focusWidget());
            }
            QVERIFY(visited.contains(dialog.view()));
            QVERIFY(visited.contains(dialog.findChild<QListWidget *>(QStringLiteral("sidebar"))));
            QVERIFY(visited.contains(dialog.acceptButton()));
            name->setFocus();
            QTest::keyClick(name, Qt::Key_Return);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(dialog.chosenPaths(), QStringList{QStringLiteral("/Users/alice/log")});
        }
        {
            MacFileDialog dialog(MacFileDialog::SaveFile, QStringLiteral("Save"));
            dialog.setFileName(QStringLiteral("log"));
            dialog.show();
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            QVERIFY(dialog.chosenPaths().isEmpty());
        }
        {
            MacFileDialog dialog(MacFileDialog::ChooseFolder, QStringLiteral("Open Directory"));
            dialog.setLookIn(QStringLiteral("/Users/alice"));
            dialog.show();
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(dialog.chosenPaths(), QStringList{QStringLiteral("/Users/alice")});
        }
    }
};

QTEST_MAIN(TestMacFileDialog)
#include "tst_macfiledialog.moc"
