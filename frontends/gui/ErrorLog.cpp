#include "frontends/gui/ErrorLog.h"

#include <filesystem>
#include <system_error>

#include "kvbase/core/KvException.h"
#include "kvbase/core/KvFormattedString.h"
#include "kvbase/system/KvDate.h"
#include "kvbase/system/KvFile.h"

ErrorLog::ErrorLog(const char* path) {
    std::error_code failed;
    const std::filesystem::path full = std::filesystem::absolute(path, failed);
    this->path = failed ? path : full.lexically_normal().c_str();
}

KvString ErrorLog::notice() const {
    return KvFormattedString::formatUnbounded("%s%s", NOTICE, path.c_str());
}

KvString ErrorLog::line(const char* text) {
    const KvString date = KvDate().format(KvDate::ASCTIME);
    return KvFormattedString::formatUnbounded("%s: %s", date.c_str(), text != nullptr ? text : "");
}

void ErrorLog::append(const char* text) {
    const KvString entry = line(text);
    std::lock_guard<std::mutex> guard(lock);
    try {
        KvFile file;
        file.create(path, true);
        file.writeln(entry);
    } catch (const KvException&) {
        // Nowhere else to put it; the notice still points the user at the file.
    }
}
