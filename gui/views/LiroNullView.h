// A page of one line of text: the power-off message, an unknown effect, and
// the base of the pages without user controls.
#pragma once
#include <string>

#include "LiroBaseView.h"

class QLabel;

class LiroNullView : public LiroBaseView {
    Q_OBJECT
public:
    LiroNullView(QWidget* parent, DeviceMaster* device, DeviceAlignment alignment, PowerState state, int effectId);
    ~LiroNullView() override;

    // Shows the page; reset is ignored.
    void ShowView(bool reset) override;
    // The label's text: the text translated in the context "LiroClass".
    void SetDescription(std::string text) override;
    void InitView() override;
    void ResetView() override;
    void LoadFromDevice() override;
    // APPLY sends nothing.
    std::string BuildXmlProfile() override;

    QLabel* GetMessageLabel() const { return m_message; }

private:
    QLabel* m_message = nullptr;
};
