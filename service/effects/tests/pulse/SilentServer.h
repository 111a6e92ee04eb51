// A listening socket that stands in for a sound server: anyone may connect,
// and nothing is ever said. The connections it takes in stay open.
#pragma once
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace testsupport {

class SilentServer {
public:
    explicit SilentServer(const std::string& path) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        m_ok = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
               ::chmod(path.c_str(), 0777) == 0 && ::listen(m_fd, 8) == 0;
    }
    ~SilentServer() {
        for (int fd : m_clients) ::close(fd);
        if (m_fd >= 0) ::close(m_fd);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    bool Ok() const { return m_ok; }
    // Takes the next connection in, if one came (even one that has closed
    // again).
    bool Accept() {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return false;
        m_clients.push_back(fd);
        return true;
    }
    // Who made the last connection taken in.
    ucred LastPeer() const {
        ucred peer{};
        socklen_t length = sizeof peer;
        if (!m_clients.empty()) ::getsockopt(m_clients.back(), SOL_SOCKET, SO_PEERCRED, &peer, &length);
        return peer;
    }

private:
    int m_fd = -1;
    bool m_ok = false;
    std::vector<int> m_clients;
};

}  // namespace testsupport
