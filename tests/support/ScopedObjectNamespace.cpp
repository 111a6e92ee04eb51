#include "ScopedObjectNamespace.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "named/NamedObject.h"

namespace testsupport {
namespace {

std::string FreshNamespace() {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    char buf[64];
    std::snprintf(buf, sizeof buf, "test.%d.%u.%08x.", static_cast<int>(::getpid()), counter++,
                  static_cast<unsigned>(rd()));
    return buf;
}

}  // namespace

ScopedObjectNamespace::ScopedObjectNamespace() : m_namespace(FreshNamespace()) {
    if (const char* prev = std::getenv("LIRO_OBJECT_NAMESPACE")) {
        m_hadPrevious = true;
        m_previous = prev;
    }
    ::setenv("LIRO_OBJECT_NAMESPACE", m_namespace.c_str(), 1);
    RemoveAll();
}

ScopedObjectNamespace::~ScopedObjectNamespace() {
    RemoveAll();
    if (m_hadPrevious)
        ::setenv("LIRO_OBJECT_NAMESPACE", m_previous.c_str(), 1);
    else
        ::unsetenv("LIRO_OBJECT_NAMESPACE");
}

std::string ScopedObjectNamespace::ObjectFile(std::string_view name) const { return plat::NamedObjectFile(name); }

std::vector<std::string> ScopedObjectNamespace::Objects() const {
    std::vector<std::string> found;
    const std::string prefix = "liro." + m_namespace;
    const std::string folder = plat::ObjectFolder();
    if (folder.empty()) return found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::string file = entry.path().filename().string();
        if (file.rfind(prefix, 0) == 0) found.push_back(file);
    }
    return found;
}

void ScopedObjectNamespace::RemoveAll() const {
    for (const auto& file : Objects()) {
        std::error_code ec;
        std::filesystem::remove(plat::ObjectFolder() + "/" + file, ec);
    }
}

}  // namespace testsupport
