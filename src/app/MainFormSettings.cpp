// The settings file: its name, LoadConfig, SaveConfig and the port box's change handler.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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

// The four settings as the save writes them, in the order of kSettings: the boxes' texts, the
// hours as the number they are taken for.
std::array<std::string, kSettings.size()> savedValues(const TfrmMain& form) {
    return {form.edtExePath->text().toStdString(), form.edtPort->text().toStdString(),
            form.edtSchExePath->text().toStdString(),
            std::to_string(
                tarnwick::settings::intFromText(form.cboSchHours->currentText().toStdString(), 1))};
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
    // What was read, the default for a missing key; nothing for a file that could not be read.
    std::array<std::optional<std::string>, kSettings.size()> readValues;
    const auto read = [&](std::size_t setting, std::string_view defaultValue) {
        readValues[setting] =
            ini.readStoredString(kSettings[setting].section, kSettings[setting].key, defaultValue);
        return QString::fromStdString(readValues[setting].value_or(std::string(defaultValue)));
    };
    edtExePath->setText(read(kExePathSetting, ""));
    // Fires edtPortChange, which does not save while FLoading is true.
    edtPort->setText(read(kPortSetting, "8080"));
    edtSchExePath->setText(read(kSchedulePathSetting, ""));

    // The integer reader takes "0x" as it takes "$".
    const QString hours = read(kHoursSetting, "");
    FSchedule.setHours(tarnwick::settings::intFromText(hours.toStdString(), 1));

    const QString shown = QString::number(FSchedule.hours());
    if (const int item = cboSchHours->findText(shown, Qt::MatchExactly); item >= 0) {
        cboSchHours->setCurrentIndex(item);
    } else if (FSchedule.hours() >= 1 &&
               tarnwick::watchdog::scheduleIntervalMs(FSchedule.hours())) {
        // Hours the user typed and saved, that are no list item but a timer can hold, are
        // shown as they are, so that the next save keeps them.
        cboSchHours->setCurrentIndex(-1);
        cboSchHours->setEditText(shown);
    } else {
        cboSchHours->setCurrentIndex(0);
    }

    // A file that exists but cannot be read (a share not yet connected, a file a scanner
    // holds, one this user may not read) shows the defaults; they must not be saved over the
    // values it holds, so they count as the file's own until the user changes them. A value
    // the boxes cannot show as read (hours "0x0C" shown as 12) differs from what the save
    // writes, and is written in the boxes' form.
    const std::array<std::string, kSettings.size()> shownValues = savedValues(*this);
    for (std::size_t setting = 0; setting < kSettings.size(); ++setting)
        FSettingsOnFile[setting] = readValues[setting].value_or(shownValues[setting]);

    // Before the schedule below may start its program.
    CheckPathRights();

    const QString schedulePath = edtSchExePath->text();
    if (!schedulePath.isEmpty()) {
        ApplySchedule();
        AddLog(QStringLiteral("已加载定时重启配置：") + schedulePath + QStringLiteral("，间隔 ") +
               QString::number(FSchedule.hours()) + QStringLiteral(" 小时"));
    } else {
        tarnwick::setCaption(lblSchStatus, tarnwick::kScheduleNotSet);
    }
}

void TfrmMain::SaveConfig() {
    const QString path = GetIniFileName();
    tarnwick::settings::IniFile ini(path.toStdString());
    const std::array<std::string, kSettings.size()> values = savedValues(*this);
    // A setting the window has not changed since the file was read or last saved is the file's:
    // an edit by hand made meanwhile stays, to be read at the next start, and only a file that
    // now lacks the key gets it again. A changed setting is written.
    std::array<tarnwick::settings::IniValue, kSettings.size()> stores;
    for (std::size_t setting = 0; setting < kSettings.size(); ++setting) {
        stores[setting] = {kSettings[setting].section, kSettings[setting].key, values[setting],
                           FSettingsOnFile[setting] == values[setting]};
    }
    // The first `count` values are in the file now (or were left there as they are).
    const auto markWritten = [this, &values](std::size_t count) {
        for (std::size_t setting = 0; setting < count; ++setting)
            FSettingsOnFile[setting] = values[setting];
    };
    // One rewrite of the file for the values.
    if (ini.writeStrings(stores)) {
        markWritten(stores.size());
        return;
    }
    // Where it fails, the values are written one by one, so that the save stops at the first
    // value that cannot be written and the ones before it are kept, as a value-by-value save
    // does. A file that still cannot be read or written fails at the first.
    for (std::size_t setting = 0; setting < stores.size(); ++setting) {
        if (!ini.writeStrings(std::span(&stores[setting], 1))) {
            markWritten(setting);
            throw EIniFileException(path.toStdString());
        }
    }
    markWritten(stores.size());
}

void TfrmMain::edtPortChange() {
    if (!FLoading) SaveConfig();
}
