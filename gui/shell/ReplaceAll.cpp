/*
 * Replaces text in place through one template behind the narrow and wide overloads; resuming
 * behind the inserted text also makes the loop end when to contains from.
 */
#include "ReplaceAll.h"

namespace {

template <class S>
void ReplaceAllIn(S& text, const S& from, const S& to) {
    if (from.empty()) return;  // would match everywhere and never move on
    for (size_t at = text.find(from); at != S::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) { ReplaceAllIn(text, from, to); }

void ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to) { ReplaceAllIn(text, from, to); }
