/*
 * Shows one translated line and has nothing to reset, load or send, so those overrides do nothing.
 * The label is created in the constructor, so SetDescription can use it without a null test.
 */
#include "LiroNullView.h"

#include <QCoreApplication>
#include <QLabel>

LiroNullView::LiroNullView(QWidget* parent, DeviceMaster* device, DeviceAlignment alignment, PowerState state,
                           int effectId)
    : LiroBaseView(parent, device, alignment, state, effectId) {
    LiroNullView::InitView();
}

LiroNullView::~LiroNullView() {
    delete m_message;
    m_message = nullptr;
}

void LiroNullView::InitView() {
    // Keeps a repeated call from creating a second label.
    if (m_message) return;
    m_message = new QLabel(this);
    // The line sits 10 pixels lower on the Synchronized tab: y 21 against 11.
    m_message->move(28, IsSynchronizedTab() ? 21 : 11);
    m_message->setFixedWidth(500);
    m_message->setStyleSheet(QStringLiteral(
        "QLabel{background-color:transparent;border:none;color:#8c8c8c;font-family:arial;font-size:12px;}"));
}

void LiroNullView::ShowView(bool) { show(); }

void LiroNullView::SetDescription(std::string text) {
    m_message->setText(QCoreApplication::translate("LiroClass", text.c_str()));
}

void LiroNullView::ResetView() {}

void LiroNullView::LoadFromDevice() {}

std::string LiroNullView::BuildXmlProfile() { return std::string(); }
