#include "app/StartUp.h"

#include "app/AgreementMarker.h"
#include "app/QLicenseAgreement.h"
#include "app/QWaitClass.h"
#include "app/StartupPaths.h"

#include <QApplication>

void InitShellResources()
{
    Q_INIT_RESOURCE(shell);
}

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
    InitShellResources();
    ComputeResourcePaths(QApplication::applicationDirPath());
    DetectBootDiscMode();
    if (!EnsureAgreementAccepted())
        return 0;
    QWaitClass wait(nullptr);
    wait.show();
    return app.exec();
}
