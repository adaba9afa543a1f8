/*
 * Finds the QScreen for a display device on the GUI thread and wraps it in a Kv2DDevice. The
 * screen is looked up by name, with the primary screen as a fallback for the primary device or a
 * device without a name.
 */
#include "kvbase/graphics/Kv2DDevice.h"

#include <QGuiApplication>

#include "kvbase/graphics/Kv2DResult.h"
#include "kvbase/gui/platform/KvwDispatcher.h"
#include "kvbase/gui/platform/KvwScreens.h"
#include "kvbase/system/KvDisplayDevice.h"

std::unique_ptr<Kv2DDevice> Kv2DDevice::create(const KvDisplayDevice& device, int32_t& result) {
    QScreen* screen = nullptr;
    kvw::callOnGui([&] {
        // Only a QGuiApplication has screens; a plain QCoreApplication or no application leaves
        // screen null.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
            return;
        }
        QString name = QString::fromUtf8(device.getName().c_str());
        screen = kvw::screenByName(name);
        // A named device that is not primary and is not found gets no fallback.
        if (screen == nullptr && (device.isPrimary() || name.isEmpty())) {
            screen = QGuiApplication::primaryScreen();
        }
    });
    if (screen == nullptr) {
        result = Kv2DResult::FAILED;
        return nullptr;
    }
    result = Kv2DResult::OK;
    // The constructor is private, so std::make_unique cannot call it.
    return std::unique_ptr<Kv2DDevice>(new Kv2DDevice(screen));
}
