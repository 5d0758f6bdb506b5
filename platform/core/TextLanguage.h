#pragma once
// The language of the platform's own texts (its error messages and refusals).
// The window keeps those of the French edition; the command line, which is
// ours, speaks English and selects it once, before anything can fail. Each
// message site gives both texts side by side through say(), so that the two
// always carry the same facts.
#include <QString>

#include <atomic>
#include <clocale>

namespace platform {

enum class TextLanguage { French, English };

namespace detail {
inline std::atomic<TextLanguage> textLanguage{TextLanguage::French};
} // namespace detail

// For the rest of the process; chosen before any thread starts.
inline void selectTextLanguage(TextLanguage language)
{
    detail::textLanguage.store(language, std::memory_order_relaxed);
    // The system's texts that our messages quote (strerror, and Qt's
    // errorString() through it) follow the user's locale: in English they
    // come from the C locale's, whatever that locale is.
    if (language == TextLanguage::English)
        std::setlocale(LC_MESSAGES, "C");
}

inline TextLanguage textLanguage() { return detail::textLanguage.load(std::memory_order_relaxed); }

// The text of the language chosen.
inline QString say(const QString& french, const QString& english)
{
    return textLanguage() == TextLanguage::English ? english : french;
}

} // namespace platform
