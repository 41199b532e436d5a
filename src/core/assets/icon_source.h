#pragma once
// The program's icons come first; every other asset path goes to the UI
// kit's own source.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace assets {

struct AssetError {
    std::string message;
};

// The framework's asset source: bytes by path, and paths by prefix.
class AssetSource {
public:
    virtual ~AssetSource() = default;
    // None when there is nothing to load (an empty path).
    virtual std::expected<std::optional<std::string_view>, AssetError> load(std::string_view path) const = 0;
    virtual std::expected<std::vector<std::string>, AssetError> list(std::string_view prefix) const = 0;
};

struct IconEntry {
    std::string_view path;
    std::string_view bytes;  // lives as long as the program
};

// The 22 program icon paths, in ascending byte order.
std::span<const std::string_view> program_icon_paths();

class IconSource : public AssetSource {
public:
    // `table` is sorted by path and outlives the source, as does `kit`.
    IconSource(std::span<const IconEntry> table, const AssetSource& kit) : table_(table), kit_(kit) {}

    std::expected<std::optional<std::string_view>, AssetError> load(std::string_view path) const override;
    std::expected<std::vector<std::string>, AssetError> list(std::string_view prefix) const override;

private:
    std::span<const IconEntry> table_;
    const AssetSource& kit_;
};

}  // namespace assets
