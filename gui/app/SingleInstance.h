// One desktop program per desktop session. The guard is a lock (flock) on
// a file in the session's runtime folder (XDG_RUNTIME_DIR): whoever holds it
// is the running instance, and the kernel lets go of it when that process
// ends, however it ends.
#pragma once
#include <string>

class SingleInstance {
public:
    static constexpr const char* kName = "9B68EE5F-F7F6-4F8E-A4B6-B95BCDDE7973";

    enum class State {
        First,           // this process holds the lock
        AlreadyRunning,  // another process holds it
        NoRuntimeFolder, // XDG_RUNTIME_DIR is unset, relative or not a folder
        Error,           // the lock file could not be opened or locked
    };

    // Tries to take the lock at once; never waits.
    explicit SingleInstance(const std::string& name = kName);
    // Lets go of the lock. The program keeps its guard until it exits.
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    State GetState() const { return m_state; }
    // The lock file ("" without a runtime folder).
    const std::string& Path() const { return m_path; }
    // For NoRuntimeFolder and Error: a line for the user, ending in "\n".
    const std::string& Message() const { return m_message; }

    // $XDG_RUNTIME_DIR/liro.<object namespace><name>.lock, or "" when the
    // runtime folder is not usable.
    static std::string LockPath(const std::string& name);

private:
    State m_state = State::Error;
    std::string m_path;
    std::string m_message;
    int m_fd = -1;
};
