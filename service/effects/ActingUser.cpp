#include "ActingUser.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// The C library's set*id calls change every thread of the process; the
// system calls themselves change only the calling thread.
int SetResUid(uid_t r, uid_t e, uid_t s) { return static_cast<int>(::syscall(SYS_setresuid, r, e, s)); }
int SetResGid(gid_t r, gid_t e, gid_t s) { return static_cast<int>(::syscall(SYS_setresgid, r, e, s)); }
int SetGroups(size_t n, const gid_t* groups) { return static_cast<int>(::syscall(SYS_setgroups, n, groups)); }

constexpr uid_t kKeep = static_cast<uid_t>(-1);

}  // namespace

ActingUser::ActingUser(uid_t uid, gid_t gid) : m_uid(uid) {
    ::getresuid(&m_realUid, &m_effectiveUid, &m_savedUid);
    ::getresgid(&m_realGid, &m_effectiveGid, &m_savedGid);
    if (m_realUid == uid && m_effectiveUid == uid) return;
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        m_groups.resize(static_cast<size_t>(count));
        m_groups.resize(static_cast<size_t>(std::max(::getgroups(count, m_groups.data()), 0)));
    }
    m_changed = true;
    // The groups first: without the root uid the thread may not change them.
    if (SetGroups(1, &gid) != 0 || SetResGid(gid, gid, kKeep) != 0 || SetResUid(uid, uid, kKeep) != 0) {
        m_error = errno;
        Restore();
    }
}

ActingUser::~ActingUser() {
    if (m_changed) Restore();
}

void ActingUser::Restore() {
    // The uid first: back to its own, the thread may set its groups again.
    SetResUid(m_realUid, m_effectiveUid, m_savedUid);
    SetResGid(m_realGid, m_effectiveGid, m_savedGid);
    SetGroups(m_groups.size(), m_groups.data());
    m_changed = false;
}

std::string ActingUser::Error() const {
    return "cannot act as user " + std::to_string(m_uid) + ": " + std::strerror(m_error);
}
