/*
 * Makes a fresh temporary folder whose path becomes empty on failure, writes files into it, and
 * removes the whole tree on destruction.
 */
#include "testing/TempFolder.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include "testing/TestFiles.h"

namespace fs = std::filesystem;

TempFolder::TempFolder(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp fills the X's in place, which is why the string's own buffer is passed.
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot create " << pattern;
        return;
    }
    // canonical resolves any symbolic link in the temporary directory's path.
    path = fs::canonical(pattern);
}

TempFolder::~TempFolder() {
    if (!path.empty()) {
        std::error_code ec;
        // The error_code form keeps a failed removal from throwing out of the destructor.
        fs::remove_all(path, ec);
    }
}

fs::path TempFolder::file(const fs::path& relative, const std::string& content) {
    const fs::path full = path / relative;
    writeFile(full, content);
    return full;
}
