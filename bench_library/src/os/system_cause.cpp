#include "os/system_cause.hpp"

#include <cctype>
#include <system_error>

namespace benchrig {

std::string system_cause(int error) {
    std::string text = std::error_code(error, std::generic_category()).message();
    if (!text.empty())
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

}  // namespace benchrig
