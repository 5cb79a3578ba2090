#include "probe.hpp"

namespace moxtel::probe {

std::span<const Op> import_ops() { return {}; }

}  // namespace moxtel::probe
