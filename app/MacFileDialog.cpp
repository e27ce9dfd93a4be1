#include "app/MacFileDialog.h"

#include "app/ConsoleUser.h"
#include "app/ShownName.h"
#include "platform/SystemRoot.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>

namespace {

// The host folder that holds the Mac's "/".
QString hostRoot()
{
    const QString root = platform::systemRoot();
    return root.isEmpty() ? QStringLiteral("/") : root;
}

// The folder that holds a Mac path ("/" for "/" and for an entry of "/").
QString parentFolder(const QString &macPath)
{
    const qsizetype slash = macPath.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : macPath.left(slash);
}

QString joined(const QString &folder, const QString &name)
{
    return (folder == QLatin1String("/") ? QString() : folder) + QLatin1Char('/') + name;
}

// Whether a Mac path leads to a folder of the Mac, links followed inside the Mac.
bool isMacFolder(const QString &macPath)
{
    const QString resolved = platform::resolvedMacPath(macPath);
    return !resolved.isEmpty() && QFileInfo(platform::hostPath(resolved)).isDir();
}

} // namespace

MacEntries::MacEntries(QObject *parent)
    : QSortFilterProxyModel(parent)
{
}

bool MacEntries::isSimulatorEntry(const QString &macPath)
{
    if (platform::systemRoot().isEmpty())
        return false;
    const QString top = macPath.section(QLatin1Char('/'), 1, 1);
    return top == QLatin1String("disks") || top == QLatin1String(".macsim");
}

bool MacEntries::isLink(const QModelIndex &sourceIndex) const
{
    // The Mac's "/" is the machine's folder, whatever the host reaches it through.
    const auto *files = static_cast<const QFileSystemModel *>(sourceModel());
    return sourceIndex.isValid() && files->fileInfo(sourceIndex).isSymLink() && files->filePath(sourceIndex) != hostRoot();
}

bool MacEntries::hasChildren(const QModelIndex &parent) const
{
    return !isLink(mapToSource(parent)) && QSortFilterProxyModel::hasChildren(parent);
}

bool MacEntries::canFetchMore(const QModelIndex &parent) const
{
    return !isLink(mapToSource(parent)) && QSortFilterProxyModel::canFetchMore(parent);
}

bool MacEntries::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const auto *files = static_cast<const QFileSystemModel *>(sourceModel());
    if (isLink(sourceParent))
        return false;
    const QModelIndex row = files->index(sourceRow, 0, sourceParent);
    const QFileInfo info = files->fileInfo(row);
    if (info.isSymLink()) {
        if (m_foldersOnly && !isMacFolder(platform::macPath(files->filePath(row))))
            return false;
    } else if (!info.isDir() && !info.isFile()) {
        return false;
    }
    if (files->filePath(sourceParent) != hostRoot())
        return true;
    return !isSimulatorEntry(QLatin1Char('/') + files->fileName(row));
}

