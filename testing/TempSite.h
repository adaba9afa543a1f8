#ifndef TESTING_TEMPSITE_H
#define TESTING_TEMPSITE_H

#include <filesystem>
#include <string>

#include "testing/TempFolder.h"

// A temporary working directory with cfg/ (site tables and php.ini) and a document root www/;
// the process works inside it while the site lives.
class TempSite {
public:
    TempSite();
    ~TempSite();

    void file(const std::string& relative, const std::string& content);

    TempFolder folder{"ostrel-engine"};
    const std::filesystem::path& root = folder.path;
    std::filesystem::path docRoot;
    std::filesystem::path previous;
};

#endif
