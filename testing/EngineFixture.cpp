/*
 * Test setup: starts the PHP environment, builds a fresh TempSite, lets a subclass add files, then
 * starts an engine on port 0, so the system picks the port, which is read back from the engine.
 * Subclasses adjust the config through adjustConfig before the engine is built.
 */
#include "testing/EngineFixture.h"

#include "testing/LoopbackClient.h"
#include "testing/PhpEnvironment.h"

void EngineFixture::SetUp() {
    PhpEnvironment::ensureStarted();
    site = std::make_unique<TempSite>();
    prepareSite(*site);
    startEngine();
}

void EngineFixture::TearDown() {
    // The engine is destroyed before the site because docPath points into `site`'s docRoot string.
    engine.reset();
    site.reset();
}

void EngineFixture::startEngine() {
    OstrelConfig config;
    config.host = "127.0.0.1";
    config.port = 0;
    config.docPath = site->docRoot.c_str();
    adjustConfig(config);
    engine = std::make_unique<Ostrel>(&control, config);
    engine->start();
    port = static_cast<int>(engine->getLocalPort());
    // A failing ASSERT here returns only from startEngine, and leaves port at 0 or below.
    ASSERT_GT(port, 0);
}

HttpReply EngineFixture::request(const std::string& text) const {
    return LoopbackClient::request(port, text);
}

HttpReply EngineFixture::get(const std::string& target, const std::string& extra) const {
    return LoopbackClient::get(port, target, extra);
}
