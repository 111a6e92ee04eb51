// Replacement of every occurrence of one text by another, in place.
#pragma once
#include <string>

// Replaces each occurrence of from by to, searching on after each inserted
// to, so a to that contains from does not match again. An empty from
// changes nothing.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to);
void ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to);
