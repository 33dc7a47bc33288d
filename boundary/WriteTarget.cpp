#include "boundary/WriteTarget.h"

#include <filesystem>
#include <new>
#include <system_error>

namespace rastero {

namespace fs = std::filesystem;

namespace {

// The limit the system itself puts on links followed in one lookup.
constexpr int MaxLinks = 40;

}  // namespace

bool ResolveWriteTarget(const std::string& path, std::string& target) {
    try {
        fs::path current = path;
        for (int followed = 0; followed <= MaxLinks; ++followed) {
            std::error_code error;
            if (!fs::is_symlink(fs::symlink_status(current, error))) {
                target = current.string();
                return true;
            }
            const fs::path next = fs::read_symlink(current, error);
            if (error) break;
            // A relative link is read from the folder that holds it.
            current = next.is_absolute() ? next : current.parent_path() / next;
        }
        target = path;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace rastero
