// A fixed server for the capture, whatever the desk does.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "SoundServer.h"

namespace capturetests {

class FixedServer final : public SoundServerSource {
public:
    explicit FixedServer(SoundServer server) : m_server(std::move(server)) {}
    std::optional<SoundServer> Current(std::string*) override { return m_server; }

private:
    SoundServer m_server;
};

inline SoundServerFactory Fixed(SoundServer server) {
    return [server](std::function<void()>) { return std::make_unique<FixedServer>(server); };
}

}  // namespace capturetests
