// A stand-in for the webhook's module: the one file of the release that links Qt Network. It
// names the TLS backend Qt loads for it (the webhook's https).
#include <QByteArray>
#include <QSslSocket>
#include <QtGlobal>

extern "C" Q_DECL_EXPORT const char* activeTlsBackend() {
    static const QByteArray name = QSslSocket::activeBackend().toUtf8();
    return name.constData();
}
