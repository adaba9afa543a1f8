/*
 * Small file and text helpers shared by the test utilities; files are read and written in binary
 * mode, so bytes pass unchanged.
 */
#ifndef TESTING_TESTFILES_H
#define TESTING_TESTFILES_H

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // A file that cannot be opened gives an empty string.
    out << in.rdbuf();
    return out.str();
}

// Creates the folders on the way.
inline void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

inline bool contains(const std::string& text, const std::string& part) {
    // An empty part is found in any text.
    return text.find(part) != std::string::npos;
}

#endif
