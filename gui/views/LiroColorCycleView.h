// The colour-cycle page (effect 4): its description and a 25-frame
// animation that runs while the page is shown; APPLY sends the LEDs' colours.
#pragma once
#include <QString>

#include <string>

#include "LiroNullView.h"

class QHideEvent;
class QShowEvent;
class QTimer;

class LiroColorCycleView : public LiroNullView {
    Q_OBJECT
public:
    static constexpr int kFrameIntervalMs = 200;
    static constexpr int kFrameCount = 25;

    LiroColorCycleView(QWidget* parent, DeviceMaster* device, DeviceAlignment alignment, PowerState state,
                       int effectId);
    // With the frame timer given (taken over; tests drive it themselves).
    LiroColorCycleView(QWidget* parent, DeviceMaster* device, DeviceAlignment alignment, PowerState state,
                       int effectId, QTimer* frameTimer);
    ~LiroColorCycleView() override;

    // Shows the page and (re)starts the frames, unless the page stays
    // hidden with its parent.
    void ShowView(bool reset) override;
    void InitView() override;
    std::string BuildXmlProfile() override;

    QLabel* GetAnimationLabel() const { return m_animation; }
    QTimer* GetFrameTimer() const { return m_timer; }
    // The picture of the last frame shown; empty before the first.
    QString GetShownFrame() const { return m_shownFrame; }
    // The frame number the next step shows; one counter for every page.
    static int NextFrameNumber();
    // The picture of frame n (1..25).
    static QString FramePicture(int frame);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void OnFrameTimer();

    QLabel* m_animation = nullptr;
    QTimer* m_timer = nullptr;
    QString m_shownFrame;
};
