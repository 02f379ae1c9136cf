#pragma once
/// Overload set for `std::visit`: one lambda per alternative, picked by type, so a
/// reordering of a variant's alternatives can never misroute an element.

namespace Korvex3 {

/// `std::visit(overloaded{[](const QGate&) {...}, [](const QMeasure&) {...}, ...}, op)`.
template <class... Fs>
struct overloaded : Fs... {
    using Fs::operator()...;
};
template <class... Fs>
overloaded(Fs...) -> overloaded<Fs...>;

} // namespace Korvex3
