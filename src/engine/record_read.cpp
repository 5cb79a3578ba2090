#include "engine/record_read.hpp"

namespace moxtel::engine {

template <class T>
ReadResult<T> read_document(std::string_view) {
    return tl::unexpected(json::ReadFailure{"not implemented", 0, 0});
}

template ReadResult<Session> read_document<Session>(std::string_view);
template ReadResult<Recipe> read_document<Recipe>(std::string_view);
template ReadResult<Snapshot> read_document<Snapshot>(std::string_view);
template ReadResult<Segment> read_document<Segment>(std::string_view);
template ReadResult<Asset> read_document<Asset>(std::string_view);
template ReadResult<Clip> read_document<Clip>(std::string_view);
template ReadResult<Selection> read_document<Selection>(std::string_view);
template ReadResult<std::vector<Selection>> read_document<std::vector<Selection>>(std::string_view);

}  // namespace moxtel::engine
