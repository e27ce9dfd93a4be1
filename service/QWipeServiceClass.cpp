#include "service/QWipeServiceClass.h"

#include "agent/AgentGlobals.h"
#include "agent/QNorquilWipe.h"
#include "app/MacStyle.h"
#include "app/ProgressInterval.h"
#include "app/Resources.h"
#include "app/ShownName.h"
#include "app/SpaceTicksRow.h"
#include "engine/FolderWalk.h"
#include "engine/OverwriteMethods.h"
#include "platform/PlistSettings.h"
#include "platform/SystemRoot.h"
#include "service/ServiceShell.h"
#include "service/ServiceWiping.h"
#include "wiping/MyLabel.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QScrollBar>
#include <QTimer>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace service {
QStringList WipeableItems;
bool ServicesStarted = false;
bool ServiceDialogShown = false;
bool TreeDialogMode = false;
}

using namespace service;

namespace {

QFont rowFont()
{
    return QFont(QStringLiteral("Lucida Grande"), 10);
}

bool readShowServiceDialog()
{
    auto settings = platform::openPlistSettings(agent::PreferencesPath);
    return settings->status() == QSettings::NoError && settings->value(QStringLiteral("ShowServiceDialog"), false).toBool();
}

// Why an item reached for the service may not be wiped; empty when it may. Each item is judged
// by its own owner, as it stood when it was reached through the folder held open for it (a file,
// a folder or a link itself, never what a folder holds): never an item of root, and only the
// user's own unless the user is root. A folder that holds nothing a listing shows (hidden names
// left out) is refused too. The reasons name no item: they go to the agent's log as they are.
QString refusalOf(const FolderWalk::Target &target)
{
    if (!target.isOpen())
        return target.error;
    if (!target.exists())
        return QStringLiteral("No such file or directory");
    if (target.volumeRoot)
        return QStringLiteral("A volume or the root of the disk");
    const uid_t owner = target.status.st_uid;
    if (owner == 0)
        return QStringLiteral("Owned by root");
    const uid_t me = ::geteuid();
    if (me != 0 && owner != me)
        return QStringLiteral("Owned by another user");
    if (!S_ISDIR(target.status.st_mode))
        return QString();

    // The folder is opened where it was reached, and must still be the folder judged.
    const QString unreadable = QStringLiteral("A folder that could not be read");
    const int fd = ::openat(target.folder(), target.name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat opened;
    if (fd < 0 || ::fstat(fd, &opened) != 0 || opened.st_dev != target.status.st_dev || opened.st_ino != target.status.st_ino) {
        if (fd >= 0)
            ::close(fd);
        return unreadable;
    }
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return unreadable;
    }
    bool empty = true;
    while (const dirent *d = ::readdir(dir)) {
        if (d->d_name[0] != '.') {
            empty = false;
            break;
        }
    }
    ::closedir(dir);
    return empty ? QStringLiteral("An empty folder") : QString();
}

QPixmap iconOf(const QString &path)
{
    static QFileIconProvider provider;
    return provider.icon(QFileInfo(platform::hostPath(path))).pixmap(64, 64, QIcon::Normal, QIcon::Off);
}

} // namespace

QWipeServiceClass::QWipeServiceClass(QWidget *parent)
    : QDialog(parent)
{
    setupUi(this);
    // The form's logo label is smaller than the logo's picture, which the label would cut.
    ShowWholeLogo(IconLabel);

    connect(CancelButton, &QPushButton::clicked, this, &QWipeServiceClass::OnCancelButton);
    connect(WipeButton, &QPushButton::clicked, this, &QWipeServiceClass::OnWipeButton);
    connect(singleDialog.CancelButton, &QPushButton::clicked, this, &QWipeServiceClass::OnCancelButton);
    connect(singleDialog.WipeButton, &QPushButton::clicked, this, &QWipeServiceClass::OnWipeButton);
    connect(notValidDialog.OkButton, &QPushButton::clicked, this, &QWipeServiceClass::OnCancelButton);
    // A row's check box changes by a click, by Space on the focused list or by the dialog itself:
    // Wipe follows every change, so that it is enabled exactly while a row is checked.
    connect(treeWidget, &QTreeWidget::itemChanged, this, &QWipeServiceClass::OnItemSelected);
    // The arrow keys move within the name column; Space ticks the row's box in column 2 from there.
    SpaceTicksRow(treeWidget, 2);
    connect(this, &QWipeServiceClass::hideProgress, this, &QWipeServiceClass::HideProgress);
    checkBox->setStyle(newStyle());
    singleDialog.checkBox->setStyle(newStyle());

    const bool confirm = readShowServiceDialog();
    checkBox->setChecked(!confirm);
    singleDialog.checkBox->setChecked(!confirm);
}

