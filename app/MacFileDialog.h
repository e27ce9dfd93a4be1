#pragma once

#include <QDialog>
#include <QFileSystemModel>
#include <QSortFilterProxyModel>
#include <QStringList>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeView;

// The entries of the Mac's folders as the dialog shows them: the simulator's own entries at the
// top of the machine's folder (its disk images in disks/, its state in .macsim) are no Mac files.
// A symbolic link is shown by where it leads inside the Mac (even when the host has nothing there)
// and shows no entries of its own: the host would list what its target names on the host; the
// dialog goes to the target inside the Mac instead. Sockets, FIFOs and devices are not shown.
class MacEntries : public QSortFilterProxyModel
{
public:
    explicit MacEntries(QObject *parent = nullptr);

    // Whether a Mac path lies in one of the simulator's own entries.
    static bool isSimulatorEntry(const QString &macPath);

    // Only folders, and links that lead to one.
    void setFoldersOnly(bool foldersOnly) { m_foldersOnly = foldersOnly; }

    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex &parent) const override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    bool isLink(const QModelIndex &sourceIndex) const;

    bool m_foldersOnly = false;
};

// A file dialog of the simulated Mac: its files and folders from its "/" down, in a tree that
// reaches nothing of the host, with the Mac's folders in the sidebar and every path, in "Look in:"
// and in the answer, a Mac path. A symbolic link leads where the Mac would follow it, inside the
// Mac (a double click goes there). Its uses: saving a file (a folder and a name), opening one
// file, choosing a folder, and choosing files and folders together (several at once).
class MacFileDialog : public QDialog
{
    Q_OBJECT

public:
    enum Mode { SaveFile, OpenFile, ChooseFolder, ChooseItems };

    MacFileDialog(Mode mode, const QString &title, QWidget *parent = nullptr);

    // The folder "Look in:" shows (a Mac path): the current folder, or the current file's folder.
    QString lookIn() const;
    // Opens the tree down to a Mac folder, links on the way followed inside the Mac, and shows
    // its entries with none of them chosen; a file is shown chosen, in its folder.
    void setLookIn(const QString &macFolder);
    // The Mac folders the sidebar offers, in its order.
    QStringList sidebarFolders() const;
    // The name a saved file gets (SaveFile).
    void setFileName(const QString &name);
    void setAcceptText(const QString &text);
    // The kinds of file offered, one at a time, each as "Name(*.ext ...)"; the first is shown.
    void setNameFilters(const QStringList &filters);
    QPushButton *acceptButton() const { return m_accept; }

    // The tree's index of a Mac path; invalid for a path the dialog does not show.
    QModelIndex indexOfMacPath(const QString &macPath) const;
    QTreeView *view() const { return m_view; }

    // The answer after OK, as Mac paths: the saved file, the chosen folder, or the chosen items.
    QStringList chosenPaths() const { return m_chosen; }

    // Shown modally; the Mac path, or an empty string for a cancel.
    static QString getSaveFileName(QWidget *parent, const QString &title, const QString &name);
    static QString getExistingDirectory(QWidget *parent, const QString &title);
    // Opens at the file or folder `start` (a Mac path) when the Mac has it.
    static QString getOpenFileName(QWidget *parent, const QString &title, const QString &start,
                                   const QStringList &filters);

    void accept() override;

private:
    QString macPathOf(const QModelIndex &index) const;
    // The Mac path a row leads to: its own, or a link's target inside the Mac ("" for none).
    QString targetOf(const QModelIndex &index) const;
    bool isFolder(const QModelIndex &index) const;
    // Why a typed name cannot be saved under; empty when it can.
    QString nameRefusal(const QString &name) const;
    // Says why the answer is not taken; the dialog stays as it is.
    void tell(const QString &text);
    void showLookIn(const QString &macFolder);
    void followSelection();
    void useFilter(int row);
    void updateAccept();

    Mode m_mode;
    QFileSystemModel m_files;
    MacEntries m_entries;
    QComboBox *m_lookIn = nullptr;
    QListWidget *m_sidebar = nullptr;
    QTreeView *m_view = nullptr;
    QLineEdit *m_name = nullptr;
    QComboBox *m_kinds = nullptr;
    QLabel *m_kindsLabel = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    QPushButton *m_accept = nullptr;
    QStringList m_chosen;
};
