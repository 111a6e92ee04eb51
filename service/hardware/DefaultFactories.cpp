#include "DefaultFactories.h"

#include <memory>

#include "GSkillDramController.h"
#include "Liro3572Controller.h"
#include "MouseController.h"
#include "VgaController.h"

ControllerFactories DefaultControllerFactories() {
    ControllerFactories f = ControllerFactories::NonePresent();
    f.findEcAddresses = [] { return FindEcAddresses(); };
    f.createMainboard = [](int address) { return MadeMainboard(CreateMainboardController(address)); };
    f.createMainboardSlave = [](int slaveAddress, int masterAddress) {
        return MadeMainboard(CreateMainboardSlaveController(slaveAddress, masterAddress));
    };
    f.createVga = [] { return MadeVga(LiroVgaController::Create()); };
    f.createMouse = [] { return MadePlain(LiroMouseController::Create()); };
    f.createDram = [] { return MadeDram(std::unique_ptr<GSkillDramController>(GSkillDramController::Create())); };
    return f;
}

void InstallDefaultControllerFactories() { InstallControllerFactories(DefaultControllerFactories()); }