void QWipeServiceClass::ShowServices(QStringList paths)
{
    QList<QByteArray> raw;
    raw.reserve(paths.size());
    for (const QString &path : std::as_const(paths))
        raw << path.toUtf8();
    ShowServices(raw);
}

void QWipeServiceClass::ShowServices(const QList<QByteArray> &paths)
{
    if (ServicesStarted)
        return;
    ServicesStarted = true;
    singleDialog.setWindowModality(Qt::WindowModal);

    {
        auto settings = platform::openPlistSettings(agent::PreferencesPath);
        // A code that names no method is read as Zeroes, and the dialog names the method used.
        const uint32_t code = settings->status() == QSettings::NoError
            ? WipeAlgorithmFromText(settings->value(QStringLiteral("AlgoSelected")).toString())
            : 0;
        agent::SelectedAlgorithm = int(code);
        methodName = FileReportName(code);
    }

    // Each path is made canonical and reached without following a link; the root of the
    // machine, "/Volumes" and volume roots are refused on what was reached, whatever the
    // spelling. One item at a time: a refused item holds nothing once it is judged.
    receivedPaths = paths;
    refused.clear();
    refusalReasons.clear();
    acceptedItems.clear();
    acceptedTargets.clear();
    for (qsizetype i = 0; i < paths.size(); ++i)
        KeepWipeable(FolderWalk::reach(paths.at(i)), i);
    WipeableItems = acceptedItems;
    ServiceDialogShown = readShowServiceDialog();
    agent::AgentLog(QStringLiteral("Finder service: %1 of %2 items may be wiped").arg(WipeableItems.size()).arg(paths.size()));
    if (!refused.isEmpty()) {
        // The log that launchd keeps gets the reasons and their counts, never a name.
        QList<int> counts(refusalReasons.size(), 0);
        for (const auto &item : std::as_const(refused))
            ++counts[item.second];
        QStringList parts;
        for (qsizetype i = 0; i < refusalReasons.size(); ++i)
            parts << QStringLiteral("%1 (%2)").arg(refusalReasons.at(i)).arg(counts.at(i));
        agent::AgentLog(QStringLiteral("Finder service: items refused: %1").arg(parts.join(QStringLiteral("; "))));
    }

    if (WipeableItems.isEmpty() && agent::NoDisplay) {
        // Nobody could see the notice, let alone answer it: logged, and over as after its OK.
        agent::AgentLog(QStringLiteral("Finder service: none of the items may be wiped"));
        OnCancelButton();
    } else if (WipeableItems.isEmpty()) {
        notValidDialog.ShowItems(RefusedItems());
        notValidDialog.show();
        notValidDialog.raise();
    } else if (!ServiceDialogShown) {
        OnWipeButton();
    } else if (WipeableItems.size() == 1) {
        FillSingleDialog(WipeableItems.first());
    } else {
        FillTreeDialog();
    }
}

QStringList QWipeServiceClass::KeepWipeableItems(const QList<FolderWalk::Target> &items)
{
    acceptedItems.clear();
    acceptedTargets.clear();
    receivedPaths.clear();
    refused.clear();
    refusalReasons.clear();
    for (const FolderWalk::Target &item : items) {
        receivedPaths << item.macPath;
        KeepWipeable(item, receivedPaths.size() - 1);
    }
    return acceptedItems;
}

// A refused item costs its place in the request and its reason, each reason kept once: a large
// request of refused names holds little more than the names themselves.
void QWipeServiceClass::KeepWipeable(const FolderWalk::Target &item, qsizetype index)
{
    const QString reason = refusalOf(item);
    if (reason.isEmpty()) {
        acceptedItems << item.shownPath;
        acceptedTargets << item;
        return;
    }
    qsizetype reasonIndex = refusalReasons.indexOf(reason);
    if (reasonIndex < 0) {
        refusalReasons << reason;
        reasonIndex = refusalReasons.size() - 1;
    }
    refused.append({index, reasonIndex});
}

QList<RefusedItem> QWipeServiceClass::RefusedItems() const
{
    QList<RefusedItem> items;
    items.reserve(refused.size());
    for (const auto &item : refused) {
        const QByteArray path = platform::macPathBytes(platform::canonicalPathBytes(receivedPaths.at(item.first)));
        items << RefusedItem{QString::fromUtf8(path), refusalReasons.at(item.second)};
    }
    return items;
}

