// Helpers the writers share inside the forms library: the aircraft and the rows they read.
#pragma once

#include <algorithm>
#include <stdexcept>

#include "Aircraft.h"
#include "MainWindow.h"
#include "RouteState.h"

namespace forms_detail {

// The selected aircraft; a writer run without one is a programming error of its caller.
inline TAircraft& RequireAircraft(IMainWindow& window) {
    TAircraft* aircraft = window.SelectedAircraft();
    if (aircraft == nullptr) throw std::logic_error("A result table is written without an aircraft");
    return *aircraft;
}

// `last` kept inside the rows the state holds; -1 when it holds none.
inline int LastRowIndex(const TRouteState& state, int last) {
    return std::min(last, static_cast<int>(state.NavLogRows.size()) - 1);
}

}  // namespace forms_detail
