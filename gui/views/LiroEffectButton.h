// One entry of an effect list: a flat, checkable button with the effect's
// id and the name the service gives it.
#pragma once
#include <QPushButton>

#include <string>

class LiroEffectButton : public QPushButton {
    Q_OBJECT
public:
    explicit LiroEffectButton(QWidget* parent = nullptr);
    ~LiroEffectButton() override;

    std::string GetEffectId() const { return m_effectId; }
    std::string GetEffectName() const { return m_effectName; }
    void SetEffectId(std::string id);
    void SetEffectName(std::string name);

private:
    std::string m_effectId;    // decimal, "1", "101", ...
    std::string m_effectName;  // untranslated
};
