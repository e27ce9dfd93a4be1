#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <optional>
#include <sys/types.h>

// The signed manifest of an application bundle: the bundle's version and one line for every
// folder, file and link in it, with the mode it is installed with, each file's SHA-256 and each
// link's target. It lies in the bundle as "Contents/_CodeSignature/Manifest", with its Ed25519
// signature beside it in "Manifest.sig"; these two are the only entries it does not list.
//
// A bundle is accepted only as a whole: the signature must verify against the public key of the
// installed program, the tree must hold exactly the listed entries with their kinds and link
// targets, and every file must have its listed hash, which is checked on the very bytes that are
// copied into place.

struct ManifestEntry
{
    char kind = 0;      // 'd' folder, 'f' file, 'l' link
    mode_t mode = 0;    // 0755 folders and executables, 0644 other files
    QByteArray sha256;  // files: lower-case hex
    QByteArray target;  // links: relative target inside the bundle
    QByteArray path;    // relative to the bundle, '/'-separated, raw bytes
};

struct BundleManifest
{
    QByteArray version;
    QList<ManifestEntry> entries; // in byte order of their paths, folders before their contents
};

extern const char ManifestFile[];  // "Contents/_CodeSignature/Manifest"
extern const char SignatureFile[]; // "Contents/_CodeSignature/Manifest.sig"

// Lists a bundle tree (host path), signs the list with an Ed25519 private key (PEM) and writes the
// manifest and its signature into the bundle. Used by the build's signing tool.
bool SignBundle(const QString &bundleDir, const QByteArray &version, const QByteArray &privateKeyPem,
                QString *error);

// Reads the bundle's manifest, checks its signature against the public key (PEM), then parses it.
std::optional<BundleManifest> ReadVerifiedManifest(const QString &bundleDir, const QByteArray &publicKeyPem,
                                                   QString *error);

// Copies a bundle whose manifest was verified to a new folder (which must not exist yet): the
// source must hold exactly the listed entries; files get their listed mode and are checked
// against their hash while they are copied. On failure, or when `cancel` is set (it is looked at
// before every entry), the new folder is removed again.
bool CopyVerifiedBundle(const QString &sourceDir, const QString &destinationDir, const BundleManifest &manifest,
                        QString *error, const std::atomic<bool> *cancel = nullptr);
