// What a controller (or the Group) can do: its effects, its LEDs and their
// location codes. Written into the capability reply.
#pragma once
#include <memory>
#include <vector>

#include "XmlHelper.h"

class LiroEffect;

// A plain record, copied by value. Copies share the effect objects; the
// objects live as long as any record that holds them.
struct LedCapability {
    std::vector<std::shared_ptr<LiroEffect>> groupEffects;   // offered with the others
    std::vector<std::shared_ptr<LiroEffect>> deviceEffects;  // offered on its own
    std::vector<int> stateIds;
    std::vector<int> locationIds;  // one code per LED, local index order
    int ledCount = 0;
    bool flag1 = false;
    bool flag2 = false;

    // The Group record used when there is no master board. Replaces the
    // record's effects; the old ones go with their last holder.
    static void MakeDefaultGroup(LedCapability& record);

    // Writers of capability elements, from this record's data.
    void WriteGroupCapability(XmlElem root) const;
    void WriteLed(XmlElem ledlist, int i) const;
    void WriteGroupLedList(XmlElem device) const;
    void WriteLedList(XmlElem device) const;
    void WriteMasterDevice(XmlElem root) const;
    void AppendSlaveDevice(XmlElem root) const;
    void WriteMasterGroup(XmlElem root) const;
    void AppendSlaveGroup(XmlElem root) const;
};
