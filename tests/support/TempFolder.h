#pragma once

// A fresh folder under the system's temporary folder, removed with all it holds at the end. Made
// through std::filesystem, so the same fixture serves POSIX and Windows builds.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace rastero {

class TempFolder {
public:
    TempFolder() {
        namespace fs = std::filesystem;
        std::error_code error;
        const fs::path base = fs::temp_directory_path(error);
        if (error) return;
        // Some MinGW run-times give a fixed random_device sequence, so the clock and this object's
        // address join it; a name already taken is never used, whoever made it.
        std::random_device device;
        std::mt19937_64 draw(
            (uint64_t{device()} << 32) ^ device() ^
            static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
            static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this)));
        for (int attempt = 0; attempt < 100; ++attempt) {
            const fs::path candidate = base / ("rastero-test-" + Hex(draw()));
            if (fs::create_directory(candidate, error)) {
                // Only the owner may look in, as mkdtemp would have made it.
                fs::permissions(candidate, fs::perms::owner_all, error);
                path = candidate.string();
                return;
            }
            if (!fs::exists(candidate, error)) return;
        }
    }
    ~TempFolder() {
        std::error_code error;
        if (!path.empty()) std::filesystem::remove_all(path, error);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string File(const std::string& name) const { return (std::filesystem::path(path) / name).string(); }
    const std::string& Path() const { return path; }

    // The names in the folder, sorted.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        std::error_code error;
        for (std::filesystem::directory_iterator entry(path, error), end; !error && entry != end;
             entry.increment(error)) {
            names.push_back(entry->path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    static std::string Hex(uint64_t value) {
        static const char digits[] = "0123456789abcdef";
        std::string text(16, '0');
        for (int i = 15; i >= 0; --i, value >>= 4) text[static_cast<size_t>(i)] = digits[value & 15];
        return text;
    }

    std::string path;
};

}  // namespace rastero
