/*
 * Picks the working folder: the program's folder when it holds cfg, else a folder under the user's
 * settings folder, created and seeded from the installed copy. Failures become KvFileException:
 * code -2 when no settings folder is known, and -3 with the system error value when creating or
 * copying fails.
 */
#include "frontends/gui/WorkingFolder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "kvbase/core/KvException.h"
#include "kvbase/core/KvFormattedString.h"

namespace fs = std::filesystem;

namespace {

bool isFolder(const fs::path& path) {
    std::error_code ignored;
    // Any error, such as a missing path or no permission, counts as not a folder.
    return fs::is_directory(path, ignored);
}

[[noreturn]] void fail(const fs::path& folder, const std::error_code& error) {
    throw KvFileException(
        KvFormattedString::formatUnbounded(
            "Cannot prepare the settings folder %s: %s. Make it writable or remove it.",
            folder.c_str(), error.message().c_str()),
        -3, static_cast<KvULong>(error.value()));
}

} // namespace

KvString WorkingFolder::userConfigFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative or empty value is ignored in favour of HOME. Example: XDG_CONFIG_HOME unset and
    // HOME=/home/u give /home/u/.config.
    if (config != nullptr && config[0] == '/') {
        return config;
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return (fs::path(home) / ".config").c_str();
    }
    return "";
}

KvString WorkingFolder::choose(const char* programFolder, const char* seedFolder) {
    // The program's folder wins whenever cfg exists there, whether or not it is writable.
    if (isFolder(fs::path(programFolder) / "cfg")) {
        return programFolder;
    }
    const KvString config = userConfigFolder();
    if (config.isEmpty()) {
        throw KvFileException("Cannot find a settings folder: set HOME or XDG_CONFIG_HOME.", -2, 0);
    }
    const fs::path folder = fs::path(config.c_str()) / USER_FOLDER;
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        fail(folder, error);
    }
    for (const char* part : {"cfg", "www"}) {
        const fs::path target = folder / part;
        const fs::path source = fs::path(seedFolder) / part;
        if (isFolder(target) || !isFolder(source)) {
            continue;
        }
        // Filled beside the target and renamed, so an interrupted copy is never taken for a
        // finished one at the next start.
        const fs::path partial = folder / (std::string(part) + ".partial");
        fs::remove_all(partial, error);
        fs::copy(source, partial, fs::copy_options::recursive, error);
        if (!error) {
            // The rename happens only after the whole copy succeeded, so target appears complete
            // or not at all.
            fs::rename(partial, target, error);
        }
        if (error) {
            fail(folder, error);
        }
    }
    return folder.c_str();
}
