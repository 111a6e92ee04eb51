/*
 * Reads the vendor text byte by byte from the kernel's file, or from a path set in its place, up
 * to a size limit, and strips trailing line ends.
 */
#include "SystemVendor.h"

#include <fstream>
#include <iterator>

namespace {

const char* const kSystemVendorPath = "/sys/class/dmi/id/sys_vendor";
std::string g_path;

}  // namespace

std::string ReadSystemVendor() {
    std::ifstream in(g_path.empty() ? kSystemVendorPath : g_path, std::ios::binary);
    if (!in) return {};
    std::string text;
    char c;
    while (text.size() < 4096 && in.get(c)) text += c;  // a DMI string is at most 255 bytes
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

void SetSystemVendorPath(const std::string& path) { g_path = path; }
