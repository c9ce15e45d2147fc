// The rights of the paths the program trusts. A Tarnwick that runs with the administrator's rights
// (to start the service) would otherwise start, with those rights, whatever another user wrote
// into the settings file or put in the place of a program.
#include <array>
#include <cstddef>
#include <string>

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QStringList>

#include "app/Application.h"
#include "app/MainForm.h"
#include "app/StatusLine.h"

namespace {

using tarnwick::platform::PathKind;
using tarnwick::platform::RightsCheck;
using tarnwick::platform::RightsFinding;

// What is wrong with a path, with the command that mends it.
QString findingText(const QString& target, const RightsFinding& finding) {
    const QString object = QString::fromStdString(finding.object);
    const QString detail = QString::fromStdString(finding.detail);
    QString what;
    switch (finding.problem) {
        case RightsFinding::Problem::OthersMayChange:
            what = object + QStringLiteral(" 可被其他用户更改（") + detail + QStringLiteral("）");
            break;
        case RightsFinding::Problem::ForeignOwner:
            what = object + QStringLiteral(" 的所有者不是系统、管理员或当前用户（") + detail +
                   QStringLiteral("）");
            break;
        case RightsFinding::Problem::Unreadable:
            what = QStringLiteral("无法读取 ") + object + QStringLiteral(" 的权限，错误码：") +
                   QString::number(finding.errorCode);
            break;
    }
    QString text = QStringLiteral("权限不安全：") +
                   (object == target ? what : target + QStringLiteral("：") + what);
    QStringList mends;
    for (const std::string& mend : finding.mends) mends.append(QString::fromStdString(mend));
    if (!mends.isEmpty())
        text += QStringLiteral("。修复命令：") + mends.join(QStringLiteral("；然后："));
    return text;
}

// Not elevated, nothing is refused: the line only warns.
QString logLine(const QString& findingText, bool elevated) {
    return elevated ? findingText : QStringLiteral("警告：") + findingText;
}

QString boxText(const QStringList& findings) {
    return QStringLiteral(
               "本程序以管理员身份运行，但以下文件或文件夹可被其他用户更改（或无法读取其权限），"
               "相关的程序不会启动：\n\n") +
           findings.join(QStringLiteral("\n\n")) +
           QStringLiteral("\n\n请用上面的命令修复后重新启动本程序。");
}

const QString kExeRefused = QStringLiteral("EXE 状态：权限不安全，未启动");
const QString kScheduleRefused = QStringLiteral("定时重启：权限不安全，未启动");

}  // namespace

void TfrmMain::CheckPathRights() {
    const auto& rights = *FServices.pathRights;
    const bool elevated = rights.elevated();
    QStringList findings;
    // A folder at fault for several paths is told once.
    QSet<QString> told;
    const auto failed = [&](const QString& target, const RightsCheck& check) {
        if (!check.finding) return false;
        if (told.contains(QString::fromStdString(check.finding->object))) return true;
        told.insert(QString::fromStdString(check.finding->object));
        const QString text = findingText(target, *check.finding);
        AddLog(logLine(text, elevated));
        findings.append(text);
        return true;
    };

    // A missing settings file is made there at the first save; whoever may add to the folder
    // could have made it first.
    const QString folder =
        QDir::toNativeSeparators(QFileInfo(FServices.executablePath).absolutePath());
    bool settingsFailed = failed(folder, rights.check(folder.toStdString(), PathKind::Folder));
    const QString ini = QDir::toNativeSeparators(GetIniFileName());
    settingsFailed = failed(ini, rights.check(ini.toStdString(), PathKind::File)) || settingsFailed;
    const bool settingsRefused = elevated && settingsFailed;

    const std::array<QString, 2> paths = {edtExePath->text(), edtSchExePath->text()};
    for (std::size_t exe = 0; exe < paths.size(); ++exe) {
        ExeTrust trust;
        trust.path = paths[exe];
        if (!trust.path.isEmpty()) {
            const RightsCheck check = rights.check(trust.path.toStdString(), PathKind::File);
            const bool own = failed(trust.path, check);
            trust.known = own || check.exists || settingsRefused;
            trust.refused = elevated && (own || settingsRefused);
            trust.bySettings = settingsRefused && !own;
        } else {
            // Nothing to start; a path chosen later is checked when it is started.
            trust.known = settingsRefused;
            trust.refused = settingsRefused;
            trust.bySettings = settingsRefused;
        }
        FExeTrust[exe] = trust;
    }
    if (elevated && !findings.isEmpty()) tarnwick::Application::reportWarning(boxText(findings));
}

void TfrmMain::exeChosen(Exe exe, const QString& path) {
    ExeTrust& trust = FExeTrust[static_cast<std::size_t>(exe)];
    trust = ExeTrust{};
    trust.path = path;
}

bool TfrmMain::exeMayStart(Exe exe, const QString& path, bool mayShowBox) {
    ExeTrust& trust = FExeTrust[static_cast<std::size_t>(exe)];
    // Another path than the settings file gave, or than last time: the user's own choice.
    if (path != trust.path) {
        trust = ExeTrust{};
        trust.path = path;
    }
    const auto& rights = *FServices.pathRights;
    if (!trust.known) {
        const bool elevated = rights.elevated();
        const RightsCheck check = rights.check(path.toStdString(), PathKind::File);
        trust.known = check.finding || check.exists;
        trust.refused = elevated && check.finding;
        if (check.finding) {
            const QString text = findingText(path, *check.finding);
            AddLog(logLine(text, elevated));
            if (trust.refused && mayShowBox) tarnwick::Application::reportWarning(boxText({text}));
        }
    }
    if (!trust.refused) return true;

    tarnwick::showStatus(exe == Exe::Port ? lblExeStatus : lblSchStatus,
                         exe == Exe::Port ? kExeRefused : kScheduleRefused, tarnwick::clRed);
    FReports.programRefused(exe == Exe::Port ? tarnwick::watch::ReportWatch::Port
                                             : tarnwick::watch::ReportWatch::Schedule,
                            path);
    if (!trust.refusalLogged) {
        trust.refusalLogged = true;
        const QString which = exe == Exe::Port ? QStringLiteral("未启动 EXE：")
                                               : QStringLiteral("未启动定时重启 EXE：");
        AddLog((trust.bySettings ? QStringLiteral("设置文件或程序所在文件夹权限不安全，")
                                 : QStringLiteral("权限不安全，")) +
               which + path);
    }
    return false;
}
