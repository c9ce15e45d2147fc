// The settings file: its name, LoadConfig, SaveConfig and the port box's change handler.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>

#include "app/Errors.h"
#include "app/MainForm.h"
#include "app/ProgramConstants.h"
#include "app/SettingsFileName.h"
#include "app/StatusLine.h"
#include "core/IntFromText.h"
#include "core/ScheduleInterval.h"
#include "notify/Notifications.h"
#include "settings/IniFile.h"
#include "settings/SavedSettings.h"
#include "settings/UserOnlySettings.h"

namespace {

using tarnwick::settings::kExePathSetting;
using tarnwick::settings::kHoursSetting;
using tarnwick::settings::kPortSetting;
using tarnwick::settings::kSchedulePathSetting;
constexpr const auto& kSettings = tarnwick::settings::kSavedSettings;

// The four settings as the controls show them, in the order of kSettings.
std::array<QString, kSettings.size()> settingTexts(const TfrmMain& form) {
    return {form.edtExePath->text(), form.edtPort->text(), form.edtSchExePath->text(),
            form.cboSchHours->currentText()};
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
    FSqlWatch.setServiceName(tarnwick::settings::sqlServiceSetting(ini));
    FStartAtLogon = tarnwick::settings::startAtLogonSetting(ini);
    // Before anything below may be reported.
    StartNotifications({QString::fromStdString(tarnwick::settings::notifyWebhookSetting(ini)),
                        QString::fromStdString(tarnwick::settings::notifyCommandSetting(ini))});
    std::array<bool, kSettings.size()> unread{};
    const auto read = [&](std::size_t setting, std::string_view defaultValue) {
        const std::optional<std::string> value =
            ini.readStoredString(kSettings[setting].section, kSettings[setting].key, defaultValue);
        unread[setting] = !value;
        return QString::fromStdString(value.value_or(std::string(defaultValue)));
    };
    edtExePath->setText(read(kExePathSetting, ""));
    // Fires edtPortChange, which does not save while FLoading is true.
    edtPort->setText(read(kPortSetting, "8080"));
    edtSchExePath->setText(read(kSchedulePathSetting, ""));

    // The integer reader takes "0x" as it takes "$".
    const QString hours = read(kHoursSetting, "");
    FExe3Hours = tarnwick::settings::intFromText(hours.toStdString(), 1);

    const QString shown = QString::number(FExe3Hours);
    if (const int item = cboSchHours->findText(shown, Qt::MatchExactly); item >= 0) {
        cboSchHours->setCurrentIndex(item);
    } else if (FExe3Hours >= 1 && tarnwick::watchdog::scheduleIntervalMs(FExe3Hours)) {
        // Hours the user typed and saved, that are no list item but a timer can hold, are
        // shown as they are, so that the next save keeps them.
        cboSchHours->setCurrentIndex(-1);
        cboSchHours->setEditText(shown);
    } else {
        cboSchHours->setCurrentIndex(0);
    }

    // A file that exists but cannot be read (a share not yet connected, a file a scanner
    // holds, one this user may not read) shows the defaults; they must not be saved over the
    // values it holds.
    const std::array<QString, kSettings.size()> texts = settingTexts(*this);
    for (std::size_t setting = 0; setting < kSettings.size(); ++setting) {
        FUnreadSettings[setting] =
            unread[setting] ? std::optional<QString>(texts[setting]) : std::nullopt;
    }

    // Before the schedule below may start its program.
    CheckPathRights();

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
    const std::array<QString, kSettings.size()> texts = settingTexts(*this);
    const std::array<std::string, kSettings.size()> stored = {
        texts[kExePathSetting].toStdString(),
        texts[kPortSetting].toStdString(),
        texts[kSchedulePathSetting].toStdString(),
        std::to_string(tarnwick::settings::intFromText(texts[kHoursSetting].toStdString(), 1)),
    };
    // A setting that could not be read is written once the user has changed it; until then
    // the file keeps its own value.
    std::vector<tarnwick::settings::IniValue> values;
    std::vector<std::size_t> settingOfValue;
    for (std::size_t setting = 0; setting < kSettings.size(); ++setting) {
        if (FUnreadSettings[setting] == texts[setting]) continue;
        values.push_back({kSettings[setting].section, kSettings[setting].key, stored[setting]});
        settingOfValue.push_back(setting);
    }
    // The first `count` values are in the file now: from here on they are the user's.
    const auto markWritten = [this, &settingOfValue](std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) FUnreadSettings[settingOfValue[i]].reset();
    };
    // One rewrite of the file for the values.
    if (ini.writeStrings(values)) {
        markWritten(values.size());
        return;
    }
    // Where it fails, the values are written one by one, so that the save stops at the first
    // value that cannot be written and the ones before it are kept, as a value-by-value save does.
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!ini.writeString(values[i].section, values[i].key, values[i].value)) {
            markWritten(i);
            throw EIniFileException(path.toStdString());
        }
    }
    markWritten(values.size());
    // Nothing to write, and the file still cannot be read or written: the save fails as it
    // always did.
    if (values.empty()) throw EIniFileException(path.toStdString());
}

void TfrmMain::edtPortChange() {
    if (!FLoading) SaveConfig();
}
