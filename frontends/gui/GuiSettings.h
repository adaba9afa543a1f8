#ifndef FRONTENDS_GUI_GUISETTINGS_H
#define FRONTENDS_GUI_GUISETTINGS_H

#include "server/OstrelConfig.h"

// The desktop program's part of cfg/init.txt: host, port, document path and the URL opened after
// a start. The file is shared with the console program, so a save keeps the keys it does not
// know. GUI thread only.
class GuiSettings {
public:
    static constexpr const char* PATH = "cfg/init.txt";
    static constexpr const char* SEPARATOR = "=";
    static constexpr const char* KEY_HOST = "httpHost";
    static constexpr const char* KEY_PORT = "httpPort";
    static constexpr const char* KEY_DOC_PATH = "docPath";
    static constexpr const char* KEY_OPEN_URL = "openURL";

    explicit GuiSettings(const char* path = PATH);

    // Copies the four keys into config. False when the file or its folder is missing (config unchanged);
    // any other failure throws, and from then on save() refuses to write, so a file that could
    // not be read is never replaced by defaults.
    bool load(OstrelConfig& config);
    // Writes the four keys first, in this order, then every other pair the file holds now.
    // False, and nothing written, after a failed load, when the file cannot be read any more,
    // or when it cannot be written.
    bool save(const OstrelConfig& config);

private:
    KvString path;
    bool loadFailed;
};

#endif
