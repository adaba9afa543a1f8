/*
 * Prepares a site under a TempFolder: www/ as document root, cfg/ with a copied php.ini and small
 * mime, CGI and virtual folder tables. It then makes that folder the working directory, and the
 * destructor restores the previous one.
 */
#include "testing/TempSite.h"

#include "testing/TestFiles.h"

namespace fs = std::filesystem;

TempSite::TempSite() {
    // Saved before the change of directory below, so the destructor can return to it.
    previous = fs::current_path();
    docRoot = root / "www";
    fs::create_directories(docRoot);
    fs::create_directories(root / "cfg");
    fs::copy_file(OSTREL_SOURCE_DIR "/cfg/php.ini", root / "cfg" / "php.ini");
    writeFile(root / "cfg" / "mime.txt",
              "# types\ntext/html html htm\ntext/css css\nimage/png png\n");
    writeFile(root / "cfg" / "cgi.txt", ".php;PHPBuildIn\n.pl;perl\n");
    writeFile(root / "cfg" / "vdir.txt", "");
    fs::current_path(root);
}

TempSite::~TempSite() {
    std::error_code ec;
    // The body runs before the members go, so the working directory has left the folder before it
    // is removed.
    fs::current_path(previous, ec);
}

void TempSite::file(const std::string& relative, const std::string& content) {
    writeFile(docRoot / relative, content);
}
