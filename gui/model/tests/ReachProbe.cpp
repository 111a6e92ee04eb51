// One status query of the desktop program's client, for the tests that
// call the service as another user: the exit code tells how the call went
// (0 reached, 1 unreachable, 2 refused).
#include <QCoreApplication>

#include <string>

#include "ServiceMediatorClient.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ServiceMediatorClient client;
    ServiceReach reach = ServiceReach::Reached;
    client.SetReachObserver([&reach](ServiceReach r) { reach = r; });
    std::wstring status;
    client.QueryAllDeviceStatus(status);
    switch (reach) {
        case ServiceReach::Reached:
            return 0;
        case ServiceReach::Unreachable:
            return 1;
        case ServiceReach::Refused:
            return 2;
    }
    return 3;
}
