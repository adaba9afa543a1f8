#ifndef KVBASE_GUI_KVLINKOPENER_H
#define KVBASE_GUI_KVLINKOPENER_H

#include <string>

// Decides which link texts of a document may go to the desktop, and sends them there. A link's
// text is whatever the document says, so only web and mail addresses pass: "http://",
// "https://", "ftp://" (any case) with something after them, "mailto:" with an address, and
// "www." names, which become "http://www.". Text starting with "-" (an option to the opener),
// local programs and files, "file:", "javascript:" and the like never do; nor does text with
// white space or control characters. Any thread.
class KvLinkOpener {
public:
    // The target to hand to the desktop; false when the text may not be opened.
    static bool target(const char* text, std::string& out);
    // Opens the text's target through KvDesktop (no shell); false when it may not be opened
    // or the desktop's opener could not be started.
    static bool open(const char* text);
};

#endif
