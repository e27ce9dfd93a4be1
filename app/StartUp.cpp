#include "app/StartUp.h"

#include "app/AgreementMarker.h"
#include "app/QLicenseAgreement.h"
#include "app/QWaitClass.h"
#include "app/Resources.h"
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

void UseFormResolution()
{
    if (!qEnvironmentVariableIsSet("QT_FONT_DPI"))
        qputenv("QT_FONT_DPI", "72");
}

// Lucida Grande; where it is missing, a narrow face of similar width stands in.
void UseSystemFont()
{
    const QString system = QStringLiteral("Lucida Grande");
    QFont::insertSubstitutions(system, {QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Liberation Sans Narrow")});
    QFont font = QApplication::font();
    font.setFamily(system);
    QApplication::setFont(font);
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
