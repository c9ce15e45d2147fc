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
    const QString program = QDir::toNativeSeparators(FServices.executablePath);
    const bool taken = logonStart.takes(program.toStdString());
    if (*FStartAtLogon && taken) {
        // The argument tells that start from one by hand; an entry without it, as an older
        // version wrote, is rewritten with it like any entry that starts something else.
        if (!logonStart.add(name, program.toStdString(), tarnwick::kLogonArgument.toStdString()))
            AddLog(QStringLiteral("设置登录时自动启动失败，错误码：") +
                   QString::number(logonStart.lastError()));
        return;
    }
    // The desktop would skip such an entry without a word; one left from an earlier start is of
    // no more use than a new one, so none stays to suggest that the program starts at logon.
    if (*FStartAtLogon)
        AddLog(QStringLiteral("无法设置登录时自动启动：桌面不会启动路径中含有“%”或“\\”的程序，"
                              "请把程序移到不含这两个字符的路径：") +
               program);
    if (!logonStart.remove(name))
        AddLog(QStringLiteral("取消登录时自动启动失败，错误码：") +
               QString::number(logonStart.lastError()));
}
