// Signs an application bundle for the update installer: writes the bundle's manifest (every
// folder, file and link with its mode, hash and target) and the manifest's Ed25519 signature.
//
//   norquil-sign --key PRIVATE.pem --version 2.6.0.0 path/to/NorquilWipe.app
//
// The private key stays with whoever publishes updates; the program carries the public half.

#include "update/BundleManifest.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString keyPath, version, bundle;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--key") && i + 1 < args.size())
            keyPath = args[++i];
        else if (args[i] == QLatin1String("--version") && i + 1 < args.size())
            version = args[++i];
        else if (bundle.isEmpty() && !args[i].startsWith(QLatin1String("--")))
            bundle = args[i];
        else
            bundle.clear(), keyPath.clear();
    }
    if (keyPath.isEmpty() || version.isEmpty() || bundle.isEmpty()) {
        std::fprintf(stderr, "usage: norquil-sign --key PRIVATE.pem --version VERSION BUNDLE\n");
        return 2;
    }
    QFile key(keyPath);
    if (!key.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "norquil-sign: %s: %s\n", qPrintable(keyPath), qPrintable(key.errorString()));
        return 1;
    }
    QString error;
    if (!SignBundle(bundle, version.toUtf8(), key.readAll(), &error)) {
        std::fprintf(stderr, "norquil-sign: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
