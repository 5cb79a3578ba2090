// Placeholder until the occurrence search lands; finds nothing.
#include "engine/occurrences.hpp"

namespace moxtel::engine {

std::vector<Clip> find_occurrences(const Snapshot&, std::string_view, std::string_view, double) {
    return {};
}

}  // namespace moxtel::engine
