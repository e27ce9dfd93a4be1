// The file and folder mode of the wiping page: the list of chosen items with their sizes, the
// run over them, and the two wipe primitives that every run of the page uses.

#include "wiping/QWiping.h"

#include "app/ConsoleUser.h"
#include "app/OpenPanel.h"
#include "app/PlainToolTip.h"
#include "app/ShownName.h"
#include "app/StartupPaths.h"
#include "engine/OverwriteMethods.h"
#include "engine/FolderWalk.h"
#include "engine/QNorquilWipe.h"
#include "engine/WipeFlags.h"
#include "platform/SystemRoot.h"
#include "wiping/ItemSizes.h"
#include "wiping/MyLabel.h"
#include "wiping/MyTreeWidgetItem.h"
#include "wiping/PendingRows.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMessageBox>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

enum class Kind { None, File, Folder };

struct stat statOf(const QString &path, bool *exists)
{
    struct stat st {};
    *exists = ::lstat(platform::hostPathBytes(path.toUtf8()).constData(), &st) == 0;
    return st;
}

// Kind of an item being added: a folder is a directory and anything else that stands at the
// path (a file, a link) is a file; links are not followed, and a plain file named x.app is a
// file. Nothing at the path: no kind, no size.
Kind kindWhenAdded(const QString &path)
{
    bool exists = false;
    const struct stat st = statOf(path, &exists);
    if (!exists)
        return Kind::None;
    return S_ISDIR(st.st_mode) ? Kind::Folder : Kind::File;
}

// In the run and in removal a folder is a directory, links not followed.
bool isFolder(const QString &path)
{
    bool exists = false;
    const struct stat st = statOf(path, &exists);
    return exists && S_ISDIR(st.st_mode);
}

// The width the row's label gives its text, beside the item's icon.
constexpr int LabelTextWidth = 310;

// The row's label: the item's name in bold, its full path beneath in a smaller size, each cut in
// the middle when it is wider than the row. The texts are escaped after the cut, so that
// whatever they hold is shown as the characters it is, never read as markup.
QString labelText(const QString &path)
{
    QFont nameFont(QStringLiteral("Lucida Grande"), 11);
    nameFont.setWeight(QFont::DemiBold);
    const QString name = QFontMetrics(nameFont).elidedText(ShownName(QFileInfo(path).fileName()), Qt::ElideMiddle, LabelTextWidth);
    const QString where = QFontMetrics(QFont(QStringLiteral("Lucida Grande"), 10))
                              .elidedText(ShownName(path), Qt::ElideMiddle, LabelTextWidth);
    static const QString paragraph = QStringLiteral(
        "<p style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;\">");
    return QStringLiteral("<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">p, li { white-space: pre; }</style></head>"
                          "<body style=\" font-family:'Lucida Grande'; font-size:11pt; font-weight:200; font-style:normal;\">")
        + paragraph + QStringLiteral("<span style=\" font-weight:600;\">") + name.toHtmlEscaped()
        + QStringLiteral("</span></p>") + paragraph + QStringLiteral("<span style=\" font-size:10pt;\">") + where.toHtmlEscaped()
        + QStringLiteral("</span></p></body></html>");
}

qint64 fileSize(const QString &path)
{
    bool exists = false;
    const struct stat st = statOf(path, &exists);
    return exists && S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
}

} // namespace

QString QWiping::SizeText(qint64 bytes)
{
    return ::SizeText(bytes);
}

QStringList QWiping::ListVolumeNames(const QString &folder) const
{
    return ::ListVolumeNames(folder);
}

// A path repeats a chosen one when it names it or lies inside it, compared a whole component at
// a time on the canonical text (as the walk reaches it): "/Users/alice/Desktop-secret.txt" is not
// inside "/Users/alice/D", "/Users/alice/D/x.txt" is.
bool QWiping::ContainsAnyOf(const QString &path) const
{
    return chosenIndex.repeats(ChosenPaths, path);
}

qint64 QWiping::FolderSize(const QString &folder)
{
    CurrentItemSize = ::FolderSize(folder, CurrentItemSize, [] { QCoreApplication::processEvents(); });
    return CurrentItemSize;
}

void QWiping::OnOpenFileDialog()
{
    SetFileColumnWidths(270, 0, 50);
    ShowOpenPanel();
}

