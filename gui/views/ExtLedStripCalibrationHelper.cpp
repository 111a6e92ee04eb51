/*
 * Runs a modal wizard that finds out in which order an LED strip's colour channels are wired and
 * sends that order to the service as XML. Start copies the request and resets the run's state, and
 * Run then takes one dialog through the introduction, header and colour pages. NextStep pairs each
 * test colour with the user's answer by position, and BuildAnswer turns the pairs into three
 * digits. Because a test colour resets the orders of all headers, the stored ones are read before
 * the first test and sent back after the last.
 */
#include "ExtLedStripCalibrationHelper.h"

#include <algorithm>

#include <tinyxml2.h>

#include "ModelText.h"
#include "ServiceMediatorClient.h"
#include "settingDialog.h"

namespace {

// Stops inside the key attribute: the LED key is appended next, and the suffix begins with the
// closing quote.
const char* const kTestPrefix =
    "<root><header>BRENLO_LIRO</header><version>1.1</version><funcid>11</funcid>"
    "<device key=\"Mainboard\"><mode key=\"1\"><led key=\"";
const char* const kOrderPrefix =
    "<root><header>BRENLO_LIRO</header><version>1.1</version><funcid>12</funcid>"
    "<device key=\"Mainboard\"><led key=\"";
const char* const kOrderSuffix = "</led></device></root>";

// The colour number has red in its low byte: 255 is red, 65280 (0xFF00) green and 16711680
// (0xFF0000) blue. The hue, saturation and lightness beside it describe the same colour and have
// to change along with it.
const char* TestSuffix(int colour) {
    switch (colour) {
        case 1:
            return "\"><color>16777215</color><hue>0.000000</hue><saturation>0.000000</saturation>"
                   "<lightness>1.000000</lightness></led></mode></device></root>";
        case 2:
            return "\"><color>255</color><hue>0.000000</hue><saturation>1.000000</saturation>"
                   "<lightness>0.500000</lightness></led></mode></device></root>";
        case 3:
            return "\"><color>65280</color><hue>0.333333</hue><saturation>1.000000</saturation>"
                   "<lightness>0.500000</lightness></led></mode></device></root>";
        case 4:
            return "\"><color>16711680</color><hue>0.666666</hue><saturation>1.000000</saturation>"
                   "<lightness>0.500000</lightness></led></mode></device></root>";
        default: return nullptr;
    }
}

// The header's channel that a test colour lights while the service holds
// the identity order (it resets the order before every test colour): the
// header's bytes are red, blue, green.
int ChannelOfColour(int colour) {
    switch (colour) {
        case settingDialog::kRed: return 0;
        case settingDialog::kBlue: return 1;
        case settingDialog::kGreen: return 2;
        default: return -1;
    }
}

}  // namespace

// The constructor creates the dialog, so the first call has to come after the QApplication exists.
ExtLedStripCalibrationHelper* ExtLedStripCalibrationHelper::instance() {
    static ExtLedStripCalibrationHelper* const s_instance = new ExtLedStripCalibrationHelper();
    return s_instance;
}

ExtLedStripCalibrationHelper::ExtLedStripCalibrationHelper(ServiceMediatorClient* client)
    : m_dialog(std::make_unique<settingDialog>(nullptr)), m_client(client) {}

// Defined here because the header only forward-declares settingDialog, and unique_ptr needs the
// complete type to delete it.
ExtLedStripCalibrationHelper::~ExtLedStripCalibrationHelper() = default;

ServiceMediatorClient* ExtLedStripCalibrationHelper::Client() const {
    return m_client ? m_client : ServiceMediatorClient::instance();
}

void ExtLedStripCalibrationHelper::Send(const std::string& xml) {
    Client()->SetProfile(L"Mainboard", liro_model::WidenBytes(xml));
}

