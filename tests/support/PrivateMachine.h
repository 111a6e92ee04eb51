// Whether this test runs in a machine of its own (liro_private_machine):
// as root in a mount namespace whose /etc and /run are private. A test that
// registers, adds a group or makes /run/liro as root runs only there.
#pragma once

namespace testsupport {

bool InPrivateMachine();

// For a test that would change the machine as root: true when it may go on
// (not root, or in a machine of its own).
bool MayChangeTheMachine();

// As root, once per process: moves the calling thread (and what it starts
// from then on) into a mount namespace whose /etc is an overlay in memory
// and whose /run is an empty tmpfs. On the first refusal (no right to
// mount) it says why on stderr and leaves the machine as it is.
void MakePrivateMachine();

}  // namespace testsupport
