/*
 * Words the user's messages for an executable path that cannot be used: one function chooses by
 * the path's form, the other covers a program not found at its path.
 */
#include "app/ExecutablePathProblem.h"

#include <QtGlobal>

#include "platform/ExecutablePath.h"

namespace tarnwick {

QString executablePathProblem(const platform::ExecutablePath& executable) {
    using Form = platform::ExecutablePath::Form;
    // The NotText messages explain escapes such as \xFF, so the path must already carry them; raw
    // invalid bytes would turn into replacement characters here.
    const QString shown = QString::fromUtf8(executable.path);
    switch (executable.form) {
        case Form::NotText:
#ifdef Q_OS_WIN
            return QStringLiteral("程序的路径含有不成对的 UTF-16 代理字符，程序无法从这里运行：") +
                   shown +
                   QStringLiteral(
                       "（无法显示的字符写作 \\uD800 的形式）。请把程序所在的文件夹或"
                       "程序本身移动或重命名为只含正常字符的名称，然后重新启动。");
#else
            return QStringLiteral("程序的路径不是 UTF-8 编码，程序无法从这里运行：") + shown +
                   QStringLiteral(
                       "（无法显示的字节写作 \\xFF 的形式）。请把程序所在的文件夹或"
                       "程序本身移动或重命名为 UTF-8 编码的名称，然后重新启动。");
#endif
        case Form::Unknown:
            return QStringLiteral("无法取得程序自身的路径，程序无法运行，错误码：") +
                   QString::number(executable.error);
        // Leads to the empty result, which callers read as no problem.
        case Form::Text:
            break;
    }
    return {};
}

QString executableNotFoundProblem(const platform::ExecutablePath& executable) {
    return QStringLiteral("在系统给出的路径上找不到程序，程序无法运行：") +
           QString::fromUtf8(executable.path);
}

}  // namespace tarnwick
