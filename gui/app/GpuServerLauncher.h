// Starts the graphics-card helper LiroGpuDllServer from the program folder
// when it does not run yet, and reaps it when it ends. Whether it runs is
// told by its single-instance lock, a named mutex that the helper holds for
// its whole life: the lock is only probed (tried and released at once),
// never kept.
#pragma once
#include <sys/types.h>

#include <QObject>

#include <cstdint>
#include <string>

class QSocketNotifier;

// What the main window needs of the helper's start; tests put a fake here.
class GpuServerStarter {
public:
    virtual ~GpuServerStarter() = default;
    virtual void Start() = 0;
};

class GpuServerLauncher : public QObject, public GpuServerStarter {
    Q_OBJECT
public:
    static constexpr const char* kProgramName = "LiroGpuDllServer";
    // The pause while the helper comes up, on the injectable clock.
    static constexpr uint32_t kStartWaitMs = 3000;
    static constexpr uint32_t kPollMs = 50;

    // The helper of that folder; the program folder when empty.
    explicit GpuServerLauncher(std::string programDir = std::string(), QObject* parent = nullptr);
    // Reaps a helper that has ended; one that still runs is left running.
    ~GpuServerLauncher() override;

    // When the lock shows no helper running: runs the helper by its full
    // path and waits at most kStartWaitMs for it to end (it normally keeps
    // running). A missing or failing program is logged, nothing more.
    void Start() override;

    // The helper's full path.
    std::string ProgramPath() const;
    // True while the helper's lock is held by another thread or process, or
    // cannot be probed because it belongs to someone else.
    static bool IsServerRunning();

    // The helper started by this launcher while it has not been reaped; -1
    // otherwise.
    pid_t ChildPid() const { return m_child; }

signals:
    // The started helper ended and was reaped; status as waitpid gives it.
    void ServerEnded(int status);

private:
    // Reaps the child when it has ended; true when it was reaped.
    bool ReapIfEnded();
    void WatchChild();
    void StopWatching();

    std::string m_programDir;
    pid_t m_child = -1;
    int m_pidFd = -1;
    QSocketNotifier* m_notifier = nullptr;
};
