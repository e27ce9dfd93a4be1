// The open panel: a scripted answer, what reaches the page after OK and after a cancel, and the
// panel itself (files and folders together, several at once, no new folders, "Choose").

#include "TestRoot.h"
#include "app/MacFileDialog.h"
#include "app/OpenPanel.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

// Drives ShowOpenPanel with scripted answers, read from a temporary file named in an environment
// variable, and once with the real modal dialog. Results are read from two globals: OpenPanelPaths
// holds the current choice, and OpenPanelReceiver is the callback that gets it, which init points
// at the received list. init and cleanup run around every test, so a scripted answer or a replaced
// callback does not reach the next one, and the test of the real panel starts without a script.
class TestOpenPanel : public QObject
{
    Q_OBJECT

private:
    // One entry per hand-over, so tests can check how often the callback ran as well as what it
    // was given.
    QList<QStringList> received;
    QTemporaryFile answer;

    // Sets the panel's next answer: Mac paths in UTF-8, one per line, or empty text for a cancel.
    void script(const QByteArray &paths)
    {
        QVERIFY(answer.open());
        // Drops the previous answer, so a second call within one test leaves only the new paths.
        answer.resize(0);
        answer.write(paths);
        // The file stays open here while the panel reads it by name, so buffered text has to be
        // written out first.
        answer.flush();
        qputenv(OpenFileDialog::ScriptedAnswerVariable, answer.fileName().toLocal8Bit());
    }

    static QStringList topEntries(QTreeView *view)
    {
        QStringList names;
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
            names << view->model()->index(row, 0, view->rootIndex()).data().toString();
        return names;
    }