MacFileDialog::MacFileDialog(Mode mode, const QString &title, QWidget *parent)
    : QDialog(parent)
    , m_mode(mode)
{
    setWindowTitle(title);

    m_files.setReadOnly(true);
    // Hidden entries stay hidden, as in the Finder; a folder chooser shows folders only.
    // (AllDirs: a kind of file chosen never hides a folder. System: a link that leads nowhere on
    // the host may lead somewhere in the Mac; the Mac entries keep links and drop the rest.)
    m_files.setFilter(mode == ChooseFolder ? QDir::AllDirs | QDir::System | QDir::NoDotAndDotDot
                                           : QDir::AllEntries | QDir::AllDirs | QDir::System | QDir::NoDotAndDotDot);
    m_entries.setFoldersOnly(mode == ChooseFolder);
    m_files.setRootPath(hostRoot());
    m_entries.setSourceModel(&m_files);

    m_lookIn = new QComboBox(this);
    m_lookIn->setObjectName(QStringLiteral("lookInCombo"));
    auto *lookInLabel = new QLabel(tr("Look in:"), this);
    lookInLabel->setBuddy(m_lookIn);

    m_sidebar = new QListWidget(this);
    m_sidebar->setObjectName(QStringLiteral("sidebar"));
    m_sidebar->setMaximumWidth(160);
    QStringList places{QStringLiteral("/"), QStringLiteral("/Applications")};
    const QString home = HomePrefix();
    if (!home.isEmpty())
        places << home << home + QStringLiteral("/Desktop") << home + QStringLiteral("/Documents");
    places << QStringLiteral("/Volumes");
    for (const QString &place : places) {
        if (!isMacFolder(place))
            continue;
        auto *item = new QListWidgetItem(place == QLatin1String("/") ? place : place.section(QLatin1Char('/'), -1), m_sidebar);
        item->setData(Qt::UserRole, place);
        item->setToolTip(place);
    }
    {
        // A current place from the start, so that tabbing into the list moves nowhere; the arrow
        // keys then go from place to place.
        const QSignalBlocker quiet(m_sidebar);
        m_sidebar->setCurrentRow(0, QItemSelectionModel::NoUpdate);
    }

    m_view = new QTreeView(this);
    m_view->setObjectName(QStringLiteral("view"));
    m_view->setModel(&m_entries);
    m_view->setRootIndex(m_entries.mapFromSource(m_files.index(hostRoot())));
    m_view->setSelectionMode(mode == ChooseItems ? QAbstractItemView::ExtendedSelection
                                                 : QAbstractItemView::SingleSelection);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->header()->setSectionResizeMode(0, QHeaderView::Stretch);

    auto *layout = new QGridLayout(this);
    layout->addWidget(lookInLabel, 0, 0);
    layout->addWidget(m_lookIn, 0, 1);
    layout->addWidget(m_sidebar, 1, 0);
    layout->addWidget(m_view, 1, 1);
    if (mode == SaveFile) {
        m_name = new QLineEdit(this);
        m_name->setObjectName(QStringLiteral("fileNameEdit"));
        auto *nameLabel = new QLabel(tr("Save As:"), this);
        nameLabel->setBuddy(m_name);
        layout->addWidget(nameLabel, 2, 0);
        layout->addWidget(m_name, 2, 1);
        connect(m_name, &QLineEdit::textChanged, this, &MacFileDialog::updateAccept);
    }
    if (mode == OpenFile) {
        m_kinds = new QComboBox(this);
        m_kinds->setObjectName(QStringLiteral("fileTypeCombo"));
        m_kindsLabel = new QLabel(tr("Files of type:"), this);
        m_kindsLabel->setBuddy(m_kinds);
        layout->addWidget(m_kindsLabel, 2, 0);
        layout->addWidget(m_kinds, 2, 1);
        m_kinds->hide();
        m_kindsLabel->hide();
        connect(m_kinds, &QComboBox::currentIndexChanged, this, &MacFileDialog::useFilter);
    }
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_accept = m_buttons->button(QDialogButtonBox::Ok);
    m_accept->setText(mode == SaveFile ? tr("Save") : mode == OpenFile ? tr("Open") : tr("Choose"));
    // Return chooses, from wherever the focus is; Escape cancels.
    m_accept->setDefault(true);
    layout->addWidget(m_buttons, 3, 0, 1, 2);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &MacFileDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    connect(m_lookIn, &QComboBox::activated, this, [this](int row) { setLookIn(m_lookIn->itemText(row)); });
    connect(m_sidebar, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *item) {
        if (item)
            setLookIn(item->data(Qt::UserRole).toString());
    });
    connect(m_sidebar, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { setLookIn(item->data(Qt::UserRole).toString()); });
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, &MacFileDialog::followSelection);
    // A link to a folder opens no entries of its own: a double click goes to its target.
    connect(m_view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        if (m_files.fileInfo(m_entries.mapToSource(index)).isSymLink() && isFolder(index))
            setLookIn(targetOf(index));
    });

    // Every part is reached with Tab, in reading order; a file name is typed first.
    if (m_name) {
        setTabOrder(m_name, m_lookIn);
        m_name->setFocus();
    } else {
        m_view->setFocus();
    }
    setTabOrder(m_lookIn, m_sidebar);
    setTabOrder(m_sidebar, m_view);
    setTabOrder(m_view, m_kinds ? static_cast<QWidget *>(m_kinds) : m_buttons);
    if (m_kinds)
        setTabOrder(m_kinds, m_buttons);

    showLookIn(QStringLiteral("/"));
    updateAccept();
    resize(720, 440);
}

