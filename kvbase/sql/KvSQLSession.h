#ifndef KVBASE_SQL_KVSQLSESSION_H
#define KVBASE_SQL_KVSQLSESSION_H

#include <vector>

// What a connection shares with its statements for one connect-to-close span: whether it is
// still open, and the driver handles the statements hold, so that a closing connection can
// release them first (a driver may refuse to disconnect while they exist). A statement checks
// it before every call that reaches the driver and never frees a handle of a closed session.
class KvSQLSession {
public:
    KvSQLSession();
    KvSQLSession(const KvSQLSession&) = delete;
    KvSQLSession& operator=(const KvSQLSession&) = delete;

    bool isOpen() const { return open; }
    // The handles registered so far; the session is closed from now on.
    std::vector<void*> close();

    void addHandle(void* handle);
    void removeHandle(void* handle);

private:
    bool open;
    std::vector<void*> handles;
};

#endif
