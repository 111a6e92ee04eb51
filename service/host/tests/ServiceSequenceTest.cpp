// Seeded sequences of every request kind, restarts, resumes and kills
// through the real service on both rigs: after every step the chips run
// what the status says, and LastProfile.xml holds it. A failure gives the
// seed and the shortest sequence found that still fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "Sequences.h"

namespace {

struct Case {
    const char* rig;
    uint64_t seed;
};

class ServiceSequences : public ::testing::TestWithParam<Case> {};

// Short enough that the six fixed sequences run within three minutes one
// after another; tools/soak runs longer ones.
constexpr int kSteps = 11;

TEST_P(ServiceSequences, ChipsStatusAndStoredProfileAgree) {
    sequences::RigChoice rig;
    for (const auto& r : sequences::Rigs())
        if (r.name == GetParam().rig) rig = r;
    ASSERT_FALSE(rig.file.empty());
    const auto start = std::chrono::steady_clock::now();
    const auto steps = sequences::Draw(GetParam().seed, kSteps);
    sequences::Outcome outcome = sequences::Run(rig, steps);
    if (!outcome.failed) return;
    // The shrink ends well inside the test's time-out.
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto shortest = sequences::Shrink(rig, steps, outcome, 25, std::max(0.0, 75.0 - spent));
    ADD_FAILURE() << sequences::Report(rig, GetParam().seed, shortest, outcome);
}

// A fixed set of seeds, each on both rigs.
INSTANTIATE_TEST_SUITE_P(FixedSeeds, ServiceSequences,
                         ::testing::Values(Case{"demo", 1}, Case{"demo", 2}, Case{"demo", 3},
                                           Case{"board-dimms", 11}, Case{"board-dimms", 12}, Case{"board-dimms", 13}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.rig;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name + "_seed" + std::to_string(info.param.seed);
                         });

// Sequences that the generated ones found failing, each kept as it was
// shrunk: they pass now.
struct Found {
    const char* name;
    const char* rig;
    std::vector<sequences::Step> steps;
};

sequences::Step Request(const std::string& body, int funcId = 4) {
    sequences::Step s;
    s.kind = sequences::Step::Kind::Request;
    s.xml = "<root><header>BRENLO_LIRO</header><version>1.1</version><funcid>" + std::to_string(funcId) + "</funcid>" +
            body + "</root>";
    return s;
}

// A step without a request.
sequences::Step Plain(sequences::Step::Kind kind) {
    sequences::Step s;
    s.kind = kind;
    return s;
}

sequences::Step Restart() { return Plain(sequences::Step::Kind::Restart); }
sequences::Step Resume() { return Plain(sequences::Step::Kind::Resume); }

// The request is sent, and the service killed that long after.
sequences::Step Kill(const std::string& body, int funcId, int delayUs) {
    sequences::Step s = Request(body, funcId);
    s.kind = sequences::Step::Kind::Kill;
    s.delayUs = delayUs;
    return s;
}

// `count` led elements from key 0, each with these settings.
std::string Leds(int count, const std::string& settings) {
    std::string x;
    for (int i = 0; i < count; ++i) x += "<led key=\"" + std::to_string(i) + "\">" + settings + "</led>";
    return x;
}

// `count` led elements from key `first`, each with these settings.
std::string LedsFrom(int first, int count, const std::string& settings) {
    std::string x;
    for (int i = first; i < first + count; ++i) x += "<led key=\"" + std::to_string(i) + "\">" + settings + "</led>";
    return x;
}

// A rainbow scene that names the microphone's LED and the monitor's first
// (18 and 19 on the demo rig) with a colour of their own.
std::string MicrophoneAndMonitorInASoftwareScene() {
    return "<device key=\"Group\"><scene key=\"S0\"><mode key=\"5\">" +
           LedsFrom(18, 2, "<hue>0.75</hue><saturation>1.0</saturation><lightness>0.5</lightness>") +
           "</mode></scene></device>";
}

// A blank-out, then two header test colours from the first board chip's
// LED 3.
std::vector<sequences::Step> TwoHeaderTestsAfterABlankOut() {
    std::vector<sequences::Step> steps = {Request("", 9)};
    for (const char* hue : {"0.3", "0.6"})
        steps.push_back(Request("<device key=\"Mainboard\"><mode key=\"1\"><led key=\"3\"><hue>" + std::string(hue) +
                                    "</hue><saturation>1</saturation><lightness>0.5</lightness></led></mode></device>",
                                11));
    return steps;
}

class FoundSequences : public ::testing::TestWithParam<Found> {};

TEST_P(FoundSequences, StillAgree) {
    sequences::RigChoice rig;
    for (const auto& r : sequences::Rigs())
        if (r.name == GetParam().rig) rig = r;
    ASSERT_FALSE(rig.file.empty());
    const sequences::Outcome outcome = sequences::Run(rig, GetParam().steps);
    EXPECT_FALSE(outcome.failed) << "step " << outcome.step + 1 << ": " << outcome.what;
}

INSTANTIATE_TEST_SUITE_P(
    Shrunk, FoundSequences,
    ::testing::Values(
        // A group effect speed beyond -2..2 runs no script of the
        // synchronised effect: the chips keep what they showed.
        Found{"GroupEffectSpeedBeyondItsRange", "board-dimms",
              {Request("<device key=\"Group\"><scene key=\"S0\"><mode key=\"13\"><effect_speed>-3</effect_speed>"
                       "</mode></scene></device>")}},
        // A path order whose positions lie outside the ranks was fitted
        // once when applied and once more when restored: a restart moved
        // the devices on the path.
        Found{"PathOrderOutsideTheRanksSurvivesARestart", "demo",
              {Request("<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"4\"><effect_path_order>"
                       "<order key=\"Vga\">-2</order><order key=\"GSkillDram\">8</order>"
                       "<order key=\"KyvDisplay\">-2</order></effect_path_order></mode></scene></device>"),
               Restart()}},
        // The thermal effect paints the chips itself: the LED colours its
        // stored scene names were left out of the restore, and the status
        // gave the devices besides the boards their records' defaults.
        Found{"TheThermalEffectKeepsTheStoredColoursOverARestart", "demo",
              {Request("<device key=\"Group\"><scene key=\"S0\"><mode key=\"18\" /></scene></device>"), Restart()}},
        // A reset stores the default profile, which lists the modules in
        // the group: modules that had left it ran the chips' default white
        // while the status gave them black settings of their own.
        Found{"ModulesOutsideTheGroupJoinItAgainOnAReset", "demo",
              {Request("<devicelist><device key=\"GSkillDram\" /></devicelist>", 7), Request("", 5)}},
        // The blank-out darkens the modules outside the group too.
        Found{"ModulesOutsideTheGroupGoDarkInABlankOut", "demo",
              {Request("<devicelist><device key=\"GSkillDram\" /></devicelist>", 7), Request("", 9)}},
        // A power-off mode whose scene names none of the slave's LEDs: the
        // slave's chip stored it only with a colour, and kept showing the
        // old one in power-off.
        Found{"TheSlaveStoresAPowerOffModeWithoutItsLeds", "demo",
              {Request("<device key=\"Group\"><scene key=\"Non-S0\"><state>Non-S0</state><mode key=\"3\" />"
                       "</scene></device>")}},
        // A scene whose id starts nothing (101) after one of the chips'
        // own effects: the board was told the breathing but never applied
        // it, and kept its colour cycle.
        Found{"AnIdThatStartsNothingLeavesTheEarlierSceneApplied", "demo",
              {Request("<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"2\" /></scene></device>"
                       "<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"101\" /></scene>"
                       "</device>")}},
        // A refresh gives the modules outside the group their default
        // command: the status gave them no mode, and the restore nothing.
        Found{"ModulesOutsideTheGroupReportTheirDefaultModeAfterARefresh", "demo",
              {Request("<devicelist><device key=\"GSkillDram\" /></devicelist>", 7), Request("", 8)}},
        // With the modules out of the group the board's chips run the
        // group's strobe (3) themselves.
        Found{"TheBoardsAloneRunTheStrobeOnTheirChips", "board-dimms",
              {Request("<devicelist><device key=\"GSkillDram\"><ingroup>0</ingroup></device></devicelist>", 7),
               Request("<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"3\" /></scene></device>")}},
        // The colour cycle leaves the board's chip colours alone; a restart
        // rebuilt its records from those bytes, and the HSL they gave back
        // was not the one stored.
        Found{"ColourCycleKeepsTheBoardsHslOverARestart", "demo",
              {Request("<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"2\"><led key=\"5\">"
                       "<hue>0.3</hue><saturation>0.4</saturation><lightness>0.5</lightness></led></mode></scene></device>"),
               Request("<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"4\"></mode></scene>"
                       "</device>"),
               Restart()}},
        // The thermal effect leaves the board's records the colours its
        // chips hold: a restart rebuilt them from those bytes, and the HSL
        // they gave back was not the one stored.
        Found{"TheThermalEffectKeepsTheBoardsHslOverARestart", "demo",
              {Request("<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"1\"><led key=\"0\">"
                       "<hue>0.3</hue><saturation>0.4</saturation><lightness>0.5</lightness></led></mode></scene></device>"),
               Request("<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"18\" /></scene></device>"),
               Restart()}},
        // The power-off colour cycle leaves the board's power-off colours
        // alone: a restart rebuilt their records from the chips' bytes, and
        // the HSL they gave back was not the one stored.
        Found{"APowerOffColourCycleKeepsTheBoardsHslOverARestart", "demo",
              {Request("<device key=\"Group\"><scene key=\"Non-S0\"><state>Non-S0</state><mode key=\"1\"><led key=\"0\">"
                       "<hue>0.3</hue><saturation>0.4</saturation><lightness>0.5</lightness></led></mode></scene></device>"),
               Request("<device key=\"Group\"><scene key=\"Non-S0\"><state>Non-S0</state><mode key=\"4\" /></scene>"
                       "</device>"),
               Restart()}},
        // A software effect records black for an LED it names without a
        // colour; a static request naming another LED then wrote the chips
        // without that black.
        Found{"ColourRecordedByASoftwareEffectIsWrittenByTheNextStatic", "demo",
              {Request("<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"9\"><led key=\"6\"></led>"
                       "</mode></scene></device>"),
               Request("<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"1\"><led key=\"12\">"
                       "<hue>0.3</hue><saturation>1</saturation><lightness>0.5</lightness></led></mode></scene></device>")}},
        Found{"ColourRecordedByASoftwareEffectIsWrittenByTheNextStaticOnTheModules", "board-dimms",
              {Request("<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"9\"><led key=\"4\"></led>"
                       "</mode></scene></device>"),
               Request("<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"1\"><led key=\"12\">"
                       "<hue>0.3</hue><saturation>1</saturation><lightness>0.5</lightness></led></mode></scene></device>")}},
        // A power-off mode naming no LED of the second board chip was
        // written to it but never saved: the chip kept its old one.
        Found{"PowerOffModeWithoutLedsIsSavedOnTheSecondBoardChip", "demo",
              {Request("<device key=\"Group\"><scene key=\"Non-S0\"><state>Non-S0</state><mode key=\"3\" /></scene>"
                       "</device>",
                       1)}},
        // The power-off colour cycle leaves the board's chip colours alone;
        // a restart rebuilt the slave's power-off records from those bytes,
        // and the HSL they gave back was not the one stored.
        Found{"PowerOffColourCycleKeepsTheBoardsHslOverARestart", "demo",
              {Request("<device key=\"Group\"><scene key=\"Non-S0\"><state>Non-S0</state><mode key=\"1\"><led key=\"5\">"
                       "<hue>0.3</hue><saturation>0.4</saturation><lightness>0.5</lightness></led></mode></scene>"
                       "<scene key=\"Non-S0\"><state>Non-S0</state><mode key=\"4\"><led key=\"5\"><hue>0.3</hue>"
                       "<saturation>0.4</saturation><lightness>0.5</lightness></led></mode></scene></device>"),
               Restart()}},
        // The modules leave the group with its speed and direction, and the
        // LEDs go off: a start gave their chips the default command, and the
        // restore, which writes nothing to them while the LEDs are off, left
        // them at speed and direction 0.
        Found{"ModulesOutsideTheGroupKeepTheirSpeedOverARestartWhileTheLedsAreOff", "board-dimms",
              {Request("<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"2\">" +
                       Leds(15, "<hue>0.666667</hue><saturation>1.0</saturation><lightness>0.5</lightness>"
                                "<speed>-2</speed><direction>2</direction>") +
                       "</mode></scene></device>"),
               Request("<devicelist><device key=\"GSkillDram\"><ingroup>0</ingroup></device></devicelist>", 7),
               Request("<device key=\"Group\"><isenabled>0</isenabled></device>", 1), Restart()}},
        // A synchronised effect whose path leaves the board out: the
        // board's chips took the direct flag, which shows nothing until
        // colours are written, and kept their colour cycle.
        Found{"TheBoardOffTheSynchronisedPathIsPainted", "demo",
              {Request("<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"13\"><effect_path_order>"
                       "<order key=\"Vga\">0</order></effect_path_order></mode></scene></device>")}},
        // The modules outside the group at the strobe (3), which their
        // chips do not run: they took the direct flag alone and kept
        // showing what they ran before.
        Found{"ModulesOutsideTheGroupShowTheirColoursInAModeTheirChipsDoNotRun", "demo",
              {Request("<devicelist><device key=\"GSkillDram\"><ingroup>0</ingroup></device></devicelist>", 7),
               Request("<device key=\"GSkillDram\"><scene key=\"S0\"><state>S0</state><mode key=\"3\"><led key=\"0\">"
                       "<hue>0.25</hue><saturation>1.0</saturation><lightness>0.5</lightness></led></mode></scene>"
                       "</device>")}},
        // The card in the group without a place on the path, behind the
        // monitor at the last rank: a refresh gave it the place after the
        // last, which the restore read as the card's own.
        Found{"ARefreshPlacesTheCardOnThePathAsItStoresIt", "demo",
              {Request("<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"2\"><effect_path_order>"
                       "<order key=\"Mainboard\">0</order><order key=\"KyvDisplay\">7</order></effect_path_order>"
                       "</mode></scene></device>"),
               Request("<device key=\"Mainboard\"><resetall/></device>", 8)}},
        // The keyboard joins the group and takes a place on the path; a
        // reset stored the default profile with it, then let it leave.
        Found{"AResetStoresTheKeyboardOffThePath", "demo",
              {Request("<devicelist><device key=\"Keyboard\"><ingroup>1</ingroup></device></devicelist>", 7),
               Request("<device key=\"Mainboard\"><resetall/></device>", 5)}},
        // A reset stored the strips' identity colour order with the default
        // profile, and the board kept the order set before.
        Found{"AResetGivesTheStripsTheColourOrderItStores", "board-dimms",
              {Request("<device key=\"Mainboard\"><led key=\"3\">021</led></device>", 12),
               Request("<device key=\"Mainboard\"><resetall/></device>", 5)}},
        Found{"AResetGivesTheStripsTheColourOrderReadAtTheStart", "demo",
              {Request("<device key=\"Mainboard\"><led key=\"3\">120</led></device>", 12), Restart(),
               Request("<device key=\"Mainboard\"><resetall/></device>", 5)}},
        // The monitor (the group's LEDs 19 to 22) leaves the group with
        // the group's colour on its four LEDs, and its own profile lists
        // all four: a restart read back LED 0 alone, and the other three
        // took the settings of a fresh start.
        Found{"TheMonitorOutsideTheGroupKeepsItsFourLedsOverARestart", "demo",
              {Request("<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"2\">"
                       "<led key=\"19\"><hue>0.259506</hue><saturation>1.0</saturation><lightness>0.5</lightness></led>"
                       "<led key=\"20\"><hue>0.259506</hue><saturation>1.0</saturation><lightness>0.5</lightness>"
                       "<speed>1</speed></led>"
                       "<led key=\"21\"><hue>0.259506</hue><saturation>1.0</saturation><lightness>0.5</lightness>"
                       "<speed>2</speed><direction>1</direction></led>"
                       "<led key=\"22\"><hue>0.259506</hue><saturation>1.0</saturation><lightness>0.5</lightness>"
                       "<direction>2</direction></led></mode></scene></device>"),
               Request("<devicelist><device key=\"KyvDisplay\"><ingroup>0</ingroup></device></devicelist>", 7),
               Restart()}},
        // A switch value other than 1 and 0 was taken as the switch's
        // state: no effect starts unless it is 1, and the board kept its
        // colour cycle while the status said the LEDs are on at the strobe.
        Found{"ASwitchValueOtherThanOneOrZeroLeavesTheLedsOnAtTheStrobe", "demo",
              {Request("<device key=\"Group\"><isenabled>2</isenabled><scene key=\"S0\"><state>S0</state>"
                       "<mode key=\"17\"><iscolorsynced>0</iscolorsynced><effect_path_order>"
                       "<order key=\"Mainboard\">-1</order><order key=\"GSkillDram\">3</order>"
                       "<order key=\"KyvDisplay\">7</order></effect_path_order><led key=\"21\"><color>525239</color>"
                       "<hue>1</hue><saturation>0.747493</saturation><lightness>0.041517</lightness><speed>2</speed>"
                       "<direction>2</direction></led><led key=\"22\"><hue>0.137479</hue><saturation>0.077966</saturation>"
                       "<lightness>0.284011</lightness><speed>3</speed><direction>1</direction></led><led key=\"24\">"
                       "<hue>0.432236</hue><saturation>0.255542</saturation><lightness>1</lightness><speed>1</speed>"
                       "<direction>1</direction></led><led key=\"25\"><hue>0.953354</hue><saturation>0.925831</saturation>"
                       "<lightness>0.050701</lightness></led></mode></scene></device>")}},
        // A mouse in the group takes one position of the group's LEDs in
        // the status, as it does in the requests: the modules' come after it.
        Found{"AMouseInTheGroupTakesOnePositionBeforeTheModules", "demo",
              {Request("<devicelist><device key=\"Mouse\"><ingroup>1</ingroup></device></devicelist>", 7),
               Request("<device key=\"Group\"><isenabled>1</isenabled><scene key=\"S0\"><state>S0</state><mode key=\"2\">"
                       "<led key=\"8\"><hue>0.98</hue><saturation>1.0</saturation><lightness>0.5</lightness>"
                       "<speed>2</speed><direction>1</direction></led>"
                       "<led key=\"9\"><hue>0.3</hue><saturation>1.0</saturation><lightness>0.5</lightness>"
                       "<speed>0</speed><direction>0</direction></led></mode></scene></device>",
                       1)}},
        // A Group id beyond the music effect's starts nothing: the colours
        // its scene named went into the modules' records while their chips
        // kept the breathing of the scene before.
        Found{"AnIdThatStartsNothingLeavesTheModulesRecords", "board-dimms",
              {Request("<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"2\"><led key=\"5\">"
                       "<hue>0.98</hue><saturation>1.0</saturation><lightness>0.5</lightness></led></mode></scene>"
                       "</device>",
                       1),
               Request("<device key=\"Group\"><isenabled>1</isenabled><scene key=\"S0\"><state>S0</state>"
                       "<mode key=\"99\"><led key=\"5\"><hue>0.33</hue><saturation>0.18</saturation>"
                       "<lightness>0.5</lightness></led></mode></scene></device>")}},
        // A software effect, then a Group element at the strobe (3), which
        // starts no effect beside other devices: the devices took the
        // software effect's mode and direct flag, but nothing painted them,
        // and the board kept its colour cycle.
        Found{"ASceneThatStartsNoEffectLeavesTheSoftwareEffectBeforeItRunning", "demo",
              {Request("<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"5\"><iscolorsynced>0"
                       "</iscolorsynced></mode></scene></device><device key=\"Group\"><scene key=\"S0\"><state>S0"
                       "</state><mode key=\"3\"><iscolorsynced>0</iscolorsynced><effect_speed>-2</effect_speed>"
                       "<led key=\"0\"><color>10168557</color><hue>0.133903</hue><saturation>1.0</saturation>"
                       "<lightness>0.5</lightness><speed>2</speed><direction>-1</direction></led><led key=\"1\">"
                       "<hue>0.133903</hue><saturation>1.0</saturation><lightness>0.5</lightness><speed>0</speed>"
                       "<direction>0</direction></led><led key=\"2\"><color>10710506</color><hue>0.133903</hue>"
                       "<saturation>1.0</saturation><lightness>0.5</lightness><speed>-2</speed><direction>1"
                       "</direction></led><led key=\"3\"><hue>0.133903</hue><saturation>1.0</saturation>"
                       "<lightness>0.5</lightness><speed>-1</speed><direction>1</direction></led><led key=\"4\">"
                       "<hue>0.133903</hue><saturation>1.0</saturation><lightness>0.5</lightness></led></mode>"
                       "</scene></device>")}},
        // The monitor has no LED switch of its own: switched off, it went
        // dark, and the restore of the next start or of a resume lit it
        // with the group's colour cycle while the status and the stored
        // profile said the LEDs are off.
        Found{"TheMonitorStaysDarkOverARestartWhileTheLedsAreOff", "demo",
              {Request("<device key=\"Group\"><isenabled>0</isenabled></device>", 1), Restart()}},
        Found{"TheMonitorStaysDarkOverAResumeWhileTheLedsAreOff", "demo",
              {Request("<device key=\"Group\"><isenabled>0</isenabled></device>", 1), Resume()}},
        // A start after a kill restored the default profile, which names no
        // colour for the monitor's LEDs: they reported red, but the colours
        // the monitor wrote for them began black, and a request that named
        // two of them wrote the other two black.
        Found{"TheMonitorsLedsARequestLeavesOutShowWhatTheyReport", "demo",
              {Kill("", 10, 357444),
               Request("<device key=\"Group\"><scene key=\"S0\"><mode key=\"2\"><led key=\"18\"><hue>0.232316</hue>"
                       "<saturation>0.715593</saturation><lightness>0.844156</lightness><speed>-2</speed>"
                       "<direction>1</direction></led><led key=\"19\"><hue>0.281383</hue><saturation>0.536710"
                       "</saturation><lightness>0.723258</lightness><speed>-2</speed><direction>1</direction></led>"
                       "<led key=\"20\"><hue>0.930372</hue><saturation>0.177956</saturation><lightness>0.667439"
                       "</lightness><speed>-2</speed><direction>1</direction></led></mode></scene></device>"),
               Restart()}},
        // A kill while the LEDs went off, after the chips took the switch
        // and before the BIOS item did: the next start reported the LEDs
        // on, as the BIOS item and the stored profile held, over dark
        // chips.
        Found{"AStartAfterASwitchCutShortGivesTheChipsItsState", "board-dimms",
              {Request("<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"1\"><iscolorsynced>1"
                       "</iscolorsynced></mode></scene></device>",
                       1),
               Kill("<device key=\"Group\"><isenabled>0</isenabled></device>", 1, 397575)}},
        // The default profile of a reset names no group LED of the
        // microphone (18) and the monitor (19 on): they kept the colours of
        // the request before, which the status reported until a restart
        // gave them red.
        Found{"AResetGivesTheMicrophoneAndTheMonitorTheColoursOfARestart", "demo",
              {Request("<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"1\"><led key=\"18\">"
                       "<hue>0.5</hue><saturation>1.0</saturation><lightness>0.5</lightness></led><led key=\"19\">"
                       "<hue>0.5</hue><saturation>1.0</saturation><lightness>0.5</lightness></led></mode></scene>"
                       "</device>"),
               Request("", 5), Restart()}},
        // A reset returned the monitor to red breathing while its LEDs
        // kept reporting the colours a request had given them: a static
        // colour that named none of them showed red, the status and the
        // stored profile the earlier colours, which the restart then showed.
        Found{"TheMonitorsLedsReportTheRedAResetGivesThem", "demo",
              {Request("<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"1\"><led key=\"22\">"
                       "<hue>0.280158</hue><saturation>0.131728</saturation><lightness>0.562361</lightness></led>"
                       "</mode></scene></device>"),
               Request("<device key=\"Mainboard\"><resetall/></device>", 5),
               Request("<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"1\"></mode></scene>"
                       "</device>"),
               Restart()}},
        // A colour-synced power-off scene: the boards' chips stored the
        // first LED's colour for every LED while the status and the stored
        // profile gave each LED the colour the request named.
        Found{"AColourSyncedPowerOffSceneReportsWhatTheChipsStore", "demo",
              {Request("<device key=\"Group\"><scene key=\"Non-S0\"><state>Non-S0</state><mode key=\"1\">"
                       "<iscolorsynced>1</iscolorsynced><led key=\"0\"><hue>0</hue><saturation>1</saturation>"
                       "<lightness>0.5</lightness></led><led key=\"1\"><hue>0.333333</hue><saturation>1</saturation>"
                       "<lightness>0.5</lightness></led></mode></scene></device>")}},
        // A refresh gives the boards' chips their default state, which
        // leaves their store, and the power-off records the chips' running
        // colour: the strip headers stored the colour a synced scene had
        // given them while the status gave them the records'.
        Found{"ARefreshStoresThePowerOffColoursItReports", "board-dimms",
              {Request("<device key=\"Group\"><scene key=\"Non-S0\"><state>Non-S0</state><mode key=\"1\">"
                       "<iscolorsynced>1</iscolorsynced><led key=\"0\"><hue>0.682091</hue><saturation>1</saturation>"
                       "<lightness>0.5</lightness></led></mode></scene></device>"),
               Request("<device key=\"Mainboard\"><resetall/></device>", 8),
               Request("<device key=\"Group\"><scene key=\"Non-S0\"><state>Non-S0</state><mode key=\"1\">"
                       "<led key=\"0\"><hue>0.371746</hue><saturation>0.355959</saturation><lightness>0.414188"
                       "</lightness></led></mode></scene></device>")}},
        // A synced power-off scene gives the strip headers the first LED's
        // HSL, which their bytes do not give back: the next start reported
        // the HSL of the bytes while LastProfile.xml held the one stored.
        Found{"TheHeadersKeepASyncedPowerOffHslOverARestart", "demo",
              {Request("<device key=\"Group\"><scene key=\"Non-S0\"><state>Non-S0</state><mode key=\"1\">"
                       "<iscolorsynced>1</iscolorsynced><led key=\"0\"><hue>0.3</hue><saturation>0.4</saturation>"
                       "<lightness>0.5</lightness></led></mode></scene></device>"),
               Restart()}},
        // A header test colour on the second board chip, then one on the
        // first: the second kept the test's direct colours while the status
        // said it runs the colour cycle.
        Found{"AHeaderTestOnTheFirstBoardChipEndsTheOneOnTheSecond", "demo",
              {Request("<device key=\"Mainboard\"><mode key=\"1\"><led key=\"6\"><hue>0.044188</hue></led></mode>"
                       "</device>",
                       11),
               Request("<device key=\"Mainboard\"><mode key=\"1\"><led key=\"0\"><hue>0.945572</hue></led></mode>"
                       "</device>",
                       11)}},
        // The LEDs switched off paint the modules black, and a restore of a
        // software effect gave their records the stored colours without a
        // mark: the static scene after the switch-on left the chips black
        // while the status gave them those colours.
        Found{"TheModulesShowTheColoursASoftwareEffectRecordedWhileTheLedsWereOff", "demo",
              {Request("<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"2\"><iscolorsynced>1"
                       "</iscolorsynced><effect_speed>1</effect_speed>" +
                       Leds(32, "<hue>abc</hue><saturation>1.0</saturation><lightness>0.5</lightness>"
                                "<speed>3</speed><direction>0</direction>") +
                       "</mode></scene></device>"),
               Request("<device key=\"Group\"><isenabled>0</isenabled></device>", 1),
               Request("<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"9\"><effect_speed>-3"
                       "</effect_speed></mode></scene></device>"),
               Request("", 10),
               Request("<device key=\"Group\"><isenabled>1</isenabled></device><device key=\"Group\"><isenabled>1"
                       "</isenabled><scene key=\"S0\"><state>S0</state><mode key=\"1\"><color_type>Gradient"
                       "</color_type></mode></scene></device>")}},
        // The software strobe (17) records the modules' colours without a
        // mark; a static scene after it in the same request left the
        // modules' chips at the black of the first start's default profile.
        Found{"TheModulesShowTheColoursOfASoftwareSceneBeforeAStaticOne", "demo",
              {Request("<device key=\"Group\"><scene key=\"S0\"><mode key=\"17\">" +
                       Leds(12, "<hue>0.978934</hue><saturation>1.0</saturation><lightness>0.5</lightness>") +
                       "</mode></scene></device><device key=\"Group\"><scene key=\"S0\"><state>S0</state>"
                             "<mode key=\"1\" /></scene></device>")}},
        // A blank-out paints the monitor's colour registers black: the
        // start after it ran the colour cycle on them, and the next start,
        // which wrote the LEDs' own red, changed the chip.
        Found{"AStartAfterABlankOutRunsTheMonitorOnItsLedsColours", "demo",
              {Request("", 9), Restart(), Request(""), Restart()}},
        // A software effect at a speed that runs no script, then a scene
        // that starts no effect at a speed that would: the status reported
        // the later speed while the effect ran at its own.
        Found{"ASceneThatStartsNoEffectLeavesTheSpeedOfTheEffectItKeeps", "demo",
              {Request("<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"5\"><iscolorsynced>0"
                       "</iscolorsynced><start_end_color_cycle_start>0.507020</start_end_color_cycle_start>"
                       "<effect_speed>-3</effect_speed></mode></scene></device><device key=\"Group\"><scene key="
                       "\"S0\"><state>S0</state><mode key=\"0\"><iscolorsynced>1</iscolorsynced><effect_speed>-2"
                       "</effect_speed></mode></scene></device>")}},
        // The same in two requests: the status reported the later speed,
        // at which the effect paints, over chips that kept what they
        // showed, and a restart started the painting.
        Found{"ASceneThatStartsNoEffectInTheNextRequestLeavesTheSpeedOfTheEffectItKeeps", "demo",
              {Request("<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"9\"><effect_speed>-3"
                       "</effect_speed></mode></scene></device>"),
               Request("<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"0\"><effect_speed>-1"
                       "</effect_speed></mode></scene></device>"),
               Restart()}},
        // A software effect whose first LED names a speed beyond -2..2
        // leaves every LED the speed a scene before gave it: the restore,
        // which gave every LED the first stored one's (the board's), ran
        // the card and the modules at 0.
        Found{"ARestartKeepsTheSpeedsASoftwareEffectLeftEachLed", "demo",
              {Request("<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"2\">" +
                       Leds(7, "<hue>0.1</hue><saturation>1.0</saturation><lightness>0.5</lightness><speed>0</speed>"
                               "<direction>0</direction>") +
                       LedsFrom(7, 1, "<hue>0.1</hue><saturation>1.0</saturation><lightness>0.5</lightness>"
                                      "<speed>2</speed><direction>0</direction>") +
                       LedsFrom(8, 10, "<hue>0.1</hue><saturation>1.0</saturation><lightness>0.5</lightness>"
                                       "<speed>-1</speed><direction>0</direction>") +
                       "</mode></scene></device><device key=\"Group\"><scene key=\"S0\"><state>S0</state>"
                       "<mode key=\"13\"><led key=\"0\"><speed>3</speed></led><led key=\"1\"><speed>na</speed></led>"
                       "</mode></scene></device>"),
               Restart(), Request("")}},
        // The colour-cycle page gives speed and direction as "na": the
        // board kept its breathing's while every other device took 0.
        Found{"TheColourCycleLeavesEveryDevicesSpeedAndDirection", "demo",
              {Request("<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"2\">" +
                       Leds(23, "<hue>0.1</hue><saturation>1.0</saturation><lightness>0.5</lightness><speed>2</speed>"
                                "<direction>1</direction>") +
                       "</mode></scene></device>"),
               Request("<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"4\">" +
                       Leds(23, "<hue>0.1</hue><saturation>1.0</saturation><lightness>0.5</lightness><speed>na</speed>"
                                "<direction>na</direction>") +
                       "</mode></scene></device>"),
               Restart()}},
        // The music page gives every LED value as "na": the devices besides
        // the board took black, which the static page after it applied.
        Found{"AMusicSceneOfNaValuesLeavesEveryDevicesColours", "demo",
              {Request("<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"1\">" +
                       Leds(23, "<hue>0.333333</hue><saturation>1.0</saturation><lightness>0.5</lightness>") +
                       "</mode></scene></device>"),
               Request("<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"19\">" +
                       Leds(23, "<color>na</color><hue>na</hue><saturation>na</saturation><lightness>na</lightness>"
                                "<speed>na</speed><direction>na</direction>") +
                       "</mode></scene></device>"),
               Request("<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"1\" /></scene>"
                       "</device>")}},
        // A second switch-on in one request walks the stored static scene
        // again after a thermal scene gave the modules its colours: that
        // walk was left out as one that would change nothing, and the
        // modules kept the thermal scene's green.
        Found{"ASecondSwitchOnAfterAThermalSceneWalksTheStoredSceneAgain", "board-dimms",
              {Request("<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"1\">" +
                       Leds(15, "<hue>0.08</hue><saturation>1.0</saturation><lightness>0.5</lightness>") +
                       "</mode></scene></device>"),
               Request("<device key=\"Group\"><isenabled>0</isenabled></device><device key=\"Group\"><isenabled>1"
                       "</isenabled></device><device key=\"Group\"><scene key=\"S0\"><state>S0</state>"
                       "<mode key=\"18\">" +
                       LedsFrom(5, 10, "<hue>0.333333</hue><saturation>1.0</saturation><lightness>0.5</lightness>") +
                       "</mode></scene></device><device key=\"Group\"><isenabled>0</isenabled></device>"
                       "<device key=\"Group\"><isenabled>1</isenabled></device>"),
               Restart()}},
        // The boards alone strobe on their chips (3); once the modules
        // joined the group again, the status said 3 for every LED while they
        // kept their static colour, and a restart reported another mode.
        Found{"TheStrobeOfTheBoardAloneRunsOnTheModulesOnceTheyRejoin", "demo",
              {Request("<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"1\">" +
                       Leds(40, "<hue>0.083333</hue><saturation>1.0</saturation><lightness>0.5</lightness>") +
                       "</mode></scene></device>"),
               Request("<devicelist><device key=\"GSkillDram\"><ingroup>0</ingroup></device><device key=\"Vga\">"
                       "<ingroup>0</ingroup></device><device key=\"KyvAudioDevices_Microphone\"><ingroup>0</ingroup>"
                       "</device><device key=\"KyvDisplay\"><ingroup>0</ingroup></device></devicelist>",
                       7),
               Request("<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"3\">" +
                       Leds(7, "<hue>0.666667</hue><saturation>1.0</saturation><lightness>0.5</lightness>") +
                       "</mode></scene></device>"),
               Request("<devicelist><device key=\"GSkillDram\"><ingroup>1</ingroup></device></devicelist>", 7),
               Restart()}},
        // The graphics card outside the group, the keyboard and the mouse
        // had no element in the status or LastProfile.xml: a restart gave
        // them their defaults.
        Found{"TheCardOutsideTheGroupKeepsItsColourOverARestart", "demo",
              {Request("<devicelist><device key=\"Vga\"><ingroup>0</ingroup></device></devicelist>", 7),
               Request("<device key=\"Vga\"><scene key=\"S0\"><state>S0</state><mode key=\"1\">" +
                       Leds(1, "<hue>0.333333</hue><saturation>1.0</saturation><lightness>0.5</lightness>") +
                       "</mode></scene></device>"),
               Restart()}},
        Found{"TheKeyboardAndTheMouseKeepTheirColoursOverARestart", "demo",
              {Request("<device key=\"Keyboard\"><scene key=\"S0\"><state>S0</state><mode key=\"1\">" +
                       Leds(1, "<hue>0.333333</hue><saturation>1.0</saturation><lightness>0.5</lightness>") +
                       "</mode></scene></device><device key=\"Mouse\"><scene key=\"S0\"><state>S0</state>"
                       "<mode key=\"1\">" +
                       Leds(1, "<hue>0.666667</hue><saturation>1.0</saturation><lightness>0.5</lightness>") +
                       "</mode></scene></device>"),
               Restart()}},
        // The thermal effect paints the graphics card's and the
        // microphone's colours; a breathing scene that names none of the
        // group's LEDs left them breathing in the thermal effect's last
        // colour while the status gave them their own.
        Found{"TheCardAndTheMicrophoneBreatheInTheirOwnColoursAfterTheThermalEffect", "demo",
              {Request("<device key=\"Group\"><scene key=\"S0\"><mode key=\"18\"><led key=\"18\"><hue>0.208467</hue>"
                       "<saturation>1.0</saturation><lightness>0.5</lightness></led></mode></scene></device>"),
               Request("<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"2\" /></scene></device>")}},
        // The software strobe backwards (the first LED's direction 1):
        // its runs counted back from the last LED of the path, beyond the
        // steps of its cycle, and every LED stayed black.
        Found{"TheSoftwareStrobeFlashesBackwards", "demo",
              {Request("<device key=\"Group\"><scene key=\"S0\"><mode key=\"17\"><led key=\"0\"><direction>1"
                       "</direction></led></mode></scene></device>")}},
        // A synced power-off scene that names none of the slave's LEDs left
        // its colours as they were; the restore at the end of a blank-out
        // then stored the first LED's colour for the second, which the
        // status reported while LastProfile.xml held the colour before.
        Found{"TheEndOfABlankOutKeepsThePowerOffColoursASyncedSceneLeft", "demo",
              {Request("<device key=\"Group\"><scene key=\"Non-S0\"><state>Non-S0</state><mode key=\"2\">"
                       "<led key=\"5\" /></mode></scene></device>"),
               Request("<device key=\"Group\"><scene key=\"Non-S0\"><state>Non-S0</state><mode key=\"7\">"
                       "<iscolorsynced>1</iscolorsynced></mode></scene></device>"),
               Request("", 10)}},
        // A software scene records the colours of the microphone's and the
        // monitor's LEDs that it names without a mark; a scene of their own
        // effects after it in the same request, naming none, left them
        // showing the colours they had while the status gave them the
        // recorded ones.
        Found{"TheMicrophoneAndTheMonitorBreatheInTheColoursOfASoftwareSceneBeforeIt", "demo",
              {Request(MicrophoneAndMonitorInASoftwareScene() +
                       "<device key=\"Group\"><scene key=\"S0\"><mode key=\"2\" /></scene></device>")}},
        Found{"TheMicrophoneAndTheMonitorShowTheColoursOfASoftwareSceneBeforeAStaticOne", "demo",
              {Request(MicrophoneAndMonitorInASoftwareScene() +
                       "<device key=\"Group\"><scene key=\"S0\"><mode key=\"1\" /></scene></device>")}},
        // A blank-out paints the microphone black; the start after it took
        // the LED for showing its own colour, and a static scene left it
        // black while the status gave it its red.
        Found{"AStaticSceneAfterABlankOutAndARestartShowsTheMicrophonesColour", "demo",
              {Request("", 9), Restart(),
               Request("<device key=\"Group\"><scene key=\"S0\"><mode key=\"1\" /></scene></device>")}},
        // A keyboard or mouse element of a mode that its chip does not run
        // (a software effect of the group's, the strobe) left the device
        // as it was but was stored, and the start after it ran the
        // keyboard as the static effect in black and turned the mouse off.
        Found{"AKeyboardOrMouseElementOfAModeItsChipDoesNotRunLeavesItAsItWasOverARestart", "demo",
              {Request("<device key=\"Keyboard\"><scene key=\"S0\"><state>S0</state><mode key=\"9\"></mode></scene>"
                       "</device><device key=\"Mouse\"><scene key=\"S0\"><state>S0</state><mode key=\"3\"></mode>"
                       "</scene></device>"),
               Restart()}},
        // A header test colour after a blank-out lights its pattern alone,
        // and so does a second on the same chip: the second board chip and
        // the modules stay as dark as the first left them, until a request
        // brings back the profile. The sequences took them for showing the
        // status after the second.
        Found{"ASecondHeaderTestAfterABlankOutLeavesTheOtherLedsDark", "demo", TwoHeaderTestsAfterABlankOut()},
        Found{"ASecondHeaderTestAfterABlankOutLeavesTheOtherLedsDarkOnTheBoardAndTwoModules", "board-dimms",
              TwoHeaderTestsAfterABlankOut()},
        // The keyboard in the group: a static scene naming its LED gave its
        // chip an effect colour, and the rainbow after it in the same
        // request set a mode the chip does not run. The apply wrote the
        // static effect still pending, which took the chip out of direct
        // mode: it showed that effect under the rainbow's painting until a
        // restart.
        Found{"TheKeyboardShowsTheRainbowAfterAStaticSceneNamingItInTheSameRequest", "demo",
              {Request("<devicelist><device key=\"Keyboard\"><ingroup>1</ingroup></device></devicelist>", 7),
               Request("<device key=\"Group\"><scene key=\"S0\"><mode key=\"1\"><led key=\"8\"><hue>0.654312</hue>"
                       "<saturation>1.0</saturation><lightness>0.5</lightness></led></mode></scene></device>"
                       "<device key=\"Group\"><scene key=\"S0\"><mode key=\"5\" /></scene></device>"),
               Restart()}},
        // The modules outside the group, at the boards' header test mode
        // (99): their records took it, and LastProfile.xml stored the test
        // mode for the next start to restore.
        Found{"TheModulesOutsideTheGroupStoreNoHeaderTestMode", "demo",
              {Request("<devicelist><device key=\"GSkillDram\" /></devicelist>", 7),
               Request("<device key=\"GSkillDram\"><scene key=\"S0\"><state>S0</state><mode key=\"99\" /></scene>"
                       "</device>")}},
        // The same for the monitor and the microphone, whose own elements
        // the peripherals' reader takes.
        Found{"TheMonitorAndTheMicrophoneOutsideTheGroupStoreNoHeaderTestMode", "demo",
              {Request("<devicelist><device key=\"KyvDisplay\"><ingroup>0</ingroup></device>"
                       "<device key=\"KyvAudioDevices_Microphone\"><ingroup>0</ingroup></device></devicelist>",
                       7),
               Request("<device key=\"KyvDisplay\"><scene key=\"S0\"><state>S0</state><mode key=\"99\"><led key=\"0\">"
                       "<hue>0.25</hue><saturation>1.0</saturation><lightness>0.5</lightness></led></mode></scene>"
                       "</device><device key=\"KyvAudioDevices_Microphone\"><scene key=\"S0\"><state>S0</state>"
                       "<mode key=\"99\"><led key=\"0\"><hue>0.25</hue><saturation>1.0</saturation>"
                       "<lightness>0.5</lightness></led></mode></scene></device>")}},
        // The card outside the group given a mode it does not run (a
        // software effect): it kept its effect, but the element was stored,
        // and the next start ran the card static.
        Found{"ACardElementOfAModeItDoesNotRunLeavesItAsItWasOverARestart", "demo",
              {Request("<devicelist><device key=\"Vga\"><ingroup>0</ingroup></device></devicelist>", 7),
               Request("<device key=\"Vga\"><scene key=\"S0\"><state>S0</state><mode key=\"5\">" +
                       Leds(1, "<hue>0.752769</hue><saturation>1.0</saturation><lightness>0.5</lightness>") +
                       "</mode></scene></device>"),
               Restart()}},
        // After a restart the modules' controller did not know what their
        // chips held: the restore of a stored software scene records its
        // colours without a mark, and those were taken for sent. A
        // breathing scene after it ran the chips' black on a LED that the
        // status gave orange.
        Found{"ABreathingSceneAfterARestartRunsTheModulesRecordedColours", "demo",
              {Request("<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"7\"><iscolorsynced>1"
                       "</iscolorsynced><effect_speed>-1</effect_speed></mode></scene></device>"),
               Restart(),
               Request("<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"9\">" +
                           LedsFrom(7, 2, "<hue>0.084410</hue><saturation>1.0</saturation><lightness>0.5</lightness>") +
                           "</mode></scene></device>",
                       1),
               Request("<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"2\"><iscolorsynced>1"
                       "</iscolorsynced>" +
                       Leds(5, "<hue>0.583047</hue><saturation>1.0</saturation><lightness>0.5</lightness>") +
                       "</mode></scene></device>")}},
        // The wave leaves every LED at its floor for two thirds of its
        // cycle (4 s of 6 at speed 0): a look of 4 s after a request that
        // left it running saw nothing move.
        Found{"TheWaveBackwardsMovesWithinItsCycle", "demo",
              {Request("<device key=\"Group\"><scene key=\"S0\"><mode key=\"11\"><led key=\"1\"><direction>1"
                       "</direction></led></mode></scene></device>",
                       1),
               Request("", 1)}},
        // The LEDs switched on by a request that also holds an element of
        // mode na for the modules outside the group: the element changes
        // nothing of them, and they kept the black of the switch-off while
        // the status gave their own mode and colours.
        Found{"ModulesNamedWithoutAModeWhenTheLedsSwitchOnShowTheirOwnScene", "demo",
              {Request("<devicelist><device key=\"GSkillDram\"><ingroup>0</ingroup></device></devicelist>", 7),
               Request("<device key=\"GSkillDram\"><scene key=\"S0\"><state>S0</state><mode key=\"3\">" +
                       Leds(10, "<hue>0.478294</hue><saturation>0.529183</saturation><lightness>0.5</lightness>") +
                       "</mode></scene></device>"),
               Request("<device key=\"Group\"><isenabled>0</isenabled></device>"),
               Request("<device key=\"GSkillDram\"><scene key=\"S0\"><mode key=\"-1\"></mode></scene></device>"
                       "<device key=\"Group\"><isenabled>1</isenabled></device>")}},
        // A thermal scene naming a module LED's speed and direction, and a
        // scene of an id without an effect after it in the same request: the
        // thermal effect never started, the status gave the colour cycle of
        // the first start with the thermal scene's direction, and the
        // modules' chips ran that cycle in the direction they had.
        Found{"ASceneWithoutAnEffectAfterAThermalSceneInTheSameRequestIsAppliedAfterIt", "demo",
              {Request("<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"18\"><led key=\"17\">"
                       "<hue>0.843281</hue><saturation>1.0</saturation><lightness>0.172978</lightness><speed>0</speed>"
                       "<direction>2</direction></led></mode></scene></device>"
                       "<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"101\" /></scene>"
                       "</device>"),
               Restart()}}),
    [](const ::testing::TestParamInfo<Found>& info) { return std::string(info.param.name); });

// A request of several Group elements means what applying them one after
// another means: a scene whose mode starts no effect beside other devices
// (0, the strobe 3 that the boards' chips run only when they are alone,
// "na", ids without an effect) leaves the synchronised effect of the scene
// before it running. The chips run what the status reports, and a restart
// keeps both.
struct Scenes {
    const char* name;
    std::vector<std::string> before;  // the Group modes of a request before it
    std::vector<std::string> modes;   // the request's Group elements, one scene each
};

// Group elements of one S0 scene each; every scene but the last names each
// sync position with a colour of its own.
std::string GroupElements(const std::vector<std::string>& modes) {
    std::string x;
    for (size_t i = 0; i < modes.size(); ++i) {
        x += "<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"" + modes[i] + "\">";
        if (i + 1 < modes.size())
            for (int led = 0; led < 18; ++led)
                x += "<led key=\"" + std::to_string(led) + "\"><hue>0." + std::to_string(2 + 3 * i) +
                     "</hue><saturation>1.0</saturation><lightness>0.5</lightness></led>";
        x += "</mode></scene></device>";
    }
    return x;
}

class GroupScenes : public ::testing::TestWithParam<Scenes> {};

TEST_P(GroupScenes, TheChipsRunTheModeTheStatusReports) {
    sequences::RigChoice rig;
    for (const auto& r : sequences::Rigs())
        if (r.name == "demo") rig = r;
    ASSERT_FALSE(rig.file.empty());
    std::vector<sequences::Step> steps;
    if (!GetParam().before.empty()) steps.push_back(Request(GroupElements(GetParam().before)));
    steps.push_back(Request(GroupElements(GetParam().modes)));
    steps.push_back(Restart());
    const sequences::Outcome outcome = sequences::Run(rig, steps);
    EXPECT_FALSE(outcome.failed) << "step " << outcome.step + 1 << ": " << outcome.what;
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, GroupScenes,
    ::testing::Values(
        // After the first start, whose colour cycle the chips run.
        Scenes{"SoftwareThenStrobe", {}, {"5", "3"}},
        Scenes{"SoftwareThenNone", {}, {"17", "0"}},
        Scenes{"SoftwareThenNoEffect", {}, {"9", "101"}},
        Scenes{"SoftwareThenNotApplicable", {}, {"13", "na"}},
        Scenes{"SoftwareThenThermalThenStrobe", {}, {"5", "18", "3"}},
        Scenes{"ThermalThenNoEffect", {}, {"18", "101"}},
        Scenes{"ThermalThenNone", {}, {"18", "0"}},
        Scenes{"MusicThenNoEffect", {}, {"19", "101"}},
        Scenes{"SoftwareThenMusicThenNotApplicable", {}, {"9", "19", "na"}},
        // While a software effect runs.
        Scenes{"ColourCycleThenStrobe", {"5"}, {"4", "3"}},
        Scenes{"StaticThenNone", {"5"}, {"1", "0"}},
        Scenes{"BreathingThenNoEffect", {"5"}, {"2", "101"}}),
    [](const ::testing::TestParamInfo<Scenes>& info) { return std::string(info.param.name); });

}  // namespace
