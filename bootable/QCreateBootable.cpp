/*
 * Drives the bootable-disc page from choosing a folder to the end of the burn. Start picks the
 * builder entry for the running system and hands it the image path; the builder's signals then
 * switch the page between its building and ended states. A finished build offers Burn, which waits
 * for a disc, asks twice and opens the burn dialog, whose end comes back here. BootImagePath
 * carries the image from the start to the burn, and BootPageBusy marks work under way.
 */
#include "bootable/QCreateBootable.h"

#include "app/MacFileDialog.h"
#include "app/OsVersion.h"
#include "app/PlainToolTip.h"
#include "app/LogDlg.h"
#include "app/Resources.h"
#include "bootable/BurnMessage.h"
#include "bootable/DVDBurnDialog.h"
#include "disk/DiskRecords.h"
#include "engine/WipeFlags.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QMovie>
#include <QPushButton>
#include <QScopeGuard>
#include <QTextStream>
#include <QTimer>

#include <csignal>

QString BootImagePath;
QString BootVolumeName;
QList<quint32> BootProcessIds;
std::atomic<bool> BootPageBusy{false};

namespace {
const QString TempFile = QStringLiteral("/var/tmp/TempFile");
constexpr int MediaPollMs = 500; // pace of the media test while the prompt waits for a disc
} // namespace

QCreateBootable::QCreateBootable(QWidget *parent)
    : QWidget(parent)
{
    InitResources();
    setupUi(this);
    // Progress texts and reasons may name paths: shown as they are, never read as markup.
    ProgressLabel->setTextFormat(Qt::PlainText);
    connect(CloseButton, &QPushButton::clicked, this, &QWidget::close);

    connect(&builder, &ThreadBootableTool::CopyInfo, this, &QCreateBootable::OnCopyInfo);
    connect(&builder, &ThreadBootableTool::DataCopyStart, this, &QCreateBootable::OnDataCopyStart);
    connect(&builder, &ThreadBootableTool::DataCopyFinish, this, &QCreateBootable::OnDataCopyFinish);
    connect(&builder, &ThreadBootableTool::DataCopyAbort, this, &QCreateBootable::OnDataCopyAbort);
    connect(StartButton, &QPushButton::clicked, this, &QCreateBootable::OnCreateBootableDVD);
    connect(StopButton, &QPushButton::clicked, this, &QCreateBootable::OnStop);
    connect(BurnBtn, &QPushButton::clicked, this, &QCreateBootable::OnFinishInstall);

    // The button's picture carries the play disc at its left end: the caption starts right of it.
    StartButton->setStyleSheet(QStringLiteral(
        "QPushButton { border-image: url(:/images/img_Image.png); padding-left: 30px; }"
        "QPushButton:pressed { border-image: url(:/images/img_ImagePressed.png); }"
        "QPushButton:disabled { border-image: url(:/images/img_ImageDisable.png); }"));
    StopButton->setStyleSheet(QStringLiteral(
        "QPushButton { border-image: url(:/images/img_Stop.png); }"
        "QPushButton:pressed { border-image: url(:/images/img_StopPressed.png); }"
        "QPushButton:disabled { border-image: url(:/images/img_StopDisable.png); }"));

    // The first state offers only Start; the other widgets appear through the build and burn
    // handlers. The casts give the list one element type.
    for (QWidget *w : {static_cast<QWidget *>(BurnBtn), static_cast<QWidget *>(Burnlbl),
                       static_cast<QWidget *>(progressBar), static_cast<QWidget *>(Scanlbl),
                       static_cast<QWidget *>(ScanAbortlbl), static_cast<QWidget *>(StopButton),
                       static_cast<QWidget *>(Stoplbl)})
        w->hide();
    StartButton->show();
    Startlbl->show();
    setWindowFlags(Qt::Sheet);
    BootPageBusy = false;

    scanning = new QMovie(QStringLiteral(":/images/img_Scan.gif"), QByteArray(), this);
    // The speed is a percentage: 300 plays the animation three times as fast.
    scanning->setSpeed(300);
    Scanlbl->setMovie(scanning);
}

QCreateBootable::~QCreateBootable() = default;

void QCreateBootable::OnCreateBootableDVD()
{
    CreateBootableImage();
}

void QCreateBootable::CreateBootableImage()
{
    // The version is searched for each system in turn, so "10.6.8" leads to CreateImage106. A
    // version that matches none starts nothing and leaves the page as it is.
    const QString version = OsProductVersion();
    if (version.contains(QLatin1String("10.4")))
        CreateImage104();
    else if (version.contains(QLatin1String("10.5")))
        CreateImage105();
    else if (version.contains(QLatin1String("10.6")))
        CreateImage106();
    else if (version.contains(QLatin1String("10.7")))
        CreateImage107();
}

