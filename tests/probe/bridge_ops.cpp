// The connector, run exactly as the application's worker runs it.
#include "probe.hpp"

namespace moxtel::probe {

std::span<const Op> bridge_ops() { return {}; }

}  // namespace moxtel::probe
