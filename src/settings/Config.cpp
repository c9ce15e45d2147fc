// The settings file: its name, LoadConfig, SaveConfig and the port box's change handler.
#include <cstdint>
#include <string>
#include <string_view>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>

#include "app/Errors.h"
#include "app/MainForm.h"
#include "app/ProgramConstants.h"
#include "app/StatusLine.h"
#include "settings/IniFile.h"
#include "settings/IntFromText.h"
#include "settings/SettingsFileName.h"

namespace {

constexpr std::string_view kExePort = "ExePort";
constexpr std::string_view kExeSchedule = "ExeSchedule";
constexpr std::string_view kPath = "Path";
constexpr std::string_view kPort = "Port";
constexpr std::string_view kHours = "Hours";

QString readText(const tarnwick::settings::IniFile& ini, std::string_view section,
                 std::string_view key, std::string_view defaultValue) {
    return QString::fromStdString(ini.readString(section, key, defaultValue));
}

}  // namespace

QString TfrmMain::GetIniFileName() const {
    return tarnwick::settingsFileName(FServices.executablePath);
}

void TfrmMain::LoadConfig() {
    // Loading ends here on every path: a flag left on by an error (a refused timer when a stored
    // schedule is applied) would silently keep every later change of the port box from being
    // saved.
    const auto loadingDone = qScopeGuard([this] { FLoading = false; });
    const tarnwick::settings::IniFile ini(GetIniFileName().toStdString());
    edtExePath->setText(readText(ini, kExePort, kPath, ""));
    // Fires edtPortChange, which does not save while FLoading is true.
    edtPort->setText(readText(ini, kExePort, kPort, "8080"));
    edtSchExePath->setText(readText(ini, kExeSchedule, kPath, ""));

    QString hours = readText(ini, kExeSchedule, kHours, "");
    if (hours.size() > 2 && hours.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive))
        hours.replace(0, 2, QStringLiteral("$"));
    FExe3Hours = tarnwick::settings::intFromText(hours.toStdString(), 1);

    const QString shown = QString::number(FExe3Hours);
    if (const int item = cboSchHours->findText(shown, Qt::MatchExactly); item >= 0) {
        cboSchHours->setCurrentIndex(item);
    } else if (FExe3Hours >= 1 && FExe3Hours <= tarnwick::kMaxScheduleHours) {
        // Hours the user typed and saved, that are no list item but a timer can hold, are
        // shown as they are, so that the next save keeps them.
        cboSchHours->setCurrentIndex(-1);
        cboSchHours->setEditText(shown);
    } else {
        cboSchHours->setCurrentIndex(0);
    }

    const QString schedulePath = edtSchExePath->text();
    if (!schedulePath.isEmpty()) {
        ApplySchedule();
        AddLog(QStringLiteral("已加载定时重启配置：") + schedulePath + QStringLiteral("，间隔 ") +
               QString::number(FExe3Hours) + QStringLiteral(" 小时"));
    } else {
        tarnwick::setCaption(lblSchStatus, tarnwick::kScheduleNotSet);
    }
}

void TfrmMain::SaveConfig() {
    const QString path = GetIniFileName();
    tarnwick::settings::IniFile ini(path.toStdString());
    const std::string exePath = edtExePath->text().toStdString();
    const std::string port = edtPort->text().toStdString();
    const std::string schedulePath = edtSchExePath->text().toStdString();
    const std::string hours = std::to_string(
        tarnwick::settings::intFromText(cboSchHours->currentText().toStdString(), 1));
    const tarnwick::settings::IniValue values[] = {
        {kExePort, kPath, exePath},
        {kExePort, kPort, port},
        {kExeSchedule, kPath, schedulePath},
        {kExeSchedule, kHours, hours},
    };
    // One rewrite of the file for the four values.
    if (ini.writeStrings(values)) return;
    // Where it fails, the values are written one by one, so that the save stops at the first
    // value that cannot be written and the ones before it are kept, as a value-by-value save does.
    for (const auto& value : values) {
        if (!ini.writeString(value.section, value.key, value.value))
            throw EIniFileException(path.toStdString());
    }
}

void TfrmMain::edtPortChange() {
    if (!FLoading) SaveConfig();
}