// The choices are used up in the copy, so the caller's list stays whole. The headers pointer is
// shared, so the new names do reach the caller's map.
bool ExtLedStripCalibrationHelper::Start(const CalibrationRequest& request) {
    m_answers.clear();
    m_request = request;
    m_request.lastAnswer = 0;
    m_request.selectedHeaderKey = -1;
    m_storedOrders.clear();
    m_testSent = false;

    if (std::map<std::string, std::string>* headers = m_request.headers) {
        if (headers->size() < 2) {
            if (!headers->empty()) headers->begin()->second = "RGB_HEADER";
        } else {
            int n = 0;
            // Numbers follow the map's order, which sorts keys as text: with keys "2" and "10",
            // "10" becomes RGB_HEADER1. A lone header gets no number.
            for (auto& entry : *headers) entry.second = "RGB_HEADER" + std::to_string(++n);
        }
    }

    emit DialogOpened();
    const bool result = Run();
    emit DialogClosed();
    return result;
}

bool ExtLedStripCalibrationHelper::Run() {
    m_dialog->ShowIntroPage(m_request.title, m_request.introText);
    if (m_dialog->exec() != QDialog::Accepted) return false;
    m_dialog->ShowHeaderPage(m_request.title, m_request.headerText, m_request.headers);
    if (m_dialog->exec() != QDialog::Accepted) return false;
    m_request.selectedHeaderKey = m_dialog->GetSelectedHeader(m_request.headers);
    // Without a header there is nothing to light or to calibrate.
    if (m_request.selectedHeaderKey < 0) return false;

    // Has to come before NextStep, whose first test colour wipes the orders being read here.
    ReadStoredOrders();
    const bool finished = NextStep();
    if (finished) SendAnswer();
    // Without a test colour the service still holds its orders, so there is nothing to give back.
    if (m_testSent) RestoreStoredOrders(!finished);
    return finished;
}

// With choices {2, 3, 4} and answers 3, 4, 2, the pages offer {2, 3, 4}, then {2, 4}, then {2},
// and the next pass ends the loop.
bool ExtLedStripCalibrationHelper::NextStep() {
    for (;;) {
        // Every colour has been asked when one choice remains; the number of
        // test colours bounds the questions whatever the choices are.
        if (m_request.choices.size() <= 1 || m_answers.size() >= m_testColours.size())
            return true;
        // The previous answer is removed only after the size check above. Removing it first would
        // leave one choice after two answers and end the run before the third colour was shown.
        if (m_request.lastAnswer != 0) {
            auto it = std::find(m_request.choices.begin(), m_request.choices.end(), m_request.lastAnswer);
            if (it != m_request.choices.end()) m_request.choices.erase(it);
        }
        // The number of answers so far is the index of the next test colour, which keeps answers
        // and tests at matching positions.
        SendTestPattern(m_testColours[m_answers.size()]);
        m_dialog->ShowColorPage(m_request.title, m_request.colourQuestion, m_request.choices,
                                m_request.choices.size() < 2);
        if (m_dialog->exec() != QDialog::Accepted) return false;
        const int answer = m_dialog->GetSelectedColor();
        m_answers.push_back(answer);
        m_request.lastAnswer = answer;
    }
}

void ExtLedStripCalibrationHelper::SendTestPattern(int colour) {
    const char* suffix = TestSuffix(colour);
    // Tells Run that the stored orders have to be sent back.
    m_testSent = true;
    Send(suffix ? kTestPrefix + std::to_string(m_request.selectedHeaderKey) + suffix : std::string());
}

// Looks up, for each colour seen, the test that produced it. Tests run red, blue, green (2, 4, 3).
// Answers 3, 4, 2 mean that red was seen in the green test (channel 2), blue in the blue test (1)
// and green in the red test (0), giving "210". Answers 2, 4, 3 give the identity "012".
std::string ExtLedStripCalibrationHelper::BuildAnswer() const {
    for (int a : m_answers)
        if (ChannelOfColour(a) < 0) return std::string();
    std::string digits;
    for (int colour : {settingDialog::kRed, settingDialog::kBlue, settingDialog::kGreen}) {
        auto it = std::find(m_answers.begin(), m_answers.end(), colour);
        // A colour that is missing or was answered twice leaves the order ambiguous, so no digits
        // are returned.
        if (it == m_answers.end() || std::count(m_answers.begin(), m_answers.end(), colour) != 1)
            return std::string();
        const size_t test = static_cast<size_t>(it - m_answers.begin());
        if (test >= m_testColours.size()) return std::string();
        digits += std::to_string(ChannelOfColour(m_testColours[test]));
    }
    return digits;
}

