#include "frontends/gui/GuiSettings.h"

#include <cerrno>

#include "kvbase/core/KvException.h"
#include "kvbase/system/KvInitFile.h"

GuiSettings::GuiSettings(const char* path) : path(path), loadFailed(false) {}

bool GuiSettings::load(OstrelConfig& config) {
    KvInitFile init;
    try {
        init.open(path, SEPARATOR);
    } catch (const KvFileNotFoundException&) {
        return false;
    } catch (const KvException& e) {
        // A missing folder on the way is a missing file too.
        if (e.getSysErrCode() == ENOENT) {
            return false;
        }
        loadFailed = true;
        throw;
    }
    loadFailed = false;
    config.host = init.getValue(KEY_HOST);
    config.port = init.getIntValue(KEY_PORT);
    config.docPath = init.getValue(KEY_DOC_PATH);
    config.openURL = init.getValue(KEY_OPEN_URL);
    return true;
}

bool GuiSettings::save(const OstrelConfig& config) {
    if (loadFailed) {
        return false;
    }
    const auto putOwn = [&config](KvInitFile& init) {
        init.putValue(KEY_HOST, config.host.c_str());
        init.putValue(KEY_PORT, static_cast<KvULong>(config.port));
        init.putValue(KEY_DOC_PATH, config.docPath.c_str());
        init.putValue(KEY_OPEN_URL, config.openURL.c_str());
    };
    try {
        // Pairs keep the place where their key first came: the own keys go in first, the
        // file's pairs merge in behind them, and the own values are put back on top.
        KvInitFile init;
        putOwn(init);
        try {
            init.open(path, SEPARATOR);
        } catch (const KvFileNotFoundException&) {
            // A first save.
        } catch (const KvException& e) {
            if (e.getSysErrCode() != ENOENT) {
                throw;
            }
        }
        putOwn(init);
        init.save(path, SEPARATOR);
        return true;
    } catch (const KvException&) {
        return false;
    }
}
