#include "probe.hpp"

namespace moxtel::probe {

std::span<const Op> search_ops() { return {}; }

}  // namespace moxtel::probe
