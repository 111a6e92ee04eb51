/*
 * Creates the effect pages on demand and keeps them in one cache, together with the plain pages
 * that show just a message. GetView looks in the cache first, then decides between a message page
 * and a new effect page, and passes new pages through Keep. An entry with an empty message is an
 * effect page, and the lookups rely on that. Entries leave the cache when their page is destroyed.
 * When the device records are rebuilt, the cached effect pages are matched to the new records by
 * device name.
 */
#include "LiroViewFactory.h"

#include <algorithm>

#include "DeviceAggregator.h"
#include "DeviceMaster.h"
#include "LiroColorCycleView.h"
#include "LiroCometView.h"
#include "LiroMusicView.h"
#include "LiroNullView.h"
#include "LiroRainbowView.h"
#include "LiroSleepView.h"
#include "LiroStaticView.h"
#include "LiroStrobingView.h"
#include "LiroTemperatureView.h"
#include "LiroWaveView.h"

namespace {

const char kColorCycleText[] = "This effect does not require user input. Select APPLY to activate the effect.";
const char kMusicText[] = "MODE";
const char kSleepText[] =
    "If selected, the motherboard LEDs will not light up in sleep, hibernate and soft off states.";

}  // namespace

LiroViewFactory* LiroViewFactory::Instance() {
    // Built on the first call and not deleted, so its destructor does not run at program exit. The
    // aggregator is fetched that one time.
    static LiroViewFactory* const factory = new LiroViewFactory(DeviceAggregator::instance());
    return factory;
}

LiroViewFactory::LiroViewFactory(DeviceAggregator* aggregator, QObject* parent)
    : QObject(parent), m_aggregator(aggregator) {
    if (m_aggregator) {
        connect(m_aggregator, &DeviceAggregator::CapabilityModelChanged, this,
                &LiroViewFactory::OnCapabilityModelChanged);
    }
}

LiroViewFactory::~LiroViewFactory() {
    std::vector<Entry> cache;
    // Deleting a page emits destroyed, and Forget would then erase from the list being walked. The
    // list is therefore moved out of the member and each page disconnected before its deletion.
    cache.swap(m_cache);
    for (const Entry& entry : cache) {
        disconnect(entry.object, nullptr, this, nullptr);
        delete entry.view;
    }
}

// The ids must match the cases of CreateEffectView: an id added there alone would get its page,
// but with the unknown-effect text as its description. An empty result means that no description
// is set.
std::string LiroViewFactory::DescriptionOf(int effectId) {
    switch (effectId) {
        case 1: case 2: case 3: case 17: case 5: case 8: case 10: case 11: case 12: case 13: case 18:
            return std::string();
        case 4:
            return kColorCycleText;
        case 19:
            return kMusicText;
        case 101:
            return kSleepText;
        default:
            return kUnknownEffectText;
    }
}

LiroBaseView* LiroViewFactory::FindCachedView(QWidget* parent, DeviceMaster* device, DeviceAlignment alignment,
                                              PowerState state, int effectId) {
    // Pages are matched by the device's name, not its address, so a page is found again after its
    // record was replaced. Without a device the name is empty.
    const std::string name = device ? device->GetName() : std::string();
    for (const Entry& entry : m_cache) {
        LiroBaseView* view = entry.view;
        // Message pages belong to no effect and are found through MessageView instead.
        if (!entry.message.empty()) continue;
        if (view->GetParentWidget() != parent || view->GetDeviceName() != name ||
            view->GetDeviceAlignment() != alignment || view->GetPowerState() != state ||
            view->GetEffectId() != effectId)
            continue;
        // Same name but another record: the page is pointed at the caller's device before it is
        // handed out.
        if (view->GetDeviceMaster() != device) view->SetDeviceMaster(device);
        return view;
    }
    return nullptr;
}

LiroBaseView* LiroViewFactory::GetView(QWidget* parent, DeviceMaster* device, DeviceAlignment alignment,
                                       PowerState state, int effectId) {
    if (LiroBaseView* cached = FindCachedView(parent, device, alignment, state, effectId)) return cached;
    // Asked after the cache and before any page is built, so a header-only board in state 2 gets
    // one message page in place of a new page for each effect.
    if (device && device->GetName() == "Mainboard" && state == 2 && m_aggregator &&
        m_aggregator->IsMainboardHeaderOnly())
        return MessageView(parent, kPowerOffText);
    LiroBaseView* view = CreateEffectView(parent, device, alignment, state, effectId);
    if (!view) return MessageView(parent, kUnknownEffectText);
    // The empty text marks this as an effect page for FindCachedView, IsMessageView and the
    // rebuild.
    Keep(view, std::string());
    return view;
}

