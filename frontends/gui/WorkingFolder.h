#ifndef FRONTENDS_GUI_WORKINGFOLDER_H
#define FRONTENDS_GUI_WORKINGFOLDER_H

#include "kvbase/core/KvString.h"

// Where the desktop program keeps cfg/ (settings, site tables) and error.log. A program that
// runs from its build or unpacked folder finds cfg/ beside itself and uses that folder. An
// installed program's folder is not writable by its users, so it works in the user's own
// settings folder, filled at the first start from the installed cfg/ and www/.
class WorkingFolder {
public:
    // The folder below the user's settings folder ($XDG_CONFIG_HOME, else ~/.config).
    static constexpr const char* USER_FOLDER = "ostrel";

    // The program's folder when it holds cfg/; else the user's folder, created and seeded from
    // `seedFolder` (which holds the installed cfg/ and www/): each of them is copied when the
    // user's folder lacks it, so a user's own changes are never overwritten.
    // Throws KvFileException when the user's folder cannot be made or filled.
    static KvString choose(const char* programFolder, const char* seedFolder);

    // $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config; "" without either.
    static KvString userConfigFolder();
};

#endif