QModelIndex MacFileDialog::indexOfMacPath(const QString &macPath) const
{
    if (!macPath.startsWith(QLatin1Char('/')))
        return {};
    // The tree is reached only through folders: a link on the way is followed inside the Mac.
    const QString resolved = platform::resolvedMacPath(macPath);
    if (resolved.isEmpty() || MacEntries::isSimulatorEntry(resolved))
        return {};
    const QString host = resolved == QLatin1String("/") ? hostRoot() : platform::hostPath(resolved);
    const QModelIndex source = m_files.index(host);
    return source.isValid() ? m_entries.mapFromSource(source) : QModelIndex();
}

QString MacFileDialog::macPathOf(const QModelIndex &index) const
{
    return platform::macPath(m_files.filePath(m_entries.mapToSource(index)));
}

QString MacFileDialog::targetOf(const QModelIndex &index) const
{
    return platform::resolvedMacPath(macPathOf(index));
}

bool MacFileDialog::isFolder(const QModelIndex &index) const
{
    const QModelIndex source = m_entries.mapToSource(index);
    if (m_files.fileInfo(source).isSymLink())
        return isMacFolder(macPathOf(index));
    return m_files.isDir(source);
}

QString MacFileDialog::lookIn() const
{
    return m_lookIn->itemText(0);
}

void MacFileDialog::setLookIn(const QString &macFolder)
{
    const QModelIndex index = indexOfMacPath(macFolder);
    if (!index.isValid() || index == m_view->rootIndex()) {
        m_view->selectionModel()->clear();
        m_view->scrollToTop();
        showLookIn(QStringLiteral("/"));
        return;
    }
    // The folder is opened, and every folder above it.
    const bool folder = isFolder(index);
    for (QModelIndex up = folder ? index : index.parent(); up.isValid() && up != m_view->rootIndex(); up = up.parent())
        m_view->expand(up);
    if (folder) {
        // Its entries are shown and nothing is chosen: the folder itself is not the user's
        // choice, so Return does not take it. The arrow keys go on from it.
        m_view->selectionModel()->clear();
        m_view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        m_view->scrollTo(index, QAbstractItemView::PositionAtTop);
        showLookIn(macPathOf(index));
        updateAccept();
        return;
    }
    m_view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_view->scrollTo(index);
    showLookIn(parentFolder(macPathOf(index)));
}

void MacFileDialog::followSelection()
{
    // "Look in:" follows what is chosen, not the cursor alone: a list that takes the focus
    // moves its cursor to its first row without choosing it.
    const QItemSelectionModel *chosen = m_view->selectionModel();
    QModelIndex shown = chosen->isSelected(chosen->currentIndex()) ? chosen->currentIndex() : QModelIndex();
    if (!shown.isValid() && chosen->hasSelection())
        shown = chosen->selectedRows(0).constLast();
    if (!shown.isValid()) {
        showLookIn(QStringLiteral("/"));
    } else {
        const QString path = macPathOf(shown);
        // A link to a folder: "Look in:" names where it leads in the Mac.
        showLookIn(isFolder(shown) ? targetOf(shown) : parentFolder(path));
        if (m_name && !isFolder(shown))
            m_name->setText(path.section(QLatin1Char('/'), -1));
    }
    updateAccept();
}

void MacFileDialog::showLookIn(const QString &macFolder)
{
    // The folder and every folder above it, as the Mac names them.
    QStringList chain{macFolder};
    while (chain.last() != QLatin1String("/"))
        chain << parentFolder(chain.last());
    const QSignalBlocker quiet(m_lookIn);
    m_lookIn->clear();
    m_lookIn->addItems(chain);
    m_lookIn->setCurrentIndex(0);
}

QStringList MacFileDialog::sidebarFolders() const
{
    QStringList folders;
    for (int row = 0; row < m_sidebar->count(); ++row)
        folders << m_sidebar->item(row)->data(Qt::UserRole).toString();
    return folders;
}

void MacFileDialog::setFileName(const QString &name)
{
    if (m_name) {
        m_name->setText(name);
        m_name->selectAll();
    }
}

void MacFileDialog::setAcceptText(const QString &text)
{
    m_accept->setText(text);
}

