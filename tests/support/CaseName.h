#pragma once

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

// A readable GoogleTest name for the case at `index` of a table whose case is
// described by `text` (a script, a description, an argument): the position,
// two digits at least, then the text's letters and digits with every run of
// anything else as one "_", cut at `limit` characters. The position keeps the
// names unique and in the table's order:
//   caseName(3, "TransWipe(a, b, 4, \"up\")")  ->  "03_TransWipe_a_b_4_up"
inline std::string caseName(std::size_t index, std::string_view text, std::size_t limit = 48)
{
    std::string name = index < 10 ? "0" + std::to_string(index) : std::to_string(index);
    std::string words;
    for (const char c : text) {
        if (words.size() >= limit)
            break;
        if (std::isalnum(static_cast<unsigned char>(c)))
            words += c;
        else if (!words.empty() && words.back() != '_')
            words += '_';
    }
    while (!words.empty() && words.back() == '_')
        words.pop_back();
    return words.empty() ? name : name + "_" + words;
}
