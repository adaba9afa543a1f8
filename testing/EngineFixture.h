#ifndef TESTING_ENGINEFIXTURE_H
#define TESTING_ENGINEFIXTURE_H

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "server/Ostrel.h"
#include "server/OstrelConfig.h"
#include "testing/EngineControl.h"
#include "testing/HttpReply.h"
#include "testing/TempSite.h"

// A site plus a running engine on 127.0.0.1 and a port the system chose.
class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Hook for a test suite's own files before the engine starts.
    virtual void prepareSite(TempSite&) {}
    // Hook for a test suite's own settings (shorter time-outs).
    virtual void adjustConfig(OstrelConfig&) {}

    void startEngine();
    // One request to the engine on a fresh connection.
    HttpReply request(const std::string& text) const;
    HttpReply get(const std::string& target, const std::string& extra = "") const;

    EngineControl control;
    std::unique_ptr<TempSite> site;
    std::unique_ptr<Ostrel> engine;
    int port = 0;
};

#endif