void MacFileDialog::setNameFilters(const QStringList &filters)
{
    if (!m_kinds)
        return;
    m_kinds->clear();
    m_kinds->addItems(filters);
    m_kinds->setVisible(!filters.isEmpty());
    m_kindsLabel->setVisible(!filters.isEmpty());
    useFilter(m_kinds->currentIndex());
}

void MacFileDialog::useFilter(int row)
{
    // "AIFF(*.aiff)": the patterns between the brackets.
    const QString filter = m_kinds->itemText(row);
    const qsizetype open = filter.indexOf(QLatin1Char('('));
    const qsizetype close = filter.lastIndexOf(QLatin1Char(')'));
    const QStringList patterns = open >= 0 && close > open
        ? filter.mid(open + 1, close - open - 1).split(QLatin1Char(' '), Qt::SkipEmptyParts)
        : QStringList();
    m_files.setNameFilterDisables(false);
    m_files.setNameFilters(patterns);
}

void MacFileDialog::updateAccept()
{
    if (m_mode == SaveFile) {
        m_accept->setEnabled(!m_name->text().isEmpty());
    } else if (m_mode == ChooseItems) {
        m_accept->setEnabled(m_view->selectionModel()->hasSelection());
    } else if (m_mode == OpenFile) {
        const QModelIndexList rows = m_view->selectionModel()->selectedRows(0);
        m_accept->setEnabled(rows.size() == 1 && !isFolder(rows.first()));
    }
}

QString MacFileDialog::nameRefusal(const QString &name) const
{
    if (name.contains(QLatin1Char('/')))
        return tr("A name cannot contain \"/\". Please type another name.");
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return tr("The names \".\" and \"..\" are reserved for folders. Please type another name.");
    return {};
}

void MacFileDialog::tell(const QString &text)
{
    QMessageBox box(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
    box.exec();
}

void MacFileDialog::accept()
{
    if (!m_accept->isEnabled())
        return;
    if (m_mode == SaveFile) {
        const QString name = m_name->text();
        // A name that is a link is saved where the link leads inside the Mac.
        QString refusal = nameRefusal(name);
        const QString path = refusal.isEmpty() ? platform::resolvedMacPath(joined(lookIn(), name)) : QString();
        if (refusal.isEmpty() && path.isEmpty())
            refusal = tr("This name is a link that leads nowhere. Please type another name.");
        if (!refusal.isEmpty()) {
            // The name stays as typed, to be changed.
            tell(refusal);
            m_name->setFocus();
            return;
        }
        const QFileInfo existing(platform::hostPath(path));
        if (existing.isDir()) {
            setLookIn(path);
            return;
        }
        if ((existing.exists() || existing.isSymLink())
            && QMessageBox::warning(this, windowTitle(), tr("%1 already exists.\nDo you want to replace it?").arg(ShownName(name)),
                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
            return;
        m_chosen = {path};
    } else if (m_mode == ChooseFolder) {
        m_chosen = {lookIn()};
    } else if (m_mode == OpenFile) {
        // A link is opened where it leads inside the Mac.
        const QString target = targetOf(m_view->selectionModel()->selectedRows(0).value(0));
        if (target.isEmpty()) {
            tell(tr("This item is a link that leads nowhere."));
            return;
        }
        m_chosen = {target};
    } else {
        m_chosen.clear();
        for (const QModelIndex &row : m_view->selectionModel()->selectedRows(0))
            m_chosen << macPathOf(row);
    }
    QDialog::accept();
}

QString MacFileDialog::getSaveFileName(QWidget *parent, const QString &title, const QString &name)
{
    MacFileDialog dialog(SaveFile, title, parent);
    const QString home = HomePrefix();
    if (!home.isEmpty() && isMacFolder(home))
        dialog.setLookIn(home);
    dialog.setFileName(name);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.chosenPaths().value(0);
}

QString MacFileDialog::getExistingDirectory(QWidget *parent, const QString &title)
{
    MacFileDialog dialog(ChooseFolder, title, parent);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.chosenPaths().value(0);
}

QString MacFileDialog::getOpenFileName(QWidget *parent, const QString &title, const QString &start,
                                       const QStringList &filters)
{
    MacFileDialog dialog(OpenFile, title, parent);
    dialog.setNameFilters(filters);
    if (!start.isEmpty())
        dialog.setLookIn(start);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.chosenPaths().value(0);
}
