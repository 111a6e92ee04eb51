// The SMBus controller of AMD southbridges and FCHs, driven through its I/O
// ports. There is no semaphore and no auxiliary register.
#pragma once
#include <cstdint>

#include "ChipsetSmbus.h"

namespace vx {

// ReadBlock returns exactly `count` bytes (at most 32) from the controller's
// block buffer, whatever count the device announced.
class AmdSbSmbus final : public ChipsetSmbus {
public:
    // Stores the base and binds the I/O library; touches no register. A
    // base of 0 makes every transfer fail without touching a port.
    explicit AmdSbSmbus(uint16_t base);

private:
    bool Accepts(const Transfer& t) const override;
    bool Run(Transfer& t) override;
};

}  // namespace vx
