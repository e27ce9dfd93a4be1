#include "service/QWipeServiceClass.h"

#include "agent/AgentGlobals.h"
#include "agent/QNorquilWipe.h"
#include "app/MacStyle.h"
#include "engine/FolderWalk.h"
#include "engine/OverwriteMethods.h"
#include "platform/PlistSettings.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"
#include "service/ServiceShell.h"
#include "service/ServiceWiping.h"
#include "wiping/MyLabel.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTimer>

#include <pwd.h>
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

const QString CheckList = QStringLiteral("/var/tmp/.tempCheckList");

QFont rowFont()
{
    return QFont(QStringLiteral("Lucida Grande"), 10);
}

// A folder, links not followed: a link to a folder is handled as the link it is.
bool isFolder(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(platform::hostPath(path)).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool readShowServiceDialog()
{
    auto settings = platform::openPlistSettings(agent::PreferencesPath);
    return settings->status() == QSettings::NoError && settings->value(QStringLiteral("ShowServiceDialog"), false).toBool();
}

// The login name of the user this agent works for (the one whose request it took).
QString ownLoginName()
{
    const passwd *pw = ::getpwuid(::geteuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(::geteuid());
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

    connect(CancelButton, &QPushButton::clicked, this, &QWipeServiceClass::OnCancelButton);
    connect(WipeButton, &QPushButton::clicked, this, &QWipeServiceClass::OnWipeButton);
    connect(singleDialog.CancelButton, &QPushButton::clicked, this, &QWipeServiceClass::OnCancelButton);
    connect(singleDialog.WipeButton, &QPushButton::clicked, this, &QWipeServiceClass::OnWipeButton);
    connect(notValidDialog.OkButton, &QPushButton::clicked, this, &QWipeServiceClass::OnCancelButton);
    connect(treeWidget, &QTreeWidget::itemClicked, this, &QWipeServiceClass::OnItemSelected);
    connect(this, &QWipeServiceClass::hideProgress, this, &QWipeServiceClass::HideProgress);
    checkBox->setStyle(newStyle());
    singleDialog.checkBox->setStyle(newStyle());

    const bool confirm = readShowServiceDialog();
    checkBox->setChecked(!confirm);
    singleDialog.checkBox->setChecked(!confirm);
}

void QWipeServiceClass::ShowServices(QStringList paths)
{
    platform::removeCaptureFile(CheckList);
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

    // Volume roots and the file-system root are never wiped.
    QStringList passed;
    for (const QString &path : std::as_const(paths)) {
        if (!isFolder(path)) {
            passed << path;
            continue;
        }
        bool refused = false;
        if (path.contains(QLatin1String("/Volumes/"))) {
            QString rest = path;
            rest.remove(QStringLiteral("/Volumes/"));
            // A trailing slash names the same folder.
            while (rest.endsWith(QLatin1Char('/')))
                rest.chop(1);
            for (const QString &name : ServiceWiping::IsVolumeRoot(QStringLiteral("/Volumes")))
                refused = refused || rest.compare(name, Qt::CaseInsensitive) == 0;
        } else {
            const QString clean = QFileInfo(path).absoluteFilePath();
            refused = clean == QLatin1String("/") || clean.compare(QLatin1String("/Volumes"), Qt::CaseInsensitive) == 0;
        }
        if (!refused)
            passed << path;
    }
    WipeableItems = KeepWipeableItems(passed);
    ServiceDialogShown = readShowServiceDialog();
    agent::AgentLog(QStringLiteral("Finder service: %1 of %2 items may be wiped").arg(WipeableItems.size()).arg(paths.size()));

    if (WipeableItems.isEmpty() && agent::NoDisplay) {
        // Nobody could see the notice, let alone answer it: logged, and over as after its OK.
        agent::AgentLog(QStringLiteral("Finder service: none of the items may be wiped"));
        OnCancelButton();
    } else if (WipeableItems.isEmpty()) {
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

QStringList QWipeServiceClass::KeepWipeableItems(const QStringList &items)
{
    acceptedItems.clear();
    const QString me = ownLoginName();
    const bool administrator = ::geteuid() == 0;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (const QString &item : items) {
        platform::ToolCall call;
        call.program = QStringLiteral("ls");
        call.arguments = {QStringLiteral("-l"), platform::hostPath(item)};
        call.captureFile = CheckList;
        // Only the listing this call made counts: a stale or planted list that cannot be removed
        // is no answer, and the item is not taken.
        const QStringList lines = platform::probeLines(call);
        for (const QString &line : lines) {
            // The block count that heads a folder's listing; a name holding "total" is no such line.
            if (line.startsWith(QLatin1String("total ")))
                continue;
            const QStringList fields = line.split(blanks, Qt::SkipEmptyParts);
            if (fields.size() >= 3) {
                const QString owner = fields.at(2);
                // Never an item of root; and only the user's own, unless the user is root.
                if (owner != QLatin1String("root") && (administrator || owner == me))
                    acceptedItems << item;
            }
            break;
        }
    }
    return acceptedItems;
}

void QWipeServiceClass::FillSingleDialog(const QString &item)
{
    TreeDialogMode = false;
    singleDialog.checkBox->setChecked(false);
    singleDialog.IconLabel->setPixmap(iconOf(item));
    singleDialog.AlgoLabel->setText(QStringLiteral("Algo Used: ") + methodName);
    const QFileInfo info(platform::hostPath(item));
    singleDialog.ItemNameLabel->setText(QFileInfo(item).fileName());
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
                           .arg(name.toHtmlEscaped(), item.toHtmlEscaped()));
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
    service::TerminateCocoaApplication();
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

    QStringList work;
    if (TreeDialogMode && ServiceDialogShown) {
        for (int row = 0; row < treeWidget->topLevelItemCount(); ++row)
            if (treeWidget->topLevelItem(row)->checkState(2) == Qt::Checked)
                work << treeWidget->topLevelItem(row)->text(1);
    } else {
        work = WipeableItems;
    }
    for (const QString &path : std::as_const(work))
        WipeItem(path);

    TreeDialogMode = false;
    QTimer::singleShot(100, this, &QWipeServiceClass::QuitApplication);
    emit hideProgress();
    settings->sync();
}

// Wipes one chosen item with the shared walk: a file or link itself, a folder with everything
// below it, depth first, on its own device only; a folder is removed once it is empty. What
// could not be wiped is kept and said in the agent's log, by count and reason, never by name.
void QWipeServiceClass::WipeItem(const QString &path)
{
    const FolderWalk::Result result = FolderWalk::walk(path, true, [this](const FolderWalk::Entry &entry, QString *reason) {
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
        QStringList reasons;
        for (const FolderWalk::Left &left : std::as_const(result.left)) {
            if (!reasons.contains(left.reason))
                reasons << left.reason;
        }
        if (result.stopped)
            reasons << QStringLiteral("Stopped");
        agent::AgentLog(QStringLiteral("Finder service: an item was not wiped; %1 entries kept: %2")
                            .arg(result.left.size())
                            .arg(reasons.join(QStringLiteral("; "))));
    }
}

void QWipeServiceClass::SetMaximumProgressValue(long long maximum)
{
    const int top = int(qBound(0LL, maximum, (long long)INT_MAX));
    progressDialog.progressBar->setMaximum(top);
    progressDialog.progressBar->setRange(0, top);
    QCoreApplication::processEvents();
}

void QWipeServiceClass::HideProgress()
{
    progressDialog.hide();
    QTimer::singleShot(100, this, &QWipeServiceClass::QuitApplication);
}

void QWipeServiceClass::SetProgressBarValue(const QString &text, unsigned long amount)
{
    progressDialog.label->setTextFormat(Qt::PlainText);
    progressDialog.label->setWordWrap(true);
    progressDialog.label->setText(text);
    progressDialog.progressBar->setValue(progressDialog.progressBar->value() + int(amount));
    QCoreApplication::processEvents();
}