void QWiping::SetFileColumnWidths(int name, int path, int size)
{
    TreeWidgetSelectedFiles->setColumnWidth(0, name);
    TreeWidgetSelectedFiles->setColumnWidth(1, path);
    TreeWidgetSelectedFiles->setColumnWidth(2, size);
}

void QWiping::AddChosenItems(QStringList paths)
{
    if (paths.isEmpty())
        return;
    AlgorithmName(SelectedAlgorithm.load());
    StartWipingButton->setEnabled(false);
    SelectedItemCount = int(ChosenPaths.size());
    ItemCountLabel->setText(ItemCountText);
    TotalSizeLabel->setText(TotalSizeText);
    QCoreApplication::processEvents();

    // The rows go in the list together after the last item, so that the list is laid out,
    // sorted and its labels moved once for the whole choice, not once per item.
    PendingRows rows(TreeWidgetSelectedFiles);
    QFileIconProvider icons;
    // The widths of an item being added hold from the first item to the last: an added row's
    // own widths would hold only until the next item sets these again, with no events let in
    // between, so they are set once, after the last item when it was added. Set again for
    // every item, the widths would change nothing but still make the list lay itself out and
    // repaint (its last column stretches back at once).
    SetFileColumnWidths(260, 0, 50);
    bool rowWidths = false; // the last item was added
    for (const QString &path : paths) {
        rowWidths = false;
        // "/", "/Volumes" and the root of a volume, by any spelling, and any folder named as a
        // mounted volume are never listed; nor is an item already listed or inside one.
        if (IsVolumeRoot(path) || ContainsAnyOf(path))
            continue;

        CurrentFileItem = new MyTreeWidgetItem(nullptr);
        const QString host = platform::hostPath(path);
        CurrentFileItem->setIcon(0, icons.icon(QFileInfo(host)));
        MyLabel *label = new MyLabel(QString(), TreeWidgetSelectedFiles);
        label->setTextFormat(Qt::RichText);
        label->setText(labelText(path));
        label->setToolTip(PlainToolTip(path));
        label->setFont(QFont(QStringLiteral("Lucida Grande"), 11));
        rows.add(CurrentFileItem, label);
        QCoreApplication::processEvents();

        QString sizeText;
        const Kind kind = kindWhenAdded(path);
        if (kind != Kind::None) {
            if (kind == Kind::File) {
                CurrentItemSize = fileSize(path);
            } else {
                CurrentItemSize = 0;
                FolderSize(path);
            }
            sizeText = SizeText(CurrentItemSize);
            SelectedTotalSize += CurrentItemSize;
            CurrentFileItem->setText(3, QString::number(CurrentItemSize));
        }
        CurrentFileItem->setText(1, path);
        CurrentFileItem->setText(2, sizeText);
        CurrentFileItem->setSizeHint(0, QSize(30, 30));
        for (int column = 0; column < 4; ++column)
            CurrentFileItem->setFont(column, QFont(QStringLiteral("Lucida Grande"), 10));
        rowWidths = true;
        chosenIndex.append(ChosenPaths, path);
    }
    rows.attach();
    if (rowWidths)
        SetFileColumnWidths(350, 5, 60);

    if (!ChosenPaths.isEmpty()) {
        StartWipingButton->setEnabled(true);
        RemoveButton->setEnabled(true);
        SelectedItemCount = int(ChosenPaths.size());
        TotalSizeText = tr("Total Size: ") + SizeText(SelectedTotalSize);
        ItemCountText = tr("Total Files/Folders Selected: ") + QString::number(SelectedItemCount);
        ItemCountLabel->show();
        TotalSizeLabel->show();
        ItemCountLabel->setText(ItemCountText);
        TotalSizeLabel->setText(TotalSizeText);
    }
}

