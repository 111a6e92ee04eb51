// The music page (effect 19): eight music modes, one of them chosen; APPLY
// sends the chosen mode as music_index. The choice stays in the page until
// the service reports the applied profile back.
#pragma once
#include <QString>

#include <map>
#include <string>

#include "LiroBaseView.h"

class MBVBUType;
class QLabel;
class QPushButton;

class LiroMusicView : public LiroBaseView {
    Q_OBJECT
public:
    LiroMusicView(QWidget* parent, DeviceMaster* device, DeviceAlignment alignment, PowerState state, int effectId);
    ~LiroMusicView() override;

    // The caption: the text translated in the context "LiroClass".
    void SetDescription(std::string text) override;
    void InitView() override;
    // "Normal".
    void ResetView() override;
    // The music index last applied; a device without a loaded setting leaves
    // the choice as it is ("Normal" on a new page).
    void LoadFromDevice() override;
    // Nothing without a device.
    std::string BuildXmlProfile() override;

    // Checks the button of the index; "Normal" for an index no button has.
    void SelectMusicIndex(int index);
    // The index of the current button: "Normal" until a loaded genre or a
    // click chooses another.
    int GetMusicIndex() const;

    QLabel* GetCaption() const { return m_caption; }
    // The button of a music index; null when none has it.
    QPushButton* ButtonOf(int index) const;
    QPushButton* CurrentButton() const { return m_current; }

    // The style sheet of a mode button; an index outside 0..7 takes the
    // rock pictures. checkedColor is the text colour of the checked button.
    static QString ButtonStyleSheet(int index, const QString& checkedColor);
    // White on the maker's own PCs and on boards of type 0 or 1, else blue.
    static QString CheckedTextColor(bool makerDesktop, int boardType);
    // The board-type probe the pages ask (the process-wide one when null).
    static void SetBoardTypeProbe(MBVBUType* probe);

private slots:
    void OnButtonClicked();

private:
    QLabel* m_caption = nullptr;
    std::map<QPushButton*, int> m_buttons;
    QPushButton* m_current = nullptr;
};
