// Start at logon: the settings file's StartAtLogon choice, carried out at each start.
#include <cstdint>
#include <string>

#include <QDir>
#include <QFileInfo>
#include <QString>

#include "app/MainForm.h"
#include "app/ProgramConstants.h"
#include "platform/LogonStart.h"

void TfrmMain::ApplyStartAtLogon() {
    if (!FStartAtLogon) return;
    // Named after the settings file and its folder, so that copies in other folders, each
    // watching its own programs, keep entries of their own: "Tarnwick (C:\Tarnwick)".
    const QFileInfo settings(GetIniFileName());
    const std::string name =
        (settings.completeBaseName() + QStringLiteral(" (") +
         QDir::toNativeSeparators(settings.absolutePath()) + QStringLiteral(")"))
            .toStdString();
    tarnwick::platform::LogonStart& logonStart = *FServices.logonStart;
    if (*FStartAtLogon) {
        const std::string program =
            QDir::toNativeSeparators(FServices.executablePath).toStdString();
        // The argument tells that start from one by hand; an entry without it, as an older
        // version wrote, is rewritten with it like any entry that starts something else.
        if (!logonStart.add(name, program, tarnwick::kLogonArgument.toStdString()))
            AddLog(QStringLiteral("设置登录时自动启动失败，错误码：") +
                   QString::number(logonStart.lastError()));
    } else if (!logonStart.remove(name)) {
        AddLog(QStringLiteral("取消登录时自动启动失败，错误码：") +
               QString::number(logonStart.lastError()));
    }
}
