/*
 * Exercises the profile message vocabulary from both ends: hand-written XML requests are parsed
 * and read back through the proto constants, while reply heads and device lists are built with the
 * proto writers, printed, parsed again and compared. A constant that no longer matches the wire
 * spelling shows up in the reading tests as a missing element and in the printing test as
 * different text. XmlElem handles refer to nodes owned by their XmlDoc, so every test keeps the
 * document alive while it uses them. The tests share only a constant request string and can run in
 * any order.
 */
#include "ProfileProtocol.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// GetText's result is dropped on purpose: a missing element, an empty one and one without text all
// give L"" here. A comparison with non-empty expected text therefore fails cleanly instead of
// needing a validity check first.
std::wstring Text(XmlElem e) {
    std::wstring t;
    e.GetText(t);
    return t;
}

// Gives the whole document with declaration, indentation and line ends, so a comparison with it is
// exact down to the whitespace.
std::wstring Printed(const XmlDoc& doc) {
    std::wstring out;
    doc.Print(out);
    return out;
}

// A funcid 4 request as the desktop program sends it for the Group.
const wchar_t kApplyRequest[] =
    L"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>"
    L"<root><header>BRENLO_LIRO</header><version>1.1</version><funcid>4</funcid>"
    L"<device key=\"Group\"><isenabled>1</isenabled>"
    L"<scene key=\"S0\"><state>S0</state><mode key=\"5\">"
    L"<color_type>Gradient</color_type>"
    L"<start_end_color_cycle_start>0.100000</start_end_color_cycle_start>"
    L"<start_end_color_cycle_range>0.500000</start_end_color_cycle_range>"
    L"<start_end_color_cycle_end>0.600000</start_end_color_cycle_end>"
    L"<start_to_end_or_end_to_start>1</start_to_end_or_end_to_start>"
    L"<effect_path_order><order key=\"Mainboard\">0</order><order key=\"Vga\">-1</order>"
    L"<order key=\"Keyboard\">1</order><order key=\"Mouse\">2</order><order key=\"GSkillDram\">3</order>"
    L"<order key=\"KyvAudioDevices_Microphone\">-1</order><order key=\"KyvDisplay\">4</order></effect_path_order>"
    L"<effect_speed>2</effect_speed><music_index>3</music_index>"
    L"<iscolorsynced>0</iscolorsynced>"
    L"<led key=\"0\"><color>65280</color><hue>0.333333</hue><saturation>1.000000</saturation>"
    L"<lightness>0.500000</lightness><speed>na</speed><direction>na</direction></led>"
    L"</mode></scene>"
    L"<scene key=\"Non-S0\"><state>Non-S0</state></scene></device>"
    L"<device key=\"KyvDisplay\"><scene key=\"S0\"><state>S0</state><mode key=\"1\"/></scene></device>"
    L"</root>";

