#ifndef KVBASE_SQL_KVSQLCONNECTION_H
#define KVBASE_SQL_KVSQLCONNECTION_H

#include <memory>

#include "kvbase/core/KvString.h"
#include "kvbase/sql/KvSQLBase.h"
#include "kvbase/sql/KvSQLSession.h"

class KvSQLStatement;

// One connection to a database. The base class connects nowhere; the backends do.
class KvSQLConnection : public KvSQLBase {
public:
    // Scope guard: deletes the connection a pointer variable points to and sets it to null.
    class Releaser {
    public:
        explicit Releaser(KvSQLConnection** variable) : variable(variable) {}
        Releaser(const Releaser& other) = default;
        Releaser& operator=(const Releaser& other) = default;
        ~Releaser();

    private:
        KvSQLConnection** variable;
    };

    // Shared with the statements made during one connect-to-close span.
    using Session = std::shared_ptr<KvSQLSession>;

    KvSQLConnection();
    explicit KvSQLConnection(const char* name);
    // Copies flag, active, auto-commit and name; the session stays with the original.
    KvSQLConnection(const KvSQLConnection& other);
    KvSQLConnection& operator=(const KvSQLConnection& other);
    ~KvSQLConnection() override;

    using KvSQLBase::init;

    virtual bool connect();
    virtual bool close();
    // Owned by the caller.
    virtual KvSQLStatement* createStatement();
    virtual KvSQLStatement* createPreparedStatement(const KvString& sql);
    virtual void setAutoCommit(bool on);
    virtual void commit();
    virtual void rollback();

    bool isActive() const { return active; }
    bool isAutoCommit() const { return autoCommit; }
    const char* getName() const { return name.c_str(); }
    Session getSession() const { return session; }

    static bool isOpen(const Session& session) { return session && session->isOpen(); }

protected:
    void openSession();
    // Every statement of the session sees the connection closed from now on; returns the
    // handles they had registered.
    std::vector<void*> closeSession();

    bool active;
    bool autoCommit;
    KvString name;

private:
    Session session;
};

#endif
