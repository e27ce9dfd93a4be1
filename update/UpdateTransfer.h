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

// Ends a transfer whose answer was refused from its header (a status other than 200, a length
// over the limit) without reporting its failure twice: a reply with an HTTP error status reports
// that error itself, in an event of its own after its header, so it is not aborted; any other is
// aborted at once. What a reply still sends is read and dropped, and it is ended after 64 KiB.
// The reply then finishes as usual.
void EndRefusedTransfer(QNetworkReply *reply);

// True when the reply ended without error, with status 200 and, when the server announced a
// length, with exactly that many bytes received.
bool TransferComplete(QNetworkReply *reply, qint64 received);
