// The SMBus controller of Intel chipsets, driven through its I/O ports.
#pragma once
#include <cstdint>

#include "ChipsetSmbus.h"

namespace vx {

class IntelSbSmbus final : public ChipsetSmbus {
public:
    // Stores the base and binds the I/O library; touches no register. A
    // base of 0 (the controller's BAR disabled) makes every transfer fail
    // without touching a port.
    explicit IntelSbSmbus(uint16_t base);

private:
    bool Accepts(const Transfer& t) const override;
    bool Run(Transfer& t) override;
    bool TakeSemaphore(bool block);
    bool WaitByteDone();
};

}  // namespace vx
