#pragma once
// The error of a result that carries no value, as an optional: tests compare and print it.

#include <expected>
#include <optional>
#include <string>

namespace trelvo::test {

inline std::optional<std::string> error_of(const std::expected<void, std::string>& result) {
    if (result) return std::nullopt;
    return result.error();
}

}  // namespace trelvo::test