void ExtLedStripCalibrationHelper::SendStripOrder(const std::string& key, const std::string& digits) {
    Send(kOrderPrefix + key + "\">" + digits + kOrderSuffix);
}

void ExtLedStripCalibrationHelper::SendAnswer() {
    SendStripOrder(std::to_string(m_request.selectedHeaderKey), BuildAnswer());
}

// The orders as the status reply holds them: one srtip_led per header,
// keyed by its LED index, with the positions of red, blue and green.
void ExtLedStripCalibrationHelper::ReadStoredOrders() {
    std::wstring status;
    Client()->QueryAllDeviceStatus(status);
    const std::string text = liro_model::KeepLowBytes(status);
    tinyxml2::XMLDocument doc;
    // On an empty or unparsable reply the map stays empty, as Start left it, and no other header's
    // order is sent later.
    if (text.empty() || doc.Parse(text.c_str(), text.size()) != tinyxml2::XML_SUCCESS) return;
    const tinyxml2::XMLElement* root = doc.RootElement();
    const tinyxml2::XMLElement* adjust = root ? root->FirstChildElement("strip_rgb_adjust") : nullptr;
    if (!adjust) return;
    for (const tinyxml2::XMLElement* led = adjust->FirstChildElement("srtip_led"); led;
         led = led->NextSiblingElement("srtip_led")) {
        const char* key = led->Attribute("key");
        if (!key) continue;
        // Indexed red, blue, green, the same order as BuildAnswer's digits, so a stored order can
        // be sent back as it is. A channel that is absent or not a number stays at -1.
        int position[3] = {-1, -1, -1};
        const char* channels[3] = {"R", "B", "G"};
        for (const tinyxml2::XMLElement* o = led->FirstChildElement("order"); o; o = o->NextSiblingElement("order")) {
            const char* channel = o->Attribute("key");
            for (int c = 0; channel && c < 3; ++c) {
                int32_t v = -1;
                if (std::string(channel) == channels[c] && liro_model::ParseDecimalInt(o->GetText() ? o->GetText() : "", &v))
                    position[c] = v;
            }
        }
        bool seen[3] = {};
        bool valid = true;
        // Accepts only a permutation of 0, 1 and 2; positions 0, 0, 2 are dropped, for example.
        // The range tests come first so that seen is not indexed out of bounds.
        for (int p : position) {
            if (p < 0 || p > 2 || seen[p]) valid = false;
            else seen[p] = true;
        }
        if (valid)
            m_storedOrders[key] = std::to_string(position[0]) + std::to_string(position[1]) + std::to_string(position[2]);
    }
}

// A test colour makes the service set every header back to the identity
// order. A cancelled run gives the chosen header its order back, which also
// restores the lighting (an order the status did not show restores the
// lighting alone); the other headers get theirs back after any run.
void ExtLedStripCalibrationHelper::RestoreStoredOrders(bool cancelled) {
    const std::string chosen = std::to_string(m_request.selectedHeaderKey);
    // After a finished run the chosen header already has its new order from SendAnswer, and the
    // old one must not overwrite it.
    if (cancelled) {
        auto it = m_storedOrders.find(chosen);
        SendStripOrder(chosen, it != m_storedOrders.end() ? it->second : std::string());
    }
    if (!m_request.headers) return;
    for (const auto& [key, name] : *m_request.headers) {
        // Keys are compared as text, so the map's keys have to be plain decimal, just as to_string
        // writes them.
        if (key == chosen) continue;
        auto it = m_storedOrders.find(key);
        // "012" is the identity order that the test colours already left in the service, so
        // sending it again would change nothing.
        if (it != m_storedOrders.end() && it->second != "012") SendStripOrder(key, it->second);
    }
}
