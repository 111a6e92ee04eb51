// The small link icon on a device button of the synchronized strip: linked
// while the device follows the group's effect, unlinked otherwise.
#pragma once
#include <QLabel>

#include <cstdint>
#include <string>
#include <vector>

class LiroSyncLabel : public QLabel {
public:
    // Placed inside the button; no style is applied before SetState.
    explicit LiroSyncLabel(QWidget* parent);
    ~LiroSyncLabel() override;

    // 0 not synced, 1 synced. Any other index keeps the style shown.
    void SetState(int index);
    // The index applied last; -1 before the first SetState.
    int GetState() const { return m_state; }

    // Index 0 for a device lit on its own, index 1 for a synced one.
    static std::vector<std::string> BuildStyleSheets();

private:
    std::vector<std::string> m_styleSheets;
    int32_t m_state = -1;
};
