#pragma once

#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

// A small HTTP/1.1 server on 127.0.0.1 for the update tests. Each path answers as its route says;
// an unknown path answers 404 Not Found. Every answer closes the connection.
class HttpTestServer : public QTcpServer
{
public:
    enum class Mode {
        Normal,
        Truncated, // announces twice the body's length, sends the body and hangs up
        Silent,    // accepts the request and never answers
        Trickle,   // announces the whole body, then sends trickleBytes of it every trickleMs
    };
    struct Route
    {
        int status = 200;
        QByteArray reason = "OK";
        QByteArray body;
        Mode mode = Mode::Normal;
        QByteArray extraHeaders;
        int trickleBytes = 100;
        int trickleMs = 100;
    };

    HttpTestServer()
    {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
            }
        });
    }

    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }
    void route(const QByteArray &path, const Route &r) { routes.insert(path, r); }
    QList<QByteArray> requests;

private:
    void serve(QTcpSocket *socket)
    {
        QByteArray &buffer = pending[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
        const QByteArray path = requestLine.value(1);
        requests.append(path);
        pending.remove(socket);
        const Route r = routes.value(path, Route{404, "Not Found", "no such file", Mode::Normal, {}});
        if (r.mode == Mode::Silent)
            return;
        const qint64 announced = r.mode == Mode::Truncated ? r.body.size() * 2 : r.body.size();
        const QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + r.reason + "\r\n"
            + "Content-Length: " + QByteArray::number(announced) + "\r\nConnection: close\r\n" + r.extraHeaders + "\r\n";
        if (r.mode == Mode::Trickle) {
            socket->write(head);
            auto *timer = new QTimer(socket);
            auto sent = std::make_shared<qsizetype>(0);
            // Ends by itself: when the body is out or the client has hung up.
            connect(timer, &QTimer::timeout, socket, [socket, timer, sent, body = r.body, step = r.trickleBytes] {
                if (socket->state() != QAbstractSocket::ConnectedState) {
                    timer->stop();
                    return;
                }
                socket->write(body.mid(*sent, step));
                *sent += step;
                if (*sent >= body.size()) {
                    timer->stop();
                    socket->disconnectFromHost();
                }
            });
            timer->start(r.trickleMs);
            return;
        }
        socket->write(head + r.body);
        socket->disconnectFromHost();
    }

    QHash<QByteArray, Route> routes;
    QHash<QTcpSocket *, QByteArray> pending;
};
