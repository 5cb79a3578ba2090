// Operations of the editorial engine.
#include "probe.hpp"

namespace moxtel::probe {

std::span<const Op> engine_ops() { return {}; }

}  // namespace moxtel::probe
