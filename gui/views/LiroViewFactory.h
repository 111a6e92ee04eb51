// Turns a page request of the main window into its effect page, and keeps
// every page it made so that returning to a page reuses the same widget.
//
// On every capability reload the cached pages are pointed at the rebuilt
// records, found by device name; a page whose device is gone is hidden,
// pointed at no device, and announced by ViewDeviceLost. A page destroyed
// with its parent leaves the cache.
#pragma once
#include <QObject>

#include <string>
#include <vector>

#include "LiroBaseView.h"

class DeviceAggregator;

class LiroViewFactory : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPowerOffText =
        "Service is not available under the POWER OFF state on this motherboard.";
    static constexpr const char* kUnknownEffectText = "[Unknown effect]";

    // The process-wide factory on the process-wide model; created on first
    // use, never destroyed.
    static LiroViewFactory* Instance();

    // A factory on the given model (tests; the process-wide one is Instance).
    explicit LiroViewFactory(DeviceAggregator* aggregator, QObject* parent = nullptr);
    // Deletes every page it still keeps.
    ~LiroViewFactory() override;

    // The page for the request; a cached one when the five agree (parent
    // page, device name, tab, power state, effect), re-pointed at the
    // device when that is another record.
    LiroBaseView* GetView(QWidget* parent, DeviceMaster* device, DeviceAlignment alignment, PowerState state,
                          int effectId);
    // The cached effect page of the request; null when none. Message pages
    // are not found here.
    LiroBaseView* FindCachedView(QWidget* parent, DeviceMaster* device, DeviceAlignment alignment, PowerState state,
                                 int effectId);

    // The cached pages, in creation order.
    std::vector<LiroBaseView*> CachedViews() const;
    // A page of one message (an effect without a page, no power-off
    // lighting): it has nothing to apply.
    bool IsMessageView(const LiroBaseView* view) const;
    // The description the factory gives the page of an effect id; empty
    // when it gives none.
    static std::string DescriptionOf(int effectId);

signals:
    // After a capability reload the page's device is gone: the page is
    // hidden and points at no device. The main window drops its pointer
    // to it (or asks for the page again once the device is back).
    void ViewDeviceLost(LiroBaseView* view);
    // Every cached page points at the reloaded model.
    void ViewsRepointed();

public slots:
    // Re-points the cached pages by device name; run on every
    // DeviceAggregator::CapabilityModelChanged of the factory's model.
    void OnCapabilityModelChanged();

private:
    struct Entry {
        LiroBaseView* view;
        QObject* object;      // the same object, for the destroyed signal
        std::string message;  // the text of a message page; empty otherwise
    };

    // The message page of (parent, text), made once.
    LiroBaseView* MessageView(QWidget* parent, const char* text);
    LiroBaseView* CreateEffectView(QWidget* parent, DeviceMaster* device, DeviceAlignment alignment,
                                   PowerState state, int effectId);
    void Keep(LiroBaseView* view, const std::string& message);
    void Forget(QObject* object);
    // The current record of a device name; null when the model has none.
    DeviceMaster* FindDevice(const std::string& name) const;

    DeviceAggregator* m_aggregator;
    std::vector<Entry> m_cache;
};
