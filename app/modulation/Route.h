#pragma once
// One route: a source moves a control by depth x the source's value + offset, in the
// control's own units, on top of the value the performer set.
#include <cstddef>
#include <string>

namespace modulation {

struct Route {
    size_t source = 0;   // index in Sources
    std::string target;  // a control's address
    double depth = 0;
    double offset = 0;
};

constexpr size_t maxRoutes = 64;

} // namespace modulation