    // Checks the panel, selects a folder and a file and presses Choose; the failure, if any.
    static QString checkAndChoose(QDialog *panel, const TestRoot &root)
    {
        // Failures are returned as text because this runs inside the modal loop: the caller must
        // still be able to close the panel, or ShowOpenPanel would not return.
        QPushButton *choose = nullptr;
        for (QPushButton *button : panel->findChildren<QPushButton *>()) {
            if (button->text().contains(QLatin1String("Folder"), Qt::CaseInsensitive))
                return QStringLiteral("the panel offers to make a folder");
            if (button->text() == QLatin1String("Choose"))
                choose = button;
        }
        // Nothing is selected yet, so an enabled button is a failure here; the same button must be
        // enabled after the selection below.
        if (!choose || choose->isEnabled())
            return QStringLiteral("no Choose button, or one enabled without a choice");
        auto *dialog = qobject_cast<MacFileDialog *>(panel);
        if (!dialog)
            return QStringLiteral("not a dialog of the Mac: ") + QLatin1String(panel->metaObject()->className());
        QTreeView *view = dialog->view();
        if (view->selectionMode() != QAbstractItemView::ExtendedSelection)
            return QStringLiteral("no file view that takes several items");
        // The Mac's "/" and what lies in it; the simulator's disk images and state are no Mac folders.
        if (dialog->lookIn() != QLatin1String("/"))
            return QStringLiteral("opens at ") + dialog->lookIn();
        // The folder listing may not be filled in yet, so it is polled while events are processed,
        // for up to 60000 ms.
        if (!QTest::qWaitFor([&] { return topEntries(view).contains(QLatin1String("Users")); }, 60000))
            return QStringLiteral("the machine's folders are not offered");
        const QStringList top = topEntries(view);
        if (top.contains(QLatin1String("disks")) || top.contains(QLatin1String(".macsim")))
            return QStringLiteral("the simulator's own folders are offered: ") + top.join(QLatin1Char(','));
        for (const QString &place : dialog->sidebarFolders()) {
            // root.path() is where the machine lies on the host; a sidebar entry starting with it
            // would be a host path instead of a Mac one.
            if (place.startsWith(root.path()))
                return QStringLiteral("a host folder in the sidebar: ") + place;
        }
        const QModelIndex folder = dialog->indexOfMacPath(QStringLiteral("/Users/alice/Folder"));
        const QModelIndex plain = dialog->indexOfMacPath(QStringLiteral("/Users/alice/file.txt"));
        if (!folder.isValid() || !plain.isValid())
            return QStringLiteral("the machine's files are not offered");
        // Select without a clearing flag adds to the selection, so the file chosen next joins the
        // folder instead of replacing it.
        view->selectionModel()->select(folder, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        view->selectionModel()->select(plain, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        if (!choose->isEnabled())
            return QStringLiteral("Choose stays disabled with a choice");
        choose->click();
        return QString();
    }

private slots:
    void init()
    {
        received.clear();
        OpenPanelPaths.clear();
        OpenPanelReceiver = [this](const QStringList &paths) { received << paths; };
    }

    void cleanup()
    {
        // Runs after a failed test too, so the variable is cleared even when a check returned
        // early.
        qunsetenv(OpenFileDialog::ScriptedAnswerVariable);
        OpenPanelReceiver = nullptr;
    }

    void cancelFirstHandsNothing()
    {
        script("");
        ShowOpenPanel();
        QVERIFY(OpenPanelPaths.isEmpty());
        QVERIFY(received.isEmpty());
    }

    void okReplacesTheListAndCancelHandsItOverAgain()
    {
        // Starts from an older entry, so the comparison below tells replacing the list from
        // appending to it.
        OpenPanelPaths = QStringList{QStringLiteral("/old/one")};
        // The two accented letters are two bytes each in UTF-8 and must come back unchanged.
        const QString unicode = QString::fromUtf8("/Users/alice/R\xc3\xa9sum\xc3\xa9 folder");
        script("/Users/alice/a.txt\n" + unicode.toUtf8() + "\n/Users/alice/Tools.app\n");
        ShowOpenPanel();
        const QStringList chosen{QStringLiteral("/Users/alice/a.txt"), unicode, QStringLiteral("/Users/alice/Tools.app")};
        QCOMPARE(OpenPanelPaths, chosen);
        QCOMPARE(received, QList<QStringList>{chosen});

        // A cancel keeps the earlier choice and hands it over once more.
        script("");
        ShowOpenPanel();
        QCOMPARE(OpenPanelPaths, chosen);
        QCOMPARE(received, (QList<QStringList>{chosen, chosen}));
    }

    void pageGetsACopy()
    {
        // The callback takes a reference and empties the global during the call. Were the
        // reference to the global itself, the page's list would vanish under it.
        OpenPanelReceiver = [](const QStringList &) { OpenPanelPaths.clear(); };
        script("/a\n/b\n");
        ShowOpenPanel(); // the page emptying the list while it works must not disturb the hand-over
        QVERIFY(OpenPanelPaths.isEmpty());
    }

    void noPageYet()
    {
        // With no callback set, the choice must still be stored.
        OpenPanelReceiver = nullptr;
        script("/a\n");
        ShowOpenPanel();
        QCOMPARE(OpenPanelPaths, QStringList{QStringLiteral("/a")});
    }

    void thePanelChoosesFilesAndFoldersTogether()
    {
        TestRoot root;
        QVERIFY(QDir().mkpath(root.host(QStringLiteral("/Users/alice/Folder"))));
        // These two folders are created so that their absence from the panel's list proves they
        // are hidden.
        QVERIFY(QDir().mkpath(root.host(QStringLiteral("/disks"))));
        QVERIFY(QDir().mkpath(root.host(QStringLiteral("/.macsim"))));
        QFile file(root.host(QStringLiteral("/Users/alice/file.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        // Starts as a failure, so the test does not pass if the timer finds no dialog.
        QString failure = QStringLiteral("the panel was not shown");
        // Queued beforehand because ShowOpenPanel blocks until the panel closes; the timer fires
        // inside its event loop.
        QTimer::singleShot(0, this, [&] {
            auto *panel = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!panel)
                return;
            failure = checkAndChoose(panel, root);
            if (!failure.isEmpty())
                panel->reject();
        });
        ShowOpenPanel();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // The chosen items as the Mac names them, not where the machine's folder lies.
        QCOMPARE(OpenPanelPaths, (QStringList{QStringLiteral("/Users/alice/Folder"), QStringLiteral("/Users/alice/file.txt")}));
        QCOMPARE(received.size(), 1);
    }
};

QTEST_MAIN(TestOpenPanel)
#include "tst_openpanel.moc"
