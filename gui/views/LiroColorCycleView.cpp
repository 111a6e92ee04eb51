#include "LiroColorCycleView.h"

#include <QLabel>
#include <QPixmap>
#include <QTimer>

#include <tinyxml2.h>

namespace {

// Shared by every colour-cycle page: a page shown again goes on where the
// last one stopped.
int g_frameCounter = 1;

}  // namespace

LiroColorCycleView::LiroColorCycleView(QWidget* parent, DeviceMaster* device, DeviceAlignment alignment,
                                       PowerState state, int effectId)
    : LiroColorCycleView(parent, device, alignment, state, effectId, nullptr) {}

LiroColorCycleView::LiroColorCycleView(QWidget* parent, DeviceMaster* device, DeviceAlignment alignment,
                                       PowerState state, int effectId, QTimer* frameTimer)
    : LiroNullView(parent, device, alignment, state, effectId), m_timer(frameTimer) {
    LiroColorCycleView::InitView();
}

LiroColorCycleView::~LiroColorCycleView() {
    // The frame timer goes with the view, its parent.
    delete m_animation;
    m_animation = nullptr;
}

void LiroColorCycleView::InitView() {
    LiroNullView::InitView();
    if (m_animation) return;
    m_animation = new QLabel(this);
    m_animation->setGeometry(318 - 181, (IsSynchronizedTab() ? 308 : 248) - PageY(), 390, 250);
    if (!m_timer) m_timer = new QTimer;
    m_timer->setParent(this);
    m_timer->setInterval(kFrameIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &LiroColorCycleView::OnFrameTimer);
    // The frames start when the page is shown, not while it waits hidden.
}

void LiroColorCycleView::ShowView(bool) {
    show();
    // A page on a hidden tab waits without frames; its showEvent starts
    // them when the tab comes up.
    if (isVisible()) m_timer->start(kFrameIntervalMs);
}

void LiroColorCycleView::showEvent(QShowEvent* event) {
    // Shown again with its parent page (no ShowView): the frames resume.
    if (!m_timer->isActive()) m_timer->start(kFrameIntervalMs);
    LiroNullView::showEvent(event);
}

void LiroColorCycleView::hideEvent(QHideEvent* event) {
    m_timer->stop();
    LiroNullView::hideEvent(event);
}

QString LiroColorCycleView::FramePicture(int frame) {
    return QStringLiteral(":/Liro/Resources/ani/00100%1.png").arg(frame, 2, 10, QLatin1Char('0'));
}

int LiroColorCycleView::NextFrameNumber() { return g_frameCounter; }

void LiroColorCycleView::OnFrameTimer() {
    m_shownFrame = FramePicture(g_frameCounter);
    m_animation->setPixmap(QPixmap(m_shownFrame));
    g_frameCounter = g_frameCounter >= kFrameCount ? 1 : g_frameCounter + 1;
}

std::string LiroColorCycleView::BuildXmlProfile() {
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* mode = BeginProfileDocument(&document);
    AppendLedElements(&document, mode, ProfileStateIndex(CurrentDeviceName()), false, false);
    return PrintDocument(&document);
}
