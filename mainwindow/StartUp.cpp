#include "mainwindow/StartUp.h"

#include "mainwindow/AgreementMarker.h"
#include "mainwindow/QLicenseAgreement.h"
#include "mainwindow/QWaitClass.h"
#include "app/Resources.h"
#include "app/SystemFont.h"
#include "app/StartupPaths.h"
#include "update/BundleInstaller.h"

#include <QApplication>
#include <QFont>

bool EnsureAgreementAccepted()
{
    if (ReadAgreementMarker())
        return true;
    QLicenseAgreement agreement(nullptr);
    agreement.setModal(true);
    if (agreement.exec() != QDialog::Accepted)
        return false;
    if (!agreement.AgreeButton->isChecked())
        return false;
    // A marker that cannot be written is not reported: the agreement is asked again next time.
    WriteAgreementMarker();
    return true;
}

int RunNorquilWipe(QApplication &app)
{
    InitResources();
    UseSystemFont();
    ComputeResourcePaths(QApplication::applicationDirPath());
    DetectBootDiscMode();
    // An update stopped midway leaves its private folder beside the bundle, never a missing one.
    if (const QString installed = InstalledOuterBundle(); !installed.isEmpty())
        FinishInterruptedUpdate(installed);
    if (!EnsureAgreementAccepted())
        return 0;
    QWaitClass wait(nullptr);
    wait.show();
    return app.exec();
}
