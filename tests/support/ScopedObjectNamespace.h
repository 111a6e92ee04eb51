// Gives a test a namespace of named objects of its own: sets
// LIRO_OBJECT_NAMESPACE to a fresh value for the object's lifetime, then
// removes every named object made in it and restores the previous value.
// Forked children inherit the namespace.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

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

}  // namespace testsupport
