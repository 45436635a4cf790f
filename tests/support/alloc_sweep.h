// Allocation-failure sweeps: a scenario played again and again with its
// K-th allocation failing, K = 1, 2, ..., until a run in which the failure
// never fired. The phone tells: the trace records {"op":"alloc_failed"} when
// the failure a script's "fail alloc K" asked for fires, and a run without
// that record asked for fewer than K allocations, so every allocation of
// the scenario has failed once. No fixed K goes stale when the program
// comes to allocate more.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/phone_folder.h"

namespace dorvel::test {

// Whether the injected allocation failure fired in the run whose trace this is.
inline bool AllocationFailureFired(const std::vector<nlohmann::json>& trace) {
  return !OpsNamed(trace, "alloc_failed").empty();
}

// Calls play(k) for k = 1, 2, ... while it returns true (the failure fired
// in that run; play checks the run's outcome itself). Returns the number
// of allocations swept, the last k that fired. A scenario still failing at
// `limit` is a test failure: it allocates without end.
template <typename Play>
long SweepAllocationFailures(Play play, long limit = 2000) {
  for (long k = 1; k <= limit; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
    if (!play(k)) return k - 1;
  }
  ADD_FAILURE() << "the failure still fired at allocation " << limit;
  return limit;
}

}  // namespace dorvel::test
