/*
 * Builds the table of functions through which controllers are found and created, and installs it.
 * Each entry is a lambda that does its work only when called, so filling the table creates no
 * controller.
 */
#include "DefaultFactories.h"

#include <memory>

#include "DisplayController.h"
#include "GSkillDramController.h"
#include "KeyBoardController.h"
#include "KyvAudioController.h"
#include "Liro3572Controller.h"
#include "MouseController.h"
#include "VgaController.h"

ControllerFactories DefaultControllerFactories() {
    // Entries not assigned below keep what NonePresent gave them.
    ControllerFactories f = ControllerFactories::NonePresent();
    f.findEcAddresses = [] { return FindEcAddresses(); };
    f.createMainboard = [](int address) { return MadeMainboard(CreateMainboardController(address)); };
    f.createMainboardSlave = [](int slaveAddress, int masterAddress) {
        return MadeMainboard(CreateMainboardSlaveController(slaveAddress, masterAddress));
    };
    f.createVga = [] { return MadeVga(LiroVgaController::Create()); };
    // Static because the table carries only a pointer to it, which must stay valid after this
    // function returns. Every table built here shares this one link.
    static GpuCardLink cardLink;
    f.vgaLink = &cardLink;
    f.createKeyboard = [] { return MadePlain(KeyBoardController::Create()); };
    f.createMouse = [] { return MadePlain(LiroMouseController::Create()); };
    f.createDram = [] { return MadeDram(std::unique_ptr<GSkillDramController>(GSkillDramController::Create())); };
    f.createAudio = [](int deviceIndex) { return MadePlain(LiroKyvAudioController::Create(deviceIndex)); };
    f.createDisplay = [] { return MadePlain(LiroDisplayController::Create()); };
    return f;
}

void InstallDefaultControllerFactories() { InstallControllerFactories(DefaultControllerFactories()); }
