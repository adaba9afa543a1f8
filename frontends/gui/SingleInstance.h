#ifndef FRONTENDS_GUI_SINGLEINSTANCE_H
#define FRONTENDS_GUI_SINGLEINSTANCE_H

// One program per machine: a name in the abstract Unix socket namespace that only one process
// can hold. The kernel frees it when the holder ends, however it ends, so a crashed instance
// never locks the next one out. Not copyable; the name is held until the object goes.
class SingleInstance {
public:
    static constexpr const char* NAME = "Global\\{149734E3-9C9C-4630-B2F1-3B25972B5BEE}";

    // Tries to take `name`.
    explicit SingleInstance(const char* name = NAME);
    ~SingleInstance();

    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when another process holds the name. Any other failure to take it (no sockets
    // left) lets this instance run: refusing to start would help nobody.
    bool isAlreadyRunning() const { return alreadyRunning; }

private:
    int fd;
    bool alreadyRunning;
};

#endif
