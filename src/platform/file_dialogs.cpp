#include "platform/file_dialogs.hpp"

namespace moxtel::platform {

std::string extension_pattern(std::string_view extension) {
    std::string pattern = "*.";
    for (const char c : extension) {
        const bool lower = c >= 'a' && c <= 'z';
        const bool upper = c >= 'A' && c <= 'Z';
        if (lower || upper) {
            const char other = static_cast<char>(lower ? c - 'a' + 'A' : c - 'A' + 'a');
            pattern += '[';
            pattern += lower ? c : other;
            pattern += lower ? other : c;
            pattern += ']';
        } else if (c == '*' || c == '?' || c == '[') {
            // Taken as itself, not as a wildcard.
            pattern += '[';
            pattern += c;
            pattern += ']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

std::vector<FilterPatterns> dialog_filters(const FileFilter& filter, bool opening) {
    std::vector<FilterPatterns> filters;
    FilterPatterns named{filter.name, {}};
    for (const std::string& extension : filter.extensions)
        named.patterns.push_back(extension_pattern(extension));
    filters.push_back(std::move(named));
    if (opening) filters.push_back({"All files", {"*"}});
    return filters;
}

}  // namespace moxtel::platform
