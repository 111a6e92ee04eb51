/*
 * Holds the two strings the effect list attaches to a button; setting them leaves the button's
 * visible text unchanged.
 */
#include "LiroEffectButton.h"

#include <utility>

LiroEffectButton::LiroEffectButton(QWidget* parent) : QPushButton(parent) {}

LiroEffectButton::~LiroEffectButton() = default;

void LiroEffectButton::SetEffectId(std::string id) { m_effectId = std::move(id); }

void LiroEffectButton::SetEffectName(std::string name) { m_effectName = std::move(name); }
