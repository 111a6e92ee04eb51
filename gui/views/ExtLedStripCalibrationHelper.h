// The calibration of the LED strips on the board's RGB headers: the user
// picks a header, the strip is lit in pure red, blue and green in turn
// through the service, the user says each time which colour the strip
// shows, and the resulting colour order goes to the service, which keeps
// it for that header. The wizard pages are settingDialog's; the main window
// covers itself between DialogOpened and DialogClosed.
#pragma once
#include <QObject>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CalibrationRequest.h"

class ServiceMediatorClient;
class settingDialog;

class ExtLedStripCalibrationHelper : public QObject {
    Q_OBJECT
public:
    // The process-wide calibration, created on first use, never destroyed.
    static ExtLedStripCalibrationHelper* instance();

    // client: where the requests go; null for the process-wide client.
    explicit ExtLedStripCalibrationHelper(ServiceMediatorClient* client = nullptr);
    ~ExtLedStripCalibrationHelper() override;

    // Runs the wizard modally. True when the user finished it and the
    // colour order was sent; false when the user cancelled or chose no
    // header.
    bool Start(const CalibrationRequest& request);
    // Asks the remaining colour questions; false when the user cancelled.
    bool NextStep();
    // Lights the chosen header in one test colour (2 red, 3 green, 4 blue,
    // 1 white).
    void SendTestPattern(int colour);
    // The colour order for the service: for red, blue and green in that
    // order, the position (0 red, 1 blue, 2 green) of the header's channel
    // that lit the strip in that colour. Empty when the answers are not
    // the three colours once each.
    std::string BuildAnswer() const;
    void SendAnswer();

    settingDialog* Dialog() const { return m_dialog.get(); }
    const std::vector<int>& Answers() const { return m_answers; }
    int SelectedHeaderKey() const { return m_request.selectedHeaderKey; }

signals:
    void DialogOpened();
    void DialogClosed();

private:
    bool Run();
    ServiceMediatorClient* Client() const;
    void Send(const std::string& xml);
    void SendStripOrder(const std::string& key, const std::string& digits);
    void ReadStoredOrders();
    void RestoreStoredOrders(bool cancelled);

    std::unique_ptr<settingDialog> m_dialog;
    CalibrationRequest m_request;
    const std::vector<int> m_testColours{2, 4, 3};
    std::vector<int> m_answers;
    ServiceMediatorClient* m_client;
    // The colour order every header had before this run's first test
    // colour, which makes the service forget the orders of all headers.
    std::map<std::string, std::string> m_storedOrders;
    bool m_testSent = false;
};