// Walks one complete request from the root down to a single led. Elements are looked up with the
// narrow constants, while the Read helpers and the text comparisons take the wide ones ending in
// W, so both forms of the vocabulary are held against the same XML.
TEST(ProfileProtocol, ApplyRequestIsReadWithTheProtocolNames) {
    XmlDoc doc;
    doc.Parse(kApplyRequest);
    XmlElem root = doc.GetRoot();
    // Starts at -1 so that a read which reports success without storing anything cannot pass the
    // comparison below.
    int funcid = -1;
    ASSERT_TRUE(proto::ReadFuncId(root, funcid));
    EXPECT_EQ(funcid, proto::kFuncApplyProfile);
    EXPECT_EQ(Text(root.FindChild(proto::kHeader)), proto::kHeaderTextW);
    EXPECT_EQ(Text(root.FindChild(proto::kVersion)), proto::kVersion11W);

    // The key matters at each step: the request has two devices, and both contain a scene with key
    // S0. A lookup by name alone would depend on the order in which they were sent.
    XmlElem group = root.FindChildByKey(proto::kDevice, proto::kKeyGroup);
    ASSERT_TRUE(group.IsValid());
    EXPECT_EQ(Text(group.FindChild(proto::kIsEnabled)), L"1");
    XmlElem scene = group.FindChildByKey(proto::kScene, proto::kStateS0);
    EXPECT_EQ(Text(scene.FindChild(proto::kState)), proto::kStateS0W);
    EXPECT_EQ(Text(group.FindChildByKey(proto::kScene, proto::kStateNonS0).FindChild(proto::kState)),
              proto::kStateNonS0W);

    // The mode is taken by name only, because its number is something the reader learns from the
    // key, here 5, and does not know beforehand.
    XmlElem mode = scene.FindChild(proto::kMode);
    std::wstring modeKey;
    mode.GetKey(modeKey);
    EXPECT_EQ(modeKey, L"5");
    EXPECT_EQ(Text(mode.FindChild(proto::kColorType)), proto::kColorTypeGradientW);

    // The comparisons are exact: text with six decimals, such as 0.600000, has to give the very
    // float that the literal 0.6f gives.
    float start = 0, range = 0, end = 0;
    ReadFloatElement(mode, proto::kCycleStartW, start);
    ReadFloatElement(mode, proto::kCycleRangeW, range);
    ReadFloatElement(mode, proto::kCycleEndW, end);
    EXPECT_EQ(start, 0.1f);
    EXPECT_EQ(range, 0.5f);
    EXPECT_EQ(end, 0.6f);
    // Each start value differs from the expected one. The synced flag begins at -1 because its
    // expected value is 0, which a read that did nothing would otherwise seem to deliver.
    int startToEnd = 0, speed = 0, music = 0, synced = -1;
    ReadIntElement(mode, proto::kStartToEndW, startToEnd);
    ReadIntElement(mode, proto::kEffectSpeedW, speed);
    ReadIntElement(mode, proto::kMusicIndexW, music);
    ReadIntElement(mode, proto::kIsColorSyncedW, synced);
    EXPECT_EQ(startToEnd, 1);
    EXPECT_EQ(speed, 2);
    EXPECT_EQ(music, 3);
    EXPECT_EQ(synced, 0);

    // Every path key finds its order entry.
    XmlElem path = mode.FindChild(proto::kEffectPathOrder);
    std::vector<int> positions;
    // The positions are collected in the order of kPathDeviceKeys, so the expected list pins that
    // order as well as the spelling of the keys. With Keyboard and Mouse swapped in the table, for
    // example, the result would hold 2, 1 where 1, 2 is expected.
    for (const wchar_t* key : proto::kPathDeviceKeys) {
        XmlElem order = path.FindChildByKey(proto::kOrderW, key);
        EXPECT_TRUE(order.IsValid()) << key;
        // The marker for an unread entry is 99 because -1 is a real value here: Vga and the
        // microphone both carry it.
        int pos = 99;
        order.GetInt(pos);
        positions.push_back(pos);
    }
    EXPECT_EQ(positions, (std::vector<int>{0, -1, 1, 2, 3, -1, 4}));

    XmlElem led = mode.FindChildByKey(proto::kLed, "0");
    int color = 0, ledSpeed = 0, direction = 0;
    float hue = 0, sat = 0, light = 0;
    ReadIntElement(led, proto::kColorW, color);
    ReadFloatElement(led, proto::kHueW, hue);
    ReadFloatElement(led, proto::kSaturationW, sat);
    ReadFloatElement(led, proto::kLightnessW, light);
    // Speed and direction both hold "na", which the integer reader turns into -1. Starting from 0
    // shows that the -1 came from the text.
    ReadIntElement(led, proto::kSpeedW, ledSpeed);
    ReadIntElement(led, proto::kDirectionW, direction);
    EXPECT_EQ(color, 65280);
    EXPECT_EQ(hue, 0.333333f);
    EXPECT_EQ(sat, 1.0f);
    EXPECT_EQ(light, 0.5f);
    EXPECT_EQ(ledSpeed, -1);
    EXPECT_EQ(direction, -1);

    // Devices are walked in document order; their keys name the kinds.
    std::vector<int> kinds;
    for (XmlElem d = root.FindChild(proto::kDevice); d.IsValid(); d = d.NextSibling(proto::kDevice)) {
        std::wstring key;
        d.GetKey(key);
        kinds.push_back(proto::DeviceKindFromKey(key));
    }
    // Group is a device element but no device kind, so it yields -1. A loop over the devices has
    // to expect that value before using the result as an index.
    EXPECT_EQ(kinds, (std::vector<int>{-1, proto::kKindDisplay}));
}

// The number follows C prefix rules: 0x4 is hexadecimal and 012 is octal, 1 * 8 + 2 = 10. Text
// without digits still counts as found and gives 0, so a true result does not prove that a
// sensible id was sent. With several funcid elements the first one wins.
TEST(ProfileProtocol, FuncIdIsReadWithBaseDetection) {
    struct Case {
        const wchar_t* xml;
        bool found;
        int funcid;
    };
    const Case cases[] = {
        {L"<root><funcid>0x4</funcid></root>", true, 4},
        {L"<root><funcid>012</funcid></root>", true, 10},
        {L"<root><funcid>abc</funcid></root>", true, 0},
        {L"<root><funcid>7</funcid><funcid>5</funcid></root>", true, 7},
        {L"<root><funcid/></root>", false, -1},
        {L"<root><FuncId>4</FuncId></root>", false, -1},
        {L"<root/>", false, -1},
    };
    for (const Case& c : cases) {
        XmlDoc doc;
        doc.Parse(c.xml);
        // Reset for each case, so the rows marked as not found also prove that the output stays
        // untouched when there is no usable funcid.
        int funcid = -1;
        EXPECT_EQ(proto::ReadFuncId(doc.GetRoot(), funcid), c.found) << c.xml;
        EXPECT_EQ(funcid, c.funcid) << c.xml;
    }
}

