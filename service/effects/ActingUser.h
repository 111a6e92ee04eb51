// The calling thread acts as another user for a while: it takes the user's
// real and effective uid and gid, with the user's gid as its only
// supplementary group, and gives them back when the object goes. The
// saved ids stay the process's, which lets the thread take its own back;
// the other threads of the process keep theirs throughout. Taking another
// user's ids needs CAP_SETUID and CAP_SETGID (a root process has both).
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

class ActingUser {
public:
    ActingUser(uid_t uid, gid_t gid);
    ~ActingUser();
    ActingUser(const ActingUser&) = delete;
    ActingUser& operator=(const ActingUser&) = delete;

    // The thread acts as the user (also when it was that user already).
    bool Ok() const { return m_error == 0; }
    // Why not, as a line part: "cannot act as user 1000: Operation not
    // permitted".
    std::string Error() const;

private:
    void Restore();

    uid_t m_uid;
    uid_t m_realUid = 0, m_effectiveUid = 0, m_savedUid = 0;
    gid_t m_realGid = 0, m_effectiveGid = 0, m_savedGid = 0;
    std::vector<gid_t> m_groups;
    bool m_changed = false;
    int m_error = 0;
};