void QWipeServiceClass::FillSingleDialog(const QString &item)
{
    TreeDialogMode = false;
    singleDialog.checkBox->setChecked(false);
    singleDialog.IconLabel->setPixmap(iconOf(item));
    singleDialog.AlgoLabel->setText(QStringLiteral("Algo Used: ") + methodName);
    const QFileInfo info(platform::hostPath(item));
    singleDialog.ItemNameLabel->setText(ShownName(QFileInfo(item).fileName()));
    if (info.isFile()) {
        singleDialog.TextLabel->setText(QStringLiteral("Are you sure you want to wipe the following file?"));
        singleDialog.InformationLabel->setText(QStringLiteral("The file cannot be recovered once wiped."));
    } else {
        singleDialog.TextLabel->setText(QStringLiteral("Are you sure you want to wipe the following folder?"));
        singleDialog.InformationLabel->setText(QStringLiteral(
            "All files, subfolders contained in any folder will also be wiped. Data cannot be recovered once wiped."));
    }
    singleDialog.show();
    singleDialog.raise();
}

void QWipeServiceClass::FillTreeDialog()
{
    TreeDialogMode = true;
    checkBox->setChecked(false);
    const QFont font = rowFont();
    setWindowModality(Qt::WindowModal);
    treeWidget->setColumnCount(4);
    treeWidget->hideColumn(1);
    AlgoLabel->setText(QStringLiteral("Algo Used: ") + methodName);
    QCoreApplication::processEvents();
    treeWidget->setStyle(newStyle());
    treeWidget->verticalScrollBar()->setStyle(newStyle());
    treeWidget->horizontalScrollBar()->setStyle(newStyle());
    treeWidget->header()->setStyle(newStyle());
    for (const QString &item : std::as_const(WipeableItems)) {
        currentRow = new MyTreeWidgetItem(treeWidget);
        auto *label = new MyLabel(QString(), treeWidget);
        const QString name = QFileInfo(item).fileName();
        label->setText(QStringLiteral(
            "<html><body style=\"font-family:'Lucida Grande'; font-size:11pt; font-weight:200; white-space:pre-wrap;\">"
            "<p style=\"margin:0px;\"><span style=\"font-weight:600;\">%1</span></p>"
            "<p style=\"margin:0px; font-size:10pt;\">%2</p></body></html>")
                           .arg(ShownName(name).toHtmlEscaped(), ShownName(item).toHtmlEscaped()));
        QCoreApplication::processEvents();
        const QFileInfo info(platform::hostPath(item));
        QString sizeText;
        size = 0;
        if (!info.isSymLink() && info.isFile()) {
            size = info.size();
            sizeText = ServiceWiping::SizeText(size);
        } else if ((!info.isSymLink() && info.isDir()) || info.suffix() == QLatin1String("app")) {
            size = ServiceWiping::FolderSize(item);
            sizeText = ServiceWiping::SizeText(size);
        }
        treeWidget->setItemWidget(currentRow, 0, label);
        currentRow->setText(1, item);
        currentRow->setData(1, Qt::UserRole, int(treeWidget->topLevelItemCount() - 1));
        currentRow->setSizeHint(0, QSize(30, 30));
        currentRow->setCheckState(2, Qt::Checked);
        for (int column = 0; column < 4; ++column)
            currentRow->setFont(column, font);
        currentRow->setIcon(0, QIcon(iconOf(item)));
        currentRow->setData(3, MyTreeWidgetItem::SizeRole, size);
        currentRow->setText(3, sizeText);
    }
    treeWidget->setHeaderLabels({QString(), QString(), QString(), QString()});
    // The check column is narrower than a header section is by default.
    treeWidget->header()->setMinimumSectionSize(0);
    treeWidget->header()->resizeSection(0, 280);
    treeWidget->header()->resizeSection(1, 0);
    treeWidget->header()->resizeSection(2, 20);
    treeWidget->header()->resizeSection(3, 50);
    show();
    raise();
}

// Each styled widget gets a style of its own (the style resizes the very widget it draws); this
// object keeps them, for as long as it lives.
MacStyle *QWipeServiceClass::newStyle()
{
    auto *style = new MacStyle;
    style->setParent(this);
    return style;
}

void QWipeServiceClass::OnItemSelected(QTreeWidgetItem *, int)
{
    bool any = false;
    for (int row = 0; row < treeWidget->topLevelItemCount(); ++row)
        any = any || treeWidget->topLevelItem(row)->checkState(2) == Qt::Checked;
    WipeButton->setEnabled(any);
}

