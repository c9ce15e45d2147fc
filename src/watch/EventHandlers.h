#pragma once

// Calls the one of its lambdas that takes the type of the event visited.
template <typename... Handlers>
struct EventHandlers : Handlers... {
    using Handlers::operator()...;
};
template <typename... Handlers>
EventHandlers(Handlers...) -> EventHandlers<Handlers...>;
