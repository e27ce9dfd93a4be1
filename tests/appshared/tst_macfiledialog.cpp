// The file dialog of the simulated Mac: every path it shows or answers is a Mac path, it reaches
// nothing above the Mac's "/" (through links neither), the simulator's own folders are not
// offered, a sidebar place is entered without being chosen, a file that is there is replaced only
// when the user says so, a name it cannot take is refused with a word, and it is used by keyboard.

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

#include <unistd.h>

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

QStringList entriesOf(QTreeView *view, const QModelIndex &folder)
{
    QStringList names;
    for (int row = 0; row < view->model()->rowCount(folder); ++row)
        names << view->model()->index(row, 0, folder).data().toString();
    return names;
}

QStringList topEntries(QTreeView *view)
{
    return entriesOf(view, view->rootIndex());
}

QModelIndex childNamed(QTreeView *view, const QModelIndex &folder, const QString &name)
{
    for (int row = 0; row < view->model()->rowCount(folder); ++row) {
        const QModelIndex child = view->model()->index(row, 0, folder);
        if (child.data().toString() == name)
            return child;
    }
    return {};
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
    // taken, and the dialog says why and keeps it as typed; a file that is there is replaced only
    // after a Yes; a folder's name opens the folder; a name that is a link is saved where the
    // link leads inside the Mac, never on the host.
    void saveAnswers_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("replace"); // the answer to the replace question; empty: none asked
        QTest::addColumn<QString>("told");    // the message about the name; empty: none
        QTest::addColumn<QString>("answer");  // empty: the dialog stays open
        const QString slash = QStringLiteral("A name cannot contain \"/\". Please type another name.");
        const QString dots = QStringLiteral("The names \".\" and \"..\" are reserved for folders. Please type another name.");
        QTest::newRow("new file") << "/Users/alice" << "report" << "" << "" << "/Users/alice/report";
        QTest::newRow("in the root") << "/" << "report" << "" << "" << "/report";
        QTest::newRow("a name with a slash") << "/Users/alice" << "../../etc/x" << "" << slash << "";
        QTest::newRow("a date with slashes") << "/Users/alice" << "Log 12/18" << "" << slash << "";
        QTest::newRow("dot dot") << "/Users/alice" << ".." << "" << dots << "";
        QTest::newRow("dot") << "/Users/alice" << "." << "" << dots << "";
        QTest::newRow("there, replaced") << "/Users/alice" << "old.txt" << "yes" << "" << "/Users/alice/old.txt";
        QTest::newRow("there, kept") << "/Users/alice" << "old.txt" << "no" << "" << "";
        QTest::newRow("a folder's name") << "/Users" << "alice" << "" << "" << "";
        QTest::newRow("a link out of the Mac") << "/Users/alice" << "outlink" << "" << "" << "/etc/motd";
        QTest::newRow("a link to a file there") << "/Users/alice" << "oldlink" << "yes" << "" << "/Users/alice/old.txt";
        QTest::newRow("a link to itself") << "/Users/alice" << "looplink" << "" << "This name is a link that leads nowhere. Please type another name." << "";
    }

    void saveAnswers()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QString, replace);
        QFETCH(QString, told);
        QFETCH(QString, answer);
        TestRoot root;
        QVERIFY(QDir().mkpath(root.host(QStringLiteral("/Users/alice"))));
        QVERIFY(touch(root.host(QStringLiteral("/Users/alice/old.txt"))));
        QVERIFY(::symlink("/etc/motd", root.host(QStringLiteral("/Users/alice/outlink")).toUtf8().constData()) == 0);
        QVERIFY(::symlink("old.txt", root.host(QStringLiteral("/Users/alice/oldlink")).toUtf8().constData()) == 0);
        QVERIFY(::symlink("looplink", root.host(QStringLiteral("/Users/alice/looplink")).toUtf8().constData()) == 0);
        const QStringList entriesBefore = QDir(root.host(QStringLiteral("/Users/alice"))).entryList(QDir::AllEntries | QDir::System);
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
            if (box->button(QMessageBox::Yes))
                box->button(replace == QLatin1String("yes") ? QMessageBox::Yes : QMessageBox::No)->click();
            else
                box->button(QMessageBox::Ok)->click();
        });
        answerer.start(20);
        dialog.show();
        dialog.accept();
        answerer.stop();
        if (!told.isEmpty())
            QCOMPARE(asked, told);
        else if (!replace.isEmpty())
            QCOMPARE(asked, name + QStringLiteral(" already exists.\nDo you want to replace it?"));
        else
            QCOMPARE(asked, QString());
        QCOMPARE(dialog.result() == QDialog::Accepted, !answer.isEmpty());
        QCOMPARE(dialog.chosenPaths(), answer.isEmpty() ? QStringList() : QStringList{answer});
        if (name == QLatin1String("alice"))
            QCOMPARE(dialog.lookIn(), QStringLiteral("/Users/alice"));
        if (answer.isEmpty()) {
            // Nothing is lost: the name stays as typed, the folder as it was.
            QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text(), name);
            QCOMPARE(QDir(root.host(QStringLiteral("/Users/alice"))).entryList(QDir::AllEntries | QDir::System), entriesBefore);
        }
    }

    // A place of the sidebar, clicked or reached with the arrow keys, is entered: its entries are
    // shown and nothing is chosen, so Return does not put the whole folder on the list. What is
    // then chosen in it, by the same means, is the answer.
    void sidebarEntersPlace_data()
    {
        QTest::addColumn<bool>("byKeyboard");
        QTest::newRow("by mouse") << false;
        QTest::newRow("by keyboard") << true;
    }

    void sidebarEntersPlace()
    {
        QFETCH(bool, byKeyboard);
        TestRoot root;
        QVERIFY(QDir().mkpath(root.host(QStringLiteral("/Users/alice/Desktop"))));
        QVERIFY(QDir().mkpath(root.host(QStringLiteral("/Users/alice/Documents"))));
        QVERIFY(touch(root.host(QStringLiteral("/Users/alice/Documents/Letter.txt"))));
        ConsoleUserName = QStringLiteral("alice");
        HomeBase = QStringLiteral("/Users/");
        MacFileDialog dialog(MacFileDialog::ChooseItems, QString());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        auto *sidebar = dialog.findChild<QListWidget *>(QStringLiteral("sidebar"));
        const int place = int(dialog.sidebarFolders().indexOf(QStringLiteral("/Users/alice/Documents")));
        QVERIFY(place > 0);
        if (byKeyboard) {
            sidebar->setFocus();
            for (int i = 0; i < place; ++i)
                QTest::keyClick(sidebar, Qt::Key_Down);
        } else {
            QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, sidebar->visualItemRect(sidebar->item(place)).center());
        }
        QTreeView *view = dialog.view();
        // Looked up afresh each time: the entries are read and sorted while the dialog runs.
        const auto documents = [&] { return dialog.indexOfMacPath(QStringLiteral("/Users/alice/Documents")); };
        QCOMPARE(dialog.lookIn(), QStringLiteral("/Users/alice/Documents"));
        QVERIFY(view->isExpanded(documents()));
        QVERIFY(!view->selectionModel()->hasSelection());
        QVERIFY(!dialog.acceptButton()->isEnabled());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.chosenPaths().isEmpty());

        // The control: the letter in it, chosen, is the answer.
        QTRY_VERIFY_WITH_TIMEOUT(entriesOf(view, documents()).contains(QLatin1String("Letter.txt")), 60000);
        if (byKeyboard) {
            view->setFocus();
            QTest::keyClick(view, Qt::Key_Down);
        } else {
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(childNamed(view, documents(), QStringLiteral("Letter.txt"))).center());
        }
        QVERIFY(dialog.acceptButton()->isEnabled());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.chosenPaths(), QStringList{QStringLiteral("/Users/alice/Documents/Letter.txt")});
    }

    // A link leads where the Mac would follow it, inside the machine: it shows no entries of its
    // own (the host's would be those of the host's folder), and going to it, by path or by a
    // double click, shows the Mac's folder. A link inside the Mac is the control.
    void linksLeadInsideTheMac_data()
    {
        QTest::addColumn<QString>("target");  // the link's text
        QTest::addColumn<QString>("leadsTo"); // the Mac folder shown
        QTest::addColumn<QString>("macEntry");  // shown there
        QTest::addColumn<QString>("hostEntry"); // the host's entry of that name, never shown
        QTest::newRow("absolute") << "/etc" << "/etc" << "mac-hosts" << "passwd";
        QTest::newRow("absolute, below") << "/etc/../Users/alice/Documents" << "/Users/alice/Documents" << "Letter.txt" << "";
        QTest::newRow("relative, above the root") << "../../../../../../../../../.." << "/" << "Users" << "proc";
        QTest::newRow("relative, above the root, then down") << "../../../../../../../../../../etc" << "/etc" << "mac-hosts" << "passwd";
        QTest::newRow("relative inside") << "../Documents" << "/Users/alice/Documents" << "Letter.txt" << "";
    }

    void linksLeadInsideTheMac()
    {
        QFETCH(QString, target);
        QFETCH(QString, leadsTo);
        QFETCH(QString, macEntry);
        QFETCH(QString, hostEntry);
        TestRoot root;
        QVERIFY(QDir().mkpath(root.host(QStringLiteral("/Users/alice/Desktop"))));
        QVERIFY(QDir().mkpath(root.host(QStringLiteral("/Users/alice/Documents"))));
        QVERIFY(QDir().mkpath(root.host(QStringLiteral("/etc"))));
        QVERIFY(touch(root.host(QStringLiteral("/Users/alice/Documents/Letter.txt"))));
        QVERIFY(touch(root.host(QStringLiteral("/etc/mac-hosts"))));
        const QString link = QStringLiteral("/Users/alice/Desktop/link");
        QVERIFY(::symlink(target.toUtf8().constData(), root.host(link).toUtf8().constData()) == 0);
        MacFileDialog dialog(MacFileDialog::ChooseItems, QString());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTreeView *view = dialog.view();

        // The link in its folder: it opens onto nothing.
        dialog.setLookIn(QStringLiteral("/Users/alice/Desktop"));
        // Looked up afresh each time: the entries are read and sorted while the dialog runs.
        const auto row = [&] {
            return childNamed(view, dialog.indexOfMacPath(QStringLiteral("/Users/alice/Desktop")), QStringLiteral("link"));
        };
        QTRY_VERIFY_WITH_TIMEOUT(row().isValid(), 60000);
        QVERIFY(!view->model()->hasChildren(row()));
        view->expand(row());
        QTest::qWait(300);
        QCOMPARE(view->model()->rowCount(row()), 0);

        // Gone to by its path, and by a double click: the Mac's folder.
        for (const bool byMouse : {false, true}) {
            if (byMouse) {
                dialog.setLookIn(QStringLiteral("/Users/alice/Desktop"));
                view->scrollTo(row());
                const QPoint at = view->visualRect(row()).center();
                QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
            } else {
                dialog.setLookIn(link);
            }
            QCOMPARE(dialog.lookIn(), leadsTo);
            const auto shown = [&] { return dialog.indexOfMacPath(leadsTo); };
            QVERIFY(shown().isValid());
            QTRY_VERIFY_WITH_TIMEOUT(entriesOf(view, shown()).contains(macEntry), 60000);
            if (!hostEntry.isEmpty())
                QVERIFY2(!entriesOf(view, shown()).contains(hostEntry), qPrintable(entriesOf(view, shown()).join(',')));
        }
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

    // Opening a file through a link: the file the link leads to inside the Mac; a link that
    // leads nowhere is refused with a word. A plain file is the control.
    void openThroughLink_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("answer"); // empty: refused, with a message
        QTest::newRow("a plain file") << "Bell.wav" << "/Library/Sounds/Bell.wav";
        QTest::newRow("a link out of the Mac") << "Host.wav" << "/etc/host.wav";
        QTest::newRow("a relative link") << "Other.wav" << "/Library/Sounds/Bell.wav";
        QTest::newRow("a link to itself") << "Loop.wav" << "";
    }

    void openThroughLink()
    {
        QFETCH(QString, name);
        QFETCH(QString, answer);
        TestRoot root;
        QVERIFY(QDir().mkpath(root.host(QStringLiteral("/Library/Sounds"))));
        QVERIFY(QDir().mkpath(root.host(QStringLiteral("/etc"))));
        QVERIFY(touch(root.host(QStringLiteral("/Library/Sounds/Bell.wav"))));
        QVERIFY(touch(root.host(QStringLiteral("/etc/host.wav"))));
        const QByteArray sounds = root.host(QStringLiteral("/Library/Sounds/")).toUtf8();
        QVERIFY(::symlink("/etc/host.wav", sounds + "Host.wav") == 0);
        QVERIFY(::symlink("Bell.wav", sounds + "Other.wav") == 0);
        QVERIFY(::symlink("Loop.wav", sounds + "Loop.wav") == 0);
        MacFileDialog dialog(MacFileDialog::OpenFile, QStringLiteral("Select sound file"));
        dialog.show();
        QTreeView *view = dialog.view();
        dialog.setLookIn(QStringLiteral("/Library/Sounds"));
        const auto row = [&] { return childNamed(view, dialog.indexOfMacPath(QStringLiteral("/Library/Sounds")), name); };
        QTRY_VERIFY_WITH_TIMEOUT(row().isValid(), 60000);
        view->selectionModel()->select(row(), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QVERIFY(dialog.acceptButton()->isEnabled());
        QString told;
        QTimer answerer;
        QObject::connect(&answerer, &QTimer::timeout, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                told = box->text();
                box->button(QMessageBox::Ok)->click();
            }
        });
        answerer.start(20);
        dialog.accept();
        answerer.stop();
        QCOMPARE(dialog.chosenPaths(), answer.isEmpty() ? QStringList() : QStringList{answer});
        QCOMPARE(told, answer.isEmpty() ? QStringLiteral("This item is a link that leads nowhere.") : QString());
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
