#pragma once

#include <QNetworkRequest>
#include <QString>

class QFile;
class QNetworkReply;

// A request for a file of the update folder on the update server: redirects are not followed
// (an answer other than 200 fails the transfer) and a transfer that stalls for UpdateTimeoutMs
// is abandoned.
QNetworkRequest UpdateRequest(const QString &fileName);

// Creates a file of the update folder afresh (Mac path), exclusively and never through a link,
// readable and writable by its owner only; null when it cannot be made.
QFile *CreateUpdateFile(const QString &macPath, QObject *parent);

// True when the reply ended without error, with status 200 and, when the server announced a
// length, with exactly that many bytes received.
bool TransferComplete(QNetworkReply *reply, qint64 received);
