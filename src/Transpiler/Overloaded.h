#pragma once
// A visitor made of lambdas, one per alternative, for `std::visit`.

namespace Korvex3 {

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace Korvex3