// The head and device lists of a status reply with every kind present.
TEST(ProfileProtocol, StatusHeadAndDeviceListsPrintAsTheProtocolSays) {
    XmlDoc doc;
    doc.Create();
    XmlElem root = doc.GetRoot();
    // An empty version string still writes a version element, whereas a null pointer leaves the
    // element out, as the capability test shows. The head goes in first because children print in
    // the order they were added.
    proto::WriteProfileHead(root, L"", proto::kFuncNone);
    // Kinds run without a gap from 0 to 7, but the codes written as text skip 6: kind 6, the
    // microphone, is sent as 7 and kind 7, the display, as 8. The two numberings must not be
    // mixed.
    for (int kind = 0; kind < proto::kDeviceKindCount; ++kind) {
        root.GetOrAddChildByKey(proto::kConnectedDeviceW, proto::DeviceKeyOfKind(kind))
            .SetInt(proto::DeviceCodeOfKind(kind));
    }
    for (int kind : {proto::kKindMainboardMaster, proto::kKindDisplay}) {
        root.GetOrAddChildByKey(proto::kInGroupDeviceW, proto::DeviceKeyOfKind(kind))
            .SetInt(proto::DeviceCodeOfKind(kind));
    }
    EXPECT_EQ(Printed(doc),
              L"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
              L"<root>\n"
              L"    <header>BRENLO_LIRO</header>\n"
              L"    <version></version>\n"
              L"    <funcid>0</funcid>\n"
              L"    <connecteddevice key=\"Mainboard_Master\">0</connecteddevice>\n"
              L"    <connecteddevice key=\"Mainboard_Slave\">1</connecteddevice>\n"
              L"    <connecteddevice key=\"Vga\">2</connecteddevice>\n"
              L"    <connecteddevice key=\"Keyboard\">3</connecteddevice>\n"
              L"    <connecteddevice key=\"Mouse\">4</connecteddevice>\n"
              L"    <connecteddevice key=\"GSkillDram\">5</connecteddevice>\n"
              L"    <connecteddevice key=\"KyvAudioDevices_Microphone\">7</connecteddevice>\n"
              L"    <connecteddevice key=\"KyvDisplay\">8</connecteddevice>\n"
              L"    <ingroupdevice key=\"Mainboard_Master\">0</ingroupdevice>\n"
              L"    <ingroupdevice key=\"KyvDisplay\">8</ingroupdevice>\n"
              L"</root>\n");

    // Read back: the keys, not the texts, name the kinds.
    XmlDoc back;
    back.Parse(Printed(doc));
    std::vector<int> connected;
    // ReadDeviceKeys returns the keys in document order, so the kinds come back in the order in
    // which the loop above wrote them.
    for (const std::wstring& key : proto::ReadDeviceKeys(back.GetRoot(), proto::kConnectedDevice))
        connected.push_back(proto::DeviceKindFromKey(key));
    EXPECT_EQ(connected, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(proto::ReadDeviceKeys(back.GetRoot(), proto::kInGroupDevice),
              (std::vector<std::wstring>{L"Mainboard_Master", L"KyvDisplay"}));
    // An empty version and a missing one look alike to GetText, which returns false for both. A
    // reader that must tell them apart has to ask IsValid on the element.
    std::wstring versionText = L"x";
    EXPECT_FALSE(back.GetRoot().FindChild(proto::kVersion).GetText(versionText));  // empty element
    EXPECT_EQ(proto::DeviceKindFromCode(8), proto::kKindDisplay);
    // Code 6 lies in the gap between the codes and belongs to no kind.
    EXPECT_EQ(proto::DeviceKindFromCode(6), -1);
}

TEST(ProfileProtocol, CapabilityHeadCarriesNoVersion) {
    XmlDoc doc;
    doc.Create();
    // The null version is what suppresses the element. The document is printed and parsed again so
    // that the checks see what a receiver would see.
    proto::WriteProfileHead(doc.GetRoot(), nullptr, proto::kFuncCapability);
    XmlDoc back;
    back.Parse(Printed(doc));
    EXPECT_FALSE(back.GetRoot().FindChild(proto::kVersion).IsValid());
    int funcid = 0;
    ASSERT_TRUE(proto::ReadFuncId(back.GetRoot(), funcid));
    // Compared with the literal 2 and not with the constant, which pins the number on the wire
    // even if the constant is edited.
    EXPECT_EQ(funcid, 2);
    EXPECT_EQ(Text(back.GetRoot().FindChild(proto::kHeader)), L"BRENLO_LIRO");
}

// Two matching rules meet here. DeviceKindFromKey compares exactly, so "vga" names no kind and a
// walk over the devices passes it by, while element lookups ignore ASCII case and do find it. Code
// that moves from one way to the other changes which requests it accepts.
TEST(ProfileProtocol, KeyDifferingInCaseIsIgnoredWhenWalkingButFoundByLookup) {
    XmlDoc doc;
    doc.Parse(
        L"<root><device key=\"vga\"><scene key=\"s0\"><state>S0</state></scene></device>"
        L"<effect_path_order><order key=\"KEYBOARD\">2</order></effect_path_order></root>");
    XmlElem device = doc.GetRoot().FindChild(proto::kDevice);
    std::wstring key;
    device.GetKey(key);
    EXPECT_EQ(proto::DeviceKindFromKey(key), -1);
    // Comparing the element pointers proves that the lookup reached the same node, not merely a
    // similar one.
    EXPECT_EQ(doc.GetRoot().FindChildByKey(proto::kDeviceW, proto::kKeyVgaW).Element(), device.Element());
    EXPECT_TRUE(device.FindChildByKey(proto::kScene, proto::kStateS0).IsValid());
    EXPECT_TRUE(doc.GetRoot()
                    .FindChild(proto::kEffectPathOrder)
                    .FindChildByKey(proto::kOrderW, proto::kKeyKeyboardW)
                    .IsValid());
    EXPECT_EQ(proto::DeviceKindFromKey(L"Keyboard"), proto::kKindKeyboard);
    EXPECT_EQ(proto::DeviceKindFromKey(L"Group"), -1);
    // Mainboard is a valid key in the path order and in the device list of an alignment request,
    // yet only Mainboard_Master and Mainboard_Slave name kinds.
    EXPECT_EQ(proto::DeviceKindFromKey(L"Mainboard"), -1);
}

TEST(ProfileProtocol, AlignmentAndStripOrderRequestsAreReadWithTheProtocolNames) {
    XmlDoc alignment;
    alignment.Parse(
        L"<root><version>2.0</version><funcid>7</funcid><devicelist>"
        L"<device key=\"Mainboard\"><ingroup>1</ingroup></device>"
        L"<device key=\"KyvAudioDevices_Microphone\"><ingroup>0</ingroup></device>"
        L"</devicelist></root>");
    // These devices sit one level down, inside devicelist, unlike those of an apply request, which
    // are direct children of the root.
    XmlElem list = alignment.GetRoot().FindChild(proto::kDeviceList);
    int in = -1;
    EXPECT_TRUE(list.FindChildByKey(proto::kDevice, proto::kKeyMainboard).FindChild(proto::kInGroup).GetInt(in));
    EXPECT_EQ(in, 1);
    // The variable still holds 1 from the first device, so the 0 expected next can only come from
    // this read.
    EXPECT_TRUE(
        list.FindChildByKey(proto::kDevice, proto::kKeyMicrophone).FindChild(proto::kInGroup).GetInt(in));
    EXPECT_EQ(in, 0);

    XmlDoc strip;
    strip.Parse(
        L"<root><strip_rgb_adjust><srtip_led key=\"3\"><order key=\"R\">0</order>"
        L"<order key=\"B\">2</order><order key=\"G\">1</order></srtip_led></strip_rgb_adjust></root>");
    // The lookup with kStripLed matches the spelling srtip_led used in the request, so the
    // constant and the sender have to change together.
    XmlElem led = strip.GetRoot().FindChild(proto::kStripRgbAdjust).FindChildByKey(proto::kStripLed, "3");
    std::vector<int> order;
    // Each channel is found by its key and its position is the text: R is 0, B is 2 and G is 1,
    // which gives {0, 2, 1} in the order of this list. A channel that is missing would leave -1.
    for (const char* channel : {proto::kChannelR, proto::kChannelB, proto::kChannelG}) {
        int v = -1;
        led.FindChildByKey(proto::kOrder, channel).GetInt(v);
        order.push_back(v);
    }
    EXPECT_EQ(order, (std::vector<int>{0, 2, 1}));
}

}  // namespace
