#ifndef KVBASE_SQL_TESTS_SQLTESTSUPPORT_H
#define KVBASE_SQL_TESTS_SQLTESTSUPPORT_H

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "kvbase/core/KvException.h"
#include "kvbase/core/KvString.h"

inline std::string str(const KvString& s) {
    return std::string(s.c_str(), s.length());
}

inline KvString kv(const std::string& s) {
    return KvString(s.data(), static_cast<KvULong>(s.size()));
}

// The KvSQLException that `f` throws (message and id), or a failure when it throws none.
struct Thrown {
    bool thrown = false;
    std::string message;
    int id = 0;
};

inline Thrown sqlError(const std::function<void()>& f) {
    Thrown t;
    try {
        f();
    } catch (const KvSQLException& e) {
        t.thrown = true;
        t.message = str(e.getMessage());
        t.id = e.getId();
    }
    return t;
}

// The data sources of the test fixture (ODBCINI), with the SQLite one moved to a database file
// of this process: tests run in parallel processes and must not lock each other out.
class DataSources {
public:
    static DataSources& get() {
        static DataSources instance;
        return instance;
    }
    bool ready() const { return ok; }
    const std::string& error() const { return why; }
    const std::filesystem::path& directory() const { return dir; }

    ~DataSources() {
        if (!dir.empty()) {
            std::filesystem::remove_all(dir);
        }
    }

private:
    DataSources() {
        const char* fixture = std::getenv("ODBCINI");
        if (fixture == nullptr) {
            why = "ODBCINI is not set: run the SQL tests through ctest (fixture kvbase_sql_db)";
            return;
        }
        std::ifstream in(fixture);
        if (!in) {
            why = std::string("cannot read ") + fixture;
            return;
        }
        std::stringstream text;
        text << in.rdbuf();
        std::string tmpl = (std::filesystem::temp_directory_path() / "kvsql-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) {
            why = "mkdtemp failed";
            return;
        }
        dir = tmpl;
        // The SQLite data source names its file by an absolute path, the server one by name.
        std::string ini = text.str();
        const std::string key = "Database = /";
        for (size_t at = ini.find(key); at != std::string::npos; at = ini.find(key, at + 1)) {
            size_t end = ini.find('\n', at);
            ini.replace(at, (end == std::string::npos ? ini.size() : end) - at,
                        "Database = " + (dir / "odbc.sqlite").string());
        }
        std::ofstream((dir / "odbc.ini").string()) << ini;
        setenv("ODBCINI", (dir / "odbc.ini").c_str(), 1);
        ok = true;
    }

    bool ok = false;
    std::string why;
    std::filesystem::path dir;
};

// A table name of the running test, so that parallel tests on one server never meet.
inline std::string testTable() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("t_") + info->test_suite_name() + "_" + info->name();
    std::string out;
    for (char c : name) {
        out += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c))
                                                           : '_';
    }
    return out.substr(0, 60);
}

#endif
