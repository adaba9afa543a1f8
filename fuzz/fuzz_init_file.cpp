// Init files: the input is a settings file; its first byte picks the separator. Every pair must
// survive saving and reading again, and unambiguous saved files must settle.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/FuzzFiles.h"
#include "kvbase/system/KvInitFile.h"

namespace {

constexpr const char* SEPARATORS[] = {"=", ":", " = ", "=>"};

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* separator = SEPARATORS[size > 0 ? data[0] % 4 : 0];
    std::string source = fuzzfiles::writeFile("init.txt", data, size);
    std::string saved[3] = {fuzzfiles::scratchPath("saved1.txt"),
                            fuzzfiles::scratchPath("saved2.txt"),
                            fuzzfiles::scratchPath("saved3.txt")};

    KvInitFile files[3];
    files[0].open(source.c_str(), separator);
    files[0].save(saved[0].c_str(), separator);
    for (int i = 1; i < 3; i++) {
        files[i].open(saved[i - 1].c_str(), separator);
        files[i].save(saved[i].c_str(), separator);
    }
    // A line with one separator only says unambiguously which pair it holds. When every line is
    // such, exactly the saved pairs must come back.
    std::string text = readAll(saved[0]);
    std::vector<std::pair<std::string, std::string>> pairs;
    bool plain = true;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find("\r\n", start);
        std::string line = text.substr(start, end - start);
        start = end + 2;
        // Reading stops searching at a zero byte.
        std::string searched = line.substr(0, line.find('\0'));
        size_t at = searched.find(separator);
        if (at == std::string::npos) {
            fuzzfiles::fail("saved line without its separator", line);
        }
        // Blanks and carriage returns next to a separator are trimmed on reading, so keys
        // holding them change once; such files are left to the checks above.
        if (searched.find(separator, at + 1) != std::string::npos ||
            line.find('\r') != std::string::npos) {
            plain = false;
            continue;
        }
        std::string key = line.substr(0, at);
        std::string value = searched.substr(at + std::strlen(separator));
        if (!key.empty() && (key[0] == '#' || key[0] == ' ' || key.back() == ' ')) {
            fuzzfiles::fail("saved pair with a malformed key", line);
        }
        if (value != files[0].getValue(key.c_str())) {
            fuzzfiles::fail("saved value differs from the table", line);
        }
        pairs.emplace_back(key, value);
    }
    if (!plain) {
        return 0;
    }
    // Files whose every line holds one pair unambiguously settle after one save.
    if (readAll(saved[1]) != readAll(saved[2])) {
        fuzzfiles::fail("an init file does not settle after one save", readAll(saved[1]));
    }
    if (files[1].size() != files[0].size()) {
        fuzzfiles::fail("a saved init file reads back with another number of pairs",
                        std::to_string(files[0].size()) + " -> " + std::to_string(files[1].size()));
    }
    for (const auto& [key, value] : pairs) {
        if (value != files[1].getValue(key.c_str())) {
            fuzzfiles::fail("value changed on the way through a saved file", key + " = " + value);
        }
    }
    return 0;
}