// The four variants differ only in the extension of the image file and in the builder entry they
// pass on; the rest is shared in CreateImage.
void QCreateBootable::CreateImage104()
{
    CreateImage(QStringLiteral("/NorquilBootWipe.sparseimage"), &ThreadBootableTool::StartFor104);
}

void QCreateBootable::CreateImage105()
{
    CreateImage(QStringLiteral("/NorquilBootWipe.sparseimage"), &ThreadBootableTool::StartFor105);
}

void QCreateBootable::CreateImage106()
{
    CreateImage(QStringLiteral("/NorquilBootWipe.dmg"), &ThreadBootableTool::StartFor106);
}

void QCreateBootable::CreateImage107()
{
    CreateImage(QStringLiteral("/NorquilBootWipe.dmg"), &ThreadBootableTool::StartFor107);
}

// Asks for the folder, clears the way for the image file and then calls the builder entry given as
// a member pointer. The shared Boot values change only after the questions are answered, so a
// cancelled start leaves BootImagePath at the image of the start before.
void QCreateBootable::CreateImage(const QString &fileName,
                                  void (ThreadBootableTool::*start)(const QString &, const QString &))
{
    imagePath.clear();
    volumeName.clear();
    // The folder as the Mac's tools name it; "/" gives "//NorquilBootWipe.dmg" as on the Mac.
    const QString folder = MacFileDialog::getExistingDirectory(this, QStringLiteral("Open Directory"));
    if (folder.isEmpty()) {
        BootPageBusy = false;
        return;
    }
    const QString path = folder + fileName;
    const QFileInfo existing(platform::hostPath(path));
    // exists() follows a symbolic link and is false when its target is gone, so the link itself is
    // tested too. The removal below deletes such a link, not what it points to.
    if (existing.exists() || existing.isSymLink()) {
        const auto answer = QMessageBox::warning(this, QString(),
                                                 QStringLiteral("The file already exists. Do you want to replace?"),
                                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
        QFile::remove(platform::hostPath(path));
    }
    volumeName = QStringLiteral("NorquilBootWipe");
    imagePath = path;
    // Set before the builder starts, because the report of a finished build and the burn both read
    // the path from here.
    BootImagePath = imagePath;
    BootVolumeName = volumeName;
    (builder.*start)(imagePath, volumeName);
}

void QCreateBootable::OnCopyInfo(QString text)
{
    ProgressLabel->setText(text);
}

void QCreateBootable::OnDataCopyStart()
{
    // OnStop reads this after its question to learn whether the build ended in the meantime.
    building = true;
    ProgressLabel->setToolTip(QString());
    StopButton->setEnabled(true);
    StopButton->show();
    Stoplbl->setEnabled(true);
    Stoplbl->show();
    progressBar->reset();
    progressBar->setRange(0, 0);
    progressBar->show();
    ProgressLabel->show();
    BurnBtn->hide();
    Burnlbl->hide();
    StartButton->hide();
    Startlbl->hide();
    // The page cannot be closed with its own button while the builder works; EnterEnded gives the
    // button back.
    CloseButton->setEnabled(false);
    CloseButton->hide();
    Closelbl->hide();
    BootPageBusy = true;
}

// Common end of a finished and an aborted build. Burn appears only when an image was built. Start,
// hidden when the build began, is not shown again here.
void QCreateBootable::EnterEnded(bool built)
{
    building = false;
    ProgressLabel->clear();
    for (QWidget *w : {static_cast<QWidget *>(progressBar), static_cast<QWidget *>(Scanlbl),
                       static_cast<QWidget *>(ScanAbortlbl), static_cast<QWidget *>(StopButton),
                       static_cast<QWidget *>(Stoplbl)})
        w->hide();
    scanning->stop();
    BurnBtn->setVisible(built);
    Burnlbl->setVisible(built);
    CloseButton->setEnabled(true);
    CloseButton->show();
    Closelbl->show();
    BootPageBusy = false;
}

void QCreateBootable::OnDataCopyFinish()
{
    EnterEnded(true);
    AppendReportBlock(QStringLiteral("---------------Create Bootable DVD-----------------"),
                      {QStringLiteral("The disc image is ready: %1").arg(BootImagePath)});
}

void QCreateBootable::OnDataCopyAbort()
{
    // Must come before the text is set, since EnterEnded clears the progress label.
    EnterEnded(false);
    const QString reason = builder.AbortReason();
    ProgressLabel->setText(reason.isEmpty() ? QStringLiteral("Process Aborted")
                                            : QStringLiteral("Process Aborted\n") + reason);
    // The label holds two lines; a long reason (a path) is read whole in its tooltip.
    ProgressLabel->setToolTip(reason.isEmpty() ? QString() : PlainToolTip(reason));
}

void QCreateBootable::OnStop()
{
    QMessageBox box(QMessageBox::Warning, QString(), QStringLiteral("Process cannot be resumed from the current stage."),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setInformativeText(QStringLiteral("Do you want to abort current process?"));
    box.setDefaultButton(QMessageBox::No);
    // The build waits at its next step while the question is open, and goes on after a No.
    builder.Hold();
    // The guard lets the build go on at whichever return is taken. After a Yes it runs last, when
    // StopRequested is already set, so the build cannot take another step before it can see the
    // request.
    const auto release = qScopeGuard([this] { builder.Release(); });
    if (box.exec() != QMessageBox::Yes)
        return;
    // The build ended while the question was open (its last tool had already started): say so.
    if (!building) {
        // The box's event loop delivers the builder's signals, so the build may have ended by now.
        // EnterEnded shows Burn only for a built image, and that tells the two messages apart.
        QMessageBox ended(QMessageBox::Information, QString(),
                          BurnBtn->isVisible() ? QStringLiteral("The disc image was already built: nothing was stopped.")
                                               : QStringLiteral("The build had already ended: nothing was stopped."),
                          QMessageBox::Ok, this);
        ended.exec();
        return;
    }
    // Collected after the answer, because the tool that ran when the question appeared may have
    // ended and another may have taken its place.
    CollectBuildProcessIds();
    for (quint32 id : std::as_const(BootProcessIds)) {
        builder.Tools().signal(id, SIGKILL);
        StopRequested = true;
        ProgressLabel->setText(QStringLiteral("Stopping process will take few seconds/minutes..."));
        StopButton->hide();
        Stoplbl->hide();
    }
    // Set even when no id was collected. While a mkdir runs, for example, no phrase matches and
    // nothing is killed, so this flag alone carries the request.
    StopRequested = true;
    Stoplbl->setEnabled(false);
    StopButton->setEnabled(false);
    // The animation stays until the builder reports its end and EnterEnded hides it; stopping is
    // not finished when this method returns.
    Scanlbl->show();
    ScanAbortlbl->show();
    scanning->start();
}

// The build's own running copy and disk-image tools; another program's never count.
void QCreateBootable::CollectBuildProcessIds()
{
    BootProcessIds.clear();
    // The phrases are matched against the command line as ChildTools stores it, with the tool's
    // folder removed. Option order counts: "cp -R /bin" matches, while "cp -p -R /bin" would not.
    // A build step whose tool must be killed on a stop needs its phrase here.
    static const QList<QStringList> rows = {
        {QStringLiteral("cp -R")},
        {QStringLiteral("ditto -rsrc")},
        {QStringLiteral("hdiutil attach"), QStringLiteral("hdiutil detach")},
    };
    for (const QStringList &phrases : rows) {
        for (const QString &phrase : phrases)
            BootProcessIds += builder.Tools().runningIds(phrase);
    }
}

// Looks for one line in the output of drutil. Output without that line counts as a disc, even when
// it is empty, so true means only that the drive did not report missing media.
bool QCreateBootable::MediaTest(bool tellUser)
{
    platform::ToolCall call;
    call.program = QStringLiteral("/usr/bin/drutil");
    call.arguments = {QStringLiteral("status")};
    call.captureFile = TempFile;
    call.mergeStandardError = HostIsPowerPC != 0;
    bool noMedia = false;
    for (const QString &line : platform::probeLines(call)) {
        if (line.contains(QLatin1String("Type: No Media Inserted"))) {
            noMedia = true;
            break;
        }
    }
    if (noMedia && tellUser)
        QMessageBox::information(nullptr, QString(), QStringLiteral("No Media Inserted. Please insert a DVD."));
    return !noMedia;
}

bool QCreateBootable::CheckMediaInserted()
{
    return MediaTest(true);
}

// The silent form for the polling loop, where a message box at each pass would pile up on the
// prompt.
bool QCreateBootable::IsMediaInserted()
{
    return MediaTest(false);
}

// Takes the user through three gates before the burn: a disc in the drive, the prompt and the
// erase question. Leaving at any of them keeps the image and the Burn button, so the burn can be
// started again.
void QCreateBootable::OnFinishInstall()
{
    // The builder detaches its image at the end of its run; only a volume it still holds is
    // detached here, never another volume of the same name.
    const QString stillAttached = builder.AttachedMountPoint();
    if (!stillAttached.isEmpty())
        platform::runTool(QStringLiteral("/usr/bin/hdiutil"),
                          {QStringLiteral("detach"), QStringLiteral("-quiet"), stillAttached, QStringLiteral("-force")});

    auto *message = new BurnMessage(this);
    bool cancelled = false;
    // The slot writes to a local variable by reference, so it must be disconnected before this
    // method returns. Both ways out of the waiting loop do that.
    connect(message, &QDialog::rejected, this, [&cancelled] { cancelled = true; });
    if (!CheckMediaInserted()) {
        platform::runTool(QStringLiteral("/usr/bin/drutil"), {QStringLiteral("tray"), QStringLiteral("open")});
        message->BurnButton->setEnabled(false);
        message->setWindowModality(Qt::ApplicationModal);
        // Shown without exec(), so that control returns here and the loop below can poll the drive
        // while the prompt is open.
        message->show();
    }
    // Each pass waits in a local event loop that ends after 500 ms or at once when the prompt is
    // rejected, which keeps the window responsive between two tests. With a disc already in the
    // drive the body is skipped.
    while (!IsMediaInserted()) {
        QEventLoop wait;
        QTimer::singleShot(MediaPollMs, &wait, &QEventLoop::quit);
        connect(message, &QDialog::rejected, &wait, &QEventLoop::quit);
        wait.exec();
        if (cancelled) {
            message->disconnect(this);
            return;
        }
    }
    // Closing a visible dialog rejects it and so sets cancelled, which no longer matters because
    // only the loop reads it. The prompt has to be hidden before exec() shows it again as a
    // question.
    if (message->isVisible())
        message->close();
    message->disconnect(this);
    message->BurnButton->setEnabled(true);
    message->InfoLabel->setText(QStringLiteral("Disc inserted..."));
    // Acceptance alone is not enough: BurnButton must also be checked, otherwise the method ends
    // without burning.
    if (message->exec() != QDialog::Accepted || !message->BurnButton->isChecked())
        return;

    QMessageBox erase(QMessageBox::Warning, QString(), QStringLiteral("Erase disc in the DVD drive before burning new content?"),
                      QMessageBox::NoButton, this);
    erase.setInformativeText(QStringLiteral("All data will be lost by erasing the disc."));
    QPushButton *eraseButton = erase.addButton(QStringLiteral("Erase"), QMessageBox::AcceptRole);
    erase.addButton(QMessageBox::Cancel);
    erase.setDefaultButton(eraseButton);
    // Escape then counts as Cancel, so only a choice of Erase gets past the test below.
    erase.setEscapeButton(QMessageBox::Cancel);
    erase.exec();
    if (erase.clickedButton() != eraseButton) {
        BootPageBusy = false;
        return;
    }

    BurnBtn->hide();
    Burnlbl->hide();
    burnDialog = new DVDBurnDialog(this);
    // Connected before the burn starts, so that the end of a burn that fails at once is not
    // missed.
    connect(burnDialog, &DVDBurnDialog::OnFinishBurn, this, &QCreateBootable::OnFinishBurnProcess);
    burnDialog->show();
    burnDialog->StartBurn(BootImagePath);
    // StartBurn returns while the burn runs on its own thread. The end is delivered through the
    // event loop, so it cannot clear this flag before it is set here.
    BootPageBusy = true;
}

// Reached after an abort too, because the killed drutil lets the burn thread finish normally.
// ProcessAborted then separates an abort from a failure.
void QCreateBootable::OnFinishBurnProcess()
{
    BootPageBusy = false;
    const bool succeeded = burnDialog && burnDialog->Succeeded();
    if (succeeded && !ProcessAborted) {
        QMessageBox::information(this, QStringLiteral("NorquilWipe"), QStringLiteral("DVD Burn Successfully"));
        ProcessAborted = false;
        // A successful burn has deleted the image, so there is nothing left to burn and the page
        // closes.
        close();
        return;
    }
    // A failed or aborted burn keeps the image and says so; the burn can be tried again.
    const QString what = ProcessAborted ? QStringLiteral("The DVD burn was aborted.") : QStringLiteral("The DVD burn failed.");
    // Reset once the message is chosen, so that the next burn is not taken for an aborted one.
    ProcessAborted = false;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("NorquilWipe"), what, QMessageBox::Ok, this);
    box.setInformativeText(QStringLiteral("The disc image is kept at %1.").arg(BootImagePath));
    box.exec();
    // OnFinishInstall hid both before the burn; showing them again allows another try with the
    // kept image.
    BurnBtn->show();
    Burnlbl->show();
}
