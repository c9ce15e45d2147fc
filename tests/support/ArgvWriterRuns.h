#pragma once

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

// The argument lists that argv_writer (tests/notify) wrote into `folder`, one file "args.*" per
// run, in no particular order: each argument ends in a NUL, in UTF-16 on Windows, UTF-8 else.
inline QList<QStringList> argvWriterRuns(const QString& folder) {
    QList<QStringList> all;
    for (const QString& name : QDir(folder).entryList({QStringLiteral("args.*")}, QDir::Files)) {
        QFile file(folder + u'/' + name);
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = file.readAll();
#ifdef _WIN32
        const QString text = QString::fromUtf16(
            reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
#else
        const QString text = QString::fromUtf8(bytes);
#endif
        QStringList arguments = text.split(QChar(u'\0'));
        arguments.removeLast();  // after the last NUL
        all << arguments;
    }
    return all;
}
