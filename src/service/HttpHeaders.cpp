/*
 * Stores each header under an ASCII lower-cased key, so Add and Find match names whatever their
 * case; a repeated name is joined to the stored value, e.g. Add("Vary","a") then Add("vary","b")
 * gives "a,b".
 */
#include "service/HttpHeaders.h"

namespace {

std::string LowerCase(std::string_view name)
{
    std::string key(name);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return key;
}

} // namespace

void HttpHeaders::Add(std::string_view name, std::string_view value)
{
    auto [entry, inserted] = m_Values.try_emplace(LowerCase(name), value);
    if (!inserted) {
        entry->second.push_back(',');
        entry->second.append(value);
    }
}

std::optional<std::string_view> HttpHeaders::Find(std::string_view name) const
{
    const auto entry = m_Values.find(LowerCase(name));
    if (entry == m_Values.end())
        return std::nullopt;
    return std::string_view(entry->second);
}
