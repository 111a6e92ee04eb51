// Plays the user on the calibration wizard: every time the dialog runs
// modally, the next step of a script picks a header or a colour and presses
// a button. Each page is recorded as the user saw it.
#pragma once
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QObject>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "CalibrationRequest.h"
#include "QtTestApp.h"
#include "settingDialog.h"

namespace calibtest {

// The main window's texts, with the header map and the colour choices given.
inline CalibrationRequest MakeRequest(std::map<std::string, std::string>* headers,
                                      std::vector<int> choices = {2, 3, 4}) {
    CalibrationRequest r;
    r.title = "RGB Header Calibration";
    r.introText = "Ensure that you are using an RGB LED strip and that it is properly connected.";
    r.headerText = "SELECT HEADER";
    r.colourQuestion = "What color shows on the RGB LED strip?";
    r.headers = headers;
    r.choices = std::move(choices);
    return r;
}

enum class Press { Next, Cancel, Close };

struct Step {
    Press press = Press::Next;
    int colour = 0;        // a colour page: the radio to click first (0: none)
    int headerIndex = -1;  // the header page: the item to choose first
    // A colour page: asked for the colour when the page opens (the user
    // looks at the strip); overrides colour.
    std::function<int()> look;
};

struct Page {
    std::string kind;  // "intro", "header", "colour"
    std::string title, message, finishText;
    std::vector<int> enabled;  // colour page: the radios that can be chosen
    int checked = 0;           // colour page: the radio checked when it opened
    std::vector<std::string> headers;
};

inline Step Next(int colour = 0) { return {Press::Next, colour, -1, nullptr}; }
inline Step Cancel() { return {Press::Cancel, 0, -1, nullptr}; }
inline Step Close() { return {Press::Close, 0, -1, nullptr}; }

class WizardDriver : public QObject {
public:
    // screenshots: a name prefix for a picture of every page; empty for none.
    WizardDriver(settingDialog* dialog, std::vector<Step> steps, std::string screenshots = std::string())
        : m_dialog(dialog), m_steps(std::move(steps)), m_screenshots(std::move(screenshots)) {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            Tick();
            m_timer.start(kPollMs);
        });
        connect(m_dialog, &QDialog::finished, this, [this] { m_handled = false; });
        m_timer.start(kPollMs);
    }

    std::vector<Page> pages;
    bool overrun = false;  // a page came after the last step; it was cancelled

private:
    static constexpr int kPollMs = 5;

    void Tick() {
        if (QApplication::activeModalWidget() != m_dialog || !m_dialog->isVisible() || m_handled) return;
        m_handled = true;
        pages.push_back(Record());
        if (!m_screenshots.empty())
            guitest::SaveScreenshot(m_dialog, m_screenshots + "-" + std::to_string(pages.size()) + "-" + pages.back().kind);
        if (m_next >= m_steps.size()) {
            overrun = true;
            QTimer::singleShot(0, m_dialog, [this] { m_dialog->reject(); });
            return;
        }
        const Step step = m_steps[m_next++];
        // The user acts once the page's loop runs on its own: a dialog ended
        // from inside the look's own timer call keeps its loop running.
        QTimer::singleShot(0, m_dialog, [this, step] { Act(step); });
    }

    void Act(const Step& step) {
        if (step.headerIndex >= 0) m_dialog->HeaderSelector()->setCurrentIndex(step.headerIndex);
        const int colour = step.look ? step.look() : step.colour;
        if (colour)
            if (QRadioButton* r = m_dialog->RadioOf(colour)) QTest::mouseClick(r, Qt::LeftButton);
        QPushButton* button = step.press == Press::Next     ? m_dialog->FinishButton()
                              : step.press == Press::Cancel ? m_dialog->CancelButton()
                                                            : m_dialog->CloseButton();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    Page Record() const {
        Page p;
        if (m_dialog->ColourGroup()->isVisible()) p.kind = "colour";
        else if (m_dialog->HeaderSelector()->isVisible()) p.kind = "header";
        else if (m_dialog->CalibrationPicture()->isVisible()) p.kind = "intro";
        p.title = m_dialog->HeaderLabel()->text().toStdString();
        p.message = m_dialog->MessageLabel()->text().toStdString();
        p.finishText = m_dialog->FinishButton()->text().toStdString();
        for (int c : {settingDialog::kRed, settingDialog::kGreen, settingDialog::kBlue}) {
            if (m_dialog->RadioOf(c)->isEnabled()) p.enabled.push_back(c);
            if (m_dialog->RadioOf(c)->isChecked()) p.checked = c;
        }
        for (int i = 0; i < m_dialog->HeaderSelector()->count(); ++i)
            p.headers.push_back(m_dialog->HeaderSelector()->itemText(i).toStdString());
        return p;
    }

    settingDialog* m_dialog;
    std::vector<Step> m_steps;
    std::string m_screenshots;
    size_t m_next = 0;
    bool m_handled = false;
    QTimer m_timer;
};

}  // namespace calibtest
