#ifndef TESTING_TEMPFOLDER_H
#define TESTING_TEMPFOLDER_H

#include <filesystem>
#include <string>

// A fresh folder below the system's temporary directory, removed with everything in it when the
// object goes. The path is canonical, so it compares equal to what getcwd reports inside it.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "ostrel");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Writes `content` to `relative` (folders on the way included) and returns the full path.
    std::filesystem::path file(const std::filesystem::path& relative, const std::string& content);

    std::filesystem::path path;
};

#endif