void QWipeServiceClass::OnCheckBoxClick(int)
{
}

void QWipeServiceClass::OnCancelButton()
{
    QTimer::singleShot(500, this, &QWipeServiceClass::QuitApplication);
}

void QWipeServiceClass::QuitApplication()
{
    service::ReportOutcome(EverythingWiped());
    service::TerminateCocoaApplication(incomplete ? 1 : 0);
}

bool QWipeServiceClass::EverythingWiped() const
{
    return wipeDone && !incomplete && refused.isEmpty();
}

void QWipeServiceClass::OnWipeButton()
{
    if (singleDialog.isVisible())
        singleDialog.hide();
    else
        hide();
    progressDialog.show();
    auto settings = platform::openPlistSettings(agent::PreferencesPath);
    const bool quiet = checkBox->checkState() == Qt::Checked || singleDialog.checkBox->checkState() == Qt::Checked;
    settings->setValue(QStringLiteral("ShowServiceDialog"), !quiet);

    QList<FolderWalk::Target> work;
    if (TreeDialogMode && ServiceDialogShown) {
        for (int row = 0; row < treeWidget->topLevelItemCount(); ++row) {
            const QTreeWidgetItem *item = treeWidget->topLevelItem(row);
            const int index = item->data(1, Qt::UserRole).toInt();
            if (item->checkState(2) == Qt::Checked && index >= 0 && index < acceptedTargets.size())
                work << acceptedTargets.at(index);
        }
    } else {
        work = acceptedTargets;
    }
    for (const FolderWalk::Target &target : std::as_const(work))
        WipeItem(target);
    wipeDone = true;

    TreeDialogMode = false;
    QTimer::singleShot(100, this, &QWipeServiceClass::QuitApplication);
    emit hideProgress();
    settings->sync();
}

// Wipes one chosen item, as it was reached when the request came, with the shared walk: a file or
// link itself, a folder with everything below it, depth first, on its own device only; a folder
// is removed once it is empty. What could not be wiped is said in the agent's log, by count and
// reason (each saying what became of the entry), never by name, and the agent then ends with
// status 1.
void QWipeServiceClass::WipeItem(const FolderWalk::Target &target)
{
    const FolderWalk::Result result = FolderWalk::walk(target, true, [this](const FolderWalk::Entry &entry, QString *reason) {
        agent::QNorquilWipe engine;
        connect(&engine, &agent::QNorquilWipe::ProgressMaximumValue, this, &QWipeServiceClass::SetMaximumProgressValue);
        connect(&engine, &agent::QNorquilWipe::SetProgressValue, this, &QWipeServiceClass::SetProgressBarValue);
        progressDialog.IconLabel->setPixmap(iconOf(entry.path));
        const bool wiped = engine.WipeEntry(entry);
        if (!wiped)
            *reason = engine.errorString();
        return wiped;
    });
    if (!result.wiped) {
        incomplete = true;
        agent::AgentLog(QStringLiteral("Finder service: an item was not wiped; ")
                        + FolderWalk::summary(result, FolderWalk::Naming::CountsOnly));
    }
}

void QWipeServiceClass::SetMaximumProgressValue(long long maximum)
{
    const int top = int(qBound(0LL, maximum, (long long)INT_MAX));
    progressDialog.progressBar->setMaximum(top);
    progressDialog.progressBar->setRange(0, top);
    LetEventsThrough();
}

// The engine reports a small file a hundred times per pass: the window is kept current on every
// report, and pending events (a repaint among them) run at most every ProgressIntervalMs, which
// a person watching cannot tell apart, instead of at every report, which made most of the cost
// of each small file.
void QWipeServiceClass::LetEventsThrough()
{
    if (eventsClock.isValid() && eventsClock.elapsed() < ProgressIntervalMs)
        return;
    eventsClock.start();
    QCoreApplication::processEvents();
}

void QWipeServiceClass::HideProgress()
{
    progressDialog.hide();
    QTimer::singleShot(100, this, &QWipeServiceClass::QuitApplication);
}

void QWipeServiceClass::SetProgressBarValue(const QString &text, unsigned long amount)
{
    QLabel *label = progressDialog.label;
    label->setTextFormat(Qt::PlainText);
    if (!label->wordWrap())
        label->setWordWrap(true);
    label->setText(text);
    progressDialog.progressBar->setValue(progressDialog.progressBar->value() + int(amount));
    LetEventsThrough();
}
