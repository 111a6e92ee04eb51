// Gives a test a namespace of named objects of its own: sets
// LIRO_OBJECT_NAMESPACE to a fresh value for the object's lifetime, then
// removes every named object made in it and restores the previous value.
// Forked children inherit the namespace.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

class ChildProcess;

class ScopedObjectNamespace {
public:
    ScopedObjectNamespace();
    ~ScopedObjectNamespace();
    ScopedObjectNamespace(const ScopedObjectNamespace&) = delete;
    ScopedObjectNamespace& operator=(const ScopedObjectNamespace&) = delete;

    // The value of LIRO_OBJECT_NAMESPACE, ending in ".".
    const std::string& Namespace() const { return m_namespace; }
    // The file that holds the object of that name (plat::NamedObjectFile).
    std::string ObjectFile(std::string_view name) const;
    // File names (in this process's object folder) of the objects that
    // exist in the namespace.
    std::vector<std::string> Objects() const;
    void RemoveAll() const;

private:
    std::string m_namespace;
    std::string m_previous;
    bool m_hadPrevious = false;
};

// A file of the user nobody, open to all, at the path of a named object,
// which a child process of that user keeps shrinking and growing while it
// holds the file's lock as a creator at work would: what kills an opener
// that maps a file before it checks whose it is. Root makes the file and
// gives it away, since nobody else can make one where root keeps its
// objects. Needs root (testsupport::CanBecomeNobody).
class ShrinkingForeignFile {
public:
    explicit ShrinkingForeignFile(const std::string& path);
    ~ShrinkingForeignFile();
    ShrinkingForeignFile(const ShrinkingForeignFile&) = delete;
    ShrinkingForeignFile& operator=(const ShrinkingForeignFile&) = delete;

    // The file is there and its child at work.
    bool Ready() const { return m_ready; }

private:
    std::unique_ptr<ChildProcess> m_child;
    bool m_ready = false;
};

}  // namespace testsupport