LiroBaseView* LiroViewFactory::CreateEffectView(QWidget* parent, DeviceMaster* device, DeviceAlignment alignment,
                                                PowerState state, int effectId) {
    LiroBaseView* view = nullptr;
    switch (effectId) {
        case 1:
            view = new LiroStaticView(parent, device, alignment, state, effectId);
            break;
        case 2:
            view = new LiroBreathingView(parent, device, alignment, state, effectId);
            break;
        case 3:
        case 17:
            view = new LiroStrobingView(parent, device, alignment, state, effectId);
            break;
        case 5:
            view = new LiroRainbowView(parent, device, alignment, state, effectId);
            break;
        case 8:
        case 10:
            view = new LiroCometView(parent, device, alignment, state, effectId);
            break;
        case 4:
            view = new LiroColorCycleView(parent, device, alignment, state, effectId);
            break;
        case 11:
        case 12:
        case 13: {
            auto* wave = new LiroWaveView(parent, device, alignment, state, effectId);
            // Effect 13 loses its slider at alignment -1 or 1; effects 11 and 12 keep theirs at
            // every alignment.
            if (effectId == 13 && (alignment == -1 || alignment == 1)) wave->SetSpeedSliderVisible(false);
            view = wave;
            break;
        }
        case 18:
            view = new LiroTemperatureView(parent, device, alignment, state, effectId);
            break;
        case 19:
            view = new LiroMusicView(parent, device, alignment, state, effectId);
            break;
        case 101:
            view = new LiroSleepView(parent, device, alignment, state, effectId);
            break;
        default:
            return nullptr;
    }
    const std::string description = DescriptionOf(effectId);
    if (!description.empty()) view->SetDescription(description);
    return view;
}

LiroBaseView* LiroViewFactory::MessageView(QWidget* parent, const char* text) {
    // One message page per page and text: a board whose power-off lighting
    // is unavailable asks for it on every effect.
    for (const Entry& entry : m_cache) {
        // Compares the characters, not the pointers, so equal texts from different arrays share a
        // page.
        if (entry.message == text && entry.view->GetParentWidget() == parent) return entry.view;
    }
    auto* view = new LiroNullView(parent, nullptr, -1, 0, -1);
    view->SetDescription(text);
    Keep(view, text);
    return view;
}

void LiroViewFactory::Keep(LiroBaseView* view, const std::string& message) {
    // The page is stored twice, as a view and as a plain QObject. When destroyed is emitted the
    // derived parts are already gone, so Forget can compare the object's address but must not use
    // the view.
    m_cache.push_back({view, view, message});
    // A page deleted with its parent page must not stay matchable: a new
    // page at the same address would find it.
    connect(view, &QObject::destroyed, this, &LiroViewFactory::Forget);
}

void LiroViewFactory::Forget(QObject* object) {
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        // erase returns the entry after the removed one, so the iterator advances by one step in
        // either case.
        it = it->object == object ? m_cache.erase(it) : it + 1;
    }
}

std::vector<LiroBaseView*> LiroViewFactory::CachedViews() const {
    std::vector<LiroBaseView*> out;
    out.reserve(m_cache.size());
    for (const Entry& entry : m_cache) out.push_back(entry.view);
    return out;
}

bool LiroViewFactory::IsMessageView(const LiroBaseView* view) const {
    return std::any_of(m_cache.begin(), m_cache.end(),
                       [view](const Entry& e) { return e.view == view && !e.message.empty(); });
}

DeviceMaster* LiroViewFactory::FindDevice(const std::string& name) const {
    if (!m_aggregator) return nullptr;
    DeviceMaster* group = m_aggregator->GetGroupDevice();
    // The group device is compared first, so it wins over a listed device of the same name.
    if (group && group->GetName() == name) return group;
    for (DeviceMaster* device : m_aggregator->GetDevices()) {
        if (device->GetName() == name) return device;
    }
    return nullptr;
}

void LiroViewFactory::OnCapabilityModelChanged() {
    // The records the pages point at were freed by the rebuild. A copy of
    // the list: a page may be deleted by a slot of ViewDeviceLost.
    std::vector<QObject*> objects;
    for (const Entry& entry : m_cache) {
        // Takes effect pages with a device name; message pages and pages without a device have
        // nothing to repoint.
        if (entry.message.empty() && !entry.view->GetDeviceName().empty()) objects.push_back(entry.object);
    }
    for (QObject* object : objects) {
        // Looked up afresh on each pass, because a slot may have removed or added entries and so
        // made older iterators invalid.
        auto it = std::find_if(m_cache.begin(), m_cache.end(), [object](const Entry& e) { return e.object == object; });
        if (it == m_cache.end()) continue;  // deleted meanwhile
        LiroBaseView* view = it->view;
        if (DeviceMaster* device = FindDevice(view->GetDeviceName())) {
            view->SetDeviceMaster(device);
            continue;
        }
        // Remembered before the pointer is cleared, so that a page already without a device is not
        // reported again at the next rebuild.
        const bool hadDevice = view->GetDeviceMaster() != nullptr;
        view->hide();
        view->SetDeviceMaster(nullptr);
        // Comes after hiding and clearing, so slots meet a page already cut off from its old
        // record. A slot may delete the page, so view must not be used after this.
        if (hadDevice) emit ViewDeviceLost(view);
    }
    // Sent once per rebuild, after the whole list has been handled and even if no page was cached.
    emit ViewsRepointed();
}
