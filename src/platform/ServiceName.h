#pragma once

#include <optional>
#include <string>

namespace tarnwick::platform {

// The name by which the system's service manager knows the service that the settings name
// (UTF-8): on Windows the name itself; on Linux its systemd unit, where "MSSQLSERVER" (SQL
// Server's own service) is mssql-server.service and a name without a type is a .service, as
// systemctl takes it. Nothing when that is no name of a service the manager could start: then
// it is not to be sent at all (on Linux reboot.target would be a unit to start, and with root the
// machine would restart).
std::optional<std::string> managedServiceName(const std::string& configured);

}  // namespace tarnwick::platform