void QWiping::OnRemoveItemFromTree()
{
    QString path;
    for (int i = 0; i < TreeWidgetSelectedFiles->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = TreeWidgetSelectedFiles->topLevelItem(i);
        if (!row->isSelected())
            continue;
        path = row->text(1);
        ChosenPaths.removeOne(path);
        OpenPanelPaths.removeOne(path);
        delete TreeWidgetSelectedFiles->takeTopLevelItem(i);
        break;
    }
    if (isFolder(path)) {
        CurrentItemSize = 0;
        FolderSize(path);
    } else {
        CurrentItemSize = path.isEmpty() ? 0 : fileSize(path);
    }
    SelectedTotalSize -= CurrentItemSize;
    SelectedItemCount = int(ChosenPaths.size());
    TotalSizeText = tr("Total Size: ") + SizeText(SelectedTotalSize);
    ItemCountText = tr("Total Files/Folders Selected: ") + QString::number(SelectedItemCount);
    ItemCountLabel->show();
    TotalSizeLabel->show();
    ItemCountLabel->setText(ItemCountText);
    TotalSizeLabel->setText(TotalSizeText);
    if (TreeWidgetSelectedFiles->topLevelItemCount() == 0) {
        RemoveButton->setEnabled(false);
        StartWipingButton->setEnabled(false);
        ItemCountLabel->setText(QString());
        TotalSizeLabel->setText(QString());
    }
}

void QWiping::StartFileFolderWipe()
{
    QMessageBox box(QMessageBox::Warning, QString(), tr("Selected items will be wiped out permanently."),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setInformativeText(tr("Do you want to wipe the selected items permanently?"));
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes) {
        BackButton->setEnabled(true);
        return;
    }
    busy = std::make_unique<BusyWorker>();
    WipeChosenItems(ChosenPaths);
}

void QWiping::WipeChosenItems(QStringList paths)
{
    itemFailed = false;
    ShowRunning();
    EnableModeButtons(false);
    AddFileButton->setEnabled(false);
    RemoveButton->setEnabled(false);

    bool aborted = false;
    for (const QString &path : paths) {
        if (StopRequested)
            break;
        const bool folder = isFolder(path);
        ItemIsFile = !folder;
        LogItemStarted(path);
        bool exists = false;
        statOf(path, &exists);
        bool done;
        if (!exists) {
            // Gone before its turn: reported, never counted as wiped.
            LastWipeError = QString::fromLocal8Bit(std::strerror(ENOENT));
            done = false;
        } else if (folder) {
            // The folder itself goes only once everything in it was wiped.
            done = WipeTree(path, true);
        } else {
            done = WipeFile(path);
        }
        if (ProcessAborted) {
            LogItemAborted(path);
            aborted = true;
            emit WipeProcessCompleted();
            break;
        }
        if (done) {
            LogItemCompleted(path);
        } else {
            itemFailed = true;
            LogItemFailed(path, LastWipeError);
        }
    }
    if (!aborted)
        emit WipeProcessCompleted();

    EnableModeButtons(true);
    AddFileButton->setEnabled(true);
    RemoveButton->setEnabled(false);
}

bool QWiping::WipeFolder(const QString &path)
{
    return WipeTree(path, false);
}

// Wipes everything inside a folder through the shared folder walk: names as raw bytes, links
// removed as links, hidden entries overwritten like any other, no other device entered, each
// sub-folder removed once empty. The folder itself goes too when removeFolder is set and it is
// empty afterwards; a folder that still holds something unwiped is kept and reported. A path in
// the console user's home is reached from the home and never leads out of it.
bool QWiping::WipeTree(const QString &path, bool removeFolder)
{
    LastWipeError.clear();
    QNorquilWipe engine;
    engineBurst = 0;
    connect(&engine, &QNorquilWipe::ProgressMaximumValue, this, &QWiping::EngineMaximum);
    connect(&engine, &QNorquilWipe::SetProgressValue, this, &QWiping::EngineProgress);
    const FolderWalk::Result result = FolderWalk::walk(
        path, removeFolder,
        [&engine](const FolderWalk::Entry &entry, QString *reason) {
            const bool wiped = engine.WipeEntry(entry);
            if (!wiped)
                *reason = engine.errorString();
            return wiped;
        },
        [] { return StopRequested.load(); }, HomePrefix());
    if (!result.wiped)
        LastWipeError = result.stopped && result.left.isEmpty() ? tr("Stopped") : FolderWalk::summary(result);
    return result.wiped;
}

// A file, or a link or special file, is wiped by the same walk: nothing is reached by name later.
bool QWiping::WipeFile(const QString &path)
{
    return WipeTree(path, true);
}
