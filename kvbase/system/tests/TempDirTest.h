/*
 * Gives each test a fresh directory, made by mkdtemp under the system temp path and removed with
 * all its contents in TearDown. path, put and get name files inside it and write or read their
 * whole contents as raw bytes.
 */
#ifndef KVBASE_SYSTEM_TESTS_TEMPDIRTEST_H
#define KVBASE_SYSTEM_TESTS_TEMPDIRTEST_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

// A fixture that gives every test its own empty directory, removed afterwards.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kvsys-XXXXXX").string();
        // mkdtemp fills in the XXXXXX of tmpl in place, which is why dir is taken from tmpl
        // afterwards.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string path(const std::string& name) const { return (dir / name).string(); }
    void put(const std::string& name, const std::string& bytes) const {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    std::string get(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    std::filesystem::path dir;
};

#endif
