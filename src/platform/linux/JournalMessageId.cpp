/*
 * Maps an event number to its id by a linear scan of a constant table; the returned view points at
 * a string literal, so it stays valid for the whole run.
 */
#include "platform/linux/JournalMessageId.h"

#include <array>
#include <utility>

namespace tarnwick::platform {

namespace {

// Made once with `systemd-id128 new`; never changed, never reused for another number. The
// README lists them.
constexpr std::array<std::pair<std::uint16_t, std::string_view>, 12> kMessageIds{{
    {1000, "21df957dea1944efb9b8a30d13219609"},
    {1001, "f8c15581a67a46d18e8b0fa1578e5b29"},
    {1100, "309a00515f5b446e87bd12c90f08ef52"},
    {1101, "454b49c8fbf6475698e429eca84c9e0c"},
    {1102, "24ff04a320e4410b80a1017134f3281f"},
    {1200, "b0539bbe93f042d293b78d157987e0ac"},
    {1201, "ab14d41ddf1c48dba385f24244bc5a69"},
    {1202, "f20ffdd2645b4677907ed7bea8995d35"},
    {1203, "28a2ce515b5445b8a17456be0c69d213"},
    {1300, "4f173d8e8dcd4321af8860d4f160c6dc"},
    {1301, "ff2023189c0a47a798783aa52fdbaa67"},
    {1400, "572df5b9686b42bb832566c2c40084dd"},
}};

}  // namespace

std::string_view journalMessageId(std::uint16_t event) {
    // The first match wins, so a number entered twice would hide its later id.
    for (const auto& [number, id] : kMessageIds)
        if (number == event) return id;
    // A number not in the table, such as 1002, ends here with an empty view.
    return {};
}

}  // namespace tarnwick::platform
